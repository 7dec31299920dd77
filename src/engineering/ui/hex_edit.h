// The hex view: a scroll area that paints the byte model of engineering/hex_edit_model.h as
// lines of an address column, a hex column and an ASCII column, and turns mouse, keys, scroll
// bar and clipboard into the model's operations.
//
// The view keeps every key to itself, Tab and Enter included: Tab switches between the hex
// and ASCII columns and never moves the focus on, Enter never presses a dialog's default
// button. Copies offer two formats together: the raw bytes under kBinaryDataMimeType (the
// name under which the "BinaryData" clipboard format travels) and plain text.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>
#include <cstdint>
#include <utility>

#include "engineering/hex_edit_model.h"

class QMenu;

class CHexEdit : public QAbstractScrollArea, private IHexEditHost {
    Q_OBJECT
public:
    static const char kBinaryDataMimeType[];

    explicit CHexEdit(QWidget* parent = nullptr);
    ~CHexEdit() override;

    // The operations callers use; the bytes are copied in and out, never shared.
    void SetData(const uint8_t* data, int length, int firstByte);
    int GetData(uint8_t* buffer, int max) const { return model_.GetData(buffer, max); }
    int GetDataFrom(uint8_t* buffer, int max, int start) const {
        return model_.GetDataFrom(buffer, max, start);
    }
    int GetLength() const { return model_.GetLength(); }
    void SetOptions(int showAddress, int showHex, int showAscii, int wideAddress) {
        model_.SetOptions(showAddress, showHex, showAscii, wideAddress);
    }
    int SetBytesPerLine(int bytesPerLine) { return model_.SetBytesPerLine(bytesPerLine); }
    // Lines take the new width at the next paint; columns and page at the next layout.
    int SetBytesPerLineKeepLayout(int bytesPerLine);
    void EnsureVisible(int byte) { model_.EnsureVisible(byte); }
    std::pair<int, int> GetSelection() const { return model_.GetSelection(); }
    void PlaceCaret(int byte) { model_.PlaceCaret(byte); }
    const CHexEditModel& Model() const { return model_; }
    CHexEditModel& Model() { return model_; }
    const QFont& ViewFont() const { return m_Font; }

    // The context menu with the model's edit commands, enabled as they apply now; the caller owns
    // it.
    QMenu* CreateEditMenu(QWidget* parent);

protected:
    bool event(QEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // IHexEditHost
    void Redraw() override;
    void ScrollBarsChanged() override;
    int SetClipboard(const HexClipboardData& data) override;
    int GetClipboard(HexClipboardData* data) override;

    void EnsureLayout();
    void OnVScrollAction(int action);
    void DrawCells(class QPainter& p, int x, int baseline, const char* text, size_t count) const;
    void PaintColumn(class QPainter& p, int x, int y, int baseline, const std::string& text,
                     int charsPerByte, int selFrom, int selTo);

    CHexEditModel model_;
    QFont m_Font;
    int m_bFontReady = 0;
    int syncingBars_ = 0;
    int pressed_ = 0;
    int dragging_ = 0;
    QPoint pressPos_;
};
