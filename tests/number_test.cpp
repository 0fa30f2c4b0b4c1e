// The viewer's integer-only decimal to binary64 conversion must give the very
// bits the C library's strtod gives, on every text the scaling switches
// accept: the accepted form, its stopping points, rounding at and around
// ties, subnormals, overflow and underflow, and long texts.
#include <gtest/gtest.h>

#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "number.h"
#include "strtod_reference.h"

namespace {

void expect_same(const std::string& text)
{
    uint64_t want = strtod_bits(text.c_str());
    uint64_t got = decimal_to_binary64(text.c_str());
    ASSERT_EQ(got, want) << "text \"" << text << "\"";
}

// The exact decimal expansion of a long double (whose 64-bit significand
// holds any binary64 value and the point halfway to its neighbour).
std::string exact(long double v)
{
    char text[6000];
    snprintf(text, sizeof text, "%.1100Le", v);
    std::string s = text;
    // Drop the zeros after the last significant digit of the mantissa.
    size_t e = s.find('e');
    size_t last = s.find_last_not_of('0', e - 1);
    if (s[last] == '.')
        --last;
    return s.substr(0, last + 1) + s.substr(e);
}

double from_bits(uint64_t bits)
{
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

TEST(Decimal, FormAndStoppingPoints)
{
    const char* cases[] = {
        "", " ", "\t", "+", "-", ".", "-.", "+.e5", "e5", "abc", "0x10", "inf", "nan", "-inf",
        "0", "-0", "+0", "0.0", "-0.0e99", "00000", "000.000",
        "1", "-1", "+1", "12", "1.5", "-0.5", ".5", "5.", "  \t 2.25", " -7",
        "1.5e1", "1.5E1", "1.5d1", "1.5D1", "1.5e+1", "1.5e-1", "2e", "2e+", "2e-", "2ex", "2d-x",
        "1..5", "1.5.7", "1.5e1.5", "1.5e1e1", "3 4", "3,5", "12abc", "-x:2", "+-1", "--1",
        "1e0", "1e-0", "1e00000000000000000000003",
        "0.3", "0.59", "0.11", "0.1", "0.2", "3.14159265358979323846",
        "9007199254740993", "9007199254740992", "9007199254740995", "18014398509481985",
        "4503599627370496.5", "4503599627370497.5", "2.2250738585072014e-308",
        "2.2250738585072011e-308", "4.9406564584124654e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "2.4703282292062327208828439643411068618252990130716238221e-324",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649"
        "017977587207096330286416692887910946555547851940402630657488671505820681908902000708383"
        "676273854845817711531764475730270069855571366959622842914819860834936475292719074168444"
        "36525159512648040127744.999999999",
        "1e308", "1e309", "-1e309", "1e400", "1e99999999999", "-1e-99999999999", "1e-320", "1e-324",
        "1e-400", "1e-330", "0.000000000000000000000000001e300", "100000000000000000000000e-330",
        "1e310", "1e-310", "123456789012345678901234567890", "0.000000000000000000000000000001",
    };
    for (const char* c : cases)
        expect_same(c);
}

// Points exactly halfway between neighbouring binary64 values, and texts just
// below and above them, across the whole range: the hardest roundings, with
// expansions of up to some 770 significant digits.
TEST(Decimal, HalfwayPointsAndTheirNeighbours)
{
    std::mt19937_64 random(20261222);
    std::vector<double> values = {1.0, 0.5, 3.0, 0.3, 1e22, 1e23, nextafter(DBL_MAX, 0), DBL_MIN, 2 * DBL_MIN,
                                  from_bits(1), from_bits(2), from_bits(3), from_bits(0xFFFFFFFFFFFFFull)};
    for (int i = 0; i < 300; ++i)
        values.push_back(from_bits(random() & 0x7FEFFFFFFFFFFFFFull));
    for (int i = 0; i < 100; ++i)
        values.push_back(from_bits(random() & 0x000FFFFFFFFFFFFFull));  // subnormals
    for (double v : values) {
        long double next = nextafter(v, static_cast<double>(INFINITY));
        long double mid = (static_cast<long double>(v) + next) / 2;
        std::string m = exact(mid);
        expect_same(m);
        expect_same("-" + m);
        size_t e = m.find('e');
        std::string mantissa = m.substr(0, e);
        std::string exponent = m.substr(e);
        expect_same(mantissa + "0000000000001" + exponent);  // just above the tie
        // Above the tie by a digit beyond the ones the conversion holds.
        expect_same(mantissa + std::string(900, '0') + "1" + exponent);
        expect_same(mantissa + std::string(900, '0') + exponent);
        // Just below: the last digit one less, followed by nines.
        std::string below = mantissa;
        size_t last = below.size() - 1;
        if (below[last] > '0' && below[last] <= '9') {
            below[last] = static_cast<char>(below[last] - 1);
            expect_same(below + "999999999" + exponent);
        }
        expect_same(exact(v));
        char shortest[40];
        snprintf(shortest, sizeof shortest, "%.17g", v);
        expect_same(shortest);
    }
    // The tie between the largest finite value and the next power of two
    // (where infinity would be) rounds to infinity; anything below it does not.
    long double top = (static_cast<long double>(DBL_MAX) + ldexpl(1.0L, 1024)) / 2;
    expect_same(exact(top));
    expect_same(exact(nextafterl(top, 0)));
}

TEST(Decimal, RandomTexts)
{
    std::mt19937_64 random(7);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('0' + random() % 10);
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        if (random() % 4 == 0)
            text += random() % 2 ? "-" : "+";
        text += digits(static_cast<int>(random() % 25));
        if (random() % 2)
            text += "." + digits(static_cast<int>(random() % 25));
        if (random() % 2) {
            const char letters[] = "EeDd";
            text += letters[random() % 4];
            if (random() % 2)
                text += random() % 2 ? "-" : "+";
            text += std::to_string(random() % 700);
        }
        expect_same(text);
    }
    // Many digits that a large exponent takes back.
    expect_same("1" + std::string(150000, '0') + "e-150000");
    expect_same("0." + std::string(150000, '0') + "15e150001");
    // Long texts: more digits than the conversion holds.
    for (int i = 0; i < 200; ++i) {
        std::string text = digits(1 + static_cast<int>(random() % 1500));
        text.insert(static_cast<size_t>(random() % text.size()), ".");
        text += "e-" + std::to_string(random() % 1200);
        expect_same(text);
    }
}
