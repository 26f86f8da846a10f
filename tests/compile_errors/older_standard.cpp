// Must not compile as C++17: the library's texts are checked while they are
// compiled, which takes C++20; the message says so.
#include "console866/console.h"

int main() { return 0; }
