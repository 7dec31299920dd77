// The schedule characters of the copy-compare tests and the pattern files they name, shared by
// both engines. The [CopyCmpPattern] Customize keys name the files as the settings dialog
// stored them: a path on a lettered drive, an absolute path, or a path below the program folder.
#pragma once

#include <string>

std::string CopyComparePatternFilePath(const std::string& name);
// Index 0..2 of the pattern file a schedule character ('9', 'A', 'B') names, -1 for the others.
int CopyComparePatternFileIndex(char c);
// The pattern-table entry whose low byte fills the buffer ('1'..'8', 'C'), -1 for the others.
int CopyCompareFillEntry(char c);
