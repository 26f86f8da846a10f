// Everything a program of the console layer uses: the frame, the console
// statements on the two standard streams, and code page 866 literals.
#pragma once

#include "cp866.h"        // IWYU pragma: export
#include "frame.h"        // IWYU pragma: export
#include "int16.h"        // IWYU pragma: export
#include "text.h"         // IWYU pragma: export
#include "text_stream.h"  // IWYU pragma: export
