/*
 * Works out the permission bits a newly created file gets, taking the umask from procfs where
 * possible and from umask() otherwise.
 */
#include "common/FileMode.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace korvel {

namespace {

// The umask without changing it, where the kernel reports it.
bool UmaskFromProc(mode_t& mask) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return false;
    }
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        found = std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1;
        mask = mode_t(value);
    }
    std::fclose(status);
    return found;
}

} // namespace

mode_t CreationMode() {
    mode_t mask = 0;
    if (!UmaskFromProc(mask)) {
        // umask() reports the mask only by replacing it, so the second call puts the old one back.
        mask = ::umask(022);
        ::umask(mask);
    }
    return 0666 & ~mask;
}

} // namespace korvel
