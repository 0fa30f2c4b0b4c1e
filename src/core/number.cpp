// The number is held as a decimal: its significant digits d1 d2 ... dn and
// the position of the decimal point, value = 0.d1d2...dn x 10^point. It is
// multiplied and divided by powers of two, digit by digit, until it lies in
// [1/2, 1); the binary exponent is the count of those shifts. Then 53 more
// bits are shifted in front of the point and the integer part, rounded, is
// the significand. Every step is exact except that digits beyond the buffer
// are dropped; a flag remembers whether any of them was nonzero, which only
// matters for a value that would otherwise lie exactly halfway. A decimal
// halfway between two binary64 values has at most 767 significant digits, so
// 800 digits decide every case.
#include "number.h"

namespace {

const int digit_capacity = 800;

// Shifts move at most this many bits at once, so that a digit shifted left
// plus the carry, or the remainder times ten, fits in 32 bits.
const int max_shift = 28;

struct Decimal {
    uint8_t digit[digit_capacity + 9];  // 0 to 9, most significant first, no leading zero
    int count;        // digits held: 0 (the value is zero) to digit_capacity
    int32_t point;    // value = 0.digits x 10^point (beyond 16 bits before the range checks)
    bool truncated;   // a nonzero digit was dropped beyond the buffer
};

// Drops trailing zeros, so that a last digit 5 marks an exact half.
void trim(Decimal& d)
{
    while (d.count > 0 && d.digit[d.count - 1] == 0)
        --d.count;
    if (d.count == 0)
        d.point = 0;
}

// Multiplies by 2^k, 1 <= k <= max_shift.
void shift_left(Decimal& d, int k)
{
    // The product has at most 9 more digits. They are written from the far
    // end down, then moved up over the unused leading places.
    const int room = 9;
    int w = d.count + room;
    uint32_t carry = 0;
    for (int r = d.count - 1; r >= 0; --r) {
        uint32_t n = (static_cast<uint32_t>(d.digit[r]) << k) + carry;
        carry = n / 10;
        d.digit[--w] = static_cast<uint8_t>(n - carry * 10);
    }
    while (carry > 0) {
        uint32_t q = carry / 10;
        d.digit[--w] = static_cast<uint8_t>(carry - q * 10);
        carry = q;
    }
    int length = d.count + room - w;
    for (int i = 0; i < length; ++i)
        d.digit[i] = d.digit[w + i];
    d.point += length - d.count;
    if (length > digit_capacity) {
        for (int i = digit_capacity; i < length; ++i)
            if (d.digit[i] != 0)
                d.truncated = true;
        length = digit_capacity;
    }
    d.count = length;
    trim(d);
}

// Divides by 2^k, 1 <= k <= max_shift.
void shift_right(Decimal& d, int k)
{
    int r = 0;
    int w = 0;
    uint32_t n = 0;
    // Take digits until the running value reaches 2^k: the first quotient digit.
    while ((n >> k) == 0) {
        if (r < d.count) {
            n = n * 10 + d.digit[r];
        } else {
            if (n == 0) {
                d.count = 0;
                d.point = 0;
                return;
            }
            n = n * 10;
        }
        ++r;
    }
    d.point -= r - 1;
    const uint32_t mask = (static_cast<uint32_t>(1) << k) - 1;
    for (; r < d.count; ++r) {
        d.digit[w++] = static_cast<uint8_t>(n >> k);
        n = (n & mask) * 10 + d.digit[r];
    }
    while (n > 0) {
        uint8_t next = static_cast<uint8_t>(n >> k);
        if (w < digit_capacity)
            d.digit[w++] = next;
        else if (next != 0)
            d.truncated = true;
        n = (n & mask) * 10;
    }
    d.count = w;
    trim(d);
}

// Multiplies by 2^k for any k, in steps of at most max_shift bits.
void shift(Decimal& d, int k)
{
    while (k > 0) {
        int step = k < max_shift ? k : max_shift;
        shift_left(d, step);
        k -= step;
    }
    while (k < 0) {
        int step = -k < max_shift ? -k : max_shift;
        shift_right(d, step);
        k += step;
    }
}

// The integer part, rounded to nearest with ties to even (a dropped nonzero
// digit puts an apparent tie above the half). The value is below 2^54 here.
uint64_t rounded_integer(const Decimal& d)
{
    uint64_t n = 0;
    int i = 0;
    for (; i < d.point; ++i)
        n = n * 10 + (i < d.count ? d.digit[i] : 0);
    if (d.point >= 0 && d.point < d.count) {
        uint8_t next = d.digit[d.point];
        bool up;
        if (next == 5 && d.point + 1 == d.count)
            up = d.truncated || (n & 1) != 0;
        else
            up = next >= 5;
        if (up)
            ++n;
    }
    return n;
}

// Shift for a point at p (p = 0 to 8) places from zero: about log2(10^p),
// at most the bits of p digits, so a step never overshoots the range, and at
// least 1, so it always makes progress.
const uint8_t power_shift[9] = {1, 3, 6, 9, 13, 16, 19, 23, 26};

uint64_t to_binary64(Decimal& d, bool negative)
{
    const uint64_t sign = negative ? static_cast<uint64_t>(1) << 63 : 0;
    const uint64_t infinity = sign | (static_cast<uint64_t>(0x7FF) << 52);
    if (d.count == 0 || d.point < -330)
        return sign;  // zero, or far below half the smallest subnormal (about 2.5e-324)
    if (d.point > 310)
        return infinity;  // at least 10^309

    // Bring the value into [1/2, 1), counting the binary exponent.
    int exponent = 0;
    while (d.point > 0) {
        int n = d.point > 8 ? 27 : power_shift[d.point];
        shift(d, -n);
        exponent += n;
    }
    while (d.point < 0 || (d.point == 0 && d.digit[0] < 5)) {
        int n = -d.point > 8 ? 27 : power_shift[-d.point];
        shift(d, n);
        exponent -= n;
    }
    // Value = f x 2^exponent with f in [1/2, 1), so 2f x 2^(exponent - 1):
    // the biased field is exponent - 1 + 1023. Below 1 the number is
    // subnormal: its unit is 2^-1074, so f gives up bits to the right.
    int field = exponent - 1 + 1023;
    if (field < 1) {
        shift(d, field - 1);
        field = 1;
    }
    if (field >= 0x7FF)
        return infinity;

    shift(d, 53);
    uint64_t significand = rounded_integer(d);
    if (significand == static_cast<uint64_t>(1) << 53) {
        // Rounding carried into a new bit.
        significand >>= 1;
        if (++field >= 0x7FF)
            return infinity;
    }
    if ((significand >> 52) == 0)
        field = 0;  // subnormal (or rounded down to zero)
    return sign | (static_cast<uint64_t>(field) << 52) | (significand & ((static_cast<uint64_t>(1) << 52) - 1));
}

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

uint64_t decimal_to_binary64(const char* text)
{
    // On the stack: the digits are needed only while the number is read
    // (at the start of a run), and the DOS program's one segment has no
    // room to keep them for the whole run.
    Decimal d;
    d.count = 0;
    d.point = 0;
    d.truncated = false;

    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    bool any_digit = false;
    bool seen_point = false;
    for (;; ++p) {
        if (*p == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        if (!is_digit(*p))
            break;
        any_digit = true;
        uint8_t v = static_cast<uint8_t>(*p - '0');
        if (v == 0 && d.count == 0) {
            if (seen_point)
                --d.point;  // a leading zero after the point
            continue;
        }
        if (!seen_point)
            ++d.point;
        if (d.count < digit_capacity)
            d.digit[d.count++] = v;
        else if (v != 0)
            d.truncated = true;
    }
    if (!any_digit)
        return 0;

    if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
        const char* q = p + 1;
        bool exponent_negative = false;
        if (*q == '+' || *q == '-')
            exponent_negative = *q++ == '-';
        if (is_digit(*q)) {
            // Beyond this the number is infinity or zero for any text that
            // has fewer digits than the cap, and the sum with the point stays
            // far from the limits of 32 bits.
            const int32_t cap = 100000000;
            int32_t e = 0;
            for (; is_digit(*q); ++q)
                if (e < cap)
                    e = e * 10 + (*q - '0');
            d.point += exponent_negative ? -e : e;
        }
    }
    trim(d);
    return to_binary64(d, negative);
}

uint32_t binary64_to_binary32(uint64_t bits)
{
    uint32_t sign = static_cast<uint32_t>(bits >> 32) & 0x80000000u;
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    if (exponent == 0x7FF)  // infinity (or NaN, kept a quiet NaN)
        return sign | 0x7F800000u | (fraction ? 0x00400000u : 0);
    if (exponent == 0)  // zero or a binary64 subnormal: far below binary32's range
        return sign;
    uint64_t significand = fraction | (1ull << 52);  // value = significand x 2^(exponent - 1075)
    int unbiased = exponent - 1023;
    if (unbiased > 127)
        return sign | 0x7F800000u;
    // Bits to drop from the 53-bit significand: 29 for a normal binary32,
    // more for a subnormal one (whose unit is 2^-149).
    int shift = unbiased >= -126 ? 29 : -unbiased - 97;
    if (shift >= 54)
        return sign;
    uint64_t kept = significand >> shift;
    uint64_t rest = significand & ((1ull << shift) - 1);
    uint64_t half = 1ull << (shift - 1);
    if (rest > half || (rest == half && (kept & 1)))
        ++kept;  // round to nearest, ties to even
    if (unbiased < -126)  // subnormal; a carry into bit 23 makes the smallest normal
        return sign | static_cast<uint32_t>(kept);
    if (kept == (1ull << 24)) {
        kept >>= 1;
        ++unbiased;
        if (unbiased > 127)
            return sign | 0x7F800000u;
    }
    return sign | (static_cast<uint32_t>(unbiased + 127) << 23) |
           (static_cast<uint32_t>(kept) & 0x7FFFFFu);
}

uint32_t scaling_factor(const char* argument)
{
    // Leniency BareSwitchZero: an argument of exactly -x or -y carries no
    // number, which would begin past its end: the factor is 0, as for a
    // text without digits, and nothing beyond the argument is read.
    if (argument[2] == '\0')
        return 0;
    return binary64_to_binary32(decimal_to_binary64(argument + 3));
}
