#pragma once
// The open input file of a file source; closed with it.

#include "Source.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace korvel {

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile() { Close(); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Opens name for reading; on failure shows "Cannot Open wave file 01" and logs the name.
    bool Open(const std::string& name, const SourceServices& services);
    void Close();
    std::FILE* get() const { return file_; }
    // The length of the open file when it is a regular file.
    std::optional<int64_t> Size() const;
    // Bytes read, stopping at offset `end` of the file.
    int ReadUntil(uint8_t* buffer, int maxBytes, int64_t end);

private:
    std::FILE* file_ = nullptr;
};

} // namespace korvel
