// Screenshots of widgets under test, saved beside the test programs in the build folder.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <string>

namespace mptest {

inline QString SaveScreenshot(QWidget& widget, const std::string& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + QString::fromStdString(name) + ".png";
    widget.grab().save(path);
    return path;
}

// Whether any pixel of the image has exactly this colour.
inline bool HasColor(const QImage& img, const QColor& c) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c) return true;
    return false;
}

}  // namespace mptest
