// The emulated Hercules card (what its monitor shows, derived from the
// registers it was given) and the adapter driver that programs it: the
// enter and leave sequences with their memory effects, and light_line_bytes'
// addressing of graphics page 0.
#include <gtest/gtest.h>

#include <vector>

#include "hercules.h"
#include "platform.h"
#include "hercules_card.h"
#include "harness.h"
#include "test_helpers.h"

namespace {

// Programs a card through its ports as an adapter driver would.
void program(card::HerculesCard& c, const uint8_t (&registers)[12], uint8_t mode, uint8_t config)
{
    card::write_port(c, config_switch_port, config);
    card::write_port(c, mode_control_port, mode);
    for (uint8_t r = 0; r < 12; ++r) {
        card::write_port(c, crtc_index_port, r);
        card::write_port(c, crtc_data_port, registers[r]);
    }
}

TEST(Card, PowerOnStateIsZeroAndText)
{
    card::HerculesCard c;
    for (uint32_t i = 0; i < card::memory_size; ++i)
        ASSERT_EQ(c.memory[i], 0) << i;
    EXPECT_FALSE(card::in_graphics_mode(c));
    EXPECT_FALSE(card::video_on(c));
}

TEST(Card, GeometryComesFromTheRegisters)
{
    struct {
        uint8_t r1, r6, r9;
        int columns, lines;
    } cases[] = {
        {0x2D, 0x57, 0x03, 720, 348},  // the system's graphics table
        {0x28, 0x57, 0x03, 640, 348},
        {0x2D, 0x32, 0x07, 720, 400},
        {0x2D, 0x64, 0x01, 720, 200},
        {0x01, 0x01, 0x00, 16, 1},
        {0x50, 0x19, 0x0D, 1280, 350},
    };
    for (const auto& g : cases) {
        SCOPED_TRACE(testing::Message() << "R1 " << int(g.r1) << " R6 " << int(g.r6) << " R9 " << int(g.r9));
        uint8_t registers[12];
        for (int r = 0; r < 12; ++r)
            registers[r] = expect::graphics_registers[r];
        registers[1] = g.r1;
        registers[6] = g.r6;
        registers[9] = g.r9;
        card::HerculesCard c;
        program(c, registers, 0x0A, 0x03);
        card::Geometry geometry = card::graphics_geometry(c);
        EXPECT_EQ(geometry.columns, g.columns);
        EXPECT_EQ(geometry.lines, g.lines);
        card::Picture p = card::capture_graphics(c);
        EXPECT_EQ(p.width, g.columns);
        EXPECT_EQ(p.height, g.lines);
        EXPECT_EQ(p.row_bytes, (g.columns + 7) / 8);
    }
}

TEST(Card, GraphicsOnlyWhenTheConfigurationAllowsIt)
{
    struct {
        uint8_t mode, config;
        bool graphics, video;
    } cases[] = {
        {0x0A, 0x03, true, true},  {0x0A, 0x01, true, true}, {0x0A, 0x00, false, true},
        {0x0A, 0x02, false, true}, {0x02, 0x03, true, false}, {0x28, 0x03, false, true},
        {0x20, 0x03, false, false}, {0x8A, 0x03, true, true},
    };
    for (const auto& m : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(m.mode) << " config " << int(m.config));
        card::HerculesCard c;
        program(c, expect::graphics_registers, m.mode, m.config);
        EXPECT_EQ(card::in_graphics_mode(c), m.graphics);
        EXPECT_EQ(card::video_on(c), m.video);
    }
}

TEST(Card, ScanLinesInterleaveOverFourBanks)
{
    card::HerculesCard c;
    program(c, expect::graphics_registers, 0x0A, 0x03);
    const uint16_t first[8] = {0x0000, 0x2000, 0x4000, 0x6000, 0x005A, 0x205A, 0x405A, 0x605A};
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(card::scan_line_offset(c, y), first[y]) << y;
    EXPECT_EQ(card::scan_line_offset(c, 347), 0x7E3C);
    for (int y = 0; y < 348; ++y)
        ASSERT_EQ(card::scan_line_offset(c, y), expect::line_offset(y)) << y;

    // Mode control bit 7 shows page 1, the second 32 KiB.
    card::write_port(c, mode_control_port, 0x8A);
    for (int y = 0; y < 348; ++y)
        ASSERT_EQ(card::scan_line_offset(c, y), 0x8000 + expect::line_offset(y)) << y;
}

TEST(Card, ScanLinesFollowOtherRegisterValues)
{
    // Eight scan lines per character row: row addresses 4 to 7 select the
    // banks again; 40 character positions make 80 bytes per character row.
    uint8_t registers[12];
    for (int r = 0; r < 12; ++r)
        registers[r] = expect::graphics_registers[r];
    registers[1] = 40;
    registers[9] = 7;
    card::HerculesCard c;
    program(c, registers, 0x0A, 0x03);
    EXPECT_EQ(card::scan_line_offset(c, 0), 0x0000);
    EXPECT_EQ(card::scan_line_offset(c, 3), 0x6000);
    EXPECT_EQ(card::scan_line_offset(c, 4), 0x0000);
    EXPECT_EQ(card::scan_line_offset(c, 7), 0x6000);
    EXPECT_EQ(card::scan_line_offset(c, 8), 80);
    EXPECT_EQ(card::scan_line_offset(c, 9), 0x2000 + 80);
}

TEST(Card, CaptureShowsTheDisplayedPage)
{
    card::HerculesCard c;
    program(c, expect::graphics_registers, 0x0A, 0x03);
    for (uint32_t i = 0; i < card::memory_size; ++i)
        c.memory[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    for (uint8_t mode : {uint8_t{0x0A}, uint8_t{0x8A}}) {
        SCOPED_TRACE(int(mode));
        card::write_port(c, mode_control_port, mode);
        uint32_t base = (mode & 0x80) ? 0x8000 : 0;
        card::Picture p = card::capture_graphics(c);
        ASSERT_EQ(p.width, 720);
        ASSERT_EQ(p.height, 348);
        ASSERT_EQ(p.row_bytes, 90);
        ASSERT_EQ(p.bits.size(), size_t{90 * 348});
        for (int y = 0; y < 348; ++y)
            for (int b = 0; b < 90; ++b)
                ASSERT_EQ(p.bits[static_cast<size_t>(y * 90 + b)], c.memory[base + expect::line_offset(y) + b])
                    << y << " " << b;
    }
}

// The display status' bit 7 clears for the 16 scan lines of the vertical
// sync, from the first line of row R7 on, and bit 0 is set once a scan line,
// for the horizontal sync; each read moves the beam 16 dots on, and a scan
// line is R0 + 1 characters of 9 dots (text) or 16 (graphics).
TEST(Card, StatusShowsTheVerticalSyncOfTheFrame)
{
    uint8_t far_sync[12];
    for (int r = 0; r < 12; ++r)
        far_sync[r] = expect::text_registers[r];
    far_sync[7] = 0x7F;  // row 127 of a frame of 26: never reached
    struct {
        const char* name;
        const uint8_t* registers;  // nullptr: as the card starts
        uint8_t mode, config;
        std::vector<uint32_t> edges;  // the reads at which bit 7 changes
        uint32_t line_dots;           // a scan line: one horizontal sync each
    } cases[] = {
        // 882 dots a line, 370 lines a frame, the sync on lines 350 to 365.
        {"the text mode the card starts in", nullptr, 0, 0, {19294, 20176, 39690, 40572}, 882},
        {"the text mode programmed", expect::text_registers, 0x28, 0x01, {19294, 20176, 39690, 40572}, 882},
        // 864 dots a line, 370 lines a frame, the sync on lines 348 to 363.
        {"the graphics mode", expect::graphics_registers, 0x0A, 0x01, {18792, 19656, 38772, 39636}, 864},
        // 486 dots a line: characters of 9 dots while graphics are not allowed.
        {"graphics set but not allowed: characters of 9 dots", expect::graphics_registers, 0x0A, 0x00,
         {10571, 11057, 21810, 22296, 33048, 33534}, 486},
        {"a sync row beyond the frame", far_sync, 0x28, 0x01, {}, 882},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card::HerculesCard card;
        card.beam_line = 0;  // the frame from its top (the card starts just before its sync)
        if (c.registers) {
            card::write_port(card, config_switch_port, c.config);
            card::write_port(card, mode_control_port, c.mode);
            for (uint8_t r = 0; r < 12; ++r) {
                card::write_port(card, crtc_index_port, r);
                card::write_port(card, crtc_data_port, c.registers[r]);
            }
        }
        std::vector<uint32_t> edges;
        uint32_t horizontal_syncs = 0;
        const uint32_t reads = 41000;
        uint8_t last = card::read_port(card, status_port);
        EXPECT_EQ(last, 0x80);
        for (uint32_t k = 1; k < reads; ++k) {
            uint8_t now = card::read_port(card, status_port);
            ASSERT_EQ(now & 0x7E, 0);
            if ((now ^ last) & 0x80)
                edges.push_back(k);
            if (now & ~last & 0x01)
                ++horizontal_syncs;
            last = now;
        }
        EXPECT_EQ(edges, c.edges);
        uint32_t lines = reads * 16 / c.line_dots;
        EXPECT_GE(horizontal_syncs + 1, lines);
        EXPECT_LE(horizontal_syncs, lines + 1);
    }
    card::HerculesCard card;
    EXPECT_EQ(card::read_port(card, 0x3DA), 0xFF);  // a port the card does not drive
}

// The count of reads made after a port write, by which the tests see that
// the card is looked for before it is programmed.
TEST(Adapter, ReadsAfterAWriteAreCounted)
{
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0};
    run_viewer({"h.gif"}, file);
    PortReads before = host_port_reads();
    EXPECT_EQ(before.after_a_write, 0u);
    platform_port_in(status_port);
    EXPECT_EQ(host_port_reads().count, before.count + 1);
    EXPECT_EQ(host_port_reads().after_a_write, 1u);
}

TEST(Adapter, EnterAndLeaveSequencesAndMemory)
{
    // A display run on a file that ends after its header: graphics on, the
    // page cleared over whatever a former run left.
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0};
    RunResult entered = run_viewer({"h.gif"}, file);
    EXPECT_EQ(entered.port_writes, expect::enter_graphics());
    EXPECT_EQ(entered.vram, expect::zero_memory());
    EXPECT_TRUE(card::in_graphics_mode(entered.card));
    EXPECT_TRUE(card::video_on(entered.card));
    EXPECT_EQ(entered.card.mode_control, 0x0A);
    EXPECT_EQ(entered.card.config_switch, 0x01);
    card::Geometry g = card::graphics_geometry(entered.card);
    EXPECT_EQ(g.columns, 720);
    EXPECT_EQ(g.lines, 348);

    // With a terminator: text mode back, the configuration left at 01h.
    file.push_back(0x3B);
    RunResult left = run_viewer({"h.gif"}, file, "\n");
    EXPECT_EQ(left.port_writes, expect::enter_and_leave());
    EXPECT_EQ(left.vram, expect::blank_text_screen());
    EXPECT_FALSE(card::in_graphics_mode(left.card));
    EXPECT_TRUE(card::video_on(left.card));
    EXPECT_EQ(left.card.mode_control, 0x28);
    EXPECT_EQ(left.card.config_switch, 0x01);
    EXPECT_EQ(left.card.crtc[1], 0x50);
    EXPECT_EQ(left.card.crtc[9], 0x0D);
}

TEST(Adapter, EnterClearsAllOfPageZeroAndNothingElse)
{
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0};
    run_viewer({"h.gif"}, file);
    platform_video_fill_words(0, 0xFFFF, static_cast<uint16_t>(card::memory_size / 2));
    enter_graphics_mode();
    const card::HerculesCard& c = host_card();
    for (uint32_t i = 0; i < card::memory_size; ++i)
        ASSERT_EQ(c.memory[i], i < 0x8000 ? 0x00 : 0xFF) << i;
    leave_graphics_mode();
    for (uint32_t i = 0; i < card::memory_size; ++i) {
        uint8_t want = i < 4000 ? ((i & 1) ? 0x07 : 0x20) : i < 0x8000 ? 0x00 : 0xFF;
        ASSERT_EQ(c.memory[i], want) << i;
    }
}

TEST(Adapter, LightLineBytesAddressing)
{
    // One lit pixel given as a byte of its line: bank by y & 3, 90 bytes a
    // line within the bank, the leftmost pixel in bit 7.
    struct {
        int16_t x, y;
        uint16_t offset;
        uint8_t mask;
    } cases[] = {
        {0, 0, 0x0000, 0x80},   {7, 0, 0x0000, 0x01},   {8, 0, 0x0001, 0x80},   {0, 1, 0x2000, 0x80},
        {0, 2, 0x4000, 0x80},   {0, 3, 0x6000, 0x80},   {0, 4, 0x005A, 0x80},   {719, 0, 0x0059, 0x01},
        {719, 347, 0x7E95, 0x01}, {3, 5, 0x205A, 0x10}, {100, 200, 0x0000 + 90 * 50 + 12, 0x08},
    };
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0};
    for (const auto& p : cases) {
        SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
        run_viewer({"h.gif"}, file);  // graphics page 0 cleared
        std::vector<uint8_t> want(host_card().memory, host_card().memory + card::memory_size);
        want[p.offset] = p.mask;
        uint8_t bit = static_cast<uint8_t>(0x80 >> (p.x & 7));
        light_line_bytes(p.y, static_cast<uint16_t>(p.x >> 3), &bit, 1);
        EXPECT_EQ(std::vector<uint8_t>(host_card().memory, host_card().memory + card::memory_size), want);
        light_line_bytes(p.y, static_cast<uint16_t>(p.x >> 3), &bit, 1);  // a lit pixel stays lit
        EXPECT_EQ(std::vector<uint8_t>(host_card().memory, host_card().memory + card::memory_size), want);

        // The other pixels of a byte keep what they hold: a dark bit ORs nothing.
        uint8_t others = static_cast<uint8_t>(~bit);
        light_line_bytes(p.y, static_cast<uint16_t>(p.x >> 3), &others, 1);
        EXPECT_EQ(host_card().memory[p.offset], 0xFF);
        uint8_t none = 0;
        light_line_bytes(p.y, static_cast<uint16_t>(p.x >> 3), &none, 1);
        EXPECT_EQ(host_card().memory[p.offset], 0xFF);
    }
}

}  // namespace
