/*
 * Decides which serial number a run without identity writing works with, and whether it may start.
 * PrepareQcOnlyStart fills the QC block when the run settings left it unread, then asks
 * RefuseCheckSnWithoutSerials; a 0 from it ends the start. The two serial functions fill a
 * caller's 21-byte buffer and change no shared state.
 */
#include "app/qc_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/page_globals.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/message_sink.h"
#include "platform/profile.h"

bool RunWritesNoIdentity() {
    return g_BeQCTool || g_QCTestOnly || g_ClearSmart || g_EraseSystemBlock;
}

void SerialWithoutDrawing(const SerialRuleSettings& rule, const std::string& serialCell,
                          char out[21]) {
    std::memset(out, 0, 21);
    std::string serial;
    if (rule.rule == 1)
        serial = rule.first;
    else if (rule.rule == 2)
        serial = serialCell;
    // At most 20 characters are copied, so the zero set at out[20] ends the text.
    std::memcpy(out, serial.data(), std::min<size_t>(serial.size(), 20));
}

void ReportedDriveSerial(int port, char out[21]) {
    std::memset(out, 0, 21);
    if (port < 1 || port > 16) return;
    // Bar codes are indexed from 0 and port serials from 1: port 16 reads g_BarcodeSN[15] or
    // g_PortSerial[16].
    const char* serial = g_BarCodeReady ? g_BarcodeSN[port - 1] : g_PortSerial[port];
    std::memcpy(out, serial, strnlen(serial, 20));
}

bool RefuseCheckSnWithoutSerials(const std::string& configPath, const QcSettings& qc) {
    if (!qc.checkSN || g_BeQCTool || !RunWritesNoIdentity()) return false;
    if (g_BarCodeReady || g_ENSNINDICATOR || g_EnInitCardWithSNChanger) return false;
    SerialRuleSettings rule;
    ReadSerialSettings(configPath, &rule);
    if (rule.rule == 1 || rule.rule == 2) return false;
    char text[320];
    std::snprintf(text, sizeof text, kCheckSnUnknownText, rule.rule);
    mp::ShowMessage(text, "ERROR");
    return true;
}

int PrepareQcOnlyStart(const std::string& configPath, RunSettingBlocks* b) {
    if (!g_QCTestOnly) return 1;
    // ReadRunSettings fills b->qc itself when run.qc is on.
    if (!b->run.qc) {
        b->qc.cid = CidCheckSettings{};
        b->qc.dram = DramCheckSettings{};
        if (!ReadQcSettings(configPath, &b->qc, &b->qc.cid, &b->qc.dram)) return 0;
    }
    return RefuseCheckSnWithoutSerials(configPath, b->qc) ? 0 : 1;
}
