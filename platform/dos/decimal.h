// Decimal text to the nearest IEEE-754 binary64 value, in integer arithmetic
// only, for a machine without a coprocessor: the number of a scaling switch.
#ifndef TAVIK_DECIMAL_H
#define TAVIK_DECIMAL_H

#include <stdint.h>

// Reads leading blanks and tabs, an optional sign, digits with at most one
// decimal point and an optional exponent (E, e, D or d, an optional sign and
// digits; a letter without digits is not part of the number), and stops at
// the first character that does not fit. Returns the bit pattern of the
// nearest binary64 value, ties to even: infinity beyond the largest finite
// value, zero (with its sign) below half the smallest subnormal, and +0 when
// no digit was read at all.
uint64_t decimal_to_binary64(const char* text);

#endif
