// Environment values and file kinds for both targets.
#include "target/transmitter/outside.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "target/transmitter/command_line.h"

const char *env_value(const char *name) {
    const char *v = std::getenv(name);
    // The result is getenv's own pointer, not a copy, so callers must neither free nor write to
    // it.
    return v && *v ? v : nullptr;
}

const char *not_regular(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return nullptr;
    // The wording matches the system's own error for a folder. A later strerror call may overwrite
    // it, so use it at once.
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(st.st_mode)) return "a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "a socket, not a regular file";
    return "not a regular file";
}
