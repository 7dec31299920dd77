// The port button: size from its bitmap, caption colours by state, hover tracking.
#include "controls/hover_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include "support/ui/screenshots.h"

namespace {

QPixmap Bitmap(int w, int h) {
    QPixmap pm(w, h);
    // This dark grey is none of the caption colours expected below, so finding one of those in a
    // grab means the text was drawn with it.
    pm.fill(QColor(40, 40, 40));
    return pm;
}

void MoveInside(CHoverButton& b) {
    // The event goes straight to the button, so the result does not depend on where the real mouse
    // pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), b.mapToGlobal(QPointF(10, 10)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&b, &move);
}

void Leave(CHoverButton& b) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
}

}  // namespace

TEST(HoverButton, LoadBitmapsSizesTheButtonAndIgnoresNull) {
    CHoverButton b;
    b.resize(33, 17);
    b.LoadBitmaps(nullptr);
    // A null bitmap leaves the size as it was, while a real one makes the button exactly as large
    // as itself.
    EXPECT_EQ(QSize(33, 17), b.size());
    QPixmap pm = Bitmap(90, 70);
    b.LoadBitmaps(&pm);
    EXPECT_EQ(QSize(90, 70), b.size());
}

TEST(HoverButton, CaptionColourFollowsState) {
    CHoverButton b;
    QPixmap pm = Bitmap(120, 90);
    b.LoadBitmaps(&pm);
    b.SetCaption({QStringLiteral("16"), 67, 50, mp::Rgb(255, 255, 128), 40});
    b.show();
    const QColor caption(255, 255, 128), active(14, 175, 255), disabled(192, 192, 192);
    struct Case {
        const char* name;
        bool enabled, hover, down;
        QColor expected;
    } cases[] = {
        {"normal", true, false, false, caption},        {"disabled", false, false, false, disabled},
        {"hover", true, true, false, active},           {"pressed", true, false, true, active},
        {"disabled_hover", false, true, false, active},
    };
    for (const auto& c : cases) {
        // The button is reused, so each case first drops the hover state and the disabling left by
        // the one before.
        Leave(b);
        b.setEnabled(true);
        if (c.hover) MoveInside(b);  // a disabled window gets no mouse moves
        b.setEnabled(c.enabled);
        b.setDown(c.down);
        EXPECT_EQ(c.expected, b.CaptionColorNow()) << c.name;
        QImage img = b.grab().toImage();
        mptest::SaveScreenshot(b, std::string("hover_button_") + c.name);
        EXPECT_TRUE(mptest::HasColor(img, c.expected)) << c.name;
        // Released here, or the pressed state would carry over into the next case.
        b.setDown(false);
    }
}

TEST(HoverButton, HoverIsArmedOnceAndAgainAfterLeaving) {
    CHoverButton b;
    QPixmap pm = Bitmap(60, 60);
    b.LoadBitmaps(&pm);
    b.show();
    EXPECT_FALSE(b.IsHover());
    MoveInside(b);
    EXPECT_TRUE(b.IsTracking());
    EXPECT_TRUE(b.IsHover());
    // A second move while already tracking must change nothing; leaving clears both flags, and the
    // next move has to set them again.
    MoveInside(b);
    EXPECT_TRUE(b.IsHover());
    Leave(b);
    EXPECT_FALSE(b.IsTracking());
    EXPECT_FALSE(b.IsHover());
    MoveInside(b);
    EXPECT_TRUE(b.IsTracking());
    EXPECT_TRUE(b.IsHover());
}
