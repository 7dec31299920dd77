// The colour label: gradient bands, transparency, flashing, links.
#include "controls/color_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include "support/ui/screenshots.h"

namespace {

// Sends a left press straight to the widget at (2, 2) and returns once it is handled, so the
// effects can be checked on the next line. No release follows: the label has to act on the press
// itself.
void Click(QWidget& w) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w.mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}

}  // namespace

TEST(ColorLabel, GradientBandsFollowTheFixedPointSteps) {
    CColorLabel narrow;
    narrow.resize(50, 20);
    narrow.SetBkColor(mp::Rgb(255, 0, 0), mp::Rgb(0, 0, 255), true);
    QImage img = narrow.grab().toImage();
    mptest::SaveScreenshot(narrow, "color_label_gradient_50");
    EXPECT_EQ(QColor(255, 0, 0), img.pixelColor(0, 10));
    // One pixel out of 50 is a step of 255 / 50 = 5.1 per channel. Red becomes 249.9 and blue 5.1,
    // and both are cut down, not rounded: 249 and 5. Rounding red would give 250 and fail here.
    EXPECT_EQ(QColor(249, 0, 5), img.pixelColor(1, 10));

    CColorLabel wide;
    wide.resize(250, 20);
    wide.SetBkColor(mp::Rgb(255, 0, 0), mp::Rgb(0, 0, 255), true);
    img = wide.grab().toImage();
    mptest::SaveScreenshot(wide, "color_label_gradient_250");
    // 99 bands of two pixels, then one band of 52 that reaches the right edge.
    EXPECT_EQ(img.pixelColor(196, 10), img.pixelColor(197, 10));
    // The 99 narrow bands cover 99 * 2 = 198 pixels, columns 0 to 197, so the last band starts at
    // column 198 and takes the remaining 250 - 198 = 52.
    EXPECT_NE(img.pixelColor(197, 10), img.pixelColor(198, 10));
    EXPECT_EQ(img.pixelColor(198, 10), img.pixelColor(249, 10));
}

TEST(ColorLabel, TransparentLabelPaintsNoBackground) {
    QWidget parent;
    parent.resize(200, 60);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 200, 0));
    parent.setPalette(pal);
    // The parent owns the label and deletes it; the label must not be deleted here as well.
    auto* label = new CColorLabel(&parent);
    label->setGeometry(10, 10, 180, 40);
    label->SetBkColor(mp::Rgb(255, 0, 0)).SetTransparent(true);
    parent.show();
    QImage img = parent.grab().toImage();
    // The point is in the parent's coordinates. With the label at (10, 10) it is (90, 20) inside
    // the label, so green here means the parent shows through.
    EXPECT_EQ(QColor(0, 200, 0), img.pixelColor(100, 30));
    // The red was set before the label became transparent. Turning transparency off must bring it
    // back without a second SetBkColor.
    label->SetTransparent(false);
    img = parent.grab().toImage();
    EXPECT_EQ(QColor(255, 0, 0), img.pixelColor(100, 30));
}

TEST(ColorLabel, StatusMarkerChainAndFlashingText) {
    CColorLabel label;
    label.resize(320, 60);
    label.SetText(QStringLiteral("Log File is Modified"))
        .SetFontName(QStringLiteral("Verdana"))
        .SetTextColor(mp::Rgb(255, 0, 0))
        .SetFontBold(true)
        .SetFontSize(16);
    label.show();
    QImage img = label.grab().toImage();
    mptest::SaveScreenshot(label, "color_label_marker");
    EXPECT_TRUE(mptest::HasColor(img, QColor(255, 0, 0)));
    EXPECT_EQ(QFont::Bold, label.LabelFont().weight());

    // Flashing without a background colour: the text turns black every other tick.
    label.FlashText(true);
    EXPECT_TRUE(label.FlashTimerRunning());
    EXPECT_EQ(1, label.FlashKind());
    // Starting the flash already puts the text in its black phase: no tick has run between
    // FlashText and this grab.
    img = label.grab().toImage();
    EXPECT_FALSE(mptest::HasColor(img, QColor(255, 0, 0)));
    EXPECT_TRUE(mptest::HasColor(img, QColor(0, 0, 0)));
    // The tick is called by hand, so the test need not wait for the real timer to see the text
    // turn red again.
    label.OnFlashTimer();
    EXPECT_TRUE(mptest::HasColor(label.grab().toImage(), QColor(255, 0, 0)));
    label.FlashText(false);
    EXPECT_FALSE(label.FlashTimerRunning());
    EXPECT_EQ(0, label.FlashKind());
}

TEST(ColorLabel, FaceNameKeepsThirtyOneCharacters) {
    CColorLabel label;
    // A name of 40 characters is shortened to 31, not refused.
    label.SetFontName(QString(40, QChar('F')));
    EXPECT_EQ(31, label.LabelFont().family().size());
}

TEST(ColorLabel, LinksOpenOnlyWebAndMailAddressesOrNotifyTheParent) {
    QStringList opened;
    // The opener is set through a static call and so serves all labels, and the lambda refers to
    // the local list. It has to be taken off again before that list goes out of scope.
    CColorLabel::SetUrlOpener([&](const QUrl& url) {
        opened << url.toString();
        return true;
    });
    struct Case {
        const char* address;
        bool opens;
    } cases[] = {
        {"https://example.com/help", true}, {"http://example.com", true},
        {"mailto:line@example.com", true},  {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},          {"javascript:alert(1)", false},
        {"smb://server/share", false},      {"http://", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.opens, CColorLabel::OpenLink(QString::fromLatin1(c.address))) << c.address;
    }
    // The accepted addresses of the table were recorded too; from here the list is to hold just
    // what the clicks open.
    opened.clear();

    CColorLabel label;
    label.resize(100, 20);
    // With false as the second argument a click opens the address. No link address is set yet, so
    // the label's text serves as one.
    label.SetText(QStringLiteral("https://example.com/text")).SetLink(true, false);
    Click(label);
    // An address set explicitly takes precedence over the text, which still reads as the earlier
    // link.
    label.SetLinkUrl(QStringLiteral("https://example.com/address"));
    Click(label);
    // A mail link is built from the text with "mailto:" put in front; the web address set above
    // plays no part.
    label.SetText(QStringLiteral("line@example.com")).SetMailLink(true, false);
    Click(label);
    EXPECT_EQ(QStringList({"https://example.com/text", "https://example.com/address",
                           "mailto:line@example.com"}),
              opened);

    opened.clear();
    QSignalSpy notify(&label, &CColorLabel::Notify);
    // With true as the second argument the click is reported through Notify and nothing is opened.
    label.SetLink(true, true);
    Click(label);
    ASSERT_EQ(1, notify.count());
    EXPECT_EQ(CColorLabel::kNotifyClicked, notify.at(0).at(0).toInt());
    EXPECT_TRUE(opened.isEmpty());
    CColorLabel::SetUrlOpener(nullptr);
}

namespace {
// The rows spanned by pixels of one colour.
std::pair<int, int> RowsOf(const QImage& img, const QColor& c) {
    // Rows are scanned downwards, so the first match fixes top and each later one moves bottom.
    // With no match both stay -1. The comparison is exact, so blended edge pixels do not count.
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c) {
                if (top < 0) top = y;
                bottom = y;
            }
    return {top, bottom};
}
}  // namespace

TEST(ColorLabel, TextModesCentreImageThreeDAndRotation) {
    const QColor red(255, 0, 0), green(0, 255, 0);
    CColorLabel label;
    label.resize(200, 100);
    label.SetBkColor(mp::Rgb(255, 255, 255)).SetTextColor(mp::Rgb(255, 0, 0)).SetFontSize(12);

    // Centre image: one line is centred both ways; a line break keeps the text at the top.
    label.SetStaticStyle(CColorLabel::SS_CENTERIMAGE).SetText(QStringLiteral("Ready"));
    auto [top, bottom] = RowsOf(label.grab().toImage(), red);
    EXPECT_NEAR(50, (top + bottom) / 2, 6);
    label.SetText(QStringLiteral("Line one\r\nLine two"));
    std::tie(top, bottom) = RowsOf(label.grab().toImage(), red);
    EXPECT_LT(top, 10);

    // 3-D text: a second copy in the 3-D colour, one pixel down and right.
    label.SetStaticStyle(CColorLabel::SS_LEFT).SetText(QStringLiteral("BETA"));
    label.Set3DTextColor(mp::Rgb(0, 255, 0)).Set3DText(true, 1);
    QImage img = label.grab().toImage();
    mptest::SaveScreenshot(label, "color_label_3d");
    EXPECT_TRUE(mptest::HasColor(img, green));
    // The copy has the same glyphs, so its topmost row lies exactly one below that of the red
    // text.
    EXPECT_EQ(RowsOf(img, red).first + 1, RowsOf(img, green).first);

    // Rotated by 90 degrees: drawn upwards from the centre, with no 3-D copy.
    label.SetRotationAngle(90, true);
    img = label.grab().toImage();
    mptest::SaveScreenshot(label, "color_label_rotated");
    EXPECT_FALSE(mptest::HasColor(img, green));
    std::tie(top, bottom) = RowsOf(img, red);
    // The label is 100 high, so its centre is row 50. Text that runs upwards from there may pass
    // it by two rows at the most.
    EXPECT_LE(bottom, 52);
    EXPECT_GT(bottom - top, 20);  // the word stands upright
}
