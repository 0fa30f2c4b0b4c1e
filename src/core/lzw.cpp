#include "lzw.h"

#include "common.h"
#include "driver.h"
#include "render.h"

BitReader bit_reader;
StringTable string_table;

void abort_bad_code()
{
    finish("TAVIK ABORT - bad code scanned, file may be corrupted.");
}

void set_decoder_constants(uint8_t minimum_code_size)
{
    StringTable& t = string_table;
    if (minimum_code_size != t.minimum_code_size)
        t.settled = 0;
    t.minimum_code_size = minimum_code_size;
    t.clear_code = power_of_two(minimum_code_size);
    t.end_code = static_cast<uint16_t>(t.clear_code + 1);
    t.code_width = static_cast<uint16_t>(minimum_code_size + 1);
    t.growth_limit = static_cast<uint16_t>(power_of_two(t.code_width) - 1);
}

void reset_string_table()
{
    // The image reader admits minimum code sizes up to 11, so the end code is
    // at most 2049 and the roots fit the table.
    StringTable& t = string_table;
    t.lengths = options.print_mode ? 0 : 1;
    for (uint16_t i = 0; i <= t.end_code; ++i) {
        t.suffix[i] = i;
        t.shortcut[i] = t.lengths ? 1 : i;
    }
    t.settled = 1;
    t.next_code = static_cast<int16_t>(t.end_code + 1);
    t.code_width = static_cast<uint16_t>(t.minimum_code_size + 1);
    t.growth_limit = static_cast<uint16_t>(power_of_two(t.code_width) - 1);
}

uint16_t emit_string(uint16_t code)
{
    StringTable& t = string_table;
    if (!options.print_mode)
        return walk_and_plot(code);
    if (t.settled && !t.lengths)
        return t.shortcut[code];
    // Print mode on a table that is not settled: the chain is walked all the
    // same, for its first character and for the bound on its length.
    uint16_t depth = 0;
    while (code >= t.clear_code) {
        if (depth == string_table_size)
            abort_bad_code();
        ++depth;
        code = t.prefix[code];
    }
    return t.suffix[code];
}

int16_t process_any_code(uint16_t code)
{
    StringTable& t = string_table;
    if (code == t.clear_code) {
        reset_string_table();
        t.first_code = 1;
        return 0;
    }
    if (code == t.end_code)
        return -1;
    if (t.first_code) {
        // A fresh table holds nothing above the end code yet.
        if (code > t.end_code)
            abort_bad_code();
        t.first_code = 0;
        if (!options.print_mode)
            plot_and_advance(t.suffix[code]);
        t.previous_code = code;
        return 0;
    }

    uint16_t first;
    if (static_cast<int16_t>(code) < t.next_code) {
        first = emit_string(code);
    } else if (static_cast<int16_t>(code) > t.next_code) {
        abort_bad_code();
    } else {
        // The code names the very entry it defines: the previous string and
        // its own first character.
        first = emit_string(t.previous_code);
        if (!options.print_mode)
            plot_and_advance(first);
    }

    // Once the table is full, codes are decoded but add no entry.
    add_entry(first);
    t.previous_code = code;
    return 0;
}

void reset_decoder()
{
    clear_bytes(&bit_reader, sizeof bit_reader);
    clear_bytes(&string_table, sizeof string_table);
}
