#include "controls/hover_button.h"

#include <QEnterEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "controls/color_list_ctrl.h"

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

void CHoverButton::LoadBitmaps(const QPixmap* bitmap) {
    if (!bitmap || bitmap->isNull()) return;
    normal_ = *bitmap;
    hoverImage_ = *bitmap;
    pressed_ = *bitmap;
    resize(bitmap->size());
    update();
}

void CHoverButton::SetCaption(const ButtonCaption& caption) {
    caption_ = caption;
    fontHeight_ = caption.fontHeight;
    update();
}

void CHoverButton::SetToolTipText(const QString& text, bool activate) {
    if (text.isNull()) return;
    toolTipText_ = text;
    ActivateToolTip(activate);
}

void CHoverButton::ActivateToolTip(bool on) {
    if (toolTipText_.isNull()) return;
    toolTipActive_ = on;
    setToolTip(on ? toolTipText_ : QString());
}

QSize CHoverButton::sizeHint() const { return normal_.isNull() ? QSize(60, 60) : normal_.size(); }

QColor CHoverButton::CaptionColorNow() const {
    if (isDown() || hover_) return QColor(14, 175, 255);
    return isEnabled() ? QColorOf(caption_.color) : QColor(192, 192, 192);
}

void CHoverButton::ArmTracking() {
    // The first move over the button arms hover tracking; the hover follows at once.
    if (tracking_) return;
    tracking_ = true;
    hover_ = true;
    update();
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
    ArmTracking();
    QAbstractButton::mouseMoveEvent(event);
}

void CHoverButton::enterEvent(QEnterEvent* event) {
    ArmTracking();
    QAbstractButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event) {
    tracking_ = false;
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QFont CHoverButton::CaptionFont() const {
    QString face = faceName_;
    if (face.isEmpty()) {
        face = QLocale::system().language() == QLocale::Japanese ? QStringLiteral("MS Sans Serif")
                                                                 : QStringLiteral("Arial");
    }
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, std::abs(fontHeight_)));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(fontWeight_, 100, 900)));
    if (captionInRect_ || normal_.isNull()) return font;
    // A caption centred on its point stays on the button's face: a capacity such as
    // "244198 M" is wider than the face at the caption's height, and is drawn smaller.
    const int room = 2 * std::min(caption_.x - kFaceMargin, width() - kFaceMargin - caption_.x);
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(caption_.text) > room)
        font.setPixelSize(font.pixelSize() - 1);
    // Its letters, from half a font height above the point down to their descent, stay on
    // the button too: a 40-pixel "N" is taller than its pixel size.
    auto whole = [this](const QFont& f) {
        const QFontMetrics m(f);
        const int top = caption_.y - f.pixelSize() / 2;
        return top >= 0 && top + m.ascent() + m.descent() <= height();
    };
    while (font.pixelSize() > 6 && !whole(font)) font.setPixelSize(font.pixelSize() - 1);
    return font;
}

void CHoverButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool down = isDown();
    const QPixmap& image = down ? pressed_ : (hover_ ? hoverImage_ : normal_);
    if (!image.isNull()) p.drawPixmap(0, 0, image);

    const QFont font = CaptionFont();
    p.setFont(font);
    p.setPen(CaptionColorNow());

    if (!captionInRect_) {
        // Centred on the caption point, its top half a font height above it (of the font it is
        // drawn in); held down, the text moves one pixel right and down.
        const int x = caption_.x + (down ? 1 : 0);
        const int drawn = captionInRect_ || normal_.isNull() ? fontHeight_ : font.pixelSize();
        const int top = caption_.y + (down ? 1 : 0) - drawn / 2;
        const int span = std::max(width(), 1) * 4;
        p.drawText(QRect(x - span / 2, top, span, std::abs(fontHeight_) * 2),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, caption_.text);
    } else {
        QRect r = rect();
        r.setTop(r.top() + (down ? 15 : 14));
        if (down) r.setLeft(r.left() + 1);
        p.drawText(r, Qt::AlignHCenter | Qt::TextWordWrap, caption_.text);
    }
}
