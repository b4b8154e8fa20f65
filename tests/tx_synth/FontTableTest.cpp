// The font compared glyph by glyph with the printed table: every code from 0x20
// to 0x7E, width and column words ("a" to "z" repeat the rows of "A" to "Z").
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tx/HellSynth.h"

namespace {

// Code, then the column words of the glyph, first column first, bit 0 = bottom row.
const std::map<int, const char*> kPrinted = {
    {0x21, "3FCC 3FCC 0000"},
    {0x22, "0E00 0000 0E00 0000"},
    {0x23, "0330 0FFC 0330 0FFC 0330 0000"},
    {0x24, "078C 0CCC 1FFE 0CCC 078C 0000"},
    {0x25, "0C0C 0C30 00C0 030C 0C0C 0000"},
    {0x26, "1838 36EC 338C 36CC 1878 00CC 0000"},
    {0x27, "0C00 0F00 0000"},
    {0x28, "03F0 0738 0C0C 0000"},
    {0x29, "0C0C 0738 03F0 0000"},
    {0x2A, "0CCC 03F0 01E0 03F0 0CCC 0000"},
    {0x2B, "00C0 00C0 07F8 00C0 00C0 0000"},
    {0x2C, "0003 0033 003E 0000"},
    {0x2D, "00C0 00C0 00C0 00C0 00C0 0000"},
    {0x2E, "001C 001C 0000"},
    {0x2F, "000C 0030 00C0 0300 0C00 0000"},
    {0x30, "07F8 0C3C 0CCC 0F0C 07F8 0000"},
    {0x31, "0300 0600 0FFC 0000"},
    {0x32, "061C 0C3C 0CCC 078C 000C 0000"},
    {0x33, "0618 0618 0CCC 0CCC 07F8 0000"},
    {0x34, "1FE0 0060 0060 0FFC 0060 0000"},
    {0x35, "000C 1F8C 1F8C 1998 18F0 0000"},
    {0x36, "0FF8 18CC 318C 018C 00F8 0000"},
    {0x37, "0C0E 0C38 0CE0 0F80 0E00 0000"},
    {0x38, "0F3C 19E6 18C6 19E6 0F3C 0000"},
    {0x39, "0780 0CC6 0CC6 0CCC 07F8 0000"},
    {0x3A, "071C 071C 0000"},
    {0x3B, "0003 0733 073E 0000"},
    {0x3C, "00C0 0330 0618 0C0C 1806 0000"},
    {0x3D, "0630 0630 0630 0630 0630 0000"},
    {0x3E, "1806 0C0C 0618 0330 00C0 0000"},
    {0x3F, "1800 3000 3000 31CC 3300 1E00 0000"},
    {0x40, "07F8 0C0C 0CEC 0CEC 07E0 0000"},
    {0x41, "03FC 0E60 0C60 0E60 03FC 0000"},
    {0x42, "0C0C 0FFC 0CCC 0CCC 0738 0000"},
    {0x43, "07F8 0C0C 0C0C 0C0C 0618 0000"},
    {0x44, "0C0C 0FFC 0C0C 0C0C 07F8 0000"},
    {0x45, "0FFC 0CCC 0CCC 0CCC 0C0C 0000"},
    {0x46, "0FFC 0CC0 0CC0 0CC0 0C00 0000"},
    {0x47, "07F8 0E1C 0C0C 0CCC 0CF8 0000"},
    {0x48, "0FFC 00C0 00C0 00C0 0FFC 0000"},
    {0x49, "0C0C 0FFC 0C0C 0000"},
    {0x4A, "003C 000C 000C 000C 0FFC 0000"},
    {0x4B, "0FFC 00C0 03C0 0330 0E1C 0000"},
    {0x4C, "0FFC 000C 000C 000C 000C 0000"},
    {0x4D, "0FFC 0600 0300 0180 0300 0600 0FFC 0000"},
    {0x4E, "0FFC 0700 01C0 0070 0FFC 0000"},
    {0x4F, "07F8 0C0C 0C0C 0C0C 07F8 0000"},
    {0x50, "0C0C 0FFC 0CCC 0CC0 0780 0000"},
    {0x51, "07F8 0E0C 0C7C 0E1E 07F3 0000"},
    {0x52, "0FFC 0CC0 0CC0 0CF0 039C 0000"},
    {0x53, "078C 0CCC 0CCC 0CCC 0C78 0000"},
    {0x54, "0C00 0C00 0FFC 0C00 0C00 0000"},
    {0x55, "0FF8 000C 000C 000C 0FF8 0000"},
    {0x56, "0FFC 0038 00E0 0380 0E00 0000"},
    {0x57, "0FF8 000C 0018 0FF0 0018 000C 0FF8 0000"},
    {0x58, "0E1C 0330 01E0 0330 0E1C 0000"},
    {0x59, "0E00 0380 00FC 0380 0E00 0000"},
    {0x5A, "0C1C 0C7C 0CCC 0F8C 1228 0000"},
    {0x5B, "0FFC 0C0C 0C0C 0000"},
    {0x5C, "0C00 0300 00C0 0030 000C 0000"},
    {0x5D, "0C0C 0C0C 0FFC 0000"},
    {0x5E, "0300 0600 0C00 0600 0300 0000"},
    {0x5F, "0003 0003 0003 0003 0003 0000"},
    {0x60, "0F00 0C00 0000"},
    {0x7B, "0080 0FF8 380E 3006 0000"},
    {0x7C, "1F3E 0000"},
    {0x7D, "3006 380E 0FF8 0080 0000"},
    {0x7E, "0600 0C00 0600 0300 0600 0000"},
};

// Splits a table row at white space and reads each word as hexadecimal, first column first. The
// closing 0000 is kept as a word of its own, so the size of the result is the full glyph width
// including its blank column: "1F3E 0000" gives two words. A word that does not start with a
// hexadecimal digit makes stoul throw.
std::vector<uint32_t> Words(const char* text) {
    std::istringstream in(text);
    std::vector<uint32_t> words;
    std::string w;
    while (in >> w) words.push_back(static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
    return words;
}

}  // namespace

TEST(FontTableTest, EveryGlyphAsPrinted) {
    // 64 rows for 0x21 to 0x60 and four for 0x7B to 0x7E. The small letters have no rows, and a
    // duplicate key in the initializer would be dropped silently and show up here as a smaller
    // count.
    ASSERT_EQ(kPrinted.size(), 68u);
    // The space has no glyph of its own: it is four blank columns.
    EXPECT_EQ(tx::HellFont(0x20), nullptr);
    for (int code = 0x21; code <= 0x7E; ++code) {
        SCOPED_TRACE(code);
        // Only the lookup in the printed table is folded: 'a', 0x61, is compared with row 0x41.
        // HellFont below is still asked for the original code, so small letters are checked
        // through their own entries.
        const int row = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
        // Fatal, since at() on the next line would throw for a code without a row.
        ASSERT_EQ(kPrinted.count(row), 1u);
        const std::vector<uint32_t> want = Words(kPrinted.at(row));
        const tx::HellGlyph* g = tx::HellFont(static_cast<uint8_t>(code));
        // The checks below read through the pointer, so a missing glyph has to end the test here.
        ASSERT_NE(g, nullptr);
        // Fatal as well: with the wrong width the column comparison would report many differences
        // with a single cause.
        ASSERT_EQ(g->width, want.size());
        // All nine column slots are compared, not just those within the width; the unused ones
        // must be zero. 'M' has eight words, so its ninth slot is expected to be 0. Columns are
        // reported counting from 1.
        for (uint32_t c = 0; c < 9; ++c) EXPECT_EQ(g->columns[c], c < want.size() ? want[c] : 0u) << "column " << c + 1;
    }
}
