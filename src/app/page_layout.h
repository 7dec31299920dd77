// Layout of the production page that does not need a window: the status bar's parts, the
// page caption with the layout file's name, and the port-list columns of default.ini.
#pragma once

#include <string>

// Right edges of status-bar parts 0..3 for a page of this width; part 4 runs to the end.
void StatusBarEdges(int width, int edges[4]);

// The page's window text after showing the file name of path in it: the text keeps its
// length (50 characters from the first call on) and ends in "___<name>___". A path without a
// separator past its first character leaves the text unchanged. A name too long for the text
// gives the "___<name>___" form alone.
std::string IniNameCaption(const std::string& current, const std::string& path);

// The EN<column> and <column>WIDTH keys of default.ini [TEST] for logical columns 1..9
// (nullptr for column 0, which is always shown).
const char* ColumnShowKey(int logical);
const char* ColumnWidthKey(int logical);
// Shown flag and width of a logical column 1..9 from the layout file.
int ColumnShown(const std::string& layoutFile, int logical);
int ColumnWidth(const std::string& layoutFile, int logical);

// Ports shown: [TEST] NUMOFBUTTON kept within 1..16 (every per-port table has 16 ports).
int ReadNumOfButton(const std::string& layoutFile);
// Why the layout file's [TEST] NUMOFBUTTON cannot be used (a count outside 1..16, or a text
// that is no number), naming the key and the file; empty when it can (a missing key gives 16).
// The page refuses to start on such a file rather than show a port count nobody asked for.
std::string NumOfButtonProblem(const std::string& layoutFile);
