// STEP 4 and STEP 5: the MP package's pretest scans the flash, trains the DRAM and builds the
// bad-block tables; the check reads its verdict from the flash information.
#include "engine/pretest_steps.h"

#include <cstdio>
#include <cstring>

#include "device/flash_info.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "engine/too_much_bad.h"

namespace {

struct PretestText {
    uint8_t code;
    const char* text;
};

// The codes have gaps (0x24 and 0x26 to 0x2F, for example), so the table is searched by code and
// must not be indexed by it. Each text carries its own code prefix, which has to be kept equal to
// the code beside it.
constexpr PretestText kPretestTexts[] = {
    {0x01, "/0x01,DRAM Training Fail!"},
    {0x02, "/0x02,DRAM Miss Compare!"},
    {0x03, "/0x03,Zero Channel Number!"},
    {0x04, "/0x04,Database Tag Fail!"},
    {0x05, "/0x05,Database No Bank!"},
    {0x06, "/0x06,Database Page Size Fail!"},
    {0x07, "/0x07,Database Flash Type Fail!"},
    {0x08, "/0x08,No Plane In Database!"},
    {0x09, "/0x09,EsnMPModeBut1Plane!"},
    {0x0A, "/0x0A,Flash No Sync!"},
    {0x0B, "/0x0B,SLC But Prog MSB!"},
    {0x0C, "/0x0C,Too Much Bank!"},
    {0x0D, "/0x0D,No Chk Defect Bad Rule!"},
    {0x0E, "/0x0E,ECC Level Error!"},
    {0x0F, "/0x0F,TrainADJWCmdQHalt"},
    {0x10, "/0x10,TrainADJRCmdQHalt"},
    {0x11, "/0x11,TrainADJFail!"},
    {0x12, "/0x12,DRAM size not enough!"},
    {0x13, "/0x13,Too Much Bad!"},
    {0x14, "/0x14,IM N.F. Not Support SLC mode"},
    {0x15, "/0x15,Hynix Read Retry Table"},
    {0x16, "/0x16,Cache0 Too Small"},
    {0x17, "/0x17,Data bus Error Ch0"},
    {0x18, "/0x18,Data bus Error Ch1"},
    {0x19, "/0x19,Data bus Error Ch2"},
    {0x1A, "/0x1A,Data bus Error Ch3"},
    {0x1B, "/0x1B,Too Much SLC Bad"},
    {0x1C, "/0x1C,Database Page Num = 0"},
    {0x1D, "/0x1D,SLC Block Region Error"},
    {0x1E, "/0x1E,No Info Page"},
    {0x1F, "/0x1F,Dual Dram Mismatch"},
    {0x20, "/0x20,Pretest Bad exceeds TH"},
    {0x21, "/0x21,ParticularSlotEmpty"},
    {0x22, "/0x22,ECC engine error"},
    {0x23, "/0x23,RAM Test Fail"},
    {0x25, "/0x25,PP Capacitor is failed"},
    {0x30, "/0x30,SPI Read Compare Fail"},
    {0x31, "/0x31,Full Capacity Card Size Fail"},
    {0x40, "/0x40,Dram ECC Fail"},
    {0x41, "/0x41, Program Verify Fail"},
    {0x42, "/0x42, POR Check Info Block Fail"},
    {0x43, "/0x43, Reliable Pin GPIO25 Fail"},
    {0x44, "/0x44, Test Write Performance not achieved"},
};

// The write result is dropped, so a failing log does not fail the pretest step.
void Log(TYXTest* e, const char* text) { WritePortLog(e->logFile, text, strlen(text)); }

// Chooses only the status caption; RunPretest sends the same command either way.
bool ChangerOnly(const TYXTest* e) {
    return e->snChangerMode == 1 && e->initCardWithSNChanger == 0;
}

}  // namespace

// Linear search, first match wins. A code without an entry, such as 0x24, gives "/0x24,Unknow
// Fail". snprintf cuts a text that does not fit, so size must be at least 1 for the terminator.
void FormatPretestFailText(uint8_t code, char* out, size_t size) {
    for (const auto& t : kPretestTexts) {
        if (t.code == code) {
            snprintf(out, size, "%s", t.text);
            return;
        }
    }
    snprintf(out, size, "/0x%02X,Unknow Fail", code);
}

// A return of 1 says only that the command went through, not that the flash is good; the verdict
// is read afterwards by CheckPretest. subCode and errorClass are cleared first so that a failure
// reports this step's values and not those of an earlier one.
int RunPretest(TYXTest* e) {
    ShowStepStatus(e, ChangerOnly(e) ? "SN Changer...." : "Run Pretest");
    e->subCode = 0;
    e->errorClass = 0;
    Log(e, "[RunPretest]: Send [0xF0,0x61] to Run Pretest \r\n");
    // The command returns when the pretest has ended, which can take hours; a stop request is
    // seen only after it.
    TransportStatus status = {};
    if (!SendRunPretest(&status, e->setting.drive, e->transportType)) {
        e->subCode = SUB_CMD_165;
        e->errorClass = status.errorClass;
        return 0;
    }
    return 1;
}

// Fails in three distinct ways, told apart by subCode: the read failed, the drive is in the wrong
// firmware mode, or the pretest itself reported a failure. Only the last one sets pretestCode and
// pretestText.
int CheckPretest(TYXTest* e) {
    ShowStepStatus(e, "Check Pretest");
    e->subCode = 0;
    e->errorClass = 0;
    Log(e, "[CheckPretest]: Read FlashID to check Pretest Result [0x20] \r\n");
    FlashInfoReply reply = {};
    TransportStatus status = {};
    if (!ReadFlashID(&status, e->setting.drive, reply.bytes, kFlashInfoReplySize,
                     e->transportType)) {
        e->subCode = SUB_GET_PRETEST_RESULT;
        e->errorClass = status.errorClass;
        return 0;
    }
    // The verdict is only the pretest's while the MP package runs.
    if (reply.FirmwareMode() != FW_MODE_MPISP) {
        e->subCode = SUB_NOT_MPISP_MODE;
        return 0;
    }
    // Zero means passed; any other value is a failure code, including codes the text table does
    // not know.
    const uint8_t result = reply.PretestResult();
    if (result == 0) return 1;
    // Set before the dump below, because the dump may replace subCode with its own when a read
    // fails. pretestCode and pretestText are filled by then as well.
    e->subCode = SUB_PRETEST_RESULT;
    e->pretestCode = result;
    memset(e->pretestText, 0, sizeof e->pretestText);
    FormatPretestFailText(result, e->pretestText, sizeof e->pretestText);
    // The dump explains the verdict; when one of its reads fails it says so in the sub code.
    if (result == kPretestTooMuchBad) DumpTooMuchBadData(e);
    return 0;
}
