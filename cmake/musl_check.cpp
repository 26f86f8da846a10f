// Configure check: a program built the way the musl programs are (libstdc++
// headers over musl's C library, no libstdc++ objects) compiles and links.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <optional>

int main()
{
    std::array<std::uint8_t, 3> bytes = {'c', 'a', 'b'};
    std::sort(bytes.begin(), bytes.end());
    const std::optional<int> written = static_cast<int>(write(1, bytes.data(), 0));
    std::signal(SIGPIPE, SIG_IGN);
    return written.value_or(1);
}
