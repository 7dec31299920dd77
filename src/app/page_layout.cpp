/*
 * Computes the status-bar edges and the caption by plain arithmetic and string work, and reads the
 * port-list layout from the given file on each call, keeping no state between calls. The column
 * functions share two key tables indexed by logical column. NumOfButtonProblem examines the raw
 * text because ReadNumOfButton clamps a bad count without reporting it.
 */
#include "app/page_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/profile.h"

void StatusBarEdges(int width, int edges[4]) {
    const int a = width / 5;
    // Integer division drops remainders: width 1003 gives a = 200 and b = 160, so the edges are
    // 200, 360, 520 and 720.
    const int b = 8 * a / 10;
    edges[0] = a;
    edges[1] = a + b;
    edges[2] = a + 2 * b;
    edges[3] = a + 2 * b + a;
}

std::string IniNameCaption(const std::string& current, const std::string& path) {
    std::string text = current.substr(0, 259);
    // The system's paths use '\'; ours may use '/' as well.
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos || slash == 0) return text;
    const std::string name = path.substr(slash + 1);
    const size_t underscore = text.find('_');
    if (underscore != std::string::npos) {
        // Blanking from the first underscore, instead of cutting there, removes an earlier name
        // and keeps the length for the replace below.
        std::fill(text.begin() + static_cast<long>(underscore), text.end(), ' ');
    } else {
        text.append(50, ' ');
    }
    const std::string form = "___" + name + "___";
    if (form.size() > text.size()) return form;
    text.replace(text.size() - form.size(), form.size(), form);
    return text;
}

namespace {
const char* const kShowKeys[10] = {nullptr,    "ENPROG",  "ENSTATUS", "ENCAP", "ENSN",
                                   "ENVIDPID", "ENFLASH", "ENBADBLK", "ENINQ", "ENWP"};
const char* const kWidthKeys[10] = {nullptr,    "PROGWIDTH",   "STATUSWIDTH",  "CAPWIDTH",
                                    "SNWIDTH",  "VIDPIDWIDTH", "FLASHIDWIDTH", "BADBLOCKWIDTH",
                                    "INQWIDTH", "WPWIDTH"};
}  // namespace

const char* ColumnShowKey(int logical) {
    return logical >= 1 && logical <= 9 ? kShowKeys[logical] : nullptr;
}
const char* ColumnWidthKey(int logical) {
    return logical >= 1 && logical <= 9 ? kWidthKeys[logical] : nullptr;
}

int ColumnShown(const std::string& layoutFile, int logical) {
    // Without a key the answer is 1 for column 0 and 0 for numbers outside 0..9, so no null key
    // reaches ProfileInt.
    if (!ColumnShowKey(logical)) return logical == 0;
    // The Progress column is off unless asked for; every other column is on.
    return mp::ProfileInt(layoutFile, "TEST", ColumnShowKey(logical), logical == 1 ? 0 : 1);
}

int ColumnWidth(const std::string& layoutFile, int logical) {
    if (!ColumnWidthKey(logical)) return 0;
    return mp::ProfileInt(layoutFile, "TEST", ColumnWidthKey(logical), 58);
}

int ReadNumOfButton(const std::string& layoutFile) {
    return std::clamp(mp::ProfileInt(layoutFile, "TEST", "NUMOFBUTTON", 16), 1, 16);
}

std::string NumOfButtonProblem(const std::string& layoutFile) {
    const std::string text = mp::ProfileString(layoutFile, "TEST", "NUMOFBUTTON", "");
    // Only a missing key means "the default 16"; "NUMOFBUTTON=" holds no number.
    if (text.empty() && !mp::ProfileHasKey(layoutFile, "TEST", "NUMOFBUTTON")) return {};
    errno = 0;
    char* end = nullptr;
    const long count = std::strtol(text.c_str(), &end, 10);
    // An end still at the start means no digits were read, as with "abc". Text after the number is
    // accepted: "8 ports" counts as 8.
    if (errno != ERANGE && end != text.c_str() && count >= 1 && count <= 16) return {};
    return "Please Check [TEST] NUMOFBUTTON Value(Only support 1 ~ 16) in " +
           mp::NativePath(layoutFile) + " !!\n";
}
