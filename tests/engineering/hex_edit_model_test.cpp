// The hex view's model without a window: data in and out, layout, caret moves, typing, keys,
// insert and delete, and the clipboard payloads through a fake host.
#include "engineering/hex_edit_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Stands in for the window and the system clipboard. What a copy stores in clip is what the next
// paste reads, and a test may also fill clip itself to offer chosen formats.
class FakeHost : public IHexEditHost {
public:
    void Redraw() override { ++redraws; }
    void ScrollBarsChanged() override { ++scrollChanges; }
    int SetClipboard(const HexClipboardData& d) override {
        clip = d;
        return 1;
    }
    int GetClipboard(HexClipboardData* d) override {
        // With neither format present the answer is 0 and *d stays untouched, which is how the
        // model learns that there is nothing to paste.
        if (!clip.hasBinary && !clip.hasText) return 0;
        *d = clip;
        return 1;
    }
    int redraws = 0;
    int scrollChanges = 0;
    HexClipboardData clip;
};

constexpr int kCharWidth = 8;
constexpr int kLineHeight = 16;
constexpr int kLines = 10;  // whole lines of the test view

// A model with data laid out in a view of ten lines, as the first paint leaves it.
struct HexFixture {
    // The steps follow the first paint: host and client size first, then data and options, and
    // RecalcLayout last, because it turns all of these into columns and lines. The client height
    // is 10 x 16 + 5 = 165 pixels, so ten whole lines count and the remaining 5 pixels do not. The
    // fourth option selects wide addresses.
    explicit HexFixture(std::vector<uint8_t> bytes, int firstByte = 0) {
        m.SetHost(&host);
        m.SetClientSize(600, kLines * kLineHeight + 5);  // a partial line below the last one
        m.SetData(bytes.data(), static_cast<int>(bytes.size()), firstByte);
        m.SetOptions(1, 1, 1, 1);
        m.RecalcLayout(kCharWidth, kLineHeight);
    }
    // Reads the data back through the public calls, sized by GetLength. This needs a model that
    // has been given data: before that GetLength reports 320 while GetData copies nothing.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(static_cast<size_t>(m.GetLength()));
        m.GetData(out.data(), static_cast<int>(out.size()));
        return out;
    }
    // Writes the two members directly, so a test starts from an exact caret without the scrolling
    // or selection changes that a key or click would bring. The pixel position is not updated;
    // PlaceCaret does that.
    void SetCaret(int byte, HEXEDIT_MODE mode) {
        m.m_nCaretByte = byte;
        m.m_nEditMode = mode;
    }
    CHexEditModel m;
    FakeHost host;
};

// Byte i holds i modulo 256, so in data of up to 256 bytes a value also tells its original
// position, which makes shifted or lost bytes easy to see.
std::vector<uint8_t> Counting(int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return v;
}

// The 320 bytes are twenty lines of 16, a nominal length without content behind it. The 0xEE fill
// shows that GetData returns 0 and leaves the caller's buffer as it was.
TEST(HexEditModel, BeforeAnyDataItHasTwentyLinesAndGivesNothing) {
    CHexEditModel m;
    FakeHost host;
    m.SetHost(&host);
    EXPECT_EQ(320, m.GetLength());
    uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(0, m.GetData(buf, 4));
    EXPECT_EQ(0xEE, buf[0]);
    // Every input handler does nothing without data.
    m.OnChar('a', 0);
    m.OnKeyDown(HEK_INSERT, 0, 0);
    m.OnKeyDown(HEK_RIGHT, 1, 0);
    m.OnLButtonDown(100, 10, 0, 0);
    m.OnEditSelectAll();
    m.OnEditPaste();
    EXPECT_EQ(320, m.GetLength());
    EXPECT_FALSE(m.HasSelection());
    EXPECT_EQ(0, m.m_nCaretByte);
}

TEST(HexEditModel, SetDataOpensScrolledToTheFirstByte) {
    HexFixture f(Counting(1536), 32);
    EXPECT_EQ(32, f.m.m_nFirstByte);
    EXPECT_EQ(32, f.m.m_nCaretByte);
    EXPECT_EQ(HEM_HEX_HIGH, f.m.m_nEditMode);
    EXPECT_EQ("00000020", CHexEditModel::AddressText(f.m.m_nFirstByte, 1));
    EXPECT_EQ("0020", CHexEditModel::AddressText(f.m.m_nFirstByte, 0));
    const HexScrollInfo v = f.m.VScrollInfo();
    EXPECT_EQ(2, v.pos);
    EXPECT_EQ(95, v.rangeMax);
    EXPECT_EQ(kLines, v.page);
    EXPECT_EQ(1, v.enabled);
    // The copy is the view's own: the caller's buffer may go at once.
    std::vector<uint8_t> src = {1, 2, 3};
    f.m.SetData(src.data(), 3, 0);
    src[0] = 9;
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), f.Bytes());
    uint8_t part[2] = {};
    // Two bytes are copied from offset 1, yet the result is 3, so the return value must not be
    // taken as the number of bytes copied.
    EXPECT_EQ(3, f.m.GetDataFrom(part, 2, 1));
    EXPECT_EQ(2, part[0]);
    EXPECT_EQ(3, part[1]);
}

TEST(HexEditModel, LayoutOfColumnsPageAndShortData) {
    struct Case {
        int length, bytesPerLine, wide, lines, shortData, hexX, asciiX;
    };
    // The hex column starts after the address digits and one blank, at character 9 for wide
    // addresses and 5 for narrow ones. Each byte then takes three characters, so the ASCII column
    // follows 48 characters later for 16 bytes and 51 for 17. The short data flag is set for 20
    // bytes, which end in a partial line, but not for 64, which fill four lines.
    const Case cases[] = {
        {20, 16, 1, 2, 1, 9 * kCharWidth, (9 + 48) * kCharWidth},  // two lines, the last partial
        {1536, 16, 1, kLines, 0, 9 * kCharWidth, (9 + 48) * kCharWidth},
        {1536, 16, 0, kLines, 0, 5 * kCharWidth, (5 + 48) * kCharWidth},
        {64, 16, 1, 4, 0, 9 * kCharWidth, (9 + 48) * kCharWidth},
        {1536, 17, 1, kLines, 0, 9 * kCharWidth, (9 + 51) * kCharWidth},
    };
    for (const Case& c : cases) {
        HexFixture f(Counting(c.length));
        f.m.SetOptions(1, 1, 1, c.wide);
        f.m.SetBytesPerLine(c.bytesPerLine);
        // The new options and width reach the column positions only here, and this call also
        // clears the dirty flag.
        f.m.RecalcLayout(kCharWidth, kLineHeight);
        SCOPED_TRACE(c.length);
        EXPECT_EQ(c.lines, f.m.m_nLinesPerPage);
        EXPECT_EQ(c.shortData, f.m.m_bShortData);
        EXPECT_EQ(c.hexX, f.m.m_nHexX);
        EXPECT_EQ(c.asciiX, f.m.m_nAsciiX);
        EXPECT_EQ(0, f.m.m_bLayoutDirty);
    }
}

TEST(HexEditModel, WidthFromTheHiddenBoxWaitsForTheNextLayout) {
    HexFixture f(Counting(1536));
    const int asciiX = f.m.m_nAsciiX;
    // This call changes the width but leaves the layout unmarked, so the ASCII column stays put
    // until something else marks it. SetOptions does that below, and the recalculation then moves
    // the column by the three characters of the extra byte. Widths of zero or less are refused
    // with 0 and the old width stays.
    EXPECT_EQ(1, f.m.SetBytesPerLineKeepLayout(17));
    EXPECT_EQ(17, f.m.m_nBytesPerLine);
    EXPECT_EQ(0, f.m.m_bLayoutDirty);
    EXPECT_EQ(asciiX, f.m.m_nAsciiX);
    f.m.SetOptions(1, 1, 1, 1);
    EXPECT_EQ(1, f.m.m_bLayoutDirty);
    f.m.RecalcLayout(kCharWidth, kLineHeight);
    EXPECT_EQ(asciiX + 3 * kCharWidth, f.m.m_nAsciiX);
    EXPECT_EQ(0, f.m.SetBytesPerLineKeepLayout(0));
    EXPECT_EQ(0, f.m.SetBytesPerLine(-1));
    EXPECT_EQ(17, f.m.m_nBytesPerLine);
}

// HexText pads a partial line to the full width, here 8 x 3 = 24 characters for five bytes, so
// that the ASCII column stays aligned. AsciiText keeps the space but shows 0x7F and 0xFF as dots,
// like the zero byte.
TEST(HexEditModel, LineTextsAsPainted) {
    const uint8_t bytes[] = {0x41, 0x00, 0x7F, 0x20, 0xFF};
    EXPECT_EQ("41 00 7F 20 FF          ", CHexEditModel::HexText(bytes, 5, 8));
    EXPECT_EQ("A.. .", CHexEditModel::AsciiText(bytes, 5));
    EXPECT_EQ("0001F000", CHexEditModel::AddressText(0x1F000, 1));
}

TEST(HexEditModel, HitTestPicksByteAndColumn) {
    // Wide addresses: hex column at character 9, ASCII column at 57 (8 pixels each).
    struct Case {
        int x, y, hit, byte;
        HEXEDIT_MODE mode;
    };
    // The line is y / 16 and the byte within it comes from the character column: in the hex part
    // (12 - 9) / 3 = 1, and the remainder tells the high digit from the low one. A click in the
    // address column picks the first byte of its line.
    const Case cases[] = {
        {3, 3, 1, 0, HEM_ADDRESS},
        {7 * 8, 20, 1, 16, HEM_ADDRESS},     // last address digit
        {9 * 8, 0, 1, 0, HEM_HEX_HIGH},      // first digit of byte 0
        {10 * 8 + 2, 0, 1, 0, HEM_HEX_LOW},  // second digit of byte 0
        {12 * 8, 0, 1, 1, HEM_HEX_HIGH},     // byte 1
        {(9 + 45 + 1) * 8, 16, 1, 31, HEM_HEX_LOW},
        {57 * 8, 32, 1, 32, HEM_ASCII},
        {(57 + 15) * 8 + 7, 32, 1, 47, HEM_ASCII},
        {(57 + 16) * 8, 32, 0, 0, HEM_ADDRESS},             // right of the ASCII column
        {10 * 8, kLines * kLineHeight, 0, 0, HEM_ADDRESS},  // the partial line below the page
        {10 * 8, -1, 0, 0, HEM_ADDRESS},
    };
    for (const Case& c : cases) {
        HexFixture f(Counting(1536));
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // HitTest is not a pure query: a hit moves the caret byte and the edit mode. That is why
        // each case gets a fresh fixture.
        ASSERT_EQ(c.hit, f.m.HitTest(c.x, c.y));
        if (c.hit) {
            EXPECT_EQ(c.byte, f.m.m_nCaretByte);
            EXPECT_EQ(c.mode, f.m.m_nEditMode);
        }
    }
    // Past the data's end the caret goes on the last byte.
    HexFixture shortData(Counting(20));
    ASSERT_EQ(1, shortData.m.HitTest(60 * 8, 16));
    EXPECT_EQ(19, shortData.m.m_nCaretByte);
}

TEST(HexEditModel, CaretPixelsFollowTheColumn) {
    HexFixture f(Counting(1536), 32);
    struct Case {
        int byte;
        HEXEDIT_MODE mode;
        int x, y;
    };
    // The view starts at byte 32, so byte 33 is column 1 of the first line and byte 50, 18 bytes
    // further on, is column 2 of the second line, at y = 16.
    const Case cases[] = {
        {33, HEM_HEX_HIGH, (9 + 3) * 8, 0},
        {33, HEM_HEX_LOW, (9 + 4) * 8, 0},
        {50, HEM_ASCII, (57 + 2) * 8, 16},
        {50, HEM_ADDRESS, 0, 16},
    };
    for (const Case& c : cases) {
        f.SetCaret(c.byte, c.mode);
        // PlaceCaret takes the byte as its argument but the column from the edit mode, so the mode
        // has to be set before it. In the address column the caret spans all eight digits.
        f.m.PlaceCaret(c.byte);
        EXPECT_EQ(c.x, f.m.m_ptCaret.x);
        EXPECT_EQ(c.y, f.m.m_ptCaret.y);
        EXPECT_TRUE(f.m.CaretVisible());
        EXPECT_EQ(c.mode == HEM_ADDRESS ? 8 * kCharWidth : kCharWidth, f.m.CaretWidth());
    }
    // A byte above the page puts the caret out of sight.
    f.m.PlaceCaret(3);
    EXPECT_FALSE(f.m.CaretVisible());
}

TEST(HexEditModel, TypingInEachColumn) {
    struct Case {
        HEXEDIT_MODE mode;
        unsigned ch;
        uint8_t byte;  // byte 4 afterwards (it starts at 0x04)
        int caret;
        HEXEDIT_MODE modeAfter;
    };
    // Typing overwrites and never changes the length here. A hex digit replaces one half of the
    // byte: 'a' on the high digit turns 0x04 into 0xA4 and moves to the low digit, and a low digit
    // moves on to the next byte. In the ASCII column even a carriage return is stored as data.
    const Case cases[] = {
        {HEM_HEX_HIGH, 'A', 0x04, 4, HEM_HEX_HIGH},  // upper-case digits are ignored
        {HEM_HEX_HIGH, 'a', 0xA4, 4, HEM_HEX_LOW},  {HEM_HEX_HIGH, '7', 0x74, 4, HEM_HEX_LOW},
        {HEM_HEX_LOW, 'f', 0x0F, 5, HEM_HEX_HIGH},  {HEM_HEX_LOW, 'g', 0x04, 4, HEM_HEX_LOW},
        {HEM_ASCII, 'A', 0x41, 5, HEM_ASCII},       {HEM_ASCII, '\r', 0x0D, 5, HEM_ASCII},
        {HEM_ADDRESS, '5', 0x04, 4, HEM_ADDRESS},
    };
    for (const Case& c : cases) {
        HexFixture f(Counting(64));
        f.SetCaret(4, c.mode);
        f.m.m_nSelStart = 1;
        f.m.m_nSelEnd = 3;
        f.m.OnChar(c.ch, 0);
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.ch);
        EXPECT_EQ(c.byte, f.Bytes()[4]);
        EXPECT_EQ(c.caret, f.m.m_nCaretByte);
        EXPECT_EQ(c.modeAfter, f.m.m_nEditMode);
        // The selection set above goes even when the character itself is ignored, as with 'g' or a
        // digit in the address column.
        EXPECT_FALSE(f.m.HasSelection());
        EXPECT_EQ(64, f.m.GetLength());
    }
}

TEST(HexEditModel, TypingAtTheLastByteStaysInsideTheData) {
    HexFixture f(Counting(20));
    f.SetCaret(19, HEM_HEX_HIGH);
    // Byte 19 starts as 0x13. The 'a' makes it 0xA3 and moves to the low digit, and from there the
    // caret has no next byte, so the following characters each replace the low digit until '2'
    // leaves 0xA2.
    for (const char ch : std::string("abcdef12")) f.m.OnChar(static_cast<unsigned>(ch), 0);
    std::vector<uint8_t> expected = Counting(20);
    expected[19] = 0xA2;  // the high digit once, then the low digit over and over
    EXPECT_EQ(expected, f.Bytes());
    EXPECT_EQ(19, f.m.m_nCaretByte);
    f.SetCaret(19, HEM_ASCII);
    f.m.OnChar('x', 0);
    f.m.OnChar('y', 0);
    EXPECT_EQ('y', f.Bytes()[19]);
    EXPECT_EQ(20, f.m.GetLength());
}

TEST(HexEditModel, BackspaceDeletesTheByteBeforeTheCaret) {
    HexFixture f(Counting(64));
    f.SetCaret(0, HEM_HEX_HIGH);
    f.m.OnChar('\b', 0);
    EXPECT_EQ(Counting(64), f.Bytes());
    // From byte 5 the deleted byte is 4, and the caret follows to 4, so it still stands on the
    // value 5. At byte 0 there is nothing before the caret and the key does nothing.
    f.SetCaret(5, HEM_HEX_HIGH);
    f.m.OnChar('\b', 0);
    EXPECT_EQ(63, f.m.GetLength());
    EXPECT_EQ(4, f.m.m_nCaretByte);
    EXPECT_EQ(3, f.Bytes()[3]);
    EXPECT_EQ(5, f.Bytes()[4]);
}

TEST(HexEditModel, InsertAndDeleteKeys) {
    struct Case {
        int key, selStart, selEnd, caret;
        std::vector<uint8_t> expected;
        int caretAfter;
    };
    const std::vector<uint8_t> d = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // A selection of -1, -1 means none, and a selection may run in either direction with its
    // larger end excluded. Insert adds as many zeros as the selection is long, at the caret and
    // not at the selection start: 6 and 1 give five zeros at byte 6. Delete removes the selected
    // bytes and leaves the caret alone unless it would lie past the new end, so 9 becomes 4 when
    // five bytes remain.
    const Case cases[] = {
        {HEK_INSERT, -1, -1, 2, {10, 11, 0, 12, 13, 14, 15, 16, 17, 18, 19}, 2},
        {HEK_INSERT, 6, 1, 6, {10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 16, 17, 18, 19}, 6},
        {HEK_DELETE, 3, 6, 6, {10, 11, 12, 16, 17, 18, 19}, 6},
        {HEK_DELETE, -1, -1, 3, {10, 11, 12, 14, 15, 16, 17, 18, 19}, 3},
        {HEK_DELETE, -1, -1, 9, {10, 11, 12, 13, 14, 15, 16, 17, 18}, 8},  // last byte
        {HEK_DELETE, 8, 3, 9, {10, 11, 12, 18, 19}, 4},                    // caret past the new end
    };
    for (const Case& c : cases) {
        HexFixture f(d);
        f.SetCaret(c.caret, HEM_HEX_HIGH);
        f.m.m_nSelStart = c.selStart;
        f.m.m_nSelEnd = c.selEnd;
        f.m.OnKeyDown(c.key, 0, 0);
        SCOPED_TRACE(testing::Message() << c.key << " " << c.selStart << ".." << c.selEnd);
        EXPECT_EQ(c.expected, f.Bytes());
        EXPECT_EQ(c.caretAfter, f.m.m_nCaretByte);
        EXPECT_FALSE(f.m.HasSelection());
        // The length has changed, so columns and lines must be recalculated before the next paint
        // relies on them.
        EXPECT_EQ(1, f.m.m_bLayoutDirty);
    }
}

TEST(HexEditModel, ArrowsMoveByDigitByteAndLineAndStopAtTheEdges) {
    struct Case {
        int byte;
        HEXEDIT_MODE mode;
        int key;
        int byteAfter;
        HEXEDIT_MODE modeAfter;
    };
    // In the hex column Left and Right move by digit, in the ASCII column by byte, and in the
    // address column the arrow keeps its place. A move past the end is undone as a whole, digit
    // included: Down from 50 would reach 66 of 64 bytes and stays at 50. Up or Left below 0 stops
    // at 0.
    const Case cases[] = {
        {4, HEM_HEX_HIGH, HEK_RIGHT, 4, HEM_HEX_LOW},
        {4, HEM_HEX_LOW, HEK_RIGHT, 5, HEM_HEX_HIGH},
        {4, HEM_HEX_HIGH, HEK_LEFT, 3, HEM_HEX_LOW},
        {4, HEM_HEX_LOW, HEK_LEFT, 4, HEM_HEX_HIGH},
        {4, HEM_ASCII, HEK_RIGHT, 5, HEM_ASCII},
        {20, HEM_ASCII, HEK_UP, 4, HEM_ASCII},
        {20, HEM_HEX_LOW, HEK_DOWN, 36, HEM_HEX_LOW},
        {20, HEM_ADDRESS, HEK_DOWN, 20, HEM_ADDRESS},
        {0, HEM_ASCII, HEK_LEFT, 0, HEM_ASCII},  // below 0 becomes 0
        {0, HEM_HEX_HIGH, HEK_UP, 0, HEM_HEX_HIGH},
        {63, HEM_ASCII, HEK_RIGHT, 63, HEM_ASCII},  // past the end: the move is taken back
        {63, HEM_HEX_LOW, HEK_RIGHT, 63, HEM_HEX_LOW},
        {50, HEM_HEX_HIGH, HEK_DOWN, 50, HEM_HEX_HIGH},
        {3, HEM_ASCII, HEK_TAB, 3, HEM_HEX_HIGH},
        {3, HEM_ADDRESS, HEK_TAB, 3, HEM_HEX_HIGH},
        {3, HEM_HEX_LOW, HEK_TAB, 3, HEM_ASCII},
    };
    for (const Case& c : cases) {
        HexFixture f(Counting(64));
        f.SetCaret(c.byte, c.mode);
        f.m.OnKeyDown(c.key, 0, 0);
        SCOPED_TRACE(testing::Message() << c.byte << " mode " << c.mode << " key " << c.key);
        EXPECT_EQ(c.byteAfter, f.m.m_nCaretByte);
        EXPECT_EQ(c.modeAfter, f.m.m_nEditMode);
        EXPECT_EQ(0, f.m.m_bKeepCaretByte);
    }
}

TEST(HexEditModel, ShiftKeysSelectFromTheCaret) {
    HexFixture f(Counting(64));
    f.SetCaret(4, HEM_HEX_HIGH);
    f.m.OnKeyDown(HEK_RIGHT, 1, 0);
    // The first element is the anchor, the caret byte before the first Shift key. Going forward
    // the end is one past the caret byte, so moving from the high to the low digit of byte 4
    // already selects that byte.
    EXPECT_EQ(std::make_pair(4, 5), f.m.GetSelection());
    f.m.OnKeyDown(HEK_RIGHT, 1, 0);  // onto the high digit of byte 5
    EXPECT_EQ(std::make_pair(4, 6), f.m.GetSelection());
    f.m.OnKeyDown(HEK_DOWN, 1, 0);
    EXPECT_EQ(std::make_pair(4, 22), f.m.GetSelection());
    f.m.OnKeyDown(HEK_UP, 1, 0);
    f.m.OnKeyDown(HEK_UP, 1, 0);  // the caret is back above the anchor: ends in either order
    // The second Up would go from byte 5 to -11 and stops at 0. Behind the anchor the end is the
    // caret byte itself, and ordered as 0 to 4 the range leaves out byte 4.
    EXPECT_EQ(std::make_pair(4, 0), f.m.GetSelection());
    int s = 0, e = 0;
    ASSERT_TRUE(f.m.OrderedSelection(&s, &e));
    EXPECT_EQ(0, s);
    EXPECT_EQ(4, e);
    f.m.OnKeyDown(HEK_RIGHT, 0, 0);  // without Shift the selection goes
    EXPECT_FALSE(f.m.HasSelection());
}

TEST(HexEditModel, HomeAndEndWithCtrlAndShift) {
    struct Case {
        int length, firstByte, caret, key, shift, ctrl;
        int caretAfter, firstAfter;
    };
    // Ten lines of 16 on the page.
    const Case cases[] = {
        {1536, 32, 37, HEK_HOME, 0, 0, 32, 32},
        {1536, 32, 37, HEK_END, 0, 0, 47, 32},
        {1536, 320, 345, HEK_HOME, 0, 1, 0, 0},
        {1536, 320, 345, HEK_HOME, 1, 1, 25, 0},  // keeps its offset from the top
        {1536, 0, 5, HEK_END, 0, 1, 1535, 1376},  // thumb (1536 + 8) / 16 - 10 = 86
        {1536, 0, 5, HEK_END, 1, 1, 1535, 1376},
        {20, 0, 3, HEK_END, 0, 0, 15, 0},
        {20, 0, 18, HEK_END, 0, 0, 19, 0},  // the line is shorter
        {20, 0, 3, HEK_END, 0, 1, 19, 0},   // short data: scrolled to the top
        {20, 0, 3, HEK_END, 1, 1, 19, 0},   // never above the first byte
    };
    for (const Case& c : cases) {
        HexFixture f(Counting(c.length), c.firstByte);
        f.SetCaret(c.caret, HEM_HEX_LOW);
        f.m.OnKeyDown(c.key, c.shift, c.ctrl);
        SCOPED_TRACE(testing::Message()
                     << c.length << " key " << c.key << " shift " << c.shift << " ctrl " << c.ctrl);
        EXPECT_EQ(c.caretAfter, f.m.m_nCaretByte);
        EXPECT_EQ(c.firstAfter, f.m.m_nFirstByte);
        if (c.shift) {
            // The anchor is the caret before the key. The end is the new caret byte itself,
            // without the extra one that Shift with a forward arrow adds.
            EXPECT_EQ(c.caret, f.m.GetSelection().first);
            EXPECT_EQ(c.caretAfter, f.m.GetSelection().second);
        }
    }
}

TEST(HexEditModel, PageKeysBringTheCaretBackIntoThePage) {
    HexFixture f(Counting(1536));
    const int page = kLines * 16;
    f.SetCaret(5 * 16 + 3, HEM_HEX_HIGH);
    f.m.OnKeyDown(HEK_PAGE_DOWN, 0, 0);
    EXPECT_EQ(5 * 16 + 3, f.m.m_nCaretByte);
    EXPECT_GE(f.m.m_nCaretByte, f.m.m_nFirstByte);
    EXPECT_LT(f.m.m_nCaretByte, f.m.m_nFirstByte + page);
    EXPECT_EQ(5 * 16, f.m.m_nFirstByte);
    EXPECT_TRUE(f.m.CaretVisible());
    f.m.OnVScroll(SB_THUMBTRACK, 50);  // the caret moves with the view
    EXPECT_EQ(800, f.m.m_nFirstByte);
    // Tracking the thumb shifts the caret by the same distance as the view, 800 - 80 = 720 bytes,
    // unlike the page keys, which leave it in place.
    EXPECT_EQ(5 * 16 + 3 + 720, f.m.m_nCaretByte);
    f.m.OnKeyDown(HEK_PAGE_UP, 0, 0);
    EXPECT_GE(f.m.m_nCaretByte, f.m.m_nFirstByte);
    EXPECT_LT(f.m.m_nCaretByte, f.m.m_nFirstByte + page);
    EXPECT_EQ(803, f.m.m_nCaretByte);
    // An arrow down from the last line of the page scrolls one line.
    f.SetCaret(f.m.m_nFirstByte + page - 1, HEM_ASCII);
    const int first = f.m.m_nFirstByte;
    f.m.OnKeyDown(HEK_DOWN, 0, 0);
    EXPECT_EQ(first + 16, f.m.m_nFirstByte);
}

TEST(HexEditModel, ScrollCodesStayInsideTheData) {
    struct Case {
        int firstByte, code, pos, firstAfter;
    };
    // The highest start is (96 - 10) x 16 = 1376, where the last ten lines fill the page; moves
    // beyond it stop there, as 1300 + 160 does. Moves above the data stop at 0. The view follows
    // SB_THUMBTRACK, while SB_THUMBPOSITION leaves it unchanged.
    const Case cases[] = {
        {32, SB_LINEUP, 0, 16},        {0, SB_LINEUP, 0, 0},
        {5, SB_LINEUP, 0, 0},  // a view opened inside a line stops at byte 0
        {32, SB_LINEDOWN, 0, 48},      {1376, SB_LINEDOWN, 0, 1376},
        {32, SB_PAGEUP, 0, 0},         {32, SB_PAGEDOWN, 0, 192},
        {1300, SB_PAGEDOWN, 0, 1376},  {32, SB_THUMBTRACK, 7, 112},
        {32, SB_THUMBPOSITION, 7, 32},
    };
    for (const Case& c : cases) {
        HexFixture f(Counting(1536), c.firstByte);
        f.m.OnVScroll(c.code, c.pos);
        SCOPED_TRACE(testing::Message() << c.firstByte << " code " << c.code);
        EXPECT_EQ(c.firstAfter, f.m.m_nFirstByte);
        EXPECT_EQ(c.firstAfter / 16, f.m.VScrollInfo().pos);
        EXPECT_GE(f.m.m_nCaretByte, 0);
        EXPECT_LT(f.m.m_nCaretByte, 1536);
    }
}

TEST(HexEditModel, EnsureVisibleScrollsAThirdOfAPageAbove) {
    HexFixture f(Counting(1536));
    f.m.EnsureVisible(100);
    EXPECT_EQ(0, f.m.m_nFirstByte);
    // Byte 1000 lies in the line starting at 992, and a third of ten lines, rounded down, is
    // three, so the view starts at 944. Byte 100 was already on the page and moved nothing; byte
    // 20 would need a start below 0 and gets 0.
    f.m.EnsureVisible(1000);
    EXPECT_EQ(992 - 3 * 16, f.m.m_nFirstByte);
    f.m.EnsureVisible(20);
    EXPECT_EQ(0, f.m.m_nFirstByte);
}

TEST(HexEditModel, MouseSelectsByShiftClickAndDrag) {
    HexFixture f(Counting(1536), 32);
    f.m.OnLButtonDown(12 * 8, 16, 0, 0);  // byte 49, high digit
    EXPECT_EQ(49, f.m.m_nCaretByte);
    EXPECT_FALSE(f.m.HasSelection());
    EXPECT_TRUE(f.m.CaretVisible());
    // Character 18 is hex column 3 of the third line, 32 + 32 + 3 = 67. The earlier click at 49
    // stays the anchor, the end is one past the clicked byte, and the caret is hidden while there
    // is a selection.
    f.m.OnLButtonDown(18 * 8, 32, 1, 0);  // Shift: byte 67
    EXPECT_EQ(std::make_pair(49, 68), f.m.GetSelection());
    EXPECT_FALSE(f.m.CaretVisible());
    f.m.OnLButtonDown(60 * 8, 0, 0, 0);  // a plain click removes it
    EXPECT_FALSE(f.m.HasSelection());
    EXPECT_EQ(35, f.m.m_nCaretByte);
    // Drag upwards past the top: one line per move, the selection grows backwards.
    f.m.OnLButtonDown(60 * 8, 0, 0, 0);
    // Moves extend the selection only after this call and while the button is reported down.
    // Character 58 is column 1 of the ASCII text, so after scrolling to 16 the end is byte 17; in
    // a drag the end is the caret byte itself.
    f.m.StartDragSelection();
    f.m.OnMouseMove(58 * 8, -4, 1);
    EXPECT_EQ(16, f.m.m_nFirstByte);
    EXPECT_EQ(std::make_pair(35, 17), f.m.GetSelection());
    f.m.OnMouseMove(58 * 8, -4, 1);
    EXPECT_EQ(0, f.m.m_nFirstByte);
    EXPECT_EQ(std::make_pair(35, 1), f.m.GetSelection());
    f.m.OnMouseMove(58 * 8, 2000, 1);  // below: one line down, the last row of the page
    EXPECT_EQ(16, f.m.m_nFirstByte);
    EXPECT_EQ(16 + 9 * 16 + 1, f.m.GetSelection().second);
    f.m.OnMouseMove(58 * 8, 0, 0);  // button up: no change
    EXPECT_EQ(16 + 9 * 16 + 1, f.m.GetSelection().second);
}

TEST(HexEditModel, CopyGivesRawBytesAndTheColumnsText) {
    const std::vector<uint8_t> d = {0x10, 0x41, 0x00, 0x7F, 0x20};
    for (const HEXEDIT_MODE mode : {HEM_HEX_HIGH, HEM_HEX_LOW, HEM_ASCII}) {
        HexFixture f(d);
        f.SetCaret(1, mode);
        // The selection runs backwards from 4 to 1 and must still copy bytes 1 to 3 in data order.
        // The raw bytes are the same in each mode; the edit mode decides whether the text holds
        // characters or hex digits.
        f.m.m_nSelStart = 4;
        f.m.m_nSelEnd = 1;
        f.m.OnChar(0x03, 1);
        EXPECT_EQ(1, f.host.clip.hasBinary);
        EXPECT_EQ((std::vector<uint8_t>{0x41, 0x00, 0x7F}), f.host.clip.binary);
        EXPECT_EQ(mode == HEM_ASCII ? "A.." : "41 00 7F ", f.host.clip.text);
        EXPECT_EQ(d, f.Bytes());
    }
    // Without a selection Ctrl+C copies nothing.
    HexFixture f(d);
    f.m.OnChar(0x03, 1);
    EXPECT_EQ(0, f.host.clip.hasBinary + f.host.clip.hasText);
}

TEST(HexEditModel, CutCopiesAndDeletes) {
    HexFixture f(Counting(10));
    f.m.m_nSelStart = 2;
    f.m.m_nSelEnd = 5;
    f.m.OnChar(0x18, 1);
    EXPECT_EQ((std::vector<uint8_t>{2, 3, 4}), f.host.clip.binary);
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 5, 6, 7, 8, 9}), f.Bytes());
    f.m.m_nSelStart = 1;
    f.m.m_nSelEnd = 3;
    // After the cut the selection 1 to 3 covers the values 1 and 5. OnEditClear puts the caret at
    // the start of the removed range, 1, even though byte 4 would still exist.
    f.SetCaret(6, HEM_HEX_HIGH);
    f.m.OnEditClear();
    EXPECT_EQ((std::vector<uint8_t>{0, 6, 7, 8, 9}), f.Bytes());
    EXPECT_EQ(1, f.m.m_nCaretByte);
    f.m.OnEditSelectAll();
    EXPECT_EQ(std::make_pair(0, 5), f.m.GetSelection());
    EXPECT_FALSE(f.m.CaretCreated());
}

TEST(HexEditModel, PasteInsertsOrReplacesAndKeepsTheCaretByte) {
    struct Case {
        int hasBinary;
        std::vector<uint8_t> binary;
        int hasText;
        std::string text;
        HEXEDIT_MODE mode;
        int selStart, selEnd;
        std::vector<uint8_t> expected;
    };
    // Pasting leaves the caret on byte 2 in each case. Text goes in as characters and is not read
    // as hex, so "4F" gives two bytes, '4' and 'F'. On a low digit the insertion point is byte 3,
    // and a selection from 4 to 1 is removed first, with the new bytes placed at 1.
    const Case cases[] = {
        // The raw bytes win over the text.
        {1, {0xAA, 0xBB}, 1, "AA BB ", HEM_HEX_HIGH, -1, -1, {0, 1, 0xAA, 0xBB, 2, 3, 4, 5}},
        // On a low digit one byte further on.
        {1, {0xAA}, 0, "", HEM_HEX_LOW, -1, -1, {0, 1, 2, 0xAA, 3, 4, 5}},
        // Text inserts its characters, exactly, no terminator.
        {0, {}, 1, "4F", HEM_ASCII, -1, -1, {0, 1, '4', 'F', 2, 3, 4, 5}},
        // Over a selection: it is replaced.
        {1, {0xCC, 0xDD, 0xEE}, 1, "", HEM_HEX_HIGH, 4, 1, {0, 0xCC, 0xDD, 0xEE, 4, 5}},
        // Neither format: nothing.
        {0, {}, 0, "", HEM_HEX_HIGH, 1, 4, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        HexFixture f(Counting(6));
        f.host.clip.hasBinary = c.hasBinary;
        f.host.clip.binary = c.binary;
        f.host.clip.hasText = c.hasText;
        f.host.clip.text = c.text;
        f.SetCaret(2, c.mode);
        f.m.m_nSelStart = c.selStart;
        f.m.m_nSelEnd = c.selEnd;
        f.m.OnChar(0x16, 1);
        SCOPED_TRACE(testing::Message() << c.binary.size() << " " << c.text);
        EXPECT_EQ(c.expected, f.Bytes());
        EXPECT_EQ(2, f.m.m_nCaretByte);
        if (c.hasBinary || c.hasText) {
            EXPECT_FALSE(f.m.HasSelection());
        }
    }
}

TEST(HexEditModel, CopyPasteRoundTripRestoresTheBytes) {
    std::vector<uint8_t> d(300);
    // The values wrap after 255, and the range 10 to 290 that is cut holds each of the 256 values.
    // The ASCII text shows dots for many of them, so the bytes can come back only through the
    // binary format.
    std::iota(d.begin(), d.end(), 0);  // every byte value, printable or not
    HexFixture f(d);
    f.SetCaret(0, HEM_ASCII);
    f.m.m_nSelStart = 10;
    f.m.m_nSelEnd = 290;
    f.m.OnEditCut();
    EXPECT_EQ(20, f.m.GetLength());
    // The high digit matters: on a low digit the paste would go in at byte 11 and the data would
    // not match.
    f.SetCaret(10, HEM_HEX_HIGH);
    f.m.OnEditPaste();
    EXPECT_EQ(d, f.Bytes());
}

TEST(HexEditModel, EmptyDataTakesNoWrites) {
    HexFixture f(std::vector<uint8_t>{});
    EXPECT_EQ(0, f.m.GetLength());
    f.m.OnChar('a', 0);
    f.m.OnKeyDown(HEK_DELETE, 0, 0);
    f.m.OnChar('\b', 0);
    f.m.OnKeyDown(HEK_END, 0, 1);
    EXPECT_EQ(0, f.m.GetLength());
    // Insert is the one key here that works on empty data: it adds a single zero byte, while
    // typing, deleting and End leave the length at 0.
    f.m.OnKeyDown(HEK_INSERT, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>{0}, f.Bytes());
    // A first byte past the data's end keeps the caret on the last byte.
    f.m.SetData(Counting(4).data(), 4, 40);
    EXPECT_EQ(3, f.m.m_nCaretByte);
}

}  // namespace
