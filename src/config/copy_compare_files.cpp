// The schedule characters of the copy-compare tests and the pattern files they name.
#include "config/setting_bounds.h"
#include "platform/paths.h"

std::string CopyComparePatternFilePath(const std::string& name) {
    if (name.size() >= 2 && name[1] == ':') return mp::DriveLetterPath(name);
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return mp::NativePath(name);
    return mp::ProgramPath("\\" + name);
}

int CopyComparePatternFileIndex(char c) {
    if (c == '9') return 0;
    if (c == 'A') return 1;
    if (c == 'B') return 2;
    return -1;
}

int CopyCompareFillEntry(char c) {
    if (c >= '1' && c <= '8') return c - '0';
    if (c == 'C') return 12;
    return -1;
}
