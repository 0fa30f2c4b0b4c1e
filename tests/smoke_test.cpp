// A first end-to-end check that the whole chain runs: a one-image file in
// print mode and in display mode.
#include <gtest/gtest.h>

#include "gif_writer.h"
#include "harness.h"

TEST(Smoke, PrintAndDisplayRunsEndAtTheTerminator)
{
    gifw::Image image;
    image.width = 4;
    image.height = 2;
    image.minimum_code_size = 2;
    image.pixels = {0, 1, 1, 0, 1, 0, 0, 1};
    auto file = gifw::file(4, 2, gifw::grey_map(2), {image});

    RunResult p = run_viewer({"-p", "x.gif"}, file, "\n");
    EXPECT_EQ(p.status, 0);
    EXPECT_NE(p.out.find("Image width:\t\t4\n"), std::string::npos);
    EXPECT_TRUE(p.port_writes.empty());

    RunResult d = run_viewer({"x.gif"}, file, "\n");
    EXPECT_EQ(d.status, 0);
    EXPECT_FALSE(d.port_writes.empty());
}
