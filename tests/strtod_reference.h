// The C library's reading of a scaling switch's number, for the tests and
// the fuzzer to hold the viewer's own conversion against: the text's
// accepted form (blanks and tabs, a sign, digits with one point, an
// exponent whose letter may be D or d) copied into a clean text for strtod.
#ifndef TAVIK_STRTOD_REFERENCE_H
#define TAVIK_STRTOD_REFERENCE_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

// The C library's reading of the same text: the accepted form copied into a
// clean text for strtod (the exponent letters D and d become e, and anything
// after the form is left out).
inline uint64_t strtod_bits(const char* text)
{
    std::string clean;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+' || *p == '-')
        clean += *p++;
    bool digits = false;
    bool point = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            clean += *p;
            digits = true;
        } else if (*p == '.' && !point) {
            clean += *p;
            point = true;
        } else {
            break;
        }
    }
    double value = 0.0;
    if (digits) {
        if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
            const char* q = p + 1;
            std::string exponent = "e";
            if (*q == '+' || *q == '-')
                exponent += *q++;
            if (*q >= '0' && *q <= '9') {
                while (*q >= '0' && *q <= '9')
                    exponent += *q++;
                clean += exponent;
            }
        }
        value = strtod(clean.c_str(), nullptr);
    }
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The same, then rounded to binary32 by a cast, as a factor is.
inline uint32_t strtod_float_bits(const char* text)
{
    uint64_t bits = strtod_bits(text);
    double value;
    memcpy(&value, &bits, sizeof value);
    float factor = static_cast<float>(value);
    uint32_t out;
    memcpy(&out, &factor, sizeof out);
    return out;
}

#endif
