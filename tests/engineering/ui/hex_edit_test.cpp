// The hex view as a real widget: clicks, Shift-clicks and drags, typing, Tab and Enter, the
// clipboard's two formats, the scroll bar and the context menu.
#include "engineering/ui/hex_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

// Byte i holds i modulo 256, so a value tells its position within the first 256 bytes. Longer data
// repeats: index 256 is 0 again.
std::vector<uint8_t> Counting(int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return v;
}

// A hex view in a dialog with a default button, shown and focused, with its data laid out.
struct ViewFixture {
    // Leaves the view ready for input. A pointSize of 0 keeps the view's own font; another size is
    // set before the first paint, because that paint derives the columns from it. gtest's ASSERT
    // macros can't be used in a constructor, so a failed wait is recorded and the test goes on.
    explicit ViewFixture(const std::vector<uint8_t>& bytes, int firstByte = 0,
                         double pointSize = 0) {
        dialog.setObjectName(QStringLiteral("host"));
        view = new CHexEdit(&dialog);
        if (pointSize > 0) {
            QFont font = view->font();
            font.setPointSizeF(pointSize);
            view->setFont(font);
        }
        okButton = new QPushButton(QStringLiteral("OK"), &dialog);
        okButton->setDefault(true);
        // With the default button wired to accept, an Enter that slips past the view closes the
        // dialog and can be counted.
        QObject::connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(view);
        layout->addWidget(okButton);
        dialog.resize(820, 400);
        view->SetData(bytes.data(), static_cast<int>(bytes.size()), firstByte);
        view->SetOptions(1, 1, 1, 1);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // A widget has focus only while its window is active, so activation is asked for first and
        // the wait below covers both.
        dialog.activateWindow();
        view->setFocus();
        view->viewport()->repaint();  // the first paint lays the columns out
        EXPECT_TRUE(mptest::PumpUntil([&] { return view->hasFocus(); }, 2000)) << "no focus";
    }
    const CHexEditModel& m() const { return view->Model(); }
    QWidget* vp() const { return view->viewport(); }
    // The middle of a byte's digit (0 high, 1 low) or ASCII cell on a page line.
    QPoint HexCell(int line, int column, int digit = 0) const {
        // A byte takes three character cells, two digits and a gap. The low digit of column 3 is
        // thus cell 10 of the hex column. The extra pixel keeps the point inside the cell and off
        // its left border.
        return QPoint(m().m_nHexX + (3 * column + digit) * m().m_nCharWidth + 1,
                      line * m().m_nLineHeight + m().m_nLineHeight / 2);
    }
    QPoint AsciiCell(int line, int column) const {
        // One cell per byte here, with no gap between neighbours.
        return QPoint(m().m_nAsciiX + column * m().m_nCharWidth + 1,
                      line * m().m_nLineHeight + m().m_nLineHeight / 2);
    }
    std::vector<uint8_t> Bytes() const {
        // Sized from the current length, so the copy follows inserts, deletes and pastes.
        std::vector<uint8_t> out(static_cast<size_t>(view->GetLength()));
        view->GetData(out.data(), static_cast<int>(out.size()));
        return out;
    }
    // Sends a drag step straight to the viewport. A move event names no changed button, only the
    // held ones, hence NoButton followed by LeftButton. The point may lie outside the viewport,
    // and sendEvent returns after the view has handled it.
    void MoveWithButton(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), vp()->mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp(), &move);
    }
    QDialog dialog;
    // Both widgets are children of the dialog, which deletes them; these pointers own nothing.
    CHexEdit* view = nullptr;
    QPushButton* okButton = nullptr;
};

// Whether the highlight colour shows inside the given columns of the view's first lines.
bool HighlightIn(ViewFixture& f, int x0, int x1) {
    // Renders the widget itself, so windows lying over it on the screen don't matter. The match is
    // exact, which finds the plain selection background and not blended glyph edges. x1 is
    // exclusive, and the scan stops at the picture's border.
    const QImage img = f.vp()->grab().toImage();
    const QColor hl = f.view->palette().color(QPalette::Active, QPalette::Highlight);
    for (int y = 0; y < f.m().m_nLineHeight * 4 && y < img.height(); ++y) {
        for (int x = x0; x < x1 && x < img.width(); ++x) {
            if (img.pixelColor(x, y) == hl) return true;
        }
    }
    return false;
}

// The clipboard takes ownership of the object, so callers pass a fresh one and must not delete it.
void SetClipboard(QMimeData* mime) { QGuiApplication::clipboard()->setMimeData(mime); }

}  // namespace

// Checks that the column last clicked decides both the edit mode and where the selection is
// painted.
TEST(HexEditView, ClickAndShiftClickSelectInTheHexColumn) {
    ViewFixture f(Counting(1536), 32);
    ASSERT_GT(f.m().m_nLinesPerPage, 3);
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier, f.HexCell(1, 3, 1));
    EXPECT_EQ(32 + 16 + 3, f.m().m_nCaretByte);
    EXPECT_EQ(HEM_HEX_LOW, f.m().m_nEditMode);
    EXPECT_FALSE(f.m().HasSelection());
    EXPECT_TRUE(f.m().CaretVisible());
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::ShiftModifier, f.HexCell(2, 5));
    // The selection starts at the caret byte, 51, and its end is exclusive: the clicked byte is
    // 69, so the end is 70.
    EXPECT_EQ(std::make_pair(51, 32 + 32 + 5 + 1), f.view->GetSelection());
    EXPECT_TRUE(HighlightIn(f, f.m().m_nHexX, f.m().m_nAsciiX));
    EXPECT_FALSE(HighlightIn(f, f.m().m_nAsciiX, f.vp()->width()));
    mptest::SaveScreenshot(*f.view, "hex_view_selection_hex");
    // A plain click drops the selection; a click on the ASCII column moves there.
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier, f.AsciiCell(0, 2));
    EXPECT_FALSE(f.m().HasSelection());
    EXPECT_EQ(34, f.m().m_nCaretByte);
    EXPECT_EQ(HEM_ASCII, f.m().m_nEditMode);
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::ShiftModifier, f.AsciiCell(1, 9));
    // In the ASCII column the end is the clicked cell's own byte, 32 + 16 + 9 = 57, so that byte
    // stays outside. The hex column above adds one.
    EXPECT_EQ(std::make_pair(34, 57), f.view->GetSelection());
    EXPECT_TRUE(HighlightIn(f, f.m().m_nAsciiX, f.vp()->width()));
    EXPECT_FALSE(HighlightIn(f, f.m().m_nHexX, f.m().m_nAsciiX));
    mptest::SaveScreenshot(*f.view, "hex_view_selection_ascii");
}

// Where each digit of a 16-byte line is drawn is where a click puts the caret, at every font
// size: the digit's place is found in the picture (the ink that changes when only that digit
// goes from 0 to 8), a click on its middle and "a" typed change that digit and no other.
TEST(HexEditView, AClickOnADigitEditsTheDigitDrawnThereAtEveryFontSize) {
    const std::vector<uint8_t> zeros(16, 0);
    for (double points : {8.0, 9.0, 10.0, 12.0}) {
        SCOPED_TRACE(points);
        // A new fixture per size, because the font has to be in place before the columns are laid
        // out.
        ViewFixture f(zeros, 0, points);
        f.view->SetOptions(0, 1, 1, 0);
        // The options change the layout, so the columns must be laid out again before the line
        // height and positions are read.
        f.vp()->repaint();
        const int lh = f.m().m_nLineHeight;
        for (int byte = 0; byte < 16; ++byte) {
            for (int digit = 0; digit < 2; ++digit) {
                // Both pictures with the caret where it is.
                f.view->SetData(zeros.data(), 16, 0);
                f.vp()->repaint();
                const QImage before = f.vp()->grab().toImage();
                std::vector<uint8_t> eight = zeros;
                // Changes one digit from 0 to 8: 0x08 for the low one, 0x80 for the high one.
                eight[static_cast<size_t>(byte)] = digit ? 0x08 : 0x80;
                f.view->SetData(eight.data(), 16, 0);
                f.vp()->repaint();
                const QImage after = f.vp()->grab().toImage();
                // Starts as an inverted range. It stays inverted if no pixel differs, which the
                // assertion below catches before a meaningless midpoint is clicked.
                int left = after.width(), right = -1;
                for (int y = 0; y < lh; ++y) {
                    // The hex column only: the ASCII column's dot does not change.
                    for (int x = 0; x < f.m().m_nAsciiX && x < after.width(); ++x) {
                        if (before.pixel(x, y) == after.pixel(x, y)) continue;
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
                ASSERT_LE(left, right) << byte << "/" << digit << " drew nothing";
                // Back to zeros, so that the typed digit is the only difference left in the bytes.
                f.view->SetData(zeros.data(), 16, 0);
                QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint((left + right) / 2, lh / 2));
                QTest::keyClicks(f.view, "a");
                std::vector<uint8_t> expected = zeros;
                expected[static_cast<size_t>(byte)] = digit ? 0x0A : 0xA0;
                EXPECT_EQ(expected, f.Bytes()) << "byte " << byte << " digit " << digit;
            }
        }
        // The hex column ends before the ASCII column starts.
        std::vector<uint8_t> full(16, 0xFF);
        f.view->SetData(full.data(), 16, 0);
        f.vp()->repaint();
        const QImage ink = f.vp()->grab().toImage();
        // Sixteen bytes fill 47 cells, 16 * 3 less the gap after the last one. From there to the
        // ASCII column the background must stay white, even with the digits of 0xFF in each byte.
        const int lastHex = f.m().m_nHexX + 47 * f.m().m_nCharWidth;
        for (int y = 0; y < lh; ++y) {
            for (int x = lastHex; x < f.m().m_nAsciiX; ++x)
                EXPECT_EQ(QColor(Qt::white), ink.pixelColor(x, y)) << x << "," << y;
        }
    }
}

// A backward selection keeps its anchor as the start, so GetSelection may return a start above its
// end. Copy has to put the two in order.
TEST(HexEditView, UpwardDragPastTheTopScrollsAndSelectsBackwards) {
    ViewFixture f(Counting(1536), 64);
    const QPoint start = f.HexCell(1, 4);  // byte 84
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, start);
    f.MoveWithButton(f.HexCell(0, 4));
    // The hex column adds one to the byte under the pointer here too: 64 + 4 + 1 = 69, below the
    // anchor 84.
    EXPECT_EQ(std::make_pair(84, 69), f.view->GetSelection());
    // A point above the viewport scrolls one line per move event, so the first byte goes from 64
    // to 48 and, with the same point sent again, to 32.
    f.MoveWithButton(QPoint(start.x(), -6));
    EXPECT_EQ(48, f.m().m_nFirstByte);
    EXPECT_EQ(3, f.view->verticalScrollBar()->value());
    f.MoveWithButton(QPoint(start.x(), -6));
    EXPECT_EQ(32, f.m().m_nFirstByte);
    // The pointer now counts as being on the new top line: 32 + 4 + 1 = 37.
    EXPECT_EQ(std::make_pair(84, 37), f.view->GetSelection());
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(start.x(), 0));
    // Copy takes the ordered range.
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(nullptr, mime);
    const QByteArray raw = mime->data(QString::fromLatin1(CHexEdit::kBinaryDataMimeType));
    // The range from 37 up to but not including 84 is 47 bytes, the last of them 83.
    ASSERT_EQ(84 - 37, raw.size());
    EXPECT_EQ(37, static_cast<uint8_t>(raw[0]));
    EXPECT_EQ(83, static_cast<uint8_t>(raw[raw.size() - 1]));
}

TEST(HexEditView, TypingTabAndEnterStayInTheView) {
    ViewFixture f(Counting(64));
    // Counts how often the dialog is accepted, which is how a leaked Enter would show.
    QSignalSpy accepted(&f.dialog, &QDialog::accepted);
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::NoModifier, f.HexCell(0, 2));
    QTest::keyClicks(f.view, "aB3");  // "B" is not a digit here
    // "a" fills the high digit, "B" changes nothing and doesn't move the caret, and "3" fills the
    // low digit, after which the caret steps to byte 3.
    EXPECT_EQ(0xA3, f.Bytes()[2]);
    EXPECT_EQ(3, f.m().m_nCaretByte);
    QTest::keyClick(f.view, Qt::Key_Tab);
    EXPECT_EQ(HEM_ASCII, f.m().m_nEditMode);
    EXPECT_TRUE(f.view->hasFocus());
    QTest::keyClicks(f.view, "Hi");
    // In ASCII mode each key writes a whole byte, so "Hi" lands in bytes 3 and 4 and leaves the
    // caret at 5.
    EXPECT_EQ('H', f.Bytes()[3]);
    EXPECT_EQ('i', f.Bytes()[4]);
    QTest::keyClick(f.view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(HEM_HEX_HIGH, f.m().m_nEditMode);
    EXPECT_TRUE(f.view->hasFocus());
    // Enter is the view's: the dialog's default button stays unpressed.
    QTest::keyClick(f.view, Qt::Key_Return);
    // The keypad's Enter has its own key code in Qt and needs its own check.
    QTest::keyClick(f.view, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(0, accepted.count());
    EXPECT_TRUE(f.dialog.isVisible());
    EXPECT_TRUE(f.view->hasFocus());
    EXPECT_EQ(64, f.view->GetLength());
    // Insert, Delete and Backspace edit the view's own copy.
    QTest::keyClick(f.view, Qt::Key_Insert);
    // Insert puts a zero byte at the caret, 64 to 65 bytes. Delete and Backspace then take one
    // byte each, which leaves 63.
    EXPECT_EQ(65, f.view->GetLength());
    EXPECT_EQ(0, f.Bytes()[5]);
    QTest::keyClick(f.view, Qt::Key_Delete);
    QTest::keyClick(f.view, Qt::Key_Backspace);
    EXPECT_EQ(63, f.view->GetLength());
}

TEST(HexEditView, ClipboardOffersBothFormatsAndPasteTakesThemBack) {
    const std::vector<uint8_t> d = {0x10, 0x41, 0x00, 0x7F, 0x20, 0x30};
    ViewFixture f(d);
    // The selection is set in the model directly: bytes 1 to 3, as the end 4 is exclusive.
    f.view->Model().m_nSelStart = 1;
    f.view->Model().m_nSelEnd = 4;
    f.view->Model().m_nEditMode = HEM_HEX_HIGH;
    f.view->Model().OnEditCopy();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(nullptr, mime);
    // The length is given because the data has a zero byte, where a plain C string would end.
    EXPECT_EQ(QByteArray("\x41\x00\x7F", 3),
              mime->data(QString::fromLatin1(CHexEdit::kBinaryDataMimeType)));
    // Copied from the hex column, the text is two digits and a space per byte, the last one
    // included.
    EXPECT_EQ(QStringLiteral("41 00 7F "), mime->text());
    f.view->Model().m_nEditMode = HEM_ASCII;
    f.view->Model().OnEditCopy();
    // Copied from the ASCII column, 0x41 is "A", while 0x00 and 0x7F have no printable character
    // and become dots.
    EXPECT_EQ(QStringLiteral("A.."), QGuiApplication::clipboard()->text());

    // Round trip: the raw bytes come back exactly, before the caret byte.
    f.view->Model().m_nSelStart = f.view->Model().m_nSelEnd = -1;
    f.view->Model().m_nCaretByte = 5;
    f.view->Model().m_nEditMode = HEM_HEX_HIGH;
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // The clipboard text is "A.." at this point. Pasting that would give 0x2E twice, so 0x00 and
    // 0x7F coming back shows that the raw format is preferred.
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x41, 0x00, 0x7F, 0x20, 0x41, 0x00, 0x7F, 0x30}),
              f.Bytes());
    EXPECT_EQ(5, f.m().m_nCaretByte);

    // Text alone: its characters, over the selection.
    auto* text = new QMimeData;
    text->setText(QStringLiteral("ok"));
    SetClipboard(text);
    f.view->Model().m_nSelStart = 0;
    f.view->Model().m_nSelEnd = 5;
    f.view->Model().OnEditPaste();
    // Two characters replace the five selected bytes, so nine bytes become 9 - 5 + 2 = 6.
    EXPECT_EQ((std::vector<uint8_t>{'o', 'k', 0x41, 0x00, 0x7F, 0x30}), f.Bytes());

    // Neither format: nothing changes.
    auto* other = new QMimeData;
    other->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    SetClipboard(other);
    f.view->Model().m_nSelStart = 0;
    f.view->Model().m_nSelEnd = 2;
    f.view->Model().OnEditPaste();
    EXPECT_EQ((std::vector<uint8_t>{'o', 'k', 0x41, 0x00, 0x7F, 0x30}), f.Bytes());
    // The selection survives as well, so paste must look for usable data before it removes what is
    // selected.
    EXPECT_EQ(std::make_pair(0, 2), f.view->GetSelection());
}

TEST(HexEditView, ContextMenuCarriesTheEditCommands) {
    ViewFixture f(Counting(32));
    // The caller owns the menu. The test builds a new one after each change, since it checks which
    // actions are enabled in that state.
    std::unique_ptr<QMenu> none(f.view->CreateEditMenu(nullptr));
    EXPECT_FALSE(mptest::Child<QAction>(*none, "actionUndo")->isEnabled());
    EXPECT_FALSE(mptest::Child<QAction>(*none, "actionCopy")->isEnabled());
    EXPECT_TRUE(mptest::Child<QAction>(*none, "actionSelectAll")->isEnabled());
    mptest::Child<QAction>(*none, "actionSelectAll")->trigger();
    EXPECT_EQ(std::make_pair(0, 32), f.view->GetSelection());
    std::unique_ptr<QMenu> menu(f.view->CreateEditMenu(nullptr));
    ASSERT_TRUE(mptest::Child<QAction>(*menu, "actionCut")->isEnabled());
    mptest::Child<QAction>(*menu, "actionCut")->trigger();
    // Cut empties the view, yet the clipboard keeps all 32 bytes, and the paste below must also
    // work with no byte to insert before.
    EXPECT_EQ(0, f.view->GetLength());
    EXPECT_EQ(32, QGuiApplication::clipboard()
                      ->mimeData()
                      ->data(QString::fromLatin1(CHexEdit::kBinaryDataMimeType))
                      .size());
    std::unique_ptr<QMenu> after(f.view->CreateEditMenu(nullptr));
    ASSERT_TRUE(mptest::Child<QAction>(*after, "actionPaste")->isEnabled());
    mptest::Child<QAction>(*after, "actionPaste")->trigger();
    EXPECT_EQ(Counting(32), f.Bytes());
}

TEST(HexEditView, ScrollBarMovesTheViewAndTheCaretWithIt) {
    ViewFixture f(Counting(4096));
    QScrollBar* bar = f.view->verticalScrollBar();
    const int page = f.m().m_nLinesPerPage;
    ASSERT_GT(page, 2);
    EXPECT_TRUE(bar->isEnabled());
    // 4096 bytes make 256 lines. The bar counts lines, and its maximum leaves the last page full.
    EXPECT_EQ(4096 / 16 - page, bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(page * 16, f.m().m_nFirstByte);
    // The caret moves along with the page, so it stays at the top line instead of being left off
    // screen.
    EXPECT_EQ(page * 16, f.m().m_nCaretByte);
    EXPECT_EQ(page, bar->value());
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ((page - 1) * 16, f.m().m_nFirstByte);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);  // no such code: nothing moves
    EXPECT_EQ((page - 1) * 16, f.m().m_nFirstByte);
    EXPECT_EQ(page - 1, bar->value());
    // The wheel goes through the bar as a thumb move.
    const QPoint at(50, 50);
    // An angle delta of -120 is one wheel notch downwards. How many lines a notch moves is a
    // system setting, so the check below asks only for a later first byte.
    QWheelEvent wheel(QPointF(at), f.vp()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.vp(), &wheel);
    EXPECT_LT((page - 1) * 16, f.m().m_nFirstByte);
    EXPECT_EQ(f.m().m_nFirstByte / 16, bar->value());
    // Short data: the bar is off.
    f.view->SetData(Counting(20).data(), 20, 0);
    f.view->viewport()->repaint();
    EXPECT_FALSE(bar->isEnabled());
}
