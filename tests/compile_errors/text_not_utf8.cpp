// Must not compile: a byte 0xFF is no UTF-8 (a source saved in another
// encoding).
#include "console866/console.h"

using namespace console;

void write_word() { write_text(standard_output, "caf\xFF"_cp866); }
