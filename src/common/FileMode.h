#pragma once
#include <sys/types.h>

namespace korvel {

// The mode a file we create gets: 0666 filtered by the process's umask, as open() with 0666 gives.
mode_t CreationMode();

} // namespace korvel
