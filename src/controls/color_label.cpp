/*
 * Draws a text label with its own colours, gradient, font, rotation and flashing, and can act as a
 * web or mail link. The setters store state, ask for a repaint where needed and return the label
 * so that calls can be chained; paintEvent turns that state into pixels. One timer drives flashing
 * by flipping a phase and repainting. A left click either emits Notify or goes through OpenLink,
 * which checks the address and hands it to an opener shared by all labels.
 */
#include "controls/color_label.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "controls/color_list_ctrl.h"

namespace {
// The opener is a function-local static, so it is created on first use and SetUrlOpener replaces
// it for every label at once.
CColorLabel::UrlOpener& Opener() {
    static CColorLabel::UrlOpener opener = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    return opener;
}
}  // namespace

// Text colour and font are copied from the widget here; later palette or font changes on the
// widget do not reach textColor_ or font_.
CColorLabel::CColorLabel(QWidget* parent)
    : QFrame(parent), textColor_(ColorRefOf(palette().color(QPalette::WindowText))) {
    font_ = font();
}

CColorLabel::~CColorLabel() { StopFlash(); }

void CColorLabel::Redraw() {
    // Repaint at once; a transparent label then shows the parent's fresh background.
    if (!isVisible()) return;
    // geometry() is in the parent's coordinates, as its update() expects. Both updates are queued,
    // so a chain of setters normally ends in a single paint.
    if (parentWidget()) parentWidget()->update(geometry());
    update();
}

CColorLabel& CColorLabel::SetBkColor(mp::ColorRef color, mp::ColorRef color2, bool gradient) {
    bkColor_ = color;
    bkColor2_ = color2;
    gradient_ = gradient;
    // bkBrush_ holds a colour only for a solid background. With a gradient it stays empty, and the
    // hidden phase of flashing text is then drawn in black.
    bkBrush_.reset();
    if (!gradient) bkBrush_ = color;
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetTextColor(mp::ColorRef color) {
    textColor_ = color;
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetText(const QString& text) {
    text_ = text;
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontBold(bool on) {
    font_.setWeight(on ? QFont::Bold : QFont::Normal);
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontName(const QString& face, uint8_t) {
    // The font description keeps at most 31 characters of the face name.
    font_.setFamily(face.left(31));
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontUnderline(bool on) {
    font_.setUnderline(on);
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontItalic(bool on) {
    font_.setItalic(on);
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontSize(int points) {
    // Qt accepts only point sizes above 0, so zero and negative values become 1.
    font_.setPointSize(std::max(1, points));
    Redraw();
    return *this;
}

// Switching off removes only the Panel shape, so a Box set by SetBorder survives. Switching on
// replaces that Box.
CColorLabel& CColorLabel::SetSunken(bool on) {
    setFrameShadow(on ? QFrame::Sunken : QFrame::Plain);
    if (on)
        setFrameShape(QFrame::Panel);
    else if (frameShape() == QFrame::Panel)
        setFrameShape(QFrame::NoFrame);
    return *this;
}

CColorLabel& CColorLabel::SetBorder(bool on) {
    setFrameShape(on ? QFrame::Box : QFrame::NoFrame);
    return *this;
}

CColorLabel& CColorLabel::SetTransparent(bool on) {
    transparent_ = on;
    Redraw();
    return *this;
}

void CColorLabel::StopFlash() {
    if (flashTimer_) flashTimer_->stop();
}

bool CColorLabel::FlashTimerRunning() const { return flashTimer_ && flashTimer_->isActive(); }

// Both kinds of flashing share one timer and one flashKind_, so the kind started last replaces the
// other. The timer is created and connected once; a second connection would flip the phase twice
// per tick and cancel the effect. At 500 ms per phase a full cycle takes one second.
void CColorLabel::StartFlash(int kind) {
    flashPhase_ = false;
    if (!flashTimer_) {
        flashTimer_ = new QTimer(this);
        connect(flashTimer_, &QTimer::timeout, this, &CColorLabel::OnFlashTimer);
    }
    flashTimer_->start(500);
    flashKind_ = kind;
}

CColorLabel& CColorLabel::FlashText(bool on) {
    StopFlash();
    if (on) {
        StartFlash(1);
    } else {
        flashKind_ = 0;
    }
    return *this;
}

CColorLabel& CColorLabel::FlashBackground(bool on) {
    StopFlash();
    if (on) StartFlash(2);
    return *this;
}

void CColorLabel::OnFlashTimer() {
    flashPhase_ = !flashPhase_;
    Redraw();
}

// Shares linkType_ and notifyParent_ with SetMailLink, so the later call wins and passing false
// here also ends a mail link.
CColorLabel& CColorLabel::SetLink(bool link, bool notifyParent) {
    linkType_ = link ? kLinkWeb : kLinkNone;
    notifyParent_ = notifyParent;
    return *this;
}

CColorLabel& CColorLabel::SetMailLink(bool link, bool notifyParent) {
    linkType_ = link ? kLinkMail : kLinkNone;
    notifyParent_ = notifyParent;
    return *this;
}

CColorLabel& CColorLabel::SetLinkCursor(const QCursor& cursor) {
    linkCursor_ = cursor;
    setCursor(cursor);
    return *this;
}

CColorLabel& CColorLabel::SetLinkUrl(const QString& address) {
    linkAddress_ = address;
    return *this;
}

CColorLabel& CColorLabel::Set3DText(bool on, int direction) {
    text3D_ = on;
    direction3D_ = direction;
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetRotationAngle(int degrees, bool rotated) {
    rotation_ = degrees;
    rotated_ = rotated;
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::Set3DTextColor(mp::ColorRef color) {
    text3DColor_ = color;
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFont(const QFont& font) {
    font_ = font;
    Redraw();
    return *this;
}

CColorLabel& CColorLabel::SetStaticStyle(unsigned style) {
    style_ = style;
    Redraw();
    return *this;
}

// An empty function restores the desktop's default opener, so Opener() always has something to
// call.
void CColorLabel::SetUrlOpener(UrlOpener opener) {
    Opener() =
        opener ? std::move(opener) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool CColorLabel::OpenLink(const QString& address) {
    // A label's text or address can come from files; only web and mail addresses are opened,
    // never a local program or document.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // A text without a scheme, such as a bare host name, has an empty scheme and is refused. The
    // host check below leaves out mailto because such addresses carry no host.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
        return false;
    }
    if (scheme != "mailto" && url.host().isEmpty()) return false;
    return Opener()(url);
}

void CColorLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Notification comes first: with notifyParent_ set, the label emits the signal and opens
        // nothing itself, even if it is a link. Otherwise a web link prefers linkAddress_ over the
        // shown text, while a mail link uses the text alone.
        if (notifyParent_) {
            emit Notify(kNotifyClicked);
        } else if (linkType_ == kLinkWeb) {
            OpenLink(linkAddress_.isEmpty() ? text_ : linkAddress_);
        } else if (linkType_ == kLinkMail) {
            OpenLink(QStringLiteral("mailto:") + text_);
        }
    }
    QFrame::mousePressEvent(event);
}

void CColorLabel::enterEvent(QEnterEvent* event) {
    if (linkCursor_) setCursor(*linkCursor_);
    QFrame::enterEvent(event);
}

void CColorLabel::changeEvent(QEvent* event) {
    // A label without a background colour is filled from the palette at paint time, so a palette
    // change has to trigger a repaint.
    if (event->type() == QEvent::PaletteChange) Redraw();
    QFrame::changeEvent(event);
}

// Fills from left to right in vertical bands of one colour each. Channels are kept multiplied by
// 256 so that small steps are not lost: from 0 to 255 in 100 bands the step is 652, band 1 gets 2
// and the last band 252, just short of the end colour.
void CColorLabel::DrawGradientFill(QPainter& p, const QRect& rect, mp::ColorRef start,
                                   mp::ColorRef end, int bands) {
    const int width = rect.width();
    if (width <= 0) return;
    // Never more bands than pixels, so bandWidth is at least 1; the next line keeps the divisions
    // away from zero.
    if (width < bands) bands = width;
    if (bands < 1) bands = 1;
    const int startRgb[3] = {mp::RedOf(start), mp::GreenOf(start), mp::BlueOf(start)};
    const int endRgb[3] = {mp::RedOf(end), mp::GreenOf(end), mp::BlueOf(end)};
    int value[3], step[3];
    for (int i = 0; i < 3; ++i) {
        step[i] = ((endRgb[i] - startRgb[i]) * 256) / bands;
        value[i] = startRgb[i] * 256;
    }
    // At a width of 250 and 100 bands, each band is 2 pixels wide and the last one starts at 198
    // and takes the rest.
    const int bandWidth = width / bands;
    int left = rect.left();
    p.save();
    p.setPen(Qt::NoPen);
    for (int b = 0; b < bands; ++b) {
        // The last band reaches the right edge whatever the division left over.
        const int right = b == bands - 1 ? rect.left() + width : left + bandWidth;
        p.setBrush(
            QColor((value[0] / 256) & 0xFF, (value[1] / 256) & 0xFF, (value[2] / 256) & 0xFF));
        p.drawRect(QRect(QPoint(left, rect.top()), QPoint(right, rect.top() + rect.height() - 1)));
        left = right;
        for (int i = 0; i < 3; ++i) value[i] += step[i];
    }
    p.restore();
}

void CColorLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    const QRect client = contentsRect();
    QPainter p(this);
    if (!transparent_) {
        if (gradient_) {
            DrawGradientFill(p, client, bkColor_, bkColor2_, 100);
        } else {
            p.fillRect(client, bkBrush_ ? QColorOf(*bkBrush_) : palette().color(QPalette::Button));
        }
    }
    QColor textColor = QColorOf(textColor_);
    if (flashKind_ == 1 && !flashPhase_) {
        // Every other tick the text takes the background brush's colour and disappears.
        textColor = bkBrush_ ? QColorOf(*bkBrush_) : QColor(0, 0, 0);
    }
    p.setFont(font_);
    p.setPen(textColor);

    int flags;
    // The low five bits of a Windows static style hold the alignment type; SS_CENTERIMAGE is a
    // separate flag, tested below.
    const unsigned kind = style_ & 0x1F;
    if (kind == SS_CENTER) {
        flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    } else if (kind == SS_RIGHT) {
        flags = Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap;
    } else if (kind == SS_LEFTNOWORDWRAP) {
        flags = Qt::AlignLeft | Qt::AlignTop;
    } else {
        flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    }
    if (text_.contains('\t')) flags |= Qt::TextExpandTabs;
    // This replaces the flags chosen above, including right alignment and tab expansion. Text with
    // a line break is centred horizontally at the top, and text without one is centred both ways
    // on a single line.
    if (style_ & SS_CENTERIMAGE) {
        flags = Qt::AlignHCenter | Qt::AlignTop;
        if (!text_.contains('\r') && !text_.contains('\n')) {
            flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
        }
    }
    QString shown = text_;
    shown.remove('\r');

    if (!rotated_) {
        p.drawText(client, flags, shown);
        // The second copy is drawn over the first, one pixel up and left for direction 0 and one
        // pixel down and right otherwise.
        if (text3D_) {
            const int d = direction3D_ == 0 ? -1 : 1;
            p.setPen(QColorOf(text3DColor_));
            p.drawText(client.translated(d, d), flags, shown);
        }
    } else {
        p.save();
        // The origin moves to the centre of the label and the text's baseline starts there, so
        // alignment, wrapping and the 3D copy do not apply. QPainter turns clockwise for positive
        // angles; the minus sign makes 90 read from bottom to top.
        p.translate(client.left() + client.width() / 2, client.top() + client.height() / 2);
        p.rotate(-rotation_);
        p.drawText(QPoint(0, 0), shown);
        p.restore();
    }
}
