#include "engineering/ui/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

// On Windows Qt maps this name to the registered clipboard format "BinaryData", so both sides
// of a copy speak the same format there; elsewhere it is our own MIME type.
const char CHexEdit::kBinaryDataMimeType[] = "application/x-qt-windows-mime;value=\"BinaryData\"";

namespace {

int KeyOf(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return HEK_TAB;
        case Qt::Key_PageUp:
            return HEK_PAGE_UP;
        case Qt::Key_PageDown:
            return HEK_PAGE_DOWN;
        case Qt::Key_Home:
            return HEK_HOME;
        case Qt::Key_End:
            return HEK_END;
        case Qt::Key_Left:
            return HEK_LEFT;
        case Qt::Key_Right:
            return HEK_RIGHT;
        case Qt::Key_Up:
            return HEK_UP;
        case Qt::Key_Down:
            return HEK_DOWN;
        case Qt::Key_Insert:
            return HEK_INSERT;
        case Qt::Key_Delete:
            return HEK_DELETE;
        default:
            return -1;
    }
}

}  // namespace

CHexEdit::CHexEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("CHexEdit"));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Sideways only when the lines are wider than the view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    model_.SetHost(this);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnVScrollAction(action); });
    // The horizontal bar is shown with its range but moves nothing.
    ScrollBarsChanged();
}

CHexEdit::~CHexEdit() { model_.SetHost(nullptr); }

void CHexEdit::SetData(const uint8_t* data, int length, int firstByte) {
    model_.SetData(data, length, firstByte);
    viewport()->repaint();
}

int CHexEdit::SetBytesPerLineKeepLayout(int bytesPerLine) {
    const int ok = model_.SetBytesPerLineKeepLayout(bytesPerLine);
    viewport()->update();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Host side of the model

void CHexEdit::Redraw() { viewport()->update(); }

void CHexEdit::ScrollBarsChanged() {
    syncingBars_ = 1;
    const HexScrollInfo v = model_.VScrollInfo();
    QScrollBar* vb = verticalScrollBar();
    // The bar's top position is the last one that still fills a page.
    vb->setRange(0, std::max(0, v.rangeMax - v.page + 1));
    vb->setPageStep(std::max(1, v.page));
    vb->setSingleStep(1);
    vb->setValue(v.pos);
    vb->setEnabled(v.enabled != 0);
    const HexScrollInfo h = model_.HScrollInfo();
    QScrollBar* hb = horizontalScrollBar();
    // The bar's page is the view's width: lines that fit need no bar at all.
    const int page = std::max(h.page, viewport()->width());
    hb->setRange(0, std::max(0, h.rangeMax - page));
    hb->setPageStep(page);
    hb->setValue(0);
    syncingBars_ = 0;
}

int CHexEdit::SetClipboard(const HexClipboardData& data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return 0;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kBinaryDataMimeType),
                  QByteArray(reinterpret_cast<const char*>(data.binary.data()),
                             static_cast<qsizetype>(data.binary.size())));
    mime->setText(QString::fromLatin1(data.text.data(), static_cast<qsizetype>(data.text.size())));
    clipboard->setMimeData(mime);
    return 1;
}

int CHexEdit::GetClipboard(HexClipboardData* data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime) return 0;
    const QString binaryType = QString::fromLatin1(kBinaryDataMimeType);
    if (mime->hasFormat(binaryType)) {
        const QByteArray bytes = mime->data(binaryType);
        data->hasBinary = 1;
        data->binary.assign(bytes.begin(), bytes.end());
        return 1;
    }
    if (mime->hasText()) {
        const QByteArray text = mime->text().toLatin1();
        data->hasText = 1;
        data->text.assign(text.constData(), static_cast<size_t>(text.size()));
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Painting

void CHexEdit::EnsureLayout() {
    if (!m_bFontReady) {
        // A fixed-pitch face at the height of the view's own font.
        m_Font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m_Font.setStyleHint(QFont::TypeWriter);
        m_Font.setFixedPitch(true);
        if (font().pixelSize() > 0) {
            m_Font.setPixelSize(font().pixelSize());
        } else {
            m_Font.setPointSizeF(font().pointSizeF());
        }
        m_bFontReady = 1;
    }
    if (model_.HasData() && model_.m_bLayoutDirty) {
        const QFontMetrics fm(m_Font);
        model_.RecalcLayout(fm.horizontalAdvance(QLatin1Char('0')), fm.height());
    }
}

void CHexEdit::DrawCells(QPainter& p, int x, int baseline, const char* text, size_t count) const {
    // Each character at its own cell, one whole-pixel advance apart: the caret, the hit test
    // and the selection use that same advance, while the font's own advance can be
    // fractional (a string drawn at once would drift from them along the line).
    const int cw = model_.m_nCharWidth;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] != ' ') p.drawText(x + int(i) * cw, baseline, QString(QLatin1Char(text[i])));
    }
}

void CHexEdit::PaintColumn(QPainter& p, int x, int y, int baseline, const std::string& text,
                           int charsPerByte, int selFrom, int selTo) {
    const int cw = model_.m_nCharWidth;
    if (selFrom >= selTo) {
        DrawCells(p, x, baseline, text.data(), text.size());
        return;
    }
    const size_t a = std::min(text.size(), size_t(selFrom) * size_t(charsPerByte));
    const size_t b = std::min(text.size(), size_t(selTo) * size_t(charsPerByte));
    const QPalette& pal = palette();
    DrawCells(p, x, baseline, text.data(), a);
    const QRect selRect(x + int(a) * cw, y, int(b - a) * cw, model_.m_nLineHeight);
    p.fillRect(selRect, pal.color(QPalette::Active, QPalette::Highlight));
    p.setPen(pal.color(QPalette::Active, QPalette::HighlightedText));
    DrawCells(p, selRect.x(), baseline, text.data() + a, b - a);
    p.setPen(Qt::black);
    DrawCells(p, x + int(b) * cw, baseline, text.data() + b, text.size() - b);
}

void CHexEdit::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QRect client = viewport()->rect();
    p.fillRect(client, Qt::white);
    EnsureLayout();
    if (!model_.HasData()) return;
    const CHexEditModel& m = model_;
    p.setFont(m_Font);
    p.setPen(Qt::black);
    const int ascent = QFontMetrics(m_Font).ascent();
    const int lh = m.m_nLineHeight;
    const int w = m.m_nBytesPerLine;  // the current width, even before the next layout
    const int lastY = (client.height() / lh) * lh;
    int selStart = 0, selEnd = 0;
    const bool selected = m.OrderedSelection(&selStart, &selEnd) != 0;
    const bool hexSel = selected && m.IsHexMode();
    const bool asciiSel = selected && m.m_nEditMode == HEM_ASCII;
    const uint8_t* data = m.Data();
    for (int y = 0, start = m.m_nFirstByte; y < lastY && start < m.m_nLength; y += lh) {
        const int n = std::min(w, m.m_nLength - start);
        const int next = n < w ? m.m_nLength : start + w;  // never past the largest length
        const int baseline = y + ascent;
        // The part of the selection on this line, in bytes from the line's start.
        const int from = std::clamp(selStart - start, 0, n);
        const int to = std::clamp(selEnd - start, 0, n);
        if (m.m_bShowAddress) {
            const std::string address = CHexEditModel::AddressText(start, m.m_bWideAddress);
            DrawCells(p, m.m_nAddressX, baseline, address.data(), address.size());
        }
        if (m.m_bShowHex) {
            PaintColumn(p, m.m_nHexX, y, baseline, CHexEditModel::HexText(data + start, n, w), 3,
                        hexSel ? from : 0, hexSel ? to : 0);
        }
        if (m.m_bShowAscii) {
            PaintColumn(p, m.m_nAsciiX, y, baseline, CHexEditModel::AsciiText(data + start, n), 1,
                        asciiSel ? from : 0, asciiSel ? to : 0);
        }
        start = next;
    }
    if (m.CaretVisible() && hasFocus()) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(QRect(m.m_ptCaret.x, m.m_ptCaret.y, m.CaretWidth(), lh), Qt::white);
    }
}

void CHexEdit::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // Only the caret's bounds follow a resize; the page size waits for the next layout.
    model_.SetClientSize(viewport()->width(), viewport()->height());
    ScrollBarsChanged();
}

void CHexEdit::scrollContentsBy(int, int) {
    // The model decides what is shown; paint follows its first byte.
}

// ---------------------------------------------------------------------------------------------
// Scroll bar, mouse, keys, focus

void CHexEdit::OnVScrollAction(int action) {
    if (syncingBars_) return;
    QScrollBar* vb = verticalScrollBar();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            model_.OnVScroll(SB_LINEUP, 0);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            model_.OnVScroll(SB_LINEDOWN, 0);
            break;
        case QAbstractSlider::SliderPageStepSub:
            model_.OnVScroll(SB_PAGEUP, 0);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            model_.OnVScroll(SB_PAGEDOWN, 0);
            break;
        case QAbstractSlider::SliderMove:
            model_.OnVScroll(SB_THUMBTRACK, vb->sliderPosition());
            break;
        default:
            break;
    }
    // The bar shows where the model went, whatever the bar itself would have done.
    syncingBars_ = 1;
    vb->setSliderPosition(model_.m_nFirstByte / model_.m_nBytesPerLine);
    syncingBars_ = 0;
}

void CHexEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    EnsureLayout();
    const QPoint pos = e->position().toPoint();
    model_.OnLButtonDown(pos.x(), pos.y(), (e->modifiers() & Qt::ShiftModifier) ? 1 : 0, 0);
    pressed_ = 1;
    dragging_ = 0;
    pressPos_ = pos;
}

void CHexEdit::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
    const QPoint pos = e->position().toPoint();
    if (!dragging_) {
        if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
        // The press became a drag: the selection starts at the pressed byte.
        dragging_ = 1;
        model_.StartDragSelection();
    }
    model_.OnMouseMove(pos.x(), pos.y(), 1);
}

void CHexEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        pressed_ = 0;
        dragging_ = 0;
    }
}

void CHexEdit::mouseDoubleClickEvent(QMouseEvent*) {}

bool CHexEdit::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // Every key belongs to the view; only Alt combinations stay the window's mnemonics.
        auto* k = static_cast<QKeyEvent*>(e);
        if (!(k->modifiers() & Qt::AltModifier)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool CHexEdit::focusNextPrevChild(bool) {
    // Tab is a key of the view, not a move to the next control.
    return false;
}

void CHexEdit::keyPressEvent(QKeyEvent* e) {
    e->accept();
    if (e->modifiers() & Qt::AltModifier) {
        e->ignore();
        return;
    }
    const int shift = (e->modifiers() & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab;
    const int ctrl = (e->modifiers() & Qt::ControlModifier) ? 1 : 0;
    EnsureLayout();
    const int key = KeyOf(e->key());
    if (key >= 0) {
        model_.OnKeyDown(key, shift, ctrl);
        return;
    }
    if (ctrl) {
        if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
            model_.OnChar(static_cast<unsigned>(e->key() - Qt::Key_A + 1), 1);
        }
        return;
    }
    const QString text = e->text();
    if (!text.isEmpty() && text.at(0).unicode() < 256) model_.OnChar(text.at(0).unicode(), 0);
}

void CHexEdit::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    model_.OnSetFocus();
}

void CHexEdit::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    model_.OnKillFocus();
}

// ---------------------------------------------------------------------------------------------
// Edit commands and context menu

QMenu* CHexEdit::CreateEditMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("menuHexEdit"));
    const bool data = model_.HasData() != 0;
    const bool selection = data && model_.HasSelection();
    HexClipboardData probe;
    const bool canPaste = data && GetClipboard(&probe);
    auto add = [&](const char* name, const QString& text, bool enabled,
                   void (CHexEditModel::*slot)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, slot] { (model_.*slot)(); });
    };
    add("actionUndo", tr("&Undo"), false, &CHexEditModel::OnEditUndo);  // there is no undo
    menu->addSeparator();
    add("actionCut", tr("Cu&t"), selection, &CHexEditModel::OnEditCut);
    add("actionCopy", tr("&Copy"), selection, &CHexEditModel::OnEditCopy);
    add("actionPaste", tr("&Paste"), canPaste, &CHexEditModel::OnEditPaste);
    add("actionDelete", tr("&Delete"), selection, &CHexEditModel::OnEditClear);
    menu->addSeparator();
    add("actionSelectAll", tr("Select &All"), data, &CHexEditModel::OnEditSelectAll);
    return menu;
}

void CHexEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = CreateEditMenu(this);
    menu->exec(e->globalPos());
    delete menu;
}
