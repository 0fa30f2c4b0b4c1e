#include "terminal_images.h"

#include <stdio.h>

#include <vector>

#include <glib.h>

namespace monitor {

namespace {

std::string base64(const std::string& bytes)
{
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = text;
    g_free(text);
    return out;
}

}  // namespace

std::string sixel_image(const card::Picture& picture, int width, int height)
{
    const int samples = 4;  // per pixel along each axis
    const int levels = 5;   // black, 25%, 50%, 75%, white
    height -= height % 6;
    if (width <= 0 || height <= 0)
        return std::string();
    std::vector<int> sample_x(static_cast<size_t>(width) * samples);
    std::vector<int> sample_y(static_cast<size_t>(height) * samples);
    for (size_t i = 0; i < sample_x.size(); ++i)
        sample_x[i] = static_cast<int>((2 * i + 1) * static_cast<size_t>(picture.width) / (2 * sample_x.size()));
    for (size_t i = 0; i < sample_y.size(); ++i)
        sample_y[i] = static_cast<int>((2 * i + 1) * static_cast<size_t>(picture.height) / (2 * sample_y.size()));
    std::vector<uint8_t> level(static_cast<size_t>(width) * height);
    bool used[levels] = {};
    const int all = samples * samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int lit = 0;
            for (int j = 0; j < samples; ++j) {
                size_t row_at = static_cast<size_t>(sample_y[static_cast<size_t>(y) * samples + j]) * picture.row_bytes;
                const uint8_t* row = &picture.bits[row_at];
                for (int i = 0; i < samples; ++i) {
                    int sx = sample_x[static_cast<size_t>(x) * samples + i];
                    lit += (row[sx >> 3] >> (7 - (sx & 7))) & 1;
                }
            }
            int l = (lit * (levels - 1) + all / 2) / all;
            level[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(l);
            used[l] = true;
        }
    }
    char number[64];
    // Pixel aspect 1:1, unset pixels left as they are, then the size.
    snprintf(number, sizeof number, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
    std::string out = number;
    for (int l = 0; l < levels; ++l) {
        if (used[l]) {
            int percent = l * 100 / (levels - 1);
            snprintf(number, sizeof number, "#%d;2;%d;%d;%d", l, percent, percent, percent);
            out += number;
        }
    }
    std::string sixels(static_cast<size_t>(width), '?');
    for (int band = 0; band < height; band += 6) {
        bool first = true;
        for (int l = 0; l < levels; ++l) {
            if (!used[l])
                continue;
            // One sixel a column: bit r for the pixel of row band + r.
            size_t end = 0;
            for (int x = 0; x < width; ++x) {
                int bits = 0;
                for (int r = 0; r < 6; ++r)
                    bits |= (level[static_cast<size_t>(band + r) * width + x] == l) << r;
                sixels[static_cast<size_t>(x)] = static_cast<char>('?' + bits);
                if (bits)
                    end = static_cast<size_t>(x) + 1;
            }
            if (end == 0)
                continue;  // no pixel of this level in the band
            if (!first)
                out += '$';  // back to the band's start for the next level
            first = false;
            snprintf(number, sizeof number, "#%d", l);
            out += number;
            for (size_t i = 0; i < end;) {
                size_t j = i;
                while (j < end && sixels[j] == sixels[i])
                    ++j;
                if (j - i > 3) {
                    snprintf(number, sizeof number, "!%zu", j - i);
                    out += number;
                    out += sixels[i];
                } else {
                    out.append(j - i, sixels[i]);
                }
                i = j;
            }
        }
        out += '-';  // the next band
    }
    out += "\x1b\\";
    return out;
}

std::string kitty_image(const std::string& png, int columns, int rows)
{
    const std::string data = base64(png);
    const size_t piece = 4096;
    char head[96];
    std::string out;
    for (size_t at = 0; at == 0 || at < data.size(); at += piece) {
        int more = data.size() - at > piece ? 1 : 0;
        if (at == 0)
            snprintf(head, sizeof head, "\x1b_Ga=T,f=100,t=d,c=%d,r=%d,q=2,m=%d;", columns, rows, more);
        else
            snprintf(head, sizeof head, "\x1b_Gm=%d;", more);
        out += head;
        out.append(data, at, piece);
        out += "\x1b\\";
    }
    return out;
}

std::string iterm_image(const std::string& png, int columns, int rows)
{
    char head[128];
    snprintf(head, sizeof head, "\x1b]1337;File=inline=1;size=%zu;width=%d;height=%d;preserveAspectRatio=0:",
             png.size(), columns, rows);
    return head + base64(png) + "\a";
}

}  // namespace monitor
