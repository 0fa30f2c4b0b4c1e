// A small GIF87a writer for the tests, the benchmarks and the sample
// pictures: an LZW encoder whose code widths follow the decoder's rule
// exactly, a bit packer for hand-made code streams, sub-block cutting with
// any lengths, and the file's blocks (header, colour maps, image descriptors,
// terminator) with every field under the caller's control.
#ifndef TAVIK_GIF_WRITER_H
#define TAVIK_GIF_WRITER_H

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gifw {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
};

// Packs codes LSB-first into bytes.
class BitPacker {
public:
    void put(uint32_t code, int width)
    {
        accumulator_ |= static_cast<uint64_t>(code & ((1u << width) - 1)) << held_;
        held_ += width;
        while (held_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(accumulator_));
            accumulator_ >>= 8;
            held_ -= 8;
        }
    }
    // The bytes so far, the last partial byte padded with zero bits.
    Bytes bytes() const
    {
        Bytes out = bytes_;
        if (held_ > 0)
            out.push_back(static_cast<uint8_t>(accumulator_));
        return out;
    }
    size_t bits() const { return bytes_.size() * 8 + static_cast<size_t>(held_); }

private:
    Bytes bytes_;
    uint64_t accumulator_ = 0;
    int held_ = 0;
};

// One code of a hand-made stream with the width it is written at.
struct Code {
    uint16_t value;
    int width;
};

inline Bytes pack_codes(const std::vector<Code>& codes)
{
    BitPacker p;
    for (const Code& c : codes)
        p.put(c.value, c.width);
    return p.bytes();
}

struct EncodeOptions {
    bool clear_first = true;   // begin with a clear code (false: rely on a fresh table)
    bool end_code = true;      // close with the end code
    bool clear_when_full = true;  // false: keep coding at a full table (a deferred clear)
    int clear_every = 0;       // > 0: a clear code after every this many codes
};

// LZW-encodes colour indices at a minimum code size (1 to 11). The widths are
// those the decoder reads at: it widens after adding entry 2^w - 1, and adds
// no entry for the first code after a clear code or once its table is full.
// codes_out, when given, receives every code with its width.
inline Bytes lzw_encode(const std::vector<uint16_t>& indices, int minimum_code_size,
                        const EncodeOptions& options = EncodeOptions{}, std::vector<Code>* codes_out = nullptr)
{
    const int clear = 1 << minimum_code_size;
    const int end = clear + 1;
    BitPacker packer;
    // The decoder's counters, mirrored.
    int decoder_next = 0;
    int width = minimum_code_size + 1;
    bool decoder_first = false;
    // The encoder's dictionary, (prefix code, character) -> code, as an
    // open-addressing hash: at most 4096 entries in 16384 slots, the slot
    // taken from the top bits of a multiplicative hash. It is small so that
    // clearing it at every clear code costs little on large pictures.
    const int hash_bits = 14;
    const size_t hash_size = size_t{1} << hash_bits;
    std::vector<int32_t> keys(hash_size, -1);
    std::vector<int16_t> values(hash_size, 0);
    int encoder_next = end + 1;
    int codes_since_clear = 0;

    auto emit = [&](int code) {
        packer.put(static_cast<uint32_t>(code), width);
        if (codes_out)
            codes_out->push_back(Code{static_cast<uint16_t>(code), width});
        if (code == clear) {
            decoder_next = end + 1;
            width = minimum_code_size + 1;
            decoder_first = true;
            return;
        }
        if (code == end)
            return;
        if (decoder_first) {
            decoder_first = false;
            return;
        }
        if (decoder_next < 4096) {
            if (decoder_next == (1 << width) - 1 && width < 12)
                ++width;
            ++decoder_next;
        }
    };
    auto reset_dictionary = [&]() {
        std::fill(keys.begin(), keys.end(), -1);
        encoder_next = end + 1;
        codes_since_clear = 0;
    };
    auto lookup = [&](int prefix, int c, bool insert, int code) -> int {
        uint32_t key = static_cast<uint32_t>(prefix) * 4096u + static_cast<uint32_t>(c);
        size_t h = static_cast<uint32_t>(key * 2654435761u) >> (32 - hash_bits);
        while (keys[h] != -1) {
            if (static_cast<uint32_t>(keys[h]) == key)
                return values[h];
            h = (h + 1) & (hash_size - 1);
        }
        if (insert) {
            keys[h] = static_cast<int32_t>(key);
            values[h] = static_cast<int16_t>(code);
        }
        return -1;
    };
    if (options.clear_first) {
        emit(clear);
    } else {
        // Without a clear code the stream relies on a fresh table left by
        // the image before (one that ended in a clear code and the end code).
        decoder_next = end + 1;
        decoder_first = true;
    }
    if (!indices.empty()) {
        int current = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            int c = indices[i];
            int found = lookup(current, c, false, 0);
            if (found >= 0) {
                current = found;
                continue;
            }
            emit(current);
            ++codes_since_clear;
            if (encoder_next < 4096) {
                lookup(current, c, true, encoder_next);
                ++encoder_next;
            }
            current = c;
            bool full = encoder_next >= 4096;
            if ((full && options.clear_when_full) ||
                (options.clear_every > 0 && codes_since_clear >= options.clear_every)) {
                emit(clear);
                reset_dictionary();
            }
        }
        emit(current);
    }
    if (options.end_code)
        emit(end);
    return packer.bytes();
}

// Cuts data into sub-blocks, lengths taken in turn from the list (each 1 to
// 255), and closes them with a zero length byte.
inline Bytes sub_blocks(const Bytes& data, const std::vector<int>& lengths = {255})
{
    Bytes out;
    size_t pos = 0;
    size_t k = 0;
    while (pos < data.size()) {
        size_t n = static_cast<size_t>(lengths[k % lengths.size()]);
        ++k;
        if (n > data.size() - pos)
            n = data.size() - pos;
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n));
        pos += n;
    }
    out.push_back(0);
    return out;
}

inline void put_word(Bytes& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

inline void put_map(Bytes& out, const std::vector<Rgb>& map, int exponent)
{
    size_t n = size_t{1} << exponent;
    for (size_t i = 0; i < n; ++i) {
        Rgb c = i < map.size() ? map[i] : Rgb{0, 0, 0};
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
}

// The exponent (1 to 8) of the smallest map that holds n entries.
inline int map_exponent(size_t n)
{
    int e = 1;
    while ((size_t{1} << e) < n && e < 8)
        ++e;
    return e;
}

inline Bytes header(unsigned width, unsigned height, const std::vector<Rgb>& global_map,
                    int color_resolution = 8, uint8_t background = 0, const char* signature = "GIF87a")
{
    Bytes out(signature, signature + 6);
    put_word(out, width);
    put_word(out, height);
    int e = map_exponent(global_map.size());
    uint8_t flags = static_cast<uint8_t>(((color_resolution - 1) & 7) << 4);
    if (!global_map.empty())
        flags = static_cast<uint8_t>(flags | 0x80 | (e - 1));
    out.push_back(flags);
    out.push_back(background);
    out.push_back(0);
    if (!global_map.empty())
        put_map(out, global_map, e);
    return out;
}

// Row order of an interlaced image: rows 0, 8, ..., 4, 12, ..., 2, 6, ..., 1, 3, ...
inline std::vector<unsigned> interlaced_rows(unsigned height)
{
    std::vector<unsigned> rows;
    const unsigned start[4] = {0, 4, 2, 1};
    const unsigned step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (unsigned y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

struct Image {
    unsigned left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<Rgb> local_map;       // empty: no local map
    int minimum_code_size = 8;
    std::vector<uint16_t> pixels;     // row by row from the top, width x height
    std::vector<int> sub_block_lengths = {255};
    EncodeOptions encode;
};

// The image separator, descriptor, local map, code size and sub-blocks.
inline Bytes image_block(const Image& image)
{
    Bytes out;
    out.push_back(0x2C);
    put_word(out, image.left);
    put_word(out, image.top);
    put_word(out, image.width);
    put_word(out, image.height);
    uint8_t flags = image.interlaced ? 0x40 : 0;
    if (!image.local_map.empty())
        flags = static_cast<uint8_t>(flags | 0x80 | (map_exponent(image.local_map.size()) - 1));
    out.push_back(flags);
    if (!image.local_map.empty())
        put_map(out, image.local_map, map_exponent(image.local_map.size()));
    out.push_back(static_cast<uint8_t>(image.minimum_code_size));
    std::vector<uint16_t> stream;
    if (image.interlaced && image.width > 0) {
        for (unsigned y : interlaced_rows(image.height))
            stream.insert(stream.end(), image.pixels.begin() + static_cast<long>(y * image.width),
                          image.pixels.begin() + static_cast<long>((y + 1) * image.width));
    } else {
        stream = image.pixels;
    }
    Bytes data = lzw_encode(stream, image.minimum_code_size, image.encode);
    Bytes blocks = sub_blocks(data, image.sub_block_lengths);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

// A whole file: header, global map, images and the terminator.
inline Bytes file(unsigned width, unsigned height, const std::vector<Rgb>& global_map,
                  const std::vector<Image>& images, bool terminator = true)
{
    Bytes out = header(width, height, global_map);
    for (const Image& image : images) {
        Bytes b = image_block(image);
        out.insert(out.end(), b.begin(), b.end());
    }
    if (terminator)
        out.push_back(0x3B);
    return out;
}

// A map of n greys from black to white.
inline std::vector<Rgb> grey_map(int n)
{
    std::vector<Rgb> map;
    for (int i = 0; i < n; ++i) {
        uint8_t v = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        map.push_back(Rgb{v, v, v});
    }
    return map;
}

}  // namespace gifw

#endif
