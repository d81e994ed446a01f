#pragma once
// Where a conversion writes its WAV file: a temporary file beside the output, put in its place
// once complete, so that a failed or interrupted conversion leaves what was there as it was.
// Only a regular file is ever replaced; a device, a pipe or a folder under the name is refused.

#include <optional>
#include <string>
#include <sys/types.h>

namespace korvel {

class OutputFile {
public:
    // The output named: a new file, or with `replace` an existing regular file; through symbolic
    // links, their final target. Anything else is refused: nothing, and why in `error`.
    static std::optional<OutputFile> Prepare(const std::string& name, bool replace,
                                             std::string* error);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    // The temporary goes unless it was committed.
    ~OutputFile();

    // What the writer writes to.
    const std::string& WritePath() const { return temporary_; }
    // The written file, on disk, in place of the output. False with why in `error`.
    bool Commit(std::string* error);

private:
    OutputFile(std::string target, std::string temporary, int fd);

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

// For a signal handler: removes the temporary of the conversion under way, if there is one.
// Async-signal-safe.
void RemovePendingOutput();

} // namespace korvel
