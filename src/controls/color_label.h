// A static text that paints itself: text colour, solid or banded-gradient background, any
// font, sunken edge or border, transparency, flashing, a 3-D shadow copy of the text, rotated
// text, and a link that opens a web or mail address or tells the parent when clicked.
// Every setter returns the label so that calls chain.
#pragma once

#include <QCursor>
#include <QFont>
#include <QFrame>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "platform/ui_bridge.h"

class QTimer;

class CColorLabel : public QFrame {
    Q_OBJECT
public:
    // Text layout styles of the static (values as the dialog templates store them).
    enum : unsigned {
        SS_LEFT = 0x0,
        SS_CENTER = 0x1,
        SS_RIGHT = 0x2,
        SS_LEFTNOWORDWRAP = 0xC,
        SS_CENTERIMAGE = 0x200,
    };
    enum LinkType { kLinkNone = 0, kLinkWeb = 1, kLinkMail = 2 };
    static constexpr int kNotifyClicked = 0x8200;

    explicit CColorLabel(QWidget* parent = nullptr);
    ~CColorLabel() override;

    CColorLabel& SetBkColor(mp::ColorRef color, mp::ColorRef color2 = 0, bool gradient = false);
    CColorLabel& SetTextColor(mp::ColorRef color);
    CColorLabel& SetText(const QString& text);
    CColorLabel& SetFontBold(bool on);
    CColorLabel& SetFontName(const QString& face, uint8_t charset = 0);
    CColorLabel& SetFontUnderline(bool on);
    CColorLabel& SetFontItalic(bool on);
    CColorLabel& SetFontSize(int points);
    CColorLabel& SetSunken(bool on);
    CColorLabel& SetBorder(bool on);
    CColorLabel& SetTransparent(bool on);
    CColorLabel& FlashText(bool on);
    CColorLabel& FlashBackground(bool on);
    CColorLabel& SetLink(bool link, bool notifyParent);
    CColorLabel& SetLinkCursor(const QCursor& cursor);
    CColorLabel& Set3DText(bool on, int direction);
    CColorLabel& SetRotationAngle(int degrees, bool rotated);
    CColorLabel& Set3DTextColor(mp::ColorRef color);
    CColorLabel& SetFont(const QFont& font);
    CColorLabel& SetMailLink(bool link, bool notifyParent);
    CColorLabel& SetLinkUrl(const QString& address);
    // The static's layout style (SS_*), fixed by the page that places the label.
    CColorLabel& SetStaticStyle(unsigned style);

    QString Text() const { return text_; }
    const QFont& LabelFont() const { return font_; }
    bool FlashTimerRunning() const;
    int FlashKind() const { return flashKind_; }
    bool FlashPhase() const { return flashPhase_; }
    int LinkTypeNow() const { return linkType_; }
    // One tick of the flash timer (the timer calls it every 500 ms).
    void OnFlashTimer();

    // Opens a link address; only http, https and mailto addresses are opened. Returns
    // whether the address was handed on. Tests replace the opener.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);
    static bool OpenLink(const QString& address);

    // The gradient fill: bands of colour from start to end across rect.
    static void DrawGradientFill(QPainter& p, const QRect& rect, mp::ColorRef start,
                                 mp::ColorRef end, int bands);

signals:
    // The parent's notification of a click with notify-parent on (code kNotifyClicked).
    void Notify(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Redraw();
    void StopFlash();
    void StartFlash(int kind);

    mp::ColorRef textColor_;
    mp::ColorRef text3DColor_ = mp::Rgb(255, 255, 255);
    std::optional<mp::ColorRef> bkBrush_;  // none until a solid background colour is set
    QFont font_;
    bool flashPhase_ = false;
    QTimer* flashTimer_ = nullptr;
    int linkType_ = kLinkNone;
    bool transparent_ = false;
    bool text3D_ = false;
    bool notifyParent_ = false;
    bool rotated_ = false;
    int rotation_ = 0;
    int flashKind_ = 0;
    std::optional<QCursor> linkCursor_;
    int direction3D_ = 0;
    bool gradient_ = false;
    mp::ColorRef bkColor2_ = 0;
    mp::ColorRef bkColor_ = 0;
    QString linkAddress_;
    QString text_;
    unsigned style_ = SS_LEFT;
};
