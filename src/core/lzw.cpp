#include "lzw.h"

#include "common.h"
#include "driver.h"
#include "render.h"

namespace {

const uint16_t table_size = 4096;

// Where the bit reader stands in the sub-block buffer.
struct BitReader {
    uint16_t byte_position = 0;  // the next byte to load: 0 to 255
    uint8_t current_byte = 0;    // untaken bits of the byte being read, next one at bit 0
    uint16_t bits_used = 8;      // bits taken of the current byte: 0 to 8; 8 means none held
};

// The string table of the GIF variant of LZW. A code below the clear code
// stands for the one character suffix[code]; any other code for the string of
// its prefix followed by its suffix.
struct StringTable {
    uint16_t prefix[table_size] = {};
    uint16_t suffix[table_size] = {};
    uint8_t minimum_code_size = 0;
    uint16_t clear_code = 0;     // 2 to the power minimum code size
    uint16_t end_code = 0;       // clear code + 1
    uint16_t code_width = 0;     // minimum code size + 1 up to 12
    uint16_t growth_limit = 0;   // 2^code width - 1: adding this entry widens the codes
    int16_t next_code = 0;       // the entry the next addition fills: up to 4096 (full)
    uint16_t previous_code = 0;  // the code processed last, other than clear and end
    uint16_t first_code = 0;     // 1 after a clear code, until the code that follows it
    uint16_t stack[table_size] = {};  // a string's characters, last first, while it is walked
};

BitReader bits;
StringTable table;

const char bad_code[] = "TAVIK ABORT - bad code scanned, file may be corrupted.";

const uint16_t mask_table[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

}  // namespace

uint16_t read_bits(const uint8_t* buffer, int16_t n)
{
    if (n < 0) {
        bits.byte_position = 0;
        bits.bits_used = 8;
        n = static_cast<int16_t>(-n);
    }
    uint16_t result = 0;
    uint16_t got = 0;
    while (got < static_cast<uint16_t>(n)) {
        uint16_t available = static_cast<uint16_t>(8 - bits.bits_used);
        if (available == 0) {
            bits.current_byte = buffer[bits.byte_position & 0xFF];
            bits.byte_position = static_cast<uint16_t>(bits.byte_position + 1);
            bits.bits_used = 0;
            available = 8;
        }
        uint16_t needed = static_cast<uint16_t>(n - got);
        uint16_t piece;
        uint16_t take;
        if (available < needed) {
            piece = bits.current_byte & mask_table[available];
            bits.bits_used = 8;
            take = available;
        } else {
            piece = bits.current_byte & mask_table[needed];
            bits.bits_used = static_cast<uint16_t>(bits.bits_used + needed);
            bits.current_byte = static_cast<uint8_t>(bits.current_byte >> needed);
            take = needed;
        }
        result = static_cast<uint16_t>(result + (piece << got));
        got = static_cast<uint16_t>(got + take);
    }
    return result;
}

void set_decoder_constants(uint8_t minimum_code_size)
{
    table.minimum_code_size = minimum_code_size;
    table.clear_code = power_of_two(minimum_code_size);
    table.end_code = static_cast<uint16_t>(table.clear_code + 1);
    table.code_width = static_cast<uint16_t>(minimum_code_size + 1);
    table.growth_limit = static_cast<uint16_t>(power_of_two(table.code_width) - 1);
}

uint16_t code_width()
{
    return table.code_width;
}

void reset_string_table()
{
    // The image reader admits minimum code sizes up to 11, so the end code is
    // at most 2049 and the roots fit the table.
    for (uint16_t i = 0; i <= table.end_code; ++i)
        table.suffix[i] = i;
    table.next_code = static_cast<int16_t>(table.end_code + 1);
    table.code_width = static_cast<uint16_t>(table.minimum_code_size + 1);
    table.growth_limit = static_cast<uint16_t>(power_of_two(table.code_width) - 1);
}

uint16_t emit_string(uint16_t code)
{
    // Walk the prefix chain down to its root, stacking the characters met.
    // A corrupt stream that mixes tables of different code sizes can make a
    // chain run in a circle; no true string is longer than the table.
    uint16_t depth = 0;
    while (code >= table.clear_code) {
        if (depth == table_size)
            finish(bad_code);
        table.stack[depth++] = table.suffix[code];
        code = table.prefix[code];
    }
    uint16_t first = table.suffix[code];
    if (!options.print_mode) {
        plot_and_advance(first);
        while (depth > 0)
            plot_and_advance(table.stack[--depth]);
    }
    return first;
}

int16_t process_code(uint16_t code)
{
    if (code == table.clear_code) {
        reset_string_table();
        table.first_code = 1;
        return 0;
    }
    if (code == table.end_code)
        return -1;
    if (table.first_code) {
        // A fresh table holds nothing above the end code yet.
        if (code > table.end_code)
            finish(bad_code);
        table.first_code = 0;
        if (!options.print_mode)
            plot_and_advance(table.suffix[code]);
        table.previous_code = code;
        return 0;
    }

    uint16_t first;
    if (static_cast<int16_t>(code) < table.next_code) {
        first = emit_string(code);
    } else if (static_cast<int16_t>(code) > table.next_code) {
        finish(bad_code);
    } else {
        // The code names the very entry it defines: the previous string and
        // its own first character.
        first = emit_string(table.previous_code);
        if (!options.print_mode)
            plot_and_advance(first);
    }

    // Once the table is full, codes are decoded but add no entry.
    if (table.next_code < static_cast<int16_t>(table_size)) {
        table.prefix[table.next_code] = table.previous_code;
        table.suffix[table.next_code] = first;
        if (table.next_code == static_cast<int16_t>(table.growth_limit) && table.code_width < 12) {
            ++table.code_width;
            table.growth_limit = static_cast<uint16_t>(power_of_two(table.code_width) - 1);
        }
        ++table.next_code;
    }
    table.previous_code = code;
    return 0;
}

void reset_decoder()
{
    bits = BitReader{};
    table = StringTable{};
}
