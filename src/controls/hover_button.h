// The port button: a bitmap with a caption drawn over it; the caption changes colour while
// the mouse rests on the button or while it is held down.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

#include "platform/ui_bridge.h"

// What SetCaption takes: the text, the point it is centred on, its colour and font height.
struct ButtonCaption {
    QString text;
    int x = 0;
    int y = 0;
    mp::ColorRef color = 0;
    int fontHeight = 16;
};

class CHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget* parent = nullptr);

    // One bitmap for all three states; the button takes the bitmap's size. A null pointer
    // changes nothing. The button does not own the bitmap's pixels' source.
    void LoadBitmaps(const QPixmap* bitmap);
    void SetCaption(const ButtonCaption& caption);
    void SetToolTipText(const QString& text, bool activate);
    void ActivateToolTip(bool on);
    void SetCaptionFontHeight(int height) { fontHeight_ = height; }
    void SetCaptionFontName(const QString& face) { faceName_ = face; }
    void SetCaptionFontWeight(int weight) { fontWeight_ = weight; }
    void SetCaptionInRect() { captionInRect_ = true; }

    bool IsHover() const { return hover_; }
    bool IsTracking() const { return tracking_; }
    const ButtonCaption& Caption() const { return caption_; }
    // The colour the caption is drawn in for the current state.
    QColor CaptionColorNow() const;
    // The font the caption is drawn in: the caption's height, smaller where the text would
    // reach past the face (kFaceMargin from the button's edges).
    QFont CaptionFont() const;
    static constexpr int kFaceMargin = 5;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void ArmTracking();

    bool captionInRect_ = false;
    QString faceName_;
    int fontHeight_ = 16;
    int fontWeight_ = 600;
    bool hover_ = false;
    bool tracking_ = false;
    QPixmap normal_, hoverImage_, pressed_;
    ButtonCaption caption_;
    QString toolTipText_;
    bool toolTipActive_ = false;
};
