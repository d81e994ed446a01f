#pragma once
// A folder of the fuzz run's own for the files a target writes, removed when the run ends
// (libFuzzer ends with exit(), which runs static destructors). It is in $TMPDIR when that is
// set (a test run's own folder), else on a memory file system, which keeps the many small
// writes cheap. A folder of its own, as each settings save sweeps its file's folder for the
// leftovers of a cut-off save.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace korvel::fuzz {

class WorkFolder {
public:
    WorkFolder() {
        std::error_code error;
        const std::filesystem::path dir =
            std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", error)
                ? std::filesystem::path("/dev/shm")
                : std::filesystem::temp_directory_path();
        std::string name = (dir / "korvel-fuzz-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            std::abort();
        }
        folder_ = name;
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    std::filesystem::path File(const std::string& name) const { return folder_ / name; }

private:
    std::filesystem::path folder_;
};

} // namespace korvel::fuzz
