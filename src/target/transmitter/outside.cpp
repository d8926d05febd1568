// Script words, environment values and file kinds for both targets.
#include "target/transmitter/outside.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

std::string script_words(const std::string &line, std::vector<std::string> &out) {
    out.clear();
    size_t at = 0;
    for (;;) {
        while (at < line.size() && is_space(line[at]))
            ++at;
        if (at == line.size() || line[at] == '#') return "";
        std::string word;
        while (at < line.size() && !is_space(line[at]) && line[at] != '#') {
            if (line[at] != '"') {
                word += line[at++];
                continue;
            }
            for (++at;; ++at) {
                if (at == line.size()) return "a quote is not closed";
                const char c = line[at];
                if (c == '"') break;
                if (c == '\\') {
                    const char next = at + 1 < line.size() ? line[at + 1] : '\0';
                    if (next != '"' && next != '\\')
                        return "a backslash in quotes must be \\\" or \\\\";
                    word += next;
                    ++at;
                    continue;
                }
                word += c;
            }
            ++at;
        }
        out.push_back(word);
    }
}

std::string script_quoted(const std::string &word) {
    bool bare = !word.empty();
    for (const char c : word)
        if (is_space(c) || c == '#' || c == '"') bare = false;
    if (bare) return word;
    std::string q = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + '"';
}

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
