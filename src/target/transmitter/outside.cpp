// Environment values and file kinds for both targets.
#include "target/transmitter/outside.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "target/transmitter/command_line.h"

const char *env_value(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

const char *not_regular(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return nullptr;
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(st.st_mode)) return "a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "a socket, not a regular file";
    return "not a regular file";
}

long env_watchdog_seconds(const char *program, long unset) {
    const char *text = env_value("HWTEST_WATCHDOG");
    if (!text) return unset;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < 0 || v > 86400 || !(*text >= '0' && *text <= '9')) {
        std::fprintf(stderr,
                     "%s: HWTEST_WATCHDOG must be a whole number of seconds from 0 (none) to "
                     "86400, got '%s'\n",
                     program, cli_shown(text, 40).c_str());
        std::exit(2);
    }
    return v;
}
