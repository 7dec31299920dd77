/*
 * Keeps an editable copy of a byte buffer and works out in pixels and byte indexes what a hex view
 * shows, where its caret stands and what is selected. Input handlers turn keys, characters, clicks
 * and scrolling into changes of m_nFirstByte, m_nCaretByte, m_nEditMode and the two selection
 * ends, then PlaceCaret derives the caret's pixel position from them. Edits go through DeleteBytes
 * and InsertBytes, which keep m_nLength equal to the buffer size, drop the selection and set
 * m_bLayoutDirty. RecalcLayout must then run with the font's measures, because page size and
 * column positions are stale until it does.
 */
#include "engineering/hex_edit_model.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Gives 0 to 15 for a digit ('c' gives 12) and -1 for other characters, which OnChar takes as
// "change nothing".
int HexDigitValue(unsigned ch) {
    // Only lower-case letters count: the view has always ignored "A" to "F" when typing.
    if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
    if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a' + 10);
    return -1;
}

// Floor division: a byte above the first shown one lies on a negative row.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Data in and out

void CHexEditModel::SetData(const uint8_t* data, int length, int firstByte) {
    if (length < 0) length = 0;
    if (data && length > 0) {
        m_pData.assign(data, data + length);
    } else {
        // A null pointer with a positive length gives a buffer of that many zero bytes, so the
        // length still holds.
        m_pData.assign(static_cast<size_t>(length), 0);
    }
    hasData_ = 1;
    m_nLength = length;
    // The view opens scrolled to the first byte; one past the data would put the caret
    // outside it, so it is kept on the last byte.
    firstByte = std::clamp(firstByte, 0, std::max(0, length - 1));
    m_nFirstByte = firstByte;
    m_nCaretByte = firstByte;
    m_ptCaret = HexPoint{};
    m_nEditMode = HEM_HEX_HIGH;
    // A selection of the old data could reach past the new data's end.
    m_nSelStart = m_nSelEnd = -1;
    m_bLayoutDirty = 1;
    Redraw();
}

int CHexEditModel::GetData(uint8_t* buffer, int max) const { return GetDataFrom(buffer, max, 0); }

// The result is the full data length, not the number of bytes copied. A null buffer or a start
// outside the data copies nothing and still returns the length, so a caller can ask for the size
// first.
int CHexEditModel::GetDataFrom(uint8_t* buffer, int max, int start) const {
    if (!hasData_) return 0;
    if (buffer && max > 0 && start >= 0 && start < m_nLength) {
        const int n = std::min(max, m_nLength - start);
        std::memcpy(buffer, m_pData.data() + start, static_cast<size_t>(n));
    }
    return m_nLength;
}

// ---------------------------------------------------------------------------------------------
// Options and layout

void CHexEditModel::SetOptions(int showAddress, int showHex, int showAscii, int wideAddress) {
    m_bShowAddress = showAddress ? 1 : 0;
    m_bShowHex = showHex ? 1 : 0;
    m_bShowAscii = showAscii ? 1 : 0;
    m_bWideAddress = wideAddress ? 1 : 0;
    // Nothing is repainted here; the new columns take effect at the next RecalcLayout.
    m_bLayoutDirty = 1;
}

int CHexEditModel::SetBytesPerLine(int bytesPerLine) {
    if (!SetBytesPerLineKeepLayout(bytesPerLine)) return 0;
    m_bLayoutDirty = 1;
    return 1;
}

int CHexEditModel::SetBytesPerLineKeepLayout(int bytesPerLine) {
    // VScrollInfo, FloorDiv and the row arithmetic divide by this width, so zero must not get in.
    if (bytesPerLine < 1) return 0;
    m_nBytesPerLine = bytesPerLine;
    return 1;
}

void CHexEditModel::SetClientSize(int width, int height) {
    clientWidth_ = std::max(0, width);
    clientHeight_ = std::max(0, height);
}

// Places the columns from left to right; a hidden column takes no width. With a character width of
// 8, a wide address and 16 bytes per line, the hex column starts at 9 * 8 = 72 and the ASCII
// column at 72 + 16 * 3 * 8 = 456.
void CHexEditModel::RecalcLayout(int charWidth, int lineHeight) {
    m_nCharWidth = std::max(1, charWidth);
    m_nLineHeight = std::max(1, lineHeight);
    const int w = m_nBytesPerLine;
    const int addressWidth = m_bShowAddress ? m_nCharWidth * (m_bWideAddress ? 9 : 5) : 0;
    m_nAddressX = 0;
    m_nHexX = addressWidth;
    m_nAsciiX = addressWidth + (m_bShowHex ? w * 3 * m_nCharWidth : 0);
    m_nLinesPerPage = clientHeight_ / m_nLineHeight;
    m_bShortData = 0;
    // The product is taken in 64 bits so that a tall view with long lines cannot overflow. When
    // the page could hold more than the data, the line count shrinks to the data: 35 bytes at 16
    // per line give (35 + 8) / 16 = 2, plus 1 for the partial line, so 3.
    if (static_cast<long long>(m_nLinesPerPage) * w > m_nLength) {
        m_nLinesPerPage = (m_nLength + w / 2) / w;
        if (m_nLength % w != 0) {
            m_bShortData = 1;
            ++m_nLinesPerPage;
        }
    }
    m_bLayoutDirty = 0;
    UpdateScrollBars();
}

// Counts in lines, not bytes: 320 bytes at 16 per line give a rangeMax of 19. Empty data gives -1,
// which leaves the bar disabled.
HexScrollInfo CHexEditModel::VScrollInfo() const {
    HexScrollInfo info;
    info.rangeMax = m_nLength / m_nBytesPerLine - 1;
    info.page = m_nLinesPerPage;
    info.pos = m_nFirstByte / m_nBytesPerLine;
    info.enabled = info.page < info.rangeMax ? 1 : 0;
    return info;
}

HexScrollInfo CHexEditModel::HScrollInfo() const {
    HexScrollInfo info;
    const int chars = (m_bShowAddress ? AddressDigits() : 0) +
                      (m_bShowHex ? 3 * m_nBytesPerLine : 0) + (m_bShowAscii ? m_nBytesPerLine : 0);
    info.rangeMax = chars * m_nCharWidth;
    info.page = 1;
    // The model holds no horizontal offset, so the position is fixed at 0.
    info.pos = 0;
    info.enabled = info.rangeMax > 0 ? 1 : 0;
    return info;
}

void CHexEditModel::UpdateScrollBars() {
    // The host is optional; without one the state changes and nobody is told.
    if (host_) host_->ScrollBarsChanged();
}

void CHexEditModel::Redraw() {
    if (host_) host_->Redraw();
}

// ---------------------------------------------------------------------------------------------
// Caret

int CHexEditModel::CaretWidth() const {
    // The width follows the shape stored when the caret was created, not the current mode, so a
    // mode change shows after the next CreateCaret.
    return caretWide_ ? AddressDigits() * m_nCharWidth : m_nCharWidth;
}

void CHexEditModel::CreateCaret() {
    caretWide_ = m_nEditMode == HEM_ADDRESS ? 1 : 0;
    caretCreated_ = 1;
}

void CHexEditModel::DestroyCaret() {
    caretCreated_ = 0;
    caretVisible_ = 0;
}

// Turns a byte index and the current mode into pixels without changing m_nCaretByte. With 16 bytes
// per line, first byte 0, hex column at 72 and character width 8, byte 18 in HEM_HEX_LOW lies in
// row 1, column 2, so x = 72 + 7 * 8 = 128.
void CHexEditModel::PlaceCaret(int byte) {
    const int w = m_nBytesPerLine;
    const int offset = byte - m_nFirstByte;
    // Rows count from the first shown byte. With first byte 16, byte 14 has offset -2, which gives
    // row -1 and column 14; plain division would give row 0 and a negative column.
    const int row = FloorDiv(offset, w);
    const int column = offset - row * w;
    HexPoint p;
    switch (m_nEditMode) {
        case HEM_ADDRESS:
            p.x = 0;
            break;
        case HEM_ASCII:
            p.x = m_nAsciiX + column * m_nCharWidth;
            break;
        case HEM_HEX_HIGH:
            p.x = m_nHexX + 3 * column * m_nCharWidth;
            break;
        case HEM_HEX_LOW:
            p.x = m_nHexX + (3 * column + 1) * m_nCharWidth;
            break;
    }
    p.y = row * m_nLineHeight;
    m_ptCaret = p;
    // The caret takes the shape of its column: address-wide there, one character elsewhere.
    CreateCaret();
    // A caret scrolled out of the client area stays created but hidden.
    caretVisible_ = p.x >= 0 && p.y >= 0 && p.x < clientWidth_ && p.y < clientHeight_;
    Redraw();
}

void CHexEditModel::ClampCaret() {
    // Empty data needs its own case, as std::clamp requires the upper bound not to lie below the
    // lower one.
    m_nCaretByte = m_nLength > 0 ? std::clamp(m_nCaretByte, 0, m_nLength - 1) : 0;
}

// Lines start at m_nFirstByte, which need not be a multiple of the width. With first byte 5 and 16
// per line, byte 30 has offset 25, lies 9 into its row and gives 21.
int CHexEditModel::LineStartOf(int byte) const {
    const int w = m_nBytesPerLine;
    const int offset = byte - m_nFirstByte;
    return byte - (offset - FloorDiv(offset, w) * w);
}

// In the hex modes a horizontal step moves by one digit: right goes from the high to the low digit
// of the same byte, then to the high digit of the next. A vertical step moves whole lines and
// keeps the digit.
void CHexEditModel::MoveCaret(int dx, int dy) {
    const int w = m_nBytesPerLine;
    const int oldByte = m_nCaretByte;
    const HEXEDIT_MODE oldMode = m_nEditMode;
    int b = m_nCaretByte;
    switch (m_nEditMode) {
        case HEM_ADDRESS:
            return;
        case HEM_ASCII:
            b += dx + dy * w;
            break;
        case HEM_HEX_HIGH:
            if (dx != 0) m_nEditMode = HEM_HEX_LOW;
            if (dx == -1) --b;
            b += dy * w;
            break;
        case HEM_HEX_LOW:
            if (dx != 0) m_nEditMode = HEM_HEX_HIGH;
            if (dx == 1) ++b;
            b += dy * w;
            break;
    }
    if (b < 0) b = 0;
    // A step past the end is dropped whole, so the digit mode must go back together with the byte.
    if (b >= m_nLength) {
        b = oldByte;
        m_nEditMode = oldMode;
    }
    m_nCaretByte = b;
    if (m_bKeepCaretByte) {
        // Scroll line by line until the caret byte is on the page again.
        for (;;) {
            // With m_bKeepCaretByte set, OnVScroll leaves m_nCaretByte alone, so the page moves
            // towards a fixed target. The loop ends when a pass leaves the page where it was,
            // either because the caret is on it or because scrolling has reached its limit.
            const int before = m_nFirstByte;
            if (m_nCaretByte < m_nFirstByte) {
                OnVScroll(SB_LINEUP, 0);
            } else if (m_nCaretByte >= m_nFirstByte + m_nLinesPerPage * w) {
                OnVScroll(SB_LINEDOWN, 0);
            }
            if (m_nFirstByte == before) break;
        }
    }
    PlaceCaret(m_nCaretByte);
}

void CHexEditModel::EnsureVisible(int byte) {
    if (!hasData_) return;
    const int w = m_nBytesPerLine;
    if (byte >= m_nFirstByte && byte < m_nFirstByte + m_nLinesPerPage * w) return;
    // Puts the byte's line about a third of a page down, starting on a whole line. Byte 1000 at 16
    // per line with 12 lines gives 992 - 4 * 16 = 928.
    m_nFirstByte = std::max(0, (byte / w) * w - (m_nLinesPerPage / 3) * w);
    UpdateScrollBars();
    Redraw();
}

// Changes m_nCaretByte and m_nEditMode on a hit but not the pixel position, so a caller that shows
// the caret must call PlaceCaret afterwards. It fails until a layout has set the font's measures.
int CHexEditModel::HitTest(int x, int y) {
    if (m_nLineHeight <= 0 || m_nCharWidth <= 0) return 0;
    const int w = m_nBytesPerLine;
    const int line = y / m_nLineHeight;
    if (y < 0 || line >= m_nLinesPerPage || static_cast<long long>(line) * w > m_nLength) {
        return 0;
    }
    const int lineStart = m_nFirstByte + line * w;
    int c = (x + m_nCharWidth) / m_nCharWidth;  // character column counted from 1
    int byte = -1;
    HEXEDIT_MODE mode = HEM_ADDRESS;
    if (x >= 0 && m_bShowAddress && c <= AddressDigits()) {
        byte = lineStart;
        // The strict bound leaves out the blank after the last byte of a line, which would
        // otherwise count as the first byte of the next.
        mode = HEM_ADDRESS;
    } else if (x >= 0 && m_bShowHex && c < m_nHexX / m_nCharWidth + 3 * w) {
        // With the hex column at character 9, the first byte's digits have c = 10 and 11, which
        // become 9 (high digit) and 10 (low digit). The blank after them has c = 12 and goes to
        // the high digit of the next byte.
        if (c % 3 != 0) c -= 1;
        byte = lineStart + (c - m_nHexX / m_nCharWidth) / 3;
        mode = c % 3 == 1 ? HEM_HEX_LOW : HEM_HEX_HIGH;
    } else if (m_bShowAscii && x >= m_nAsciiX && x < m_nAsciiX + w * m_nCharWidth) {
        byte = lineStart + (x / m_nCharWidth - m_nAsciiX / m_nCharWidth);
        mode = HEM_ASCII;
    } else {
        return 0;
    }
    // A hit behind the end picks the last byte. For empty data this yields -1, which the next line
    // raises to 0.
    if (byte >= m_nLength) byte = m_nLength - 1;
    if (byte < 0) byte = 0;
    m_nCaretByte = byte;
    m_nEditMode = mode;
    return 1;
}

int CHexEditModel::LastPixelRow() const {
    // Takes the smaller of the window and the drawn lines, so a drag held at this row still meets
    // a line of data.
    return std::min(clientHeight_, m_nLinesPerPage * m_nLineHeight) - 1;
}

// ---------------------------------------------------------------------------------------------
// Input

void CHexEditModel::OnSetFocus() {
    // A selection hides the caret, so gaining focus must not bring it back.
    if (!hasData_ || HasSelection()) return;
    caretWide_ = m_ptCaret.x == 0 && m_bShowAddress ? 1 : 0;
    caretCreated_ = 1;
    caretVisible_ = 1;
    Redraw();
}

void CHexEditModel::OnKillFocus() {
    DestroyCaret();
    Redraw();
}

// The position argument counts lines and matters only for SB_THUMBTRACK. Codes without a case
// return before anything changes.
void CHexEditModel::OnVScroll(int code, int pos) {
    if (!hasData_) return;
    const int w = m_nBytesPerLine;
    const int page = m_nLinesPerPage * w;
    const int before = m_nFirstByte;
    int f = m_nFirstByte;
    switch (code) {
        case SB_LINEUP:
            // A view opened at a byte inside a line stops at byte 0, never above it.
            if (f > 0) f = std::max(0, f - w);
            break;
        case SB_LINEDOWN:
            // The last step may pass m_nLength - page by less than a line. For 100 bytes in 4
            // lines of 16 the limit is 36, so a top of 32 still moves to 48 and shows the tail.
            if (f < m_nLength - page) f += w;
            break;
        case SB_PAGEUP:
            if (f > 0) f = std::max(0, f - page);
            break;
        case SB_PAGEDOWN:
            // Stops exactly at m_nLength - page, which can lie inside a line: in the case of 100
            // bytes and a 64-byte page, 0 goes to 36.
            if (f < m_nLength - page) f = std::min(f + page, m_nLength - page);
            break;
        case SB_THUMBTRACK:
            f = std::max(0, pos) * w;
            break;
        default:
            return;
    }
    if (f == before) return;
    m_nFirstByte = f;
    Redraw();
    UpdateScrollBars();
    // Unless the caller pins the caret, it travels with the page and keeps its place on the
    // screen; the clamp holds it inside the data.
    if (!m_bKeepCaretByte) {
        m_nCaretByte += f - before;
        ClampCaret();
    }
    PlaceCaret(m_nCaretByte);
}

void CHexEditModel::OnLButtonDown(int x, int y, int shift, int drag) {
    if (!hasData_) return;
    // HitTest overwrites the caret byte, so the old one is kept first as the fixed end of a shift
    // selection.
    const int anchor = m_nCaretByte;
    if (HitTest(x, y)) {
        // PlaceCaret creates the caret again, so the selection test that destroys it has to come
        // after this.
        PlaceCaret(m_nCaretByte);
        if (shift) {
            m_nSelStart = anchor;
            // The end is exclusive, so a hex column adds one to take in the clicked byte: from
            // byte 3, a shift click on byte 7 selects [3, 8).
            m_nSelEnd = m_nCaretByte + (IsHexMode() ? 1 : 0);
            Redraw();
        } else if (drag) {
            // Equal ends mark an empty selection that HasSelection still reports, which lets
            // OnMouseMove extend it.
            m_nSelStart = m_nSelEnd = m_nCaretByte;
        } else if (HasSelection()) {
            RemoveSelection();
            Redraw();
        }
    }
    // The caret shows only while nothing is selected.
    if (HasSelection()) DestroyCaret();
    Redraw();
}

void CHexEditModel::StartDragSelection() {
    if (!hasData_ || HasSelection()) return;
    m_nSelStart = m_nSelEnd = m_nCaretByte;
}

void CHexEditModel::OnMouseMove(int x, int y, int leftDown) {
    if (!leftDown || !hasData_ || !HasSelection()) return;
    if (y < 0) {
        // Scrolls one line per move event above the view, then pulls y back inside so that HitTest
        // finds a line.
        OnVScroll(SB_LINEUP, 0);
        y = 0;
    } else if (y > LastPixelRow()) {
        OnVScroll(SB_LINEDOWN, 0);
        y = LastPixelRow();
    }
    const int oldEnd = m_nSelEnd;
    if (HitTest(x, y)) m_nSelEnd = m_nCaretByte + (IsHexMode() ? 1 : 0);
    // Scrolling goes through PlaceCaret, which creates the caret, so it is taken away again here.
    if (HasSelection()) DestroyCaret();
    if (m_nSelEnd != oldEnd) Redraw();
}

void CHexEditModel::OnChar(unsigned ch, int ctrl) {
    if (!hasData_) return;
    if (ctrl) {
        switch (ch) {
            case 0x03:  // Ctrl+C
                if (HasSelection()) OnEditCopy();
                break;
            case 0x16:
                OnEditPaste();
                break;  // Ctrl+V
            case 0x18:  // Ctrl+X
                if (HasSelection()) OnEditCut();
                break;
            default:
                break;  // Ctrl+Z and the rest: nothing
        }
        return;
    }
    if (ch == '\t') return;
    if (ch == '\b') {
        if (m_nCaretByte > 0) {
            // The caret steps back first and so names the byte to delete. DeleteBytes takes the
            // half-open range of that one byte.
            --m_nCaretByte;
            DeleteBytes(m_nCaretByte, m_nCaretByte + 1);
            PlaceCaret(m_nCaretByte);
        }
        Redraw();
        return;
    }
    // Typing overwrites at the caret, so the selection is dropped without deleting its bytes.
    RemoveSelection();
    if (m_nCaretByte >= 0 && m_nCaretByte < m_nLength) {
        uint8_t& cell = m_pData[static_cast<size_t>(m_nCaretByte)];
        if (m_nEditMode == HEM_ASCII) {
            cell = static_cast<uint8_t>(ch);
            MoveCaret(1, 0);
        } else if (IsHexMode()) {
            const int v = HexDigitValue(ch);
            if (v >= 0) {
                // Replaces one half and keeps the other: over 3A, typing "c" on the high digit
                // gives CA, then "5" on the low digit gives C5.
                cell = m_nEditMode == HEM_HEX_HIGH ? static_cast<uint8_t>((cell & 0x0F) | (v << 4))
                                                   : static_cast<uint8_t>((cell & 0xF0) | v);
                MoveCaret(1, 0);
            }
        }
    }
    Redraw();
}

void CHexEditModel::OnKeyDown(int key, int shift, int ctrl) {
    if (!hasData_) return;
    const int savedKeep = m_bKeepCaretByte;
    // Pins the caret byte while keys scroll the page. The old value is put back at the end, so a
    // new case must leave the switch by break, not by return.
    m_bKeepCaretByte = 1;
    const int w = m_nBytesPerLine;
    // Relies on the order of HEXEDIT_KEY: the keys from HEK_PAGE_UP to HEK_DOWN must stay
    // contiguous.
    const bool navigation = key >= HEK_PAGE_UP && key <= HEK_DOWN;
    if (navigation) {
        if (!shift) {
            if (HasSelection()) {
                RemoveSelection();
                Redraw();
            }
        } else if (!HasSelection()) {
            // The first shifted move anchors the selection at the caret before the key moves it.
            m_nSelStart = m_nSelEnd = m_nCaretByte;
        }
    }
    switch (key) {
        case HEK_TAB:
            m_nEditMode =
                m_nEditMode == HEM_ADDRESS || m_nEditMode == HEM_ASCII ? HEM_HEX_HIGH : HEM_ASCII;
            PlaceCaret(m_nCaretByte);
            break;
        case HEK_PAGE_UP:
        case HEK_PAGE_DOWN:
            OnVScroll(key == HEK_PAGE_UP ? SB_PAGEUP : SB_PAGEDOWN, 0);
            MoveCaret(0, 0);
            break;
        case HEK_HOME:
            if (ctrl) {
                // Must be read before the scroll, which changes m_nFirstByte.
                const int offsetFromTop = m_nCaretByte - m_nFirstByte;
                OnVScroll(SB_THUMBTRACK, 0);
                m_nCaretByte = shift ? offsetFromTop : 0;
                ClampCaret();
            } else {
                m_nCaretByte = LineStartOf(m_nCaretByte);
            }
            PlaceCaret(m_nCaretByte);
            break;
        case HEK_END:
            if (ctrl) {
                // Empty data gives -1 here, which ClampCaret turns into 0.
                m_nCaretByte = m_nLength - 1;
                ClampCaret();
                // A position above the top would scroll to a byte before the data.
                const int pos = shift || !m_bShortData
                                    ? std::max(0, (m_nLength + w / 2) / w - m_nLinesPerPage)
                                    : 0;
                // The position is in lines: 1000 bytes at 16 per line with a 20-line page give 63
                // - 20 = 43, so the page starts at byte 688.
                OnVScroll(SB_THUMBTRACK, pos);
            } else {
                m_nCaretByte = std::min(LineStartOf(m_nCaretByte) + w - 1, m_nLength - 1);
                ClampCaret();
            }
            PlaceCaret(m_nCaretByte);
            break;
        case HEK_LEFT:
            MoveCaret(-1, 0);
            break;
        case HEK_RIGHT:
            MoveCaret(1, 0);
            break;
        case HEK_UP:
            MoveCaret(0, -1);
            break;
        case HEK_DOWN:
            MoveCaret(0, 1);
            break;
        case HEK_INSERT: {
            int s = 0, e = 0;
            // Inserts as many zero bytes as the selection spans, at least one, at the caret; the
            // selected bytes stay.
            const int n = OrderedSelection(&s, &e) ? std::max(1, e - s) : 1;
            InsertBytes(m_nCaretByte, n);
            Redraw();
            break;
        }
        case HEK_DELETE: {
            int s = 0, e = 0;
            if (OrderedSelection(&s, &e)) {
                DeleteBytes(s, e);
            } else if (m_nLength > 0) {
                DeleteBytes(m_nCaretByte, m_nCaretByte + 1);
            }
            Redraw();
            break;
        }
        default:
            break;
    }
    if (navigation && shift) {
        const bool forward = key == HEK_DOWN || key == HEK_RIGHT;
        // Shift and Right from the high digit of byte 3 moves to its low digit; the added one
        // makes the selection [3, 4), so the byte is covered.
        m_nSelEnd = m_nCaretByte + (forward && IsHexMode() ? 1 : 0);
        Redraw();
    }
    m_bKeepCaretByte = savedKeep;
}

// ---------------------------------------------------------------------------------------------
// Editing

void CHexEditModel::RemoveSelection() { m_nSelStart = m_nSelEnd = -1; }

// Returns 0 and leaves both outputs untouched when nothing is selected. A result of 1 can still be
// an empty range.
int CHexEditModel::OrderedSelection(int* start, int* end) const {
    if (!HasSelection()) return 0;
    *start = std::clamp(std::min(m_nSelStart, m_nSelEnd), 0, m_nLength);
    *end = std::clamp(std::max(m_nSelStart, m_nSelEnd), 0, m_nLength);
    return 1;
}

// Accepts the ends in either order and clips them to the data. Equal ends remove nothing but still
// drop the selection.
void CHexEditModel::DeleteBytes(int a, int b) {
    if (!hasData_) return;
    a = std::clamp(a, 0, m_nLength);
    b = std::clamp(b, 0, m_nLength);
    if (a > b) std::swap(a, b);
    m_pData.erase(m_pData.begin() + a, m_pData.begin() + b);
    m_nLength -= b - a;
    RemoveSelection();
    // Moves the caret only if it fell behind the new end: with 10 bytes and the caret on 9,
    // deleting [4, 10) puts it on 3.
    if (m_nCaretByte > m_nLength - 1 && m_nCaretByte > 0) {
        ClampCaret();
        PlaceCaret(m_nCaretByte);
    }
    m_bLayoutDirty = 1;
}

void CHexEditModel::InsertBytes(int a, int n) {
    // Refuses a count that would push m_nLength past INT_MAX. The caret keeps its index, and an
    // insert at m_nLength appends.
    if (!hasData_ || n <= 0 || n > INT_MAX - m_nLength) return;
    a = std::clamp(a, 0, m_nLength);
    m_pData.insert(m_pData.begin() + a, static_cast<size_t>(n), 0);
    m_nLength += n;
    RemoveSelection();
    m_bLayoutDirty = 1;
}

void CHexEditModel::OnEditClear() {
    int s = 0, e = 0;
    if (!hasData_ || !OrderedSelection(&s, &e)) return;
    m_nCaretByte = s;
    DeleteBytes(s, e);
    // Deleting the tail leaves the caret at the new length, one past the last byte, so it is
    // brought back.
    ClampCaret();
    PlaceCaret(m_nCaretByte);
    Redraw();
}

HexClipboardData CHexEditModel::ClipboardPayload(const uint8_t* bytes, int n, int asciiColumn) {
    HexClipboardData out;
    out.hasBinary = 1;
    out.binary.assign(bytes, bytes + n);
    out.hasText = 1;
    if (asciiColumn) {
        out.text = AsciiText(bytes, n);
    } else {
        // Passing n as the line width avoids padding: the bytes 1F 0A become "1F 0A " with its
        // closing blank.
        out.text = HexText(bytes, n, n);
    }
    return out;
}

void CHexEditModel::OnEditCopy() {
    int s = 0, e = 0;
    if (!hasData_ || !OrderedSelection(&s, &e) || e <= s || !host_) return;
    host_->SetClipboard(ClipboardPayload(m_pData.data() + s, e - s, m_nEditMode == HEM_ASCII));
}

void CHexEditModel::OnEditCut() {
    int s = 0, e = 0;
    if (!hasData_ || !OrderedSelection(&s, &e)) return;
    // The copy must come first, since it reads the bytes that the next line removes.
    OnEditCopy();
    DeleteBytes(s, e);
    Redraw();
}

void CHexEditModel::OnEditPaste() {
    if (!hasData_ || !host_) return;
    HexClipboardData clip;
    if (!host_->GetClipboard(&clip)) return;
    // Exactly the payload: the text without any terminator.
    std::vector<uint8_t> block;
    // Raw bytes win over text, because the ASCII text has lost its unprintable bytes. Text goes in
    // as characters, not as hex: "1F" pastes 31 46.
    if (clip.hasBinary) {
        block = clip.binary;
    } else if (clip.hasText) {
        block.assign(clip.text.begin(), clip.text.end());
    }
    if (block.empty()) return;
    // Cut to what an int length can still hold, so InsertBytes accepts the count and the copy
    // below has room for it.
    const int n = static_cast<int>(std::min<size_t>(block.size(), INT_MAX - m_nLength));
    const int savedCaret = m_nCaretByte;
    int s = 0, e = 0;
    // On a low digit the block goes in after the caret byte, otherwise before it. A selection
    // overrides this and is replaced.
    int at = m_nCaretByte + (m_nEditMode == HEM_HEX_LOW ? 1 : 0);
    if (OrderedSelection(&s, &e)) {
        DeleteBytes(s, e);
        at = s;
    }
    // On empty data a low-digit caret would ask for index 1, so the place is pulled back to 0.
    at = std::clamp(at, 0, m_nLength);
    InsertBytes(at, n);
    std::memcpy(m_pData.data() + at, block.data(), static_cast<size_t>(n));
    RemoveSelection();
    // Deleting the selection may have moved the caret, so it returns to its old index, clipped in
    // case the data became shorter.
    m_nCaretByte = savedCaret;
    ClampCaret();
    PlaceCaret(m_nCaretByte);
    Redraw();
}

void CHexEditModel::OnEditSelectAll() {
    if (!hasData_) return;
    m_nSelStart = 0;
    m_nSelEnd = m_nLength;
    DestroyCaret();
    Redraw();
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string CHexEditModel::AddressText(int byteIndex, int wide) {
    char buf[16];
    // Four digits are a minimum, so index 12345h prints as five digits even in the narrow form.
    std::snprintf(buf, sizeof buf, wide ? "%08X" : "%04X", static_cast<unsigned>(byteIndex));
    return buf;
}

std::string CHexEditModel::HexText(const uint8_t* bytes, int count, int bytesPerLine) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Starts as blanks, so a short last line keeps the full column width: 2 bytes in a line of 4
    // give 12 characters.
    std::string out(static_cast<size_t>(std::max(count, bytesPerLine)) * 3, ' ');
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(i) * 3] = kDigits[bytes[i] >> 4];
        out[static_cast<size_t>(i) * 3 + 1] = kDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string CHexEditModel::AsciiText(const uint8_t* bytes, int count) {
    // One character per byte keeps the column aligned; unprintable bytes stay as the dot filled in
    // here.
    std::string out(static_cast<size_t>(count), '.');
    for (int i = 0; i < count; ++i) {
        if (IsPrintable(bytes[i])) out[static_cast<size_t>(i)] = static_cast<char>(bytes[i]);
    }
    return out;
}
