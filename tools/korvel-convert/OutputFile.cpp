/*
 * Gives a conversion a temporary file to write and swaps it for the real output by a rename.
 * Prepare follows links, refuses what may not be replaced and creates the temporary; Commit syncs,
 * closes and renames it. Until that rename succeeds, the destructor removes the temporary, so an
 * early return needs no cleanup of its own. The temporary's path is also kept in a static buffer
 * for a signal handler, which has room for one conversion at a time.
 */
#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvel {

namespace {

// The temporary of the conversion under way, for RemovePendingOutput.
char pendingPath[4096];
volatile std::sig_atomic_t pending = 0;

void SetPending(const std::string& path) {
    // Cleared first and set last, so that a signal arriving during the copy never finds a
    // half-written path marked as valid. A path of 4096 bytes or more is not registered, as its
    // terminator would not fit.
    pending = 0;
    if (path.size() < sizeof pendingPath) {
        std::memcpy(pendingPath, path.c_str(), path.size() + 1);
        pending = 1;
    }
}

// Where writing to `name` lands: the final target of its links.
std::optional<std::filesystem::path> FinalTarget(const std::filesystem::path& name,
                                                 std::string* error) {
    std::filesystem::path path = name;
    // The limit ends a loop of links, which is then reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
        // A name that does not exist also ends here: Prepare decides what that means, since a new
        // output is allowed.
        if (status.type() != std::filesystem::file_type::symlink) {
            return path;
        }
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) {
            *error = "cannot create output " + name.string() + ": " + ec.message();
            return std::nullopt;
        }
        // A relative link counts from the folder that holds it: /d/out.wav linking to w/a.wav
        // gives /d/w/a.wav.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    *error = "cannot create output " + name.string() + ": " + std::strerror(ELOOP);
    return std::nullopt;
}

const char* KindName(mode_t mode) {
    return S_ISDIR(mode)    ? "a directory"
           : S_ISFIFO(mode) ? "a named pipe"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
                            : "not a regular file";
}

} // namespace

std::optional<OutputFile> OutputFile::Prepare(const std::string& name, bool replace,
                                              std::string* error) {
    const std::optional<std::filesystem::path> target = FinalTarget(name, error);
    if (!target) {
        return std::nullopt;
    }
    struct stat old {};
    // The links are already resolved, so lstat describes the target itself, and a link put there
    // since then is refused as not a regular file.
    const bool exists = ::lstat(target->c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        *error = "cannot create output " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (exists && !S_ISREG(old.st_mode)) {
        *error = "output " + name + " is " + KindName(old.st_mode) +
                 "; only a regular file is written or replaced (- writes to standard output)";
        return std::nullopt;
    }
    if (exists && !replace) {
        *error = "output exists: " + name + " (--force replaces it)";
        return std::nullopt;
    }
    // Beside the target, so that the rename stays within its file system; hidden, and named
    // for what left it should a conversion be killed outright.
    const std::filesystem::path folder =
        target->parent_path().empty() ? "." : target->parent_path();
    // For a.wav in the current folder and process 812, the first name tried is
    // ./.a.wav.korvel-812-0.
    const std::string stem = (folder / ("." + target->filename().string() + ".korvel-")).string() +
                             std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = stem + std::to_string(attempt);
        // Created as a new file would be (umask applied); a replaced file's mode is kept.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A leftover or another conversion in this process holds the name: O_EXCL keeps it from
        // being overwritten, and the next number is tried.
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            *error = "cannot create output " + name + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (exists) {
            ::fchmod(fd, old.st_mode & 07777);
        }
        SetPending(temporary);
        return OutputFile(target->string(), std::move(temporary), fd);
    }
    *error = "cannot create output " + name + ": " + std::strerror(EEXIST);
    return std::nullopt;
}

OutputFile::OutputFile(std::string target, std::string temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)) {
    // A moved-from string may keep its text, and this object's destructor would then unlink the
    // file that now belongs to the new one.
    other.temporary_.clear();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty()) {
        pending = 0;
        ::unlink(temporary_.c_str());
    }
}

// Call once, after the writer has finished. The descriptor is given up before close is checked, so
// the destructor does not close it again; on failure the temporary's name stays set and the
// destructor removes it.
bool OutputFile::Commit(std::string* error) {
    // The data on disk before the name points at it: after a crash, the old file or the new.
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    // Only now, with the rename done, is there no temporary left for the handler or the destructor
    // to remove.
    pending = 0;
    temporary_.clear();
    const std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the rename itself last through a crash. This is best effort: the
    // output is already in place, so a failure here does not fail the commit.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void RemovePendingOutput() {
    if (pending) {
        ::unlink(pendingPath);
    }
}

} // namespace korvel
