// libFuzzer target: the number of a -x or -y switch. The fuzzer's bytes (up
// to the first zero byte) are the text; the viewer's integer-only reading
// of it must give the very bits that strtod gives, and its binary32 factor
// the bits of strtod's value cast to float, alone and as a switch's text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "number.h"
#include "strtod_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(strlen(text.c_str()));
    uint64_t binary64 = strtod_bits(text.c_str());
    uint32_t binary32 = strtod_float_bits(text.c_str());
    if (decimal_to_binary64(text.c_str()) != binary64)
        abort();
    if (binary64_to_binary32(binary64) != binary32)
        abort();
    if (scaling_factor(("-x:" + text).c_str()) != binary32)
        abort();
    return 0;
}
