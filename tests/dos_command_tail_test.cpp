// The DOS builds' command-tail splitting, on the edges the DOSBox comparison
// cannot reach from a batch file: what the length byte and a CR bound, a
// length byte beyond 127, and the tails that take the most room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_tail.h"

namespace {

// A tail as DOS stores it: length byte, text, CR, then 128 bytes of x (text
// the split must not look at).
std::vector<uint8_t> tail_of(const std::string& text, int length_byte = -1, bool cr = true)
{
    std::vector<uint8_t> tail;
    tail.push_back(static_cast<uint8_t>(length_byte < 0 ? text.size() : length_byte));
    tail.insert(tail.end(), text.begin(), text.end());
    if (cr)
        tail.push_back('\r');
    tail.resize(tail.size() + 128, 'x');
    return tail;
}

std::vector<std::string> split(const std::vector<uint8_t>& tail)
{
    static char name[] = "TAVIK";
    CommandLine line;
    split_command_tail(tail.data(), name, line);
    std::vector<std::string> arguments;
    EXPECT_EQ(line.list[0], name);
    for (int i = 1; i < line.count; ++i)
        arguments.push_back(line.list[i]);
    EXPECT_EQ(line.list[line.count], nullptr);
    return arguments;
}

struct TailCase {
    const char* label;
    std::vector<uint8_t> tail;
    std::vector<std::string> arguments;
};

TEST(DosCommandTail, SplitsAsTheDosPromptWrites)
{
    std::string full_of_args;  // 127 characters: 64 arguments of one letter
    for (int i = 0; i < 63; ++i)
        full_of_args += "a ";
    full_of_args += "a";
    std::string full_of_empties;  // 126 characters: 42 empty arguments
    for (int i = 0; i < 42; ++i)
        full_of_empties += "\"\" ";
    const TailCase cases[] = {
        {"empty", tail_of(""), {}},
        {"blanks only", tail_of(" \t "), {}},
        {"blanks and tabs separate", tail_of(" -p\t\tA.GIF  "), {"-p", "A.GIF"}},
        {"quotes keep blanks, are dropped", tail_of("\"-y: 0.5\" MU\"LT\"I.GIF"), {"-y: 0.5", "MULTI.GIF"}},
        {"empty quotes", tail_of("A \"\" B"), {"A", "", "B"}},
        {"a quote left open runs to the end", tail_of("\"A B\tC"), {"A B\tC"}},
        {"the length byte ends the text", tail_of("AB CD", 2), {"AB"}},
        {"a CR ends the text", tail_of("AB\rCD"), {"AB"}},
        {"no CR after the text", tail_of("AB CD", -1, false), {"AB", "CD"}},
        {"a length byte above 127 is 127", tail_of(std::string(127, 'L') + "MORE", 200),
         {std::string(127, 'L')}},
        {"64 one-letter arguments", tail_of(full_of_args), std::vector<std::string>(64, "a")},
        {"42 empty arguments", tail_of(full_of_empties), std::vector<std::string>(42, "")},
    };
    for (const TailCase& c : cases)
        EXPECT_EQ(split(c.tail), c.arguments) << c.label;
}

}  // namespace
