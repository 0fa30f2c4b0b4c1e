// Writes the hand-made pictures of the DOS comparison test into a folder,
// under 8.3 names, made by the project's GIF writer:
//   make_dos_cases FOLDER
// GRAD     a full-page 720 x 348 gradient in 256 greys, with a terminator
// GRADNT   the same without a terminator (the picture stays on the card)
// MULTI    two images off the origin, the first interlaced with a local map
//          and one-byte sub-blocks, stray bytes after them, no terminator
// STRAY    a header without a map, the bytes 00h and 0Ah, a terminator
// EXT      an extension introducer after the header
// BADSIG   a GIF89a signature
// BADCODE  a first code past the table
// HDRONLY  a header alone
// SHORTMAP a header whose global map the file ends in
#include <stdio.h>

#include <string>

#include "gif_writer.h"

namespace {

bool write(const std::string& folder, const char* name, const gifw::Bytes& bytes)
{
    std::string path = folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

gifw::Bytes append(gifw::Bytes a, const gifw::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_dos_cases FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    gifw::Image page;
    page.width = 720;
    page.height = 348;
    for (unsigned y = 0; y < page.height; ++y)
        for (unsigned x = 0; x < page.width; ++x)
            page.pixels.push_back(static_cast<uint16_t>((x * 255 / 719 + y * 3) % 256));
    auto greys = gifw::grey_map(256);

    gifw::Image first;
    first.left = 10;
    first.top = 5;
    first.width = 150;
    first.height = 90;
    first.interlaced = true;
    first.local_map = gifw::grey_map(16);
    first.minimum_code_size = 4;
    first.sub_block_lengths = {1, 254, 7, 255};
    for (unsigned y = 0; y < first.height; ++y)
        for (unsigned x = 0; x < first.width; ++x)
            first.pixels.push_back(static_cast<uint16_t>(((x / 10) ^ (y / 6)) & 15));
    gifw::Image second;
    second.left = 100;
    second.top = 60;
    second.width = 120;
    second.height = 70;
    second.minimum_code_size = 3;
    second.encode.clear_every = 50;
    for (unsigned y = 0; y < second.height; ++y)
        for (unsigned x = 0; x < second.width; ++x)
            second.pixels.push_back(static_cast<uint16_t>((x + y) / 12 % 8));
    gifw::Bytes multi = gifw::file(200, 140, gifw::grey_map(8), {first, second}, false);
    multi = append(multi, {0x00, 0x41});

    gifw::Bytes bare = gifw::header(16, 16, {});
    gifw::Bytes bad_code = gifw::header(4, 4, gifw::grey_map(4));
    bad_code = append(bad_code, {0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0x00, 0x02});
    // Code width 3: clear (4), then 7, past a fresh table's end code (5).
    bad_code = append(bad_code, gifw::sub_blocks(gifw::pack_codes({{4, 3}, {7, 3}, {5, 3}})));
    bad_code.push_back(0x3B);
    gifw::Bytes short_map = gifw::header(8, 8, gifw::grey_map(16));
    short_map.resize(13 + 20);

    bool ok = write(folder, "GRAD.GIF", gifw::file(720, 348, greys, {page})) &&
              write(folder, "GRADNT.GIF", gifw::file(720, 348, greys, {page}, false)) &&
              write(folder, "MULTI.GIF", multi) &&
              write(folder, "STRAY.GIF", append(bare, {0x00, 0x0A, 0x3B})) &&
              write(folder, "EXT.GIF", append(bare, {0x21, 0xFE, 0x00, 0x3B})) &&
              write(folder, "BADSIG.GIF", append(gifw::header(4, 4, gifw::grey_map(2), 8, 0, "GIF89a"), {0x3B})) &&
              write(folder, "BADCODE.GIF", bad_code) &&
              write(folder, "HDRONLY.GIF", bare) &&
              write(folder, "SHORTMAP.GIF", short_map);
    if (!ok) {
        fprintf(stderr, "make_dos_cases: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
