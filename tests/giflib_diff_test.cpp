// The decoder against giflib on real files from other encoders. giflib
// decodes each image to colour indices; those indices are drawn one by one
// by the pixel rules (probe::Placement) on a second card, with the
// colour tables handled as the viewer handles them (a local map overwrites
// its entries and stays in force). That card must hold exactly what the
// viewer's own display run leaves on the first.
#include <gtest/gtest.h>
#include <gif_lib.h>

#include <fstream>
#include <string>
#include <vector>

#include "common.h"
#include "decode_probe.h"
#include "harness.h"
#include "rows.h"
#include "scale.h"

namespace {

// The corpus files whose images reach the decoder and decode cleanly in
// other decoders: the GIF87a originals without extension blocks, and the
// GIF87a versions in 87a/ of the others. Left out: files broken on purpose or
// cut short (tktrunc, hippoit, toomuch, lzwof, lzwoob, gdbadlzw, gdnotrl,
// its87gce, itsbadcd, itscut), iss2811 (code size 11, which giflib refuses),
// bombext (an image at 65535, 65535 that other decoders refuse), originals
// with extension blocks (the viewer stops at the first), and muybr (below).
const char* const candidates[] = {
    "porsche.gif",      "solid2.gif",       "treescap.gif",     "treesci.gif",      "wedge.gif",
    "deferred.gif",     "earthris.gif",     "tklogo.gif",       "colors.gif",       "hopperi.gif",
    "textmono.gif",     "extents.gif",      "nopal.gif",        "gd87a.gif",        "iminput.gif",
    "87a/fire.gif",     "87a/gifgrid.gif",  "87a/welcome2.gif", "87a/pwrd150.gif",  "87a/hopcmt.gif",
    "87a/cmt2nd.gif",   "87a/missbg.gif",   "87a/iss634.gif",   "87a/firsttr.gif",  "87a/harvest.gif",
    "87a/bricksg.gif",  "87a/pjw.gif",      "87a/animrb.gif",   "87a/hippoi.gif",   "87a/smallint.gif",
    "87a/gd498.gif",    "87a/gd60.gif",     "87a/gd1x1.gif",    "87a/note.gif",     "87a/bigloc.gif",
    "87a/hsts.gif",     "87a/interl.gif",   "87a/smile.gif",    "87a/tile.gif",     "87a/congrats.gif",
    "87a/mspaint.gif",  "87a/pshop.gif",    "87a/animil.gif",   "87a/lgcomb.gif",   "87a/porsch1.gif",
    // Its 15 frames begin without a clear code, each with a fresh table.
    "87a/muybr.gif",
};

std::string param_name(const ::testing::TestParamInfo<const char*>& param_info)
{
    std::string name;
    for (const char* p = param_info.param; *p && *p != '.'; ++p)
        name += *p == '/' ? '_' : *p;
    return name;
}

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file up to its terminator, without it: a display run on this ends when
// the file does, with the card still in graphics mode and the picture in
// video memory (the terminator's finish would put the card back into text
// mode). Empty when the blocks cannot be walked.
std::vector<uint8_t> without_terminator(const std::vector<uint8_t>& f)
{
    size_t at = 13;
    auto map_bytes = [](uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u; };
    if (f.size() < at)
        return {};
    at += map_bytes(f[10]);
    while (at < f.size()) {
        if (f[at] == 0x3B)
            return std::vector<uint8_t>(f.begin(), f.begin() + static_cast<long>(at));
        if (f[at] != 0x2C || at + 11 > f.size())
            return {};
        at += 10;
        at += map_bytes(f[at - 1]) + 1;  // the local map, the minimum code size
        while (at < f.size() && f[at] != 0)
            at += 1u + f[at];
        at += 1;
    }
    return {};
}

struct GiflibImage {
    GifImageDesc desc;
    std::vector<GifColorType> local_map;
    std::vector<uint8_t> stream;  // colour indices in the order the file holds them
};

struct GiflibFile {
    std::string error;  // empty when giflib decoded the whole file
    std::vector<GifColorType> global_map;
    std::vector<GiflibImage> images;
};

std::string error_text(int code)
{
    const char* text = GifErrorString(code);
    return text ? text : "giflib error " + std::to_string(code);
}

std::vector<GifColorType> colors_of(const ColorMapObject* map)
{
    if (!map)
        return {};
    return std::vector<GifColorType>(map->Colors, map->Colors + map->ColorCount);
}

// Decodes with giflib's record-level reader: each image's rows come in the
// order they are stored, interlaced or not.
GiflibFile decode_with_giflib(const std::string& path)
{
    GiflibFile result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        result.error = error_text(error);
        return result;
    }
    result.global_map = colors_of(gif->SColorMap);
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            break;
        if (type == TERMINATE_RECORD_TYPE) {
            DGifCloseFile(gif, &error);
            return result;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK)
            break;
        GiflibImage image;
        image.desc = gif->Image;
        image.desc.ColorMap = nullptr;
        image.local_map = colors_of(gif->Image.ColorMap);
        const int width = gif->Image.Width, height = gif->Image.Height;
        image.stream.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        bool ok = true;
        for (int y = 0; y < height && ok; ++y)
            ok = DGifGetLine(gif, image.stream.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) ==
                 GIF_OK;
        if (!ok)
            break;
        result.images.push_back(std::move(image));
    }
    result.error = gif->Error ? error_text(gif->Error) : "unexpected record";
    DGifCloseFile(gif, &error);
    return result;
}

void load_colors(const std::vector<GifColorType>& map)
{
    std::vector<probe::Rgb> rgb;
    for (const GifColorType& c : map)
        rgb.push_back(probe::Rgb{c.Red, c.Green, c.Blue});
    probe::load_map(rgb.data(), rgb.size());
}

// giflib's indices drawn through probe::Placement on a second card.
std::vector<uint8_t> giflib_picture(const GiflibFile& g)
{
    return probe::on_second_card([&] {
        load_colors(g.global_map);
        for (const GiflibImage& image : g.images) {
            load_colors(image.local_map);
            probe::Placement place(static_cast<unsigned>(image.desc.Left), static_cast<unsigned>(image.desc.Top),
                                   static_cast<unsigned>(image.desc.Width), static_cast<unsigned>(image.desc.Height),
                                   image.desc.Interlace);
            for (uint8_t index : image.stream)
                place.plot(index);
        }
    });
}

class GiflibDiff : public ::testing::TestWithParam<const char*> {};

TEST_P(GiflibDiff, SamePictureAsGiflibsIndices)
{
    const std::string path = std::string(TAVIK_CORPUS_DIR) + "/" + GetParam();
    const std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_FALSE(bytes.empty()) << path;

    // The viewer's full run ends at the terminator, with no abort.
    RunResult full = run_viewer({"x.gif"}, bytes);
    EXPECT_EQ(full.status, 0) << full.out;
    EXPECT_EQ(full.out.find("ABORT"), std::string::npos) << full.out;

    const std::vector<uint8_t> cut = without_terminator(bytes);
    ASSERT_FALSE(cut.empty()) << "the blocks of " << path << " cannot be walked";
    RunResult own = run_viewer({"x.gif"}, cut);
    ASSERT_EQ(own.status, 0) << own.out;

    const GiflibFile g = decode_with_giflib(path);
    ASSERT_EQ(g.error, "") << "giflib: " << path;
    EXPECT_EQ(probe::first_difference(own.vram, giflib_picture(g)), "identical") << path;
}

INSTANTIATE_TEST_SUITE_P(Corpus, GiflibDiff, ::testing::ValuesIn(candidates), param_name);

}  // namespace
