// What the targets take from outside the program, read alike by both: the
// environment, and the kind of a named file.
#pragma once

#include <sys/stat.h>

// A variable of the environment; nullptr when it is unset or empty.
const char *env_value(const char *name);

// Why a file of this kind cannot be read or written as a regular file
// (a folder as strerror says it); nullptr for a regular file.
const char *not_regular(const struct stat &st);
