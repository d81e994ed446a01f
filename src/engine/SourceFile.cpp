/*
 * Holds one stdio input file for a source: Open first closes whatever was open before, and without
 * an open file Size gives no value and ReadUntil gives 0.
 */
#include "SourceFile.h"

#include <algorithm>
#include <sys/stat.h>

namespace korvel {

bool SourceFile::Open(const std::string& name, const SourceServices& services) {
    Close();
    file_ = std::fopen(name.c_str(), "rb");
    if (file_ == nullptr) {
        services.messageBox("Cannot Open wave file 01", "ErrorMessage");
        services.log(name);
        return false;
    }
    return true;
}

void SourceFile::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::optional<int64_t> SourceFile::Size() const {
    struct stat st {};
    if (file_ == nullptr || ::fstat(::fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return int64_t(st.st_size);
}

int SourceFile::ReadUntil(uint8_t* buffer, int maxBytes, int64_t end) {
    if (file_ == nullptr) {
        return 0;
    }
    // The end is an offset from the file's start, not a count: at position 900 with end 1000 and
    // maxBytes 4096, at most 100 bytes are read.
    const int64_t left = end - int64_t(std::ftell(file_));
    if (left <= 0) {
        return 0;
    }
    return int(std::fread(buffer, 1, size_t(std::min<int64_t>(left, maxBytes)), file_));
}

} // namespace korvel
