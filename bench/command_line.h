// The command line of the benchmark tools: flags of one letter, each with a
// value ("-n 200"), then the operands; and the two ways a tool gives up.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace bench {

// The tool's name and its usage lines, for its messages; each tool sets it
// first thing in main.
struct tool_description {
    const char* name;
    const char* usage;
};
inline tool_description tool = {"bench", ""};

// Ends the tool with its usage and exit status 2.
[[noreturn]] inline void usage()
{
    std::fprintf(stderr, "usage: %s\n", tool.usage);
    std::exit(2);
}

// Ends the tool with "what: the error of errno" and exit status 2.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s: %s: %s\n", tool.name, what, std::strerror(errno));
    std::exit(2);
}

// A flag: its letter, and where its value goes: a text, or a whole number of
// at least `least`.
struct flag {
    char letter;
    const char** text = nullptr;
    int* number = nullptr;
    int least = 0;
};

// Reads the flags at the front of argv into their places and gives the index
// of the first operand. An unknown flag, a flag without its value, or a
// number that is no whole number of at least its least ends the tool with
// its usage.
inline int parse_flags(int argc, char** argv, std::initializer_list<flag> flags)
{
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] != '\0'; ++at) {
        const flag* found = nullptr;
        for (const flag& candidate : flags)
            if (argv[at][1] == candidate.letter && argv[at][2] == '\0')
                found = &candidate;
        if (found == nullptr || at + 1 >= argc)
            usage();
        const char* value = argv[++at];
        if (found->text != nullptr) {
            *found->text = value;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || errno != 0 || number < found->least || number > INT_MAX)
            usage();
        *found->number = static_cast<int>(number);
    }
    return at;
}

}  // namespace bench
