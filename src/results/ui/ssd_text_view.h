// The station's 8-bit report text (code page 950, "\r\n" line ends) shown in Qt widgets.
#pragma once

#include <QString>
#include <string>

class QLineEdit;
class QPlainTextEdit;

QString StationText(const std::string& text);
// Multi-line boxes take the lines with Qt's own line ends.
void SetStationText(QPlainTextEdit* box, const std::string& text);
void SetStationText(QLineEdit* box, const std::string& text);
