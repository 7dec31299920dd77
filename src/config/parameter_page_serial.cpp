// The Parameter page's serial-number range and the 16-byte WWN from the WWN list file. The run
// control calls both when a run starts, possibly from its own threads. The range is worked out
// and written on the calling thread (the view shows it on its own); the WWN reads the page's
// edits, which belong to the UI thread, so that call is carried there and the caller waits.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/parameter_page.h"
#include "config/setting_bounds.h"
#include "device/serial_rules.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/message_sink.h"
#include "platform/profile.h"
#include "platform/ui_bridge.h"

namespace {

bool OffUiThread() {
    mp::UiDispatcher* d = mp::GetUiDispatcher();
    return d && !d->IsUiThread();
}

}  // namespace

void CParameterPage::UpdateSerialRange() {
    // The file is written on the calling thread (a start's helper thread); the view shows the
    // range on its own thread.
    if (cfg.SERIALMASK[0] == '\0') return;
    const int length = m_SerialLength < 0                  ? 0
                       : m_SerialLength > kSerialMaxLength ? kSerialMaxLength
                                                           : m_SerialLength;
    SerialTemplate t;
    t.text = cfg.SERIALMASK;
    t.windowStart = cfg.STARTMASKCHAR;
    t.windowEnd = cfg.ENDMASKCHAR;
    t.dateCodes = cfg.AUTODATEMASK;
    t.hexLetters = cfg.HEXCHAR;
    t.hexLetterCount = static_cast<int>(strlen(cfg.HEXCHAR));
    const int hex = g_SN16 ? 1 : 0;
    const std::string stored = SerialBeginProblem(m_ConfigPath, cfg.SERIALMASK, length, hex != 0);
    // An empty first serial stays empty: laid under the template it would read as zero, a first
    // serial nobody chose. The save and Start refuse it by name.
    const bool noBegin = cfg.SERIALBEGIN[0] == '\0';
    if (!noBegin) ApplySerialTemplate(cfg.SERIALBEGIN, length, t, hex, '0');
    ApplySerialTemplate(cfg.SERIALEND, length, t, hex, hex ? 'F' : '9');

    // The edits write their keys on every change of text; the file gets the shown values even
    // when an edit already held them, as the run control reads SERIALBEGIN right after.
    if (!m_ConfigPath.empty() && SerialLengthOffered()) {
        // A stored first serial the template had to cut or zero stays as it is: Start refuses
        // it by name rather than the serials starting again.
        if (stored.empty() && !noBegin)
            WritePrivateProfileString("TEST", "SERIALBEGIN", cfg.SERIALBEGIN, m_ConfigPath.c_str());
        WritePrivateProfileString("TEST", "SERIALMASK", cfg.SERIALMASK, m_ConfigPath.c_str());
        WritePrivateProfileString("TEST", "SERIALEND", cfg.SERIALEND, m_ConfigPath.c_str());
    }
    if (m_View) m_View->ShowSerialRange(cfg.SERIALBEGIN, cfg.SERIALMASK, cfg.SERIALEND);
}

int CParameterPage::LoadWwn16FromFile() {
    if (OffUiThread()) {
        int result = 0;
        mp::InvokeOnUi([this, &result] { result = LoadWwn16FromFile(); });
        return result;
    }
    memset(cfg.WWNStr, 0, sizeof cfg.WWNStr);
    if (m_ProgramFolder.empty()) BuildFilePaths();
    char line[64] = {};
    GetPrivateProfileString("WWN", "WWN16", "", line, sizeof line,
                            (m_ProgramFolder + "\\WWN.ini").c_str());
    const int checked = m_View ? m_View->IsWwn16Checked() : cfg.WWN16;
    if (!checked) {
        cfg.WWN16 = 0;
        return 1;
    }
    if (m_View) m_View->DisableWwn();
    cfg.WWN = 0;

    char backup[33] = {};
    // A list of fewer than 16 values would leave bytes of an older WWN in the drive's WWN.
    if (!ParseWwn16List(line, m_Wwn16, backup)) {
        mp::ShowMessage("Please Check the WWN.ini file!\n", mp::kApplicationName);
        return 0;
    }
    cfg.WWN16 = 1;
    if (!m_ConfigPath.empty())
        WritePrivateProfileString("CID", "WWN16StrBackup", backup, m_ConfigPath.c_str());
    return 1;
}

int ParseWwn16List(const char* line, uint8_t bytes[16], char backup[33]) {
    std::vector<std::string> values;
    for (const char* p = line; *line;) {
        const char* comma = strchr(p, ',');
        values.emplace_back(p, comma ? static_cast<size_t>(comma - p) : strlen(p));
        if (!comma) break;
        p = comma + 1;
    }
    if (values.size() < 16) return 0;
    memset(backup, 0, 33);
    for (int i = 0; i < 16; ++i) {
        const std::string& v = values[static_cast<size_t>(i)];
        const char first = v.size() > 0 ? v[0] : '0';
        const char second = v.size() > 1 ? v[1] : '0';
        bytes[i] = static_cast<uint8_t>(HexPairToInt(first, second));
        backup[2 * i] = first;
        backup[2 * i + 1] = second;
    }
    return 1;
}
