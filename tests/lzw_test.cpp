// The LZW decoder, first on its own: code streams go in, and the characters
// of the strings it hands to a collector sink come back (each root's
// character is its own code), with how the stream ended and where the
// decoder stopped, whichever way the data is cut into stretches. Then in
// whole runs, where its strings become pixels: the colour indices the viewer
// drew come back out of the card (decode_probe.h), in display mode, in print
// mode and after a bad code.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "decode_probe.h"
#include "gif_writer.h"
#include "harness.h"
#include "lzw.h"
#include "test_helpers.h"

namespace {

using gifw::Bytes;
using gifw::Code;
using gifw::Rgb;

// ---- the decoder on its own ----

// The tests' own decoder record.
struct TestDecoder {
    static LzwDecoder state;
};

LzwDecoder TestDecoder::state;

// Root i's character is i itself.
const uint8_t* identity_roots()
{
    static uint8_t roots[256];
    for (int i = 0; i < 256; ++i)
        roots[i] = static_cast<uint8_t>(i);
    return roots;
}

// How the collector asks the decoder for each string.
enum class Taking {
    whole,      // written straight into the collection, at the place take() gives
    in_pieces,  // handed to place_pieces, which has the decoder's writer write it out
    counted,    // only counted
};

// What the collector gathered.
struct Collection {
    // Every string's characters in order (while a string is taken whole,
    // with room after it for the stray characters of its last block).
    std::vector<uint8_t> characters;
    size_t count = 0;  // characters of all the strings, the counted ones too
};

// The collector sink: a small value, as the decoder wants, that points at
// its collection.
struct Collector {
    static const bool wants_strings = true;
    Collection* into;
    Taking taking;

    StringPlace place(uint16_t length_minus_one)
    {
        if (taking == Taking::whole)
            return string_whole;
        if (taking == Taking::in_pieces)
            return string_in_pieces;
        into->count += length_minus_one + 1u;
        return string_counted;
    }

    uint8_t* take(uint16_t length_minus_one)
    {
        size_t at = into->count;
        into->count += length_minus_one + 1u;
        into->characters.resize(into->count + string_block);
        return into->characters.data() + at;
    }

    void stop() {}
};

// A string in pieces: written out by the decoder's writer, which may use
// room for the longest string and string_block more.
Collector place_pieces(Collector sink, StringWriter write, uint16_t code, uint16_t length_minus_one)
{
    std::vector<uint8_t>& c = sink.into->characters;
    c.resize(sink.into->count + string_table_size + string_block);
    write(code, length_minus_one, c.data() + sink.into->count);
    sink.into->count += length_minus_one + 1u;
    return sink;
}

// How a stream ended, what it gave and where the decoder stopped.
struct Outcome {
    int result = codes_go_on;
    std::vector<uint8_t> characters;
    size_t count = 0;       // characters given (the counted ones too)
    size_t bits_taken = 0;  // bits of the data up to where the decoder stopped

    bool operator==(const Outcome& o) const
    {
        return result == o.result && characters == o.characters && count == o.count && bits_taken == o.bits_taken;
    }
};

void PrintTo(const Outcome& o, std::ostream* os)
{
    const char* result = o.result == codes_ended ? "ended" : o.result == codes_bad ? "bad code" : "goes on";
    *os << result << " after " << o.bits_taken << " bits, " << o.count << " characters:";
    for (size_t i = 0; i < o.characters.size() && i < 40; ++i)
        *os << " " << int(o.characters[i]);
    if (o.characters.size() > 40)
        *os << " ...";
}

// Decodes data from a fresh start at minimum code size m as the image reader
// hands it over: in stretches that end where ends says (the last at the
// data's end), each after the bytes of the one before that the decoder left,
// with three bytes of FFh after it, of which no code may take a bit.
template <class Sink>
Outcome run_decoder(Sink sink, uint8_t m, const Bytes& data, const std::vector<size_t>& ends)
{
    start_codes(TestDecoder::state, m, identity_roots());
    Outcome o;
    Bytes held;  // handed in and not used up
    size_t given = 0, used_up = 0;
    for (size_t end : ends) {
        held.insert(held.end(), data.begin() + static_cast<long>(given), data.begin() + static_cast<long>(end));
        given = end;
        Bytes stretch = held;
        stretch.insert(stretch.end(), 3, 0xFF);
        uint16_t used = 0;
        o.result = decode_stretch<TestDecoder>(sink, stretch.data(), static_cast<uint16_t>(held.size()), used);
        used_up += used;
        held.erase(held.begin(), held.begin() + used);
        if (o.result != codes_go_on)
            break;
    }
    o.bits_taken = 8 * used_up + TestDecoder::state.bit;
    return o;
}

Outcome decode(uint8_t m, const Bytes& data, const std::vector<size_t>& ends, Taking taking)
{
    Collection collection;
    Outcome o = run_decoder(Collector{&collection, taking}, m, data, ends);
    o.count = collection.count;
    if (taking != Taking::counted)
        collection.characters.resize(collection.count);
    o.characters = collection.characters;
    return o;
}

// The stretches of one byte each.
std::vector<size_t> byte_by_byte(size_t size)
{
    std::vector<size_t> ends;
    for (size_t n = 1; n <= size; ++n)
        ends.push_back(n);
    return ends;
}

// Stretches of the lengths given, in turn.
std::vector<size_t> stretches(size_t size, const std::vector<size_t>& lengths)
{
    std::vector<size_t> ends;
    for (size_t at = 0, k = 0; at < size; ++k) {
        at = std::min(size, at + lengths[k % lengths.size()]);
        ends.push_back(at);
    }
    return ends;
}

struct CodeCase {
    std::string name;
    uint8_t minimum_code_size;
    std::vector<Code> codes;          // with the widths they are written at
    std::vector<uint8_t> characters;  // of the strings the codes name, in order
    int result;                       // codes_ended, codes_bad, or codes_go_on when the data runs out
    size_t codes_taken;               // the codes the decoder reads: up to the end code or the bad code
};

// The width of the kth code after a clear code at minimum code size m (2 to
// 11), every code but the first adding an entry until the table is full:
// m + 1 bits up to the code that adds entry 2^(m+1) - 1, then one bit more
// after each code that adds entry 2^w - 1 at width w, up to 12.
int width_of_code(int m, int k)
{
    int w = m + 1;
    while (w < 12 && k >= (1 << w) - (1 << m))
        ++w;
    return w;
}

// A stream of roots after clear codes, with the characters its codes name:
// the first root after a clear code adds no entry, and roots[i] after it (i
// from 1) adds entry clear + i + 1, the root before it followed by its own.
// Codes of entries come only at the end, where no code names what they add.
struct RootStream {
    int m;
    uint16_t clear;
    std::vector<Code> codes;          // at the widths of width_of_code
    std::vector<uint8_t> characters;
    std::vector<uint16_t> roots;      // the first character of each code since the last clear code

    explicit RootStream(int minimum_code_size, int clears = 1)
        : m(minimum_code_size), clear(static_cast<uint16_t>(1 << minimum_code_size))
    {
        for (int i = 0; i < clears; ++i)
            codes.push_back({clear, m + 1});
    }
    int next_width() const { return width_of_code(m, static_cast<int>(roots.size()) + 1); }
    void add_roots(int n)
    {
        const int distinct = std::min<int>(clear, 256);
        for (int i = 0; i < n; ++i) {
            uint16_t r = static_cast<uint16_t>((codes.size() * 7 + 3) % static_cast<size_t>(distinct));
            codes.push_back({r, next_width()});
            characters.push_back(static_cast<uint8_t>(r));
            roots.push_back(r);
        }
    }
    // The code of the entry that roots[i] added (i from 1): the root before
    // it and its own.
    void add_entry_code(size_t i)
    {
        codes.push_back({static_cast<uint16_t>(clear + i + 1), next_width()});
        characters.push_back(static_cast<uint8_t>(roots[i - 1]));
        characters.push_back(static_cast<uint8_t>(roots[i]));
        roots.push_back(roots[i - 1]);  // a code all the same
    }
    // After a root, a code that names the entry it adds itself (KwKwK): that
    // root twice.
    void add_kwkwk()
    {
        codes.push_back({static_cast<uint16_t>(clear + roots.size() + 1), next_width()});
        characters.insert(characters.end(), 2, static_cast<uint8_t>(roots.back()));
        roots.push_back(roots.back());
    }
    CodeCase make_case(const std::string& name, int result, int bad_code = -1)
    {
        if (bad_code >= 0)
            codes.push_back({static_cast<uint16_t>(bad_code), next_width()});
        else
            codes.push_back({static_cast<uint16_t>(clear + 1), next_width()});
        return {name, static_cast<uint8_t>(m), codes, characters, result, codes.size()};
    }
};

std::vector<CodeCase> code_cases()
{
    // Minimum code size 2 unless the name says otherwise: clear 4, end 5,
    // entries from 6, codes of 3 bits up to the code that adds entry 7.
    std::vector<CodeCase> cases = {
        {"a root after the clear code gives its own character; the end code ends the stream", 2,
         {{4, 3}, {1, 3}, {5, 3}}, {1}, codes_ended, 3},
        {"the first code after a clear adds no entry, the second adds entry 6: the first's string and the second's "
         "first character",
         2, {{4, 3}, {3, 3}, {1, 3}, {6, 3}, {5, 4}}, {3, 1, 3, 1}, codes_ended, 5},
        {"a code that names the entry it adds (KwKwK): the previous string and its own first character", 2,
         {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, {1, 1, 1}, codes_ended, 4},
        {"KwKwK twice, the second adding entry 7, after which the codes are 4 bits wide", 2,
         {{4, 3}, {2, 3}, {6, 3}, {7, 3}, {2, 4}, {5, 4}}, {2, 2, 2, 2, 2, 2, 2}, codes_ended, 6},
        {"KwKwK just after the codes widen: entry 8", 2, {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {8, 4}, {5, 4}},
         {1, 1, 1, 1, 1}, codes_ended, 6},
        {"a clear code twice: nothing, then a fresh table", 2, {{4, 3}, {4, 3}, {1, 3}, {1, 3}, {5, 3}}, {1, 1},
         codes_ended, 5},
        {"a clear code then the end code: nothing; the codes after the end code are not read", 2,
         {{4, 3}, {5, 3}, {1, 3}, {1, 3}, {7, 3}}, {}, codes_ended, 2},
        {"the end code first, without a clear code", 2, {{5, 3}, {1, 3}}, {}, codes_ended, 1},
        {"the end code in the middle of the data: what follows it is not read", 2,
         {{4, 3}, {1, 3}, {2, 3}, {5, 3}, {7, 3}, {7, 3}, {6, 3}, {0, 3}, {4, 3}, {3, 3}, {7, 3}, {7, 3}},
         {1, 2}, codes_ended, 4},
        {"FreshTableEachImage: a stream without a clear code at its start: a fresh table all the same", 2,
         {{0, 3}, {1, 3}, {6, 3}, {5, 4}}, {0, 1, 0, 1}, codes_ended, 4},
        {"a clear code in mid-stream sets the width back to 3", 2,
         {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {6, 4}, {4, 4}, {2, 3}, {2, 3}, {5, 3}}, {1, 2, 3, 1, 2, 2, 2},
         codes_ended, 9},

        // Bad codes: the strings before the bad code are given, none after.
        {"a code one above the entry that the next code adds", 2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, {1}, codes_bad,
         3},
        {"just after the codes widen, a code one above the next entry", 2,
         {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {9, 4}, {5, 4}}, {1, 1, 1}, codes_bad, 5},
        {"the first code after a clear code above the end code", 2, {{4, 3}, {6, 3}, {5, 3}}, {}, codes_bad, 2},
        {"after decoding, a clear code and an entry of the table before it", 2,
         {{4, 3}, {1, 3}, {1, 3}, {4, 3}, {6, 3}, {5, 3}}, {1, 1}, codes_bad, 5},
        {"a stream without a clear code that starts with an entry", 2, {{6, 3}, {5, 3}}, {}, codes_bad, 1},
        {"minimum code size 11, 12-bit codes from the start: a code one above the next entry", 11,
         {{2048, 12}, {5, 12}, {2051, 12}, {2049, 12}}, {5}, codes_bad, 3},
        {"minimum code size 11: KwKwK at 12 bits", 11, {{2048, 12}, {5, 12}, {2050, 12}, {2049, 12}}, {5, 5, 5},
         codes_ended, 4},
        {"minimum code size 11: the first code an entry", 11, {{2048, 12}, {2050, 12}}, {}, codes_bad, 2},

        // The narrowest codes.
        {"minimum code size 1: clear 2, end 3, codes of 2 bits that never widen", 1,
         {{2, 2}, {1, 2}, {0, 2}, {1, 2}, {1, 2}, {0, 2}, {0, 2}, {1, 2}, {0, 2}, {3, 2}}, {1, 0, 1, 1, 0, 0, 1, 0},
         codes_ended, 10},
        {"minimum code size 0: clear 1, codes of 1 bit, no end code fits: the data runs out", 0,
         {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}, {0, 0, 0, 0, 0, 0, 0}, codes_go_on, 8},
        {"IndexAbove255Unlit: minimum code size 9: roots of 256 and more have the character 0", 9,
         {{512, 10}, {300, 10}, {1, 10}, {514, 10}, {513, 10}}, {0, 1, 0, 1}, codes_ended, 5},
        {"minimum code size 8: the data runs out inside a code, which waits for more", 8,
         {{256, 9}, {65, 9}, {66, 9}}, {65, 66}, codes_go_on, 3},
    };

    // Every width up to 12 and a full table: roots alone until entry 4095 is
    // added, then codes at the full table (12 bits, no entry added), then a
    // clear code at 12 bits (a deferred clear) and a fresh table. Clear codes
    // at the start move the codes to other bits of their bytes.
    for (int m : {2, 3, 5, 8, 10}) {
        for (int clears = 1; clears <= (m == 2 ? 8 : 1); ++clears) {
            RootStream s(m, clears);
            const int fill = 4095 - (1 << m);  // roots until entry 4095 is added
            s.add_roots(fill);
            s.add_entry_code(static_cast<size_t>(fill - 1));  // entry 4095
            s.add_entry_code(1);                               // the first entry
            s.add_roots(3);
            s.codes.push_back({s.clear, 12});
            s.roots.clear();
            s.add_roots(1);
            s.add_kwkwk();
            cases.push_back(s.make_case("minimum code size " + std::to_string(m) + " after " +
                                            std::to_string(clears) +
                                            " clear codes: every width, a full table, a deferred clear",
                                        codes_ended));
        }
    }
    // Deep in a table at 12 bits: the entry the next code adds, and the one
    // above it.
    {
        RootStream s(10);
        s.add_roots(2000);
        s.add_kwkwk();
        cases.push_back(s.make_case("minimum code size 10, 2000 roots: KwKwK at 12 bits", codes_ended));
    }
    {
        RootStream s(10);
        s.add_roots(2000);
        cases.push_back(s.make_case("minimum code size 10, 2000 roots: one above the next entry at 12 bits",
                                    codes_bad, 1024 + 2 + 2000));
    }
    return cases;
}

// The bits of the data up to the end of code n.
size_t bits_of(const std::vector<Code>& codes, size_t n)
{
    size_t bits = 0;
    for (size_t i = 0; i < n; ++i)
        bits += static_cast<size_t>(codes[i].width);
    return bits;
}

// Each stream decoded whole, with each way of taking strings, and cut into
// stretches: a byte each, of mixed lengths and, for the short ones, in two
// at every byte. Wherever a stretch ends inside a code, the code waits for
// the next one: every code of 3 to 12 bits meets a stretch's end after each
// of its bits but the last.
TEST(Decoder, CodeStreams)
{
    std::set<std::pair<int, int>> cut_codes;  // width, bits before the cut
    for (const CodeCase& c : code_cases()) {
        SCOPED_TRACE(c.name);
        const Bytes data = gifw::pack_codes(c.codes);
        Outcome want;
        want.result = c.result;
        want.characters = c.characters;
        want.count = c.characters.size();
        want.bits_taken = bits_of(c.codes, c.codes_taken);
        const uint8_t m = c.minimum_code_size;
        const std::vector<size_t> whole = {data.size()};

        EXPECT_EQ(decode(m, data, whole, Taking::whole), want);
        EXPECT_EQ(decode(m, data, whole, Taking::in_pieces), want);
        Outcome counted = want;
        counted.characters.clear();
        EXPECT_EQ(decode(m, data, whole, Taking::counted), counted);
        // Print mode's sink: no strings, the same end at the same place.
        Outcome none = run_decoder(NoStrings(), m, data, whole);
        EXPECT_EQ(none.result, want.result);
        EXPECT_EQ(none.bits_taken, want.bits_taken);

        EXPECT_EQ(decode(m, data, byte_by_byte(data.size()), Taking::whole), want) << "byte by byte";
        EXPECT_EQ(decode(m, data, stretches(data.size(), {3, 1, 4, 1, 5, 9, 2, 6, 255, 5, 3, 5, 8, 9, 7, 9}),
                         Taking::in_pieces),
                  want)
            << "in stretches of mixed lengths";
        if (data.size() <= 64) {
            for (size_t k = 1; k < data.size(); ++k)
                ASSERT_EQ(decode(m, data, {k, data.size()}, Taking::whole), want) << "cut after byte " << k;
        }

        size_t bit = 0;
        for (size_t i = 0; i < c.codes_taken; ++i) {
            const size_t width = static_cast<size_t>(c.codes[i].width);
            for (size_t cut = (bit / 8 + 1) * 8; cut < bit + width; cut += 8)
                cut_codes.insert({c.codes[i].width, static_cast<int>(cut - bit)});
            bit += width;
        }
    }
    for (int width = 3; width <= 12; ++width)
        for (int before = 1; before < width; ++before)
            EXPECT_TRUE(cut_codes.count({width, before})) << "no " << width << "-bit code cut after bit " << before;
}

// Streams from the tests' own encoder (gif_writer.h): noise and runs at
// several minimum code sizes, with clear codes when the table is full, now
// and then, or never (codes go on at a full table).
TEST(Decoder, EncodedStreams)
{
    struct Encoded {
        int minimum_code_size;
        gifw::EncodeOptions options;
    };
    std::vector<Encoded> cases;
    for (int m : {2, 4, 7, 8}) {
        gifw::EncodeOptions when_full, now_and_then, never, no_clear_first;
        now_and_then.clear_every = 700;
        never.clear_when_full = false;
        no_clear_first.clear_first = false;
        for (const gifw::EncodeOptions& o : {when_full, now_and_then, never, no_clear_first})
            cases.push_back({m, o});
    }
    uint32_t seed = 5;
    for (const Encoded& e : cases) {
        const int colours = 1 << std::min(e.minimum_code_size, 8);
        std::vector<uint16_t> pixels;
        while (pixels.size() < 30000) {
            uint16_t c = static_cast<uint16_t>(next_random(seed) % colours);
            size_t run = next_random(seed) % 5 == 0 ? next_random(seed) % 40 : 1;
            pixels.insert(pixels.end(), run + 1, c);
        }
        std::vector<Code> codes;
        const Bytes data = gifw::lzw_encode(pixels, e.minimum_code_size, e.options, &codes);
        Outcome want;
        want.result = codes_ended;
        want.characters.assign(pixels.begin(), pixels.end());
        want.count = pixels.size();
        want.bits_taken = bits_of(codes, codes.size());
        const uint8_t m = static_cast<uint8_t>(e.minimum_code_size);
        SCOPED_TRACE(testing::Message() << "minimum code size " << int(m) << ", clear every " << e.options.clear_every
                                        << (e.options.clear_when_full ? "" : ", none when full")
                                        << (e.options.clear_first ? "" : ", none first"));
        EXPECT_EQ(decode(m, data, {data.size()}, Taking::whole), want);
        EXPECT_EQ(decode(m, data, stretches(data.size(), {255, 254, 7, 2048, 1}), Taking::in_pieces), want);
    }
}

// ---- the decoder in whole runs ----

// One image's code stream: its minimum code size and the codes with the
// widths they are written at.
struct Stream {
    int minimum_code_size;
    std::vector<Code> codes;
};

// A file with one image per stream, each `width` x `height` pixels, stacked
// from row 1 down, with the map given and no terminator (the run ends with
// the card still showing the picture).
Bytes stream_file(const std::vector<Rgb>& map, const std::vector<Stream>& streams, unsigned width,
                  unsigned height)
{
    Bytes out = gifw::header(width, 1 + height * static_cast<unsigned>(streams.size()), map);
    for (size_t k = 0; k < streams.size(); ++k) {
        out.push_back(0x2C);
        gifw::put_word(out, 0);
        gifw::put_word(out, 1 + height * static_cast<unsigned>(k));
        gifw::put_word(out, width);
        gifw::put_word(out, height);
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(streams[k].minimum_code_size));
        out = out + gifw::sub_blocks(gifw::pack_codes(streams[k].codes));
    }
    return out;
}

// The indices the viewer draws for the streams, images of one row of
// `width` pixels each; the map has 2 ^ exponent entries.
probe::Decoded decode_run(const std::vector<Stream>& streams, unsigned width, int exponent = 2)
{
    return probe::decoded_indices(
        [&](const std::vector<Rgb>& map) { return stream_file(map, streams, width, 1); }, exponent, 0, 1, width,
        static_cast<unsigned>(streams.size()) + 1);
}

// expected, then -1 (nothing drawn) up to n entries.
std::vector<int> padded(std::vector<int> expected, size_t n)
{
    expected.resize(n, -1);
    return expected;
}

// How images meet in a run, drawn: every image starts with a fresh table,
// and its strings go on past its last pixel.
struct DecodeCase {
    const char* name;
    std::vector<Stream> streams;
    std::vector<int> expected;  // the indices of the rows, one row of 8 per stream, -1 where none
};

// Codes at minimum code size 2: clear 4, end 5, first free entry 6.
const std::vector<DecodeCase> decode_cases = {
    {"seven pixels of index 2: clear, 2, 6, 7, 2, end at widths 3, 3, 3, 3, 4, 4",
     {{2, {{4, 3}, {2, 3}, {6, 3}, {7, 3}, {2, 4}, {5, 4}}}},
     {2, 2, 2, 2, 2, 2, 2}},
    {"FreshTableEachImage: a stream without a clear code at its start: a fresh table all the same",
     {{2, {{0, 3}, {1, 3}, {6, 3}, {5, 4}}}},
     {0, 1, 0, 1}},
    {"FreshTableEachImage: the next image begins a fresh table of its own, without a clear code: 6 is 2 1 again",
     {{2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}}, {2, {{2, 3}, {1, 3}, {6, 3}, {5, 4}}}},
     {1, 2, -1, -1, -1, -1, -1, -1, 2, 1, 2, 1}},
    {"a third image at minimum code size 3 whose second code names the entry it adds",
     {{2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}}, {2, {{2, 3}, {1, 3}, {6, 3}, {5, 4}}}, {3, {{1, 4}, {10, 4}, {9, 4}}}},
     {1, 2, -1, -1, -1, -1, -1, -1, 2, 1, 2, 1, -1, -1, -1, -1, 1, 1, 1}},
    {"a code other than the end code stops nothing: codes after the image's pixels are drawn on",
     {{2, {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {2, 4}, {5, 4}}}},
     {1, 1, 1, 1, 1, 1, 1, 1, 2}},
};

TEST(StringTable, DecodesHandMadeStreams)
{
    for (const DecodeCase& c : decode_cases) {
        probe::Decoded d = decode_run(c.streams, 8);
        EXPECT_EQ(d.status, 0) << c.name << "\n" << d.out;
        EXPECT_EQ(d.indices, padded(c.expected, 8 * (c.streams.size() + 1))) << c.name;
        EXPECT_EQ(d.lit_elsewhere, 0) << c.name;
    }
}

// The same streams in print mode: decoded in full, each image's parameters
// printed, the run reaches the terminator, the card is never touched.
TEST(StringTable, PrintModeDecodesWithoutPlotting)
{
    for (const DecodeCase& c : decode_cases) {
        Bytes file = stream_file(gifw::grey_map(4), c.streams, 8, 1) + Bytes{0x3B};
        RunResult r = run_viewer({"-p", "x.gif"}, file, "\n");
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        size_t blocks = 0;
        for (size_t p = 0; (p = r.out.find("GIF parameters for image:", p)) != std::string::npos; ++p)
            ++blocks;
        EXPECT_EQ(blocks, c.streams.size()) << c.name;
        const std::string end = expect::terminator_note + expect::notice;
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), end.size())), end) << c.name;
        EXPECT_TRUE(r.port_writes.empty()) << c.name;
        EXPECT_EQ(r.vram, expect::zero_memory()) << c.name;
    }
}

// Whatever the bytes, minimum code sizes 0 and 1 end in order, in both modes.
TEST(StringTable, SizesZeroAndOneEndInOrderWhateverTheBytes)
{
    uint32_t seed = 7;
    for (int m : {0, 1}) {
        Bytes data(3000);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(next_random(seed));
        Bytes file = gifw::header(64, 64, gifw::grey_map(2));
        gifw::Image image;
        image.width = image.height = 64;
        Bytes block = gifw::image_block(image);
        file.insert(file.end(), block.begin(), block.begin() + 10);
        file.push_back(static_cast<uint8_t>(m));
        file = file + gifw::sub_blocks(data) + Bytes{0x3B};
        for (bool print : {false, true}) {
            std::vector<std::string> args = {"x.gif"};
            if (print)
                args.insert(args.begin(), "-p");
            RunResult r = run_viewer(args, file);
            EXPECT_TRUE(r.status == 0 || r.status == 1) << "size " << m << (print ? ", print mode" : "");
        }
    }
}

struct AbortCase {
    const char* name;
    std::vector<Stream> streams;
    std::vector<std::vector<uint16_t>> drawn;  // each image's indices before the bad code
    std::vector<std::string> switches;
};

// Every stream here ends the run with the bad-code message, in display mode
// and in print mode alike. In display mode the card keeps what was decoded
// before the bad code, the row so far included, under the text screen that
// the end of the run writes; print mode never touches the card.
TEST(StringTable, BadCodesEndTheRunInBothModes)
{
    // Index 3 is white, 2 light grey: 11 pixels, a row of 8 and 3 of the next.
    const Stream row_and_a_half = {
        2, {{4, 3}, {3, 3}, {2, 3}, {6, 3}, {6, 4}, {8, 4}, {7, 4}, {15, 4}, {5, 4}}};
    const std::vector<uint16_t> row_and_a_half_drawn = {3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3};
    const std::vector<AbortCase> cases = {
        {"RowDrawnBeforeBadCode: one white pixel, then a code one above next code: the pixel is on the card",
         {{2, {{4, 3}, {3, 3}, {7, 3}, {5, 3}}}},
         {{3}},
         {}},
        {"RowDrawnBeforeBadCode: a row and a half, then a code one above next code", {row_and_a_half},
         {row_and_a_half_drawn}, {}},
        {"RowDrawnBeforeBadCode: a row and a half, then a bad code, on scaled axes", {row_and_a_half},
         {row_and_a_half_drawn}, {"-x:2"}},
        {"the first code after a clear code above the end code", {{2, {{4, 3}, {6, 3}, {5, 3}}}}, {{}}, {}},
        {"the first code after a clear code above the end code, after decoding",
         {{2, {{4, 3}, {1, 3}, {3, 3}, {4, 3}, {6, 3}, {5, 3}}}},
         {{1, 3}},
         {}},
        {"a stream without a clear code at its start: its first code above the end code", {{2, {{6, 3}, {5, 3}}}},
         {{}},
         {}},
        {"a stream without a clear code at its start: a code one above next code",
         {{2, {{3, 3}, {7, 3}, {5, 3}}}},
         {{3}},
         {}},
        // Entry 6 of image 1 is not carried into image 2, which starts afresh.
        {"FreshTableEachImage: an image whose first code names an entry of the image before",
         {{2, {{4, 3}, {3, 3}, {2, 3}, {5, 3}}}, {2, {{6, 3}, {5, 3}}}},
         {{3, 2}, {}},
         {}},
        {"the third image's second code one above next code, after two images that decode",
         {{2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}},
          {2, {{2, 3}, {1, 3}, {6, 3}, {5, 4}}},
          {3, {{3, 4}, {11, 4}, {9, 4}}}},
         {{1, 2}, {2, 1, 2, 1}, {3}},
         {}},
    };
    const std::vector<Rgb> map = gifw::grey_map(4);
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = stream_file(map, c.streams, 8, 1) + Bytes{0x3B};
        std::vector<std::string> display_args = c.switches, print_args = c.switches;
        display_args.push_back("x.gif");
        print_args.insert(print_args.end(), {"-p", "x.gif"});
        RunResult display = run_viewer(display_args, file);
        RunResult print = run_viewer(print_args, file, "\n");
        for (const RunResult* r : {&display, &print}) {
            const char* mode = r == &display ? "display" : "print";
            EXPECT_EQ(r->status, 1) << mode;
            EXPECT_NE(r->out.find(expect::bad_code), std::string::npos) << mode << "\n" << r->out;
        }

        std::vector<probe::Drawn> images;
        for (size_t k = 0; k < c.drawn.size(); ++k) {
            probe::Drawn d;
            d.top = static_cast<unsigned>(1 + k);
            d.width = 8;
            d.height = 1;
            d.stream = c.drawn[k];
            images.push_back(d);
        }
        std::vector<uint8_t> expected = expect::under_text_screen(probe::expected_picture(map, images, c.switches));
        EXPECT_EQ(probe::first_difference(display.vram, expected), "identical");
        EXPECT_EQ(display.port_writes, expect::enter_and_leave());

        size_t blocks = 0;
        for (size_t p = 0; (p = print.out.find("GIF parameters for image:", p)) != std::string::npos; ++p)
            ++blocks;
        EXPECT_EQ(blocks, c.streams.size());
        EXPECT_TRUE(print.port_writes.empty());
        EXPECT_EQ(print.vram, expect::zero_memory());
    }
}

struct LongCase {
    const char* name;
    int minimum_code_size;
    std::vector<uint16_t> indices;
    gifw::EncodeOptions encode;
    bool at_full_table = false;  // many codes come at a full table
    int last_code = -1;          // the stream's last code before the end code, when it matters
};

// Long streams: the picture is 720 pixels wide and so tall that it starts
// far above the screen (its y wraps round at 65536) and its last 300 rows
// are rows 0 to 299 of the display, where the end of the stream is seen.
// The card must match the indices drawn one by one through probe::Placement,
// and the cursor must stand after the last index.
TEST(StringTable, LongStringsAndAFullTable)
{
    std::vector<LongCase> cases;
    {
        // One colour: strings of 1, 2, 3, ... characters, up to entry 4095 with
        // 4091 of them, which is the stream's last code.
        LongCase c{"one colour up to entry 4095", 2, {}, {}};
        c.indices.assign(4091u * 4092u / 2u, 1);
        c.encode.clear_when_full = false;
        c.last_code = 4095;
        cases.push_back(c);
    }
    {
        // Strings of a repeated 0 1 2 pattern, over a thousand characters
        // long: a string delivered last character first shows.
        LongCase c{"a repeated pattern of three", 2, {}, {}};
        for (size_t i = 0; i < 2600000; ++i)
            c.indices.push_back(static_cast<uint16_t>(i % 3));
        c.encode.clear_when_full = false;
        cases.push_back(c);
    }
    {
        // Thousands of codes at a full table (no entry added, width 12), then a
        // clear code and a table filled afresh.
        LongCase c{"FullTableGoesOn: codes at a full table, then a clear code", 2, {}, {}};
        uint32_t seed = 1;
        for (size_t i = 0; i < 150000; ++i)
            c.indices.push_back(static_cast<uint16_t>(next_random(seed) % 4));
        c.encode.clear_when_full = false;
        c.encode.clear_every = 9000;
        c.at_full_table = true;
        cases.push_back(c);
    }
    {
        LongCase c{"FullTableGoesOn: codes at a full table at minimum code size 8", 8, {}, {}};
        uint32_t seed = 2;
        for (size_t i = 0; i < 120000; ++i)
            c.indices.push_back(static_cast<uint16_t>(next_random(seed) % 7 * 37));
        c.encode.clear_when_full = false;
        c.at_full_table = true;
        cases.push_back(c);
    }
    for (const LongCase& c : cases) {
        std::vector<Code> codes;
        Bytes data = gifw::lzw_encode(c.indices, c.minimum_code_size, c.encode, &codes);
        // The stream does what the case says: codes beyond a full table, all at 12 bits.
        const int end = (1 << c.minimum_code_size) + 1;
        size_t since_clear = 0, at_full_table = 0;
        for (const Code& code : codes) {
            if (code.value == end - 1) {
                since_clear = 0;
                continue;
            }
            if (code.value == end)
                continue;
            // The first code after a clear adds no entry; the next ones fill end + 1 to 4095.
            if (since_clear++ > static_cast<size_t>(4095 - end)) {
                ++at_full_table;
                EXPECT_EQ(code.width, 12) << c.name;
            }
        }
        if (c.at_full_table) {
            EXPECT_GT(at_full_table, 1000u) << c.name;
        }
        if (c.last_code >= 0) {
            EXPECT_EQ(codes[codes.size() - 2].value, c.last_code) << c.name;
        }

        const unsigned width = 720;
        const unsigned rows = static_cast<unsigned>((c.indices.size() + width - 1) / width);
        const unsigned top = (65536u - (rows - 300u)) & 0xFFFFu;
        gifw::Image image;
        image.top = top;
        image.width = width;
        image.height = rows;
        image.minimum_code_size = c.minimum_code_size;
        std::vector<Rgb> map = gifw::grey_map(1 << (c.minimum_code_size < 8 ? c.minimum_code_size : 8));
        Bytes file = gifw::header(width, 348, map);
        Bytes block = gifw::image_block(image);  // its descriptor and code size; the data follows
        file.insert(file.end(), block.begin(), block.begin() + 11);
        Bytes blocks = gifw::sub_blocks(data);
        file.insert(file.end(), blocks.begin(), blocks.end());

        std::vector<uint8_t> seen = probe::picture_of(file);
        const uint16_t end_x = cursor.x, end_y = cursor.y;
        probe::Drawn drawn;
        drawn.top = top;
        drawn.width = width;
        drawn.height = rows;
        drawn.stream = c.indices;
        std::vector<uint8_t> expected = probe::expected_picture(map, {drawn});
        EXPECT_EQ(probe::first_difference(seen, expected), "identical") << c.name;
        EXPECT_EQ(end_x, c.indices.size() % width) << c.name;
        EXPECT_EQ(end_y, (top + c.indices.size() / width) & 0xFFFF) << c.name;
    }
}

}  // namespace
