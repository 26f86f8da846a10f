// Everything a program of the console layer uses: the frame, the console
// statements on the two standard streams, and code page 866 literals.
#pragma once

#include "console/cp866.h"        // IWYU pragma: export
#include "console/frame.h"        // IWYU pragma: export
#include "console/int16.h"        // IWYU pragma: export
#include "console/text.h"         // IWYU pragma: export
#include "console/text_stream.h"  // IWYU pragma: export
