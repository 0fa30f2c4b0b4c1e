// The number of a scaling switch: the text from the switch's fourth character
// on, read as a decimal, rounded to the nearest IEEE-754 binary64 value and
// that rounded to the nearest binary32, the factor the coordinate maps use.
// All of it in integer arithmetic, for machines without a coprocessor; in
// goes the argument's text, out comes the factor's bit pattern.
#ifndef TAVIK_NUMBER_H
#define TAVIK_NUMBER_H

#include <stdint.h>

// Reads leading blanks and tabs, an optional sign, digits with at most one
// decimal point and an optional exponent (E, e, D or d, an optional sign and
// digits; a letter without digits is not part of the number), and stops at
// the first character that does not fit. Returns the bit pattern of the
// nearest binary64 value, ties to even: infinity beyond the largest finite
// value, zero (with its sign) below half the smallest subnormal, and +0 when
// no digit was read at all.
uint64_t decimal_to_binary64(const char* text);

// Rounds a binary64 value (bit pattern) to the nearest binary32, ties to even;
// magnitudes beyond binary32's range become infinity.
uint32_t binary64_to_binary32(uint64_t bits);

// The scaling factor of a -x or -y switch: the number that begins at the
// argument's fourth character, as the nearest binary32 (bit pattern); an
// argument of two characters carries none and gives 0.
uint32_t scaling_factor(const char* argument);

#endif
