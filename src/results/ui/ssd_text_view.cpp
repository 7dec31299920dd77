/*
 * Converts the text to UTF-8 for display; both setters go through StationText, and the multi-line
 * one also turns each CR LF pair into a bare LF.
 */
#include "results/ui/ssd_text_view.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "results/ssd_info_text.h"

QString StationText(const std::string& text) { return QString::fromStdString(Cp950ToUtf8(text)); }

void SetStationText(QPlainTextEdit* box, const std::string& text) {
    QString shown = StationText(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setPlainText(shown);
}

void SetStationText(QLineEdit* box, const std::string& text) { box->setText(StationText(text)); }
