// The signed-firmware sequence: the controller only starts signed images, so the MP package
// goes straight from ROM code (no Shim), the pretest is a signed image of its own, and the
// finished drive is checked through its ISP. There are no job kinds, no convert path and no
// eFuse, identity, copy-compare, QC or ISP-copy check steps here.
#include <cstring>

#include "device/device_tables.h"
#include "device/flash_info.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/message_sink.h"

namespace {

constexpr int kPretestSettleMs = 8000;
constexpr int kIspSettleMs = 5000;

void Log(TYXTest* e, const char* text) { WritePortLog(e->logFile, text, strlen(text)); }

// Runs one step under its step code; 1 when it passed.
int Run(TYXTest* e, int stepCode, int (*step)(TYXTest*)) {
    e->stepCode = stepCode;
    return step(e);
}

int RunPretestStage(TYXTest* e) {
    const EngineSteps& s = *e->steps;
    MpResultHeader& r = e->report;
    WriteStepBanner(e, "0-1");
    Log(e, "Force to RomCode first. \r\n");
    if (!Run(e, STEP_FORCE_ROM, s.forceToRom)) return 0;
    WriteStepBanner(e, "1");
    Log(e, "Download MPISP\r\n");
    if (!Run(e, STEP_DL_MP_PACKAGE, s.dlMpPackage)) return 0;
    WriteStepBanner(e, "3");
    Log(e, "Download Pretest\r\n");
    r.stepStates[STATE_PRETEST] = STAGE_STARTED;
    if (!Run(e, STEP_RUN_PRETEST, s.dlPretest)) return 0;
    mp::SleepMs(kPretestSettleMs);
    r.stepStates[STATE_PRETEST] = STAGE_PASSED;
    r.stepStates[STATE_CHECK_PRETEST] = STAGE_STARTED;
    WriteStepBanner(e, "4");
    Log(e, "Check Pretest \r\n");
    if (!Run(e, STEP_CHECK_PRETEST, s.checkPretest)) return 0;
    r.stepStates[STATE_CHECK_PRETEST] = STAGE_PASSED;
    return 1;
}

int RunIspStage(TYXTest* e) {
    const EngineSteps& s = *e->steps;
    MpResultHeader& r = e->report;
    r.stepStates[STATE_ISP_DOWNLOAD] = STAGE_STARTED;
    e->stepCode = STEP_DL_ISP;
    // A drive still in ROM code (or one whose mode cannot be read) needs the MP package first
    // when the pretest stage did not load it.
    if (s.getFirmwareMode(e) == FW_MODE_ROM && !e->setting.pretestOn) {
        WriteStepBanner(e, "5.a");
        Log(e, "Download MP7300.bin \r\n");
        if (!s.dlMpPackage(e)) return 0;
        WriteStepBanner(e, "5.b");
    } else {
        WriteStepBanner(e, "5");
    }
    Log(e, "Download ISP7300.bin \r\n");
    if (!s.dlIsp(e)) return 0;
    mp::SleepMs(kIspSettleMs);
    r.stepStates[STATE_ISP_DOWNLOAD] = STAGE_PASSED;
    // No check of the stored ISP copies here: a drive whose ISP did not take is caught by the
    // reset and the ISP-running check, and that check's state stays "not run".
    WriteStepBanner(e, "6");
    Log(e, "Reset CPU \r\n");
    if (!Run(e, STEP_RESET_CPU, s.resetCpu)) return 0;
    WriteStepBanner(e, "6-1");
    Log(e, "Reset CPU \r\n");
    if (!Run(e, STEP_RUN_ISP, s.checkIspRunning)) return 0;
    WriteStepBanner(e, "6-2");
    Log(e, "Verify Disk Size \r\n");
    return Run(e, STEP_VERIFY_DISK_SIZE, s.verifyDiskSize);
}

void RunSigned(TYXTest* e) {
    const EngineSteps& s = *e->steps;
    const PortTestSetting& set = e->setting;
    if (!Run(e, STEP_COMPARE_FLASH_ID, s.compareFlashId)) return;
    if (!set.skipCEBalance && !Run(e, STEP_CE_BALANCE, s.checkCeBalance)) return;
    if (set.checkRdtOn) {
        WriteStepBanner(e, "0-0");
        Log(e, "Check RDT. \r\n");
        if (!Run(e, STEP_CHECK_RDT, s.checkRdt)) return;
        if (CheckStopRequest(e)) return;
    }
    if (set.pretestOn && !RunPretestStage(e)) return;
    if (set.ispDownloadOn && !RunIspStage(e)) return;
    WriteStepBanner(e, "7");
    Log(e, "Get Device information \r\n");
    if (!Run(e, STEP_GET_DEVICE_INFO, s.getDeviceInfo)) return;
    s.setCapacityText(e);
    e->stepCode = STEP_PASS;
    e->subCode = 0;
    e->report.resultState = STAGE_PASSED;
}

}  // namespace

int FTY7300Thread(TYXTest* e) {
    ResetTestResult(e);
    if (!OpenRunPortLog(e)) {
        EngineCommonEnd(e);
        return 0;
    }
    Log(e, "Start to F TY7300 thread !!\r\n");
    mp::DebugOutput("Into F TY7300 Thread!!");
    ShowStepStatus(e, "Initial");
    if (g_AttachKind == ATTACH_TESTER_BOARD) e->steps->sendTesterStart(e);
    RunSigned(e);
    EngineCommonEnd(e);
    return 0;
}
