// Writes the project's sample picture, a GIF87a file made by the project's
// own writer: a Mandelbrot set in 256 greys, sized to fill the Hercules page.
//   make_sample OUTPUT.gif
#include <stdio.h>

#include <complex>

#include "gif_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_sample OUTPUT.gif\n");
        return 2;
    }
    const unsigned width = 720, height = 348;
    gifw::Image image;
    image.width = width;
    image.height = height;
    image.minimum_code_size = 8;
    image.pixels.resize(width * height);
    // The Hercules pixel is about 0.64 times as wide as it is high, so the
    // view is 4:3 on screen: 3.2 units across, 2.4 down.
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            std::complex<double> c(-2.2 + 3.2 * x / width, -1.2 + 2.4 * y / height);
            std::complex<double> z = 0;
            int n = 0;
            while (n < 255 && std::norm(z) < 16.0) {
                z = z * z + c;
                ++n;
            }
            // Inside the set is black; outside, brighter the slower it escapes.
            int level = n == 255 ? 0 : 255 - (n * 9 > 255 ? 255 : n * 9);
            image.pixels[y * width + x] = static_cast<uint16_t>(level);
        }
    }
    gifw::Bytes bytes = gifw::file(width, height, gifw::grey_map(256), {image});
    FILE* f = fopen(argv[1], "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
