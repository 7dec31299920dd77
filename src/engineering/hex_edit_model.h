// The byte viewer and editor behind the engineering window's hex view, without any toolkit:
// its own copy of the data, the caret (byte and column), the selection, the scroll position,
// the column layout in pixels from a character width and a line height, and every edit the
// view offers (typing, keys, insert, delete, clipboard payloads).
//
// The widget that shows it (CHexEdit on the Qt side) feeds it the client size and the font's
// measures, forwards mouse, key and scroll input, paints from its state and implements
// IHexEditHost for repaints, scroll bars and the clipboard. Tests drive it directly with a
// fake host.
//
// Byte ranges are [start, end): the selection's two ends may be in either order and every
// operation uses them ordered. While data is present the caret byte stays within the data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum HEXEDIT_MODE { HEM_ADDRESS = 0, HEM_ASCII = 1, HEM_HEX_HIGH = 2, HEM_HEX_LOW = 3 };

// Scroll-bar codes of the vertical bar.
enum HEXEDIT_SCROLL {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// The keys the view handles on key-down; every other key only produces a character.
enum HEXEDIT_KEY {
    HEK_TAB,
    HEK_PAGE_UP,
    HEK_PAGE_DOWN,
    HEK_HOME,
    HEK_END,
    HEK_LEFT,
    HEK_RIGHT,
    HEK_UP,
    HEK_DOWN,
    HEK_INSERT,
    HEK_DELETE,
};

struct HexPoint {
    int x = 0;
    int y = 0;
};

// What a copy puts on the clipboard and a paste takes from it: the raw bytes of the private
// "BinaryData" format and the plain text, each only when its flag is set.
struct HexClipboardData {
    int hasBinary = 0;
    std::vector<uint8_t> binary;
    int hasText = 0;
    std::string text;
};

// A scroll bar's settings: positions 0 .. rangeMax, page size, position.
struct HexScrollInfo {
    int rangeMax = 0;
    int page = 1;
    int pos = 0;
    int enabled = 0;
};

// What the model asks of the window that shows it.
class IHexEditHost {
public:
    virtual ~IHexEditHost() = default;
    virtual void Redraw() = 0;
    // The vertical or horizontal bar settings changed (VScrollInfo, HScrollInfo).
    virtual void ScrollBarsChanged() = 0;
    // 1 when the clipboard took the payload.
    virtual int SetClipboard(const HexClipboardData& data) = 0;
    // 1 and the payload when the clipboard holds either format.
    virtual int GetClipboard(HexClipboardData* data) = 0;
};

class CHexEditModel {
public:
    CHexEditModel() = default;
    void SetHost(IHexEditHost* host) { host_ = host; }

    // Data in and out.
    void SetData(const uint8_t* data, int length, int firstByte);
    // Copies min(max, length) bytes; the length, or 0 (nothing copied) before any data.
    int GetData(uint8_t* buffer, int max) const;
    // As GetData, from a start offset into the data.
    int GetDataFrom(uint8_t* buffer, int max, int start) const;
    int GetLength() const { return m_nLength; }
    int HasData() const { return hasData_; }
    const uint8_t* Data() const { return m_pData.data(); }
    std::pair<int, int> GetSelection() const { return {m_nSelStart, m_nSelEnd}; }

    // Options and width.
    void SetOptions(int showAddress, int showHex, int showAscii, int wideAddress);
    // Stores the width and marks the layout for recalculation; 0 for a width below 1.
    int SetBytesPerLine(int bytesPerLine);
    // Stores the width only: lines are drawn at the new width at once, columns, page size and
    // scroll bars follow at the next layout. 0 for a width below 1.
    int SetBytesPerLineKeepLayout(int bytesPerLine);

    // Layout from the view's measures (called at paint while m_bLayoutDirty is set).
    void SetClientSize(int width, int height);
    void RecalcLayout(int charWidth, int lineHeight);
    HexScrollInfo VScrollInfo() const;
    HexScrollInfo HScrollInfo() const;
    int AddressDigits() const { return m_bWideAddress ? 8 : 4; }

    // Caret and hit testing.
    int HitTest(int x, int y);  // 1 and caret byte/mode set on a hit, else 0
    void PlaceCaret(int byte);
    void MoveCaret(int dx, int dy);
    void EnsureVisible(int byte);
    void CreateCaret();
    void DestroyCaret();
    int CaretCreated() const { return caretCreated_; }
    int CaretVisible() const { return caretCreated_ && caretVisible_; }
    int CaretWidth() const;

    // Input.
    void OnSetFocus();
    void OnKillFocus();
    void OnVScroll(int code, int pos);
    void OnLButtonDown(int x, int y, int shift, int drag);
    // The press turned into a drag: the selection starts and ends at the caret byte.
    void StartDragSelection();
    void OnMouseMove(int x, int y, int leftDown);
    void OnChar(unsigned ch, int ctrl);
    void OnKeyDown(int key, int shift, int ctrl);

    // Editing.
    void DeleteBytes(int a, int b);
    void InsertBytes(int a, int n);
    void OnEditClear();
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnEditSelectAll();
    void OnEditUndo() {}

    // Selection, ordered and clipped to the data: [start, end); 0 when none.
    int HasSelection() const { return m_nSelStart >= 0 && m_nSelEnd >= 0; }
    int OrderedSelection(int* start, int* end) const;
    int IsHexMode() const { return m_nEditMode == HEM_HEX_HIGH || m_nEditMode == HEM_HEX_LOW; }

    // The texts of one line as painted: the address, the hex column ("XX " per byte, blanks up
    // to the line width) and the ASCII column; count bytes from lineStart.
    static std::string AddressText(int byteIndex, int wide);
    static std::string HexText(const uint8_t* bytes, int count, int bytesPerLine);
    static std::string AsciiText(const uint8_t* bytes, int count);
    static int IsPrintable(uint8_t b) { return b >= 0x20 && b < 0x7F; }
    // The clipboard payload of n bytes: raw bytes and the text of the column the caret is in.
    static HexClipboardData ClipboardPayload(const uint8_t* bytes, int n, int asciiColumn);

    // State, named as the view's callers and the window know it.
    int m_nLength = 20 * 16;
    int m_nFirstByte = 0;
    int m_nCaretByte = 0;
    HEXEDIT_MODE m_nEditMode = HEM_ADDRESS;
    int m_nSelStart = -1;
    int m_nSelEnd = -1;
    int m_nBytesPerLine = 16;
    int m_nLinesPerPage = 1;
    int m_bShowAddress = 1;
    int m_bShowAscii = 1;
    int m_bShowHex = 1;
    int m_bWideAddress = 1;
    int m_bKeepCaretByte = 0;
    int m_bShortData = 1;
    int m_nLineHeight = 0;
    int m_nCharWidth = 0;
    int m_bLayoutDirty = 1;
    int m_nHexX = 0;
    int m_nAsciiX = 0;
    int m_nAddressX = 0;
    HexPoint m_ptCaret;

private:
    void Redraw();
    void UpdateScrollBars();
    void ClampCaret();
    void RemoveSelection();
    int LineStartOf(int byte) const;
    int LastPixelRow() const;

    std::vector<uint8_t> m_pData;
    int hasData_ = 0;
    IHexEditHost* host_ = nullptr;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int caretCreated_ = 0;
    int caretVisible_ = 0;
    int caretWide_ = 0;
};
