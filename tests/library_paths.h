// Where the tests find the programs written against the library: the one
// that ends without halt, built beside the tests, and the examples, built in
// the tree or, when CONSOLE866_EXAMPLES names a folder, taken from there
// (the examples built against an installed library).
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace test_support {

inline std::string test_program_path(std::string_view name)
{
    return std::string(TEST_PROGRAM_DIRECTORY) + "/" + std::string(name);
}

inline std::string example_path(std::string_view name)
{
    const char* chosen = std::getenv("CONSOLE866_EXAMPLES");
    const std::string folder = chosen != nullptr && *chosen != '\0' ? chosen : EXAMPLE_DIRECTORY;
    return folder + "/" + std::string(name);
}

}  // namespace test_support
