// Makes a photo that fills the page exactly: a 720 x 348 crop of a real
// photo's first image, written as GIF87a at code size 8 with the image's own
// colour map (its local map, or else the file's global map) as global map.
// The DOS speed script times the viewer on it. With --resize it writes the
// whole image at another size instead, as a photo is scaled: each pixel the
// average colour of the source pixels it covers, then the nearest colour of
// the map.
//   make_page_photo SOURCE.gif OUT.gif [LEFT TOP]   (the crop's corner; centred by default)
//   make_page_photo --resize WIDTH HEIGHT SOURCE.gif OUT.gif
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gif_lib.h>

#include "gif_writer.h"

namespace {

const int page_width = 720;
const int page_height = 348;

}  // namespace

int main(int argc, char** argv)
{
    int out_width = page_width, out_height = page_height;
    bool resize = argc == 6 && std::string(argv[1]) == "--resize";
    if (resize) {
        out_width = atoi(argv[2]);
        out_height = atoi(argv[3]);
        argv += 3;
        argc -= 3;
    }
    if ((argc != 3 && argc != 5) || out_width < 1 || out_height < 1 || out_width > 65535 || out_height > 65535) {
        fprintf(stderr, "usage: make_page_photo SOURCE.gif OUT.gif [LEFT TOP]\n"
                        "       make_page_photo --resize WIDTH HEIGHT SOURCE.gif OUT.gif\n");
        return 2;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[1], &error);
    if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        fprintf(stderr, "make_page_photo: cannot decode %s\n", argv[1]);
        return 1;
    }
    const SavedImage& image = gif->SavedImages[0];
    const int width = image.ImageDesc.Width, height = image.ImageDesc.Height;
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    int left = (width - page_width) / 2, top = (height - page_height) / 2;
    if (resize) {
        left = top = 0;
    } else if (argc == 5) {
        left = atoi(argv[3]);
        top = atoi(argv[4]);
    }
    if (!map || (!resize && (left < 0 || top < 0 || left + page_width > width || top + page_height > height))) {
        fprintf(stderr, "make_page_photo: %s has no colour map or no %d x %d crop at %d, %d\n", argv[1], page_width,
                page_height, left, top);
        return 1;
    }

    gifw::Image page;
    page.width = out_width;
    page.height = out_height;
    page.minimum_code_size = 8;
    for (int y = 0; y < out_height; ++y) {
        for (int x = 0; x < out_width; ++x) {
            if (!resize) {
                page.pixels.push_back(image.RasterBits[static_cast<size_t>(top + y) * width + left + x]);
                continue;
            }
            // The source box of this pixel: at least one source pixel.
            long x0 = static_cast<long>(x) * width / out_width, x1 = static_cast<long>(x + 1) * width / out_width;
            long y0 = static_cast<long>(y) * height / out_height, y1 = static_cast<long>(y + 1) * height / out_height;
            x1 = x1 > x0 ? x1 : x0 + 1;
            y1 = y1 > y0 ? y1 : y0 + 1;
            long sum[3] = {0, 0, 0}, n = 0;
            for (long sy = y0; sy < y1; ++sy)
                for (long sx = x0; sx < x1; ++sx, ++n) {
                    const GifColorType& c = map->Colors[image.RasterBits[static_cast<size_t>(sy) * width + sx]];
                    sum[0] += c.Red;
                    sum[1] += c.Green;
                    sum[2] += c.Blue;
                }
            int best = 0;
            long best_distance = -1;
            for (int i = 0; i < map->ColorCount; ++i) {
                long d = 0;
                const GifColorType& c = map->Colors[i];
                const int rgb[3] = {c.Red, c.Green, c.Blue};
                for (int k = 0; k < 3; ++k) {
                    long e = sum[k] - rgb[k] * n;
                    d += e * e;
                }
                if (best_distance < 0 || d < best_distance) {
                    best_distance = d;
                    best = i;
                }
            }
            page.pixels.push_back(static_cast<uint16_t>(best));
        }
    }
    std::vector<gifw::Rgb> colours;
    for (int i = 0; i < map->ColorCount; ++i)
        colours.push_back(gifw::Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    DGifCloseFile(gif, &error);

    gifw::Bytes bytes = gifw::file(out_width, out_height, colours, {page});
    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "make_page_photo: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
