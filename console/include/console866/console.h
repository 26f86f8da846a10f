// Everything a program of the console layer uses but the screen
// (console866/screen.h): the frame, the statements on the two standard
// streams, the run-time error numbers, texts, 16-bit numbers and code page
// 866 literals.
#pragma once

#include "console866/cp866.h"       // IWYU pragma: export
#include "console866/frame.h"       // IWYU pragma: export
#include "console866/int16.h"       // IWYU pragma: export
#include "console866/io_error.h"    // IWYU pragma: export
#include "console866/statements.h"  // IWYU pragma: export
#include "console866/text.h"        // IWYU pragma: export
#include "console866/version.h"     // IWYU pragma: export
