// What the result pages' report lists and page keys have in common: a read-only list of full
// rows with grid lines, its column layouts (title, width in pixels), and the keys a tab page
// swallows (Esc never closes it, Enter does nothing).
#pragma once

#include <QFont>
#include <QTableWidget>
#include <utility>
#include <vector>

class QKeyEvent;

using ListColumns = std::vector<std::pair<const char*, int>>;

QTableWidget* NewResultList(QWidget* parent, const char* objectName);
// Empties the list and puts the layout in place.
void SetListColumns(QTableWidget* list, const ListColumns& columns);
// The result pages' verdict texts: "MS Sans Serif", 16 pixels, weight 900 (Black); a sans face
// of that height where the face itself is missing.
QFont ResultVerdictFont();

// true (the key accepted) for Esc, Return and Enter.
bool SwallowPageKey(QKeyEvent* event);
