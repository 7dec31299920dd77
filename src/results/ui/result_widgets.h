// Small pieces the result pages and dialogs share.
#pragma once

class QKeyEvent;
class QTableWidget;

// Esc and Enter on a result page: accepted and dropped (a tab page neither hides nor presses
// anything on them). true when the key was one of them.
bool SwallowEscEnter(QKeyEvent* event);

// A report list: single full-row selection, grid lines, no editing, no row numbers, left-aligned
// headings, rows as high as the font needs.
void SetUpReportList(QTableWidget* list);
