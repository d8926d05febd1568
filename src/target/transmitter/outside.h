// What the targets take from outside the program, read alike by both: the
// words of a script line, the environment, and the kind of a named file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

// The words of one script line into `out`; "" or why the line is wrong. A
// word is a run of bytes up to a space or a tab; `"..."` in it holds spaces
// and `#`, with \" and \\ for a quote and a backslash. Outside quotes `#`
// starts a comment.
std::string script_words(const std::string &line, std::vector<std::string> &out);

// `word` as script_words reads it back: bare when it can be, else quoted.
std::string script_quoted(const std::string &word);

// A variable of the environment; nullptr when it is unset or empty.
const char *env_value(const char *name);

// Why a file of this kind cannot be read or written as a regular file
// (a folder as strerror says it); nullptr for a regular file.
const char *not_regular(const struct stat &st);
