// The Parameter page's serial-number range and the 16-byte WWN from the WWN list file. The run
// control calls both when a run starts, possibly from its own threads. The range is worked out
// on the calling thread (the view shows it on its own); the WWN reads the page's edits, which
// belong to the UI thread, so that call is carried there and the caller waits.
#include <cstdio>
#include <cstdlib>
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

void LaySerialRange(ConfigValues* v, int length, bool hexCount) {
    const int n = length < 0 ? 0 : length > kSerialMaxLength ? kSerialMaxLength : length;
    SerialTemplate t;
    t.text = v->SERIALMASK;
    t.windowStart = v->STARTMASKCHAR;
    t.windowEnd = v->ENDMASKCHAR;
    t.dateCodes = v->AUTODATEMASK;
    t.hexLetters = v->HEXCHAR;
    t.hexLetterCount = static_cast<int>(strnlen(v->HEXCHAR, sizeof v->HEXCHAR));
    const int hex = hexCount ? 1 : 0;
    // An empty first serial stays empty: laid under the template it would read as zero, a first
    // serial nobody chose. The save and Start refuse it by name.
    if (v->SERIALBEGIN[0] != '\0') ApplySerialTemplate(v->SERIALBEGIN, n, t, hex, '0');
    ApplySerialTemplate(v->SERIALEND, n, t, hex, hex ? 'F' : '9');
}

ConfigValues ReadSerialRange(const std::string& configPath, bool hexCount) {
    ConfigValues v{};
    const mp::ProfileSnapshot f(configPath);
    v.SNRULE = f.GetInt("TEST", "SNRULE", 0);
    v.SNLEN = f.GetInt("TEST", "SNLEN", 0);
    const int length = SerialLength(v);
    const uint32_t width = static_cast<uint32_t>(length < 0                  ? 0
                                                 : length > kSerialMaxLength ? kSerialMaxLength
                                                                             : length);
    if (width > 0) {
        f.GetString("TEST", "SERIALBEGIN", "AA000000000000000001", v.SERIALBEGIN, width + 1);
        f.GetString("TEST", "SERIALEND", "AA999999999999999999", v.SERIALEND, width + 1);
        f.GetString("TEST", "SERIALMASK", "AA##################", v.SERIALMASK, width + 1);
    }
    v.AUTODATEMASK = f.GetInt("TEST", "AUTODATEMASK", 0);
    char pos[3] = {};
    f.GetString("TEST", "STARTMASKCHAR", "0", pos, sizeof pos);
    v.STARTMASKCHAR = atoi(pos);
    f.GetString("TEST", "ENDMASKCHAR", "0", pos, sizeof pos);
    v.ENDMASKCHAR = atoi(pos);
    f.GetString("TEST", "HEXCHAR", "", v.HEXCHAR, sizeof v.HEXCHAR);
    if (v.SERIALMASK[0] != '\0') LaySerialRange(&v, length, hexCount);
    return v;
}

void CParameterPage::UpdateSerialRange() {
    // The range is shown, never written: only the operator's save writes the serial keys (and a
    // run its next serial). The view shows it on its own thread.
    if (cfg.SERIALMASK[0] == '\0') return;
    LaySerialRange(&cfg, m_SerialLength, g_SN16 != 0);
    if (m_View) m_View->ShowSerialRange(cfg.SERIALBEGIN, cfg.SERIALMASK, cfg.SERIALEND);
}

int CParameterPage::LoadWwn16FromFile(int writeBackup) {
    if (OffUiThread()) {
        int result = 0;
        mp::InvokeOnUi([this, &result, writeBackup] { result = LoadWwn16FromFile(writeBackup); });
        return result;
    }
    memset(cfg.WWNStr, 0, sizeof cfg.WWNStr);
    memset(m_Wwn16Backup, 0, sizeof m_Wwn16Backup);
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
    memcpy(m_Wwn16Backup, backup, sizeof m_Wwn16Backup);
    if (writeBackup && !m_ConfigPath.empty())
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
