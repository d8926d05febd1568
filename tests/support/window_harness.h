// The real window under test: a private X server (x_server.h), the program
// or the toolkit's window on it (program.h), input through XTest, the window
// read back and compared with the recording display's picture (x_window.h),
// and the requests a client sends recorded (x_record.h); processes started
// and waited for (process.h). Shared by the window tests, the soak and the
// benchmarks; no test framework here. Include it after the other headers:
// Xlib's macros (None, Status, Screen) clash with names elsewhere.
#pragma once

#include "process.h"
#include "program.h"
#include "x_record.h"
#include "x_server.h"
#include "x_window.h"
