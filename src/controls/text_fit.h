// Controls wide enough for their own texts. The pages place their controls where the station's
// layout puts them, sized in dialog units of the original font; with another font or style a
// caption can come out wider than its control. The pass below widens such a control (never
// narrows it, never moves it) and the port list's columns, from the font metrics.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class QTableWidget;

// The width a control's text needs: the widest line of a push button, check box, radio
// button, label or group-box title with the style's own margins; 0 for other widgets.
int TextWidthNeeded(const QWidget* widget);
// The width a column header's text needs, and a cell holding sample text.
int HeaderWidthNeeded(const QTableWidget* table, int column);
int CellWidthNeeded(const QTableWidget* table, const QString& sample);

// Widens every control under root (root included) that is narrower than its text, and every
// table column narrower than its header; its line edits show the start of their texts.
void FitControlTexts(QWidget* root);

// Widens, in place and by the least that does it, every push button under root whose text
// reaches its frame: for windows whose controls sit close together, where the full margins
// of FitControlTexts would push a button over its neighbour.
void FitButtonTexts(QWidget* root);
// Pixels FitButtonTexts keeps between a button's text and its frame on each side.
inline constexpr int kButtonTextGap = 3;

// One look for every locked edit under root: a disabled edit is filled a clear grey, apart
// from a live edit's white and from the page (the style fills it with the page's own
// near-white, so an empty locked edit reads as a live one), with its text in a grey that reads
// on that fill. Windows and pages set it once; their children inherit it.
void SetLockedEditLook(QWidget* root);
