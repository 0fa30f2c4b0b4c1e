// How a fuzzer input is split into one run of the viewer: the switches, the
// standard input and the picture file. Shared by the fuzz target and by the
// test that replays the regression inputs, so that a saved crash input runs
// exactly as the fuzzer ran it.
//
//   byte 0: bit 0 -p, bit 1 -c, bit 2 -x, bit 3 -y, bit 4 no file name (the
//           viewer asks for it on standard input), bits 5-7 the number of
//           standard-input bytes that follow byte 1 (0 to 7)
//   byte 1: bits 0-3 the -x factor, bits 4-7 the -y factor (scaling_suffixes)
//   then the standard-input bytes, then the picture file (all the rest).
// Missing bytes count as zero.
#ifndef TAVIK_FUZZ_INPUT_H
#define TAVIK_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace fuzz {

// What follows "-x" or "-y": no number at all, zero, negative, fractional,
// large, beyond the signed 32-bit products, beyond binary32, tiny and
// subnormal factors, and the other spellings of the switch.
const char* const scaling_suffixes[16] = {
    "",      ":0",    ":-1",     ":2",      ":0.7",   ":1e6",   ":3e9",     ":1",
    ":3e38",  ":-0.3", ":1e-40",  ":1e400",  "=65.5",  "x1.5d1", ":-3e9",   ":2097151.9",
};

struct Case {
    std::vector<std::string> args;  // after the program's name
    std::string stdin_text;
    std::vector<uint8_t> file;
};

inline Case split_input(const uint8_t* data, size_t size)
{
    Case c;
    uint8_t switches = size > 0 ? data[0] : 0;
    uint8_t factors = size > 1 ? data[1] : 0;
    size_t pos = size < 2 ? size : 2;
    if (switches & 0x01)
        c.args.push_back("-p");
    if (switches & 0x02)
        c.args.push_back("-c");
    if (switches & 0x04)
        c.args.push_back(std::string("-x") + scaling_suffixes[factors & 15]);
    if (switches & 0x08)
        c.args.push_back(std::string("-y") + scaling_suffixes[factors >> 4]);
    if (!(switches & 0x10))
        c.args.push_back("picture.gif");
    size_t stdin_size = switches >> 5;
    if (stdin_size > size - pos)
        stdin_size = size - pos;
    c.stdin_text.assign(reinterpret_cast<const char*>(data + pos), stdin_size);
    pos += stdin_size;
    c.file.assign(data + pos, data + size);
    return c;
}

// The two leading bytes that give a run with the switches chosen and no
// standard input (the inverse of split_input for the seeds).
inline std::vector<uint8_t> make_input(uint8_t switches, uint8_t factors, const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> out{static_cast<uint8_t>(switches & 0x1F), factors};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

}  // namespace fuzz

#endif
