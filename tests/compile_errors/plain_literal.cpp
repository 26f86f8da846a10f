// Must not compile: a plain literal holds the source's UTF-8, not code page
// 866.
#include "console866/console.h"

void write_word() { console::write_text(console::standard_output, "abc"); }
