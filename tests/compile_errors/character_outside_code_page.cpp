// Must not compile: the euro sign has no code page 866 byte.
#include "console866/console.h"

using namespace console;

void write_price() { write_text(standard_output, "10 €"_cp866); }
