/*
 * Carries one port's run from copied settings to published result, leaving the test steps to the
 * two thread procedures that Begin chooses between. The result codes in the engine object tie the
 * functions together: ResetTestResult zeroes them, CheckStopRequest and StepNotAvailable set them,
 * ShowTestResult turns them into text and EngineCommonEnd publishes them. InitReportRecord has to
 * come before Begin because it replaces the whole result header, which the running thread then
 * goes on filling.
 */
#include "engine/mp_engine.h"

#include <cstring>

#include "device/drive_handle.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/ui_bridge.h"

namespace {

// Copies exactly n bytes of a fixed field; a text shorter than n is followed by zeros.
void CopyField(char* dst, const char* src, size_t n) {
    // The search stops at n, so a source field filled to its last byte needs no terminator, and a
    // null source gives all zeros. "ABC" with n = 8 becomes three letters and five zeros. A text
    // of n or more characters leaves no terminator within the n bytes; the destination must supply
    // one if its readers need it.
    size_t len = src != nullptr ? strnlen(src, n) : 0;
    memcpy(dst, src, len);
    memset(dst + len, 0, n - len);
}

int StatusColumn() { return g_ListColumnIndex[COL_STATUS]; }

}  // namespace

SystemTime LocalSystemTime() {
    const mp::LocalDateTime now = mp::LocalNow();
    SystemTime t;
    t.wYear = static_cast<uint16_t>(now.year);
    t.wMonth = static_cast<uint16_t>(now.month);
    t.wDayOfWeek = static_cast<uint16_t>(now.weekday);
    t.wDay = static_cast<uint16_t>(now.day);
    t.wHour = static_cast<uint16_t>(now.hour);
    t.wMinute = static_cast<uint16_t>(now.minute);
    t.wSecond = static_cast<uint16_t>(now.second);
    t.wMilliseconds = static_cast<uint16_t>(now.millisecond);
    return t;
}

TYXTest::TYXTest() : steps(&DefaultEngineSteps()) {}

TYXTest::~TYXTest() {
    // The join comes first because the thread may still be using ownDrive, and destroying a
    // joinable std::thread ends the program. It only waits; it does not request a stop.
    if (thread.joinable()) thread.join();
    if (ownDrive != kInvalidDriveHandle) UnlockAndCloseDrive(ownDrive);
}

int TYXTest::SetTestSetting(const PortTestSetting& in, int portNumber) {
    // Pointers are copied, not the buffers behind them, so the images and the read-back buffer
    // must outlive the run. Row and port are set after the copy and override what the input holds:
    // port 1 gives row 0.
    setting = in;
    setting.row = portNumber - 1;
    setting.port = portNumber;
    setting.spiImage = nullptr;
    setting.spiSize = 0;
    return 1;
}

int TYXTest::Begin() {
    // A second Begin on one object would leave the first thread unowned.
    if (thread.joinable()) thread.join();
    // Cleared before the thread exists; cleared later, it could wipe out the 1 of a run that ended
    // quickly, and a poller would wait forever.
    done.store(0);
    // The signed sequence downloads and has no QC step; a QC-only run downloads nothing and
    // is the QC job of the common sequence, on a signing line too.
    if (g_Fennix && !qcOnly) {
        thread = std::thread(FTY7300Thread, this);
    } else {
        thread = std::thread(TY7300Thread, this);
    }
    return 1;
}

void ResetTestResult(TYXTest* e) {
    e->stepCode = 0;
    e->subCode = 0;
    e->errorClass = 0;
    e->pretestCode = 0;
    // Only this field of the header is touched, so the names and start time stored by
    // InitReportRecord survive.
    e->report.resultState = STAGE_STARTED;
    e->deviceInfoMode = 0;
    e->capacity = 0;
    memset(e->firmwareRevision, 0, sizeof e->firmwareRevision);
    memset(e->serialNumber, 0, sizeof e->serialNumber);
    e->badBlockCount = 0;
    GetProgramFolder(e->toolFolder, sizeof e->toolFolder);
}

void InitReportRecord(TYXTest* e, const char* wwnText, const char* modelText) {
    MpResultHeader& r = e->report;
    r = MpResultHeader();
    r.startTime = LocalSystemTime();
    CopyField(r.modelName, modelText, 40);
    const PortTestSetting& set = e->setting;
    // At most 20 of the field's 21 bytes are written, so the last stays zero from the reset above
    // and ends the text.
    CopyField(r.serialNumber, set.recordSerial[0] ? set.recordSerial : set.qcSettings.serialNumber,
              20);

    const char* config = e->configPath.c_str();
    // The job's WWN is a text: an empty one has nothing after its terminator worth reading.
    const bool haveWwn = wwnText != nullptr && wwnText[0] != 0;
    // With defaultWWN set, an empty job WWN leaves the field empty instead of falling back to the
    // configuration.
    if (haveWwn || e->defaultWWN) {
        CopyField(r.wwnText, wwnText, 16);
    } else {
        char value[64] = {};
        // A missing WWN16 key counts as 1, which selects the 32-character backup text over the
        // 16-character one.
        if (GetPrivateProfileInt("CID", "WWN16", 1, config) != 0) {
            GetPrivateProfileString("CID", "WWN16StrBackup", "", value, 63, config);
            CopyField(r.wwnText, value, 32);
        } else {
            GetPrivateProfileString("CID", "WWNStr", "", value, 63, config);
            CopyField(r.wwnText, value, 16);
        }
    }
    // This field has exactly 24 bytes, so a full-length PPID has no terminator and readers must
    // limit the length themselves.
    if (e->ppidOn) CopyField(r.ppid, e->targetPPID, 24);

    char value[64] = {};
    if (e->psidGiven) {
        CopyField(r.psid, e->targetPSID, 32);
    } else {
        GetPrivateProfileString("CID", "PSID", "", value, 63, config);
        CopyField(r.psid, value, 32);
    }
    if (e->msidGiven) {
        CopyField(r.msid, e->targetMSID, 32);
    } else {
        GetPrivateProfileString("CID", "MSID", "", value, 63, config);
        CopyField(r.msid, value, 32);
    }
}

int CheckStopRequest(TYXTest* e) {
    // The request is read but not cleared, so later calls report it again. The sub code keeps its
    // value.
    if (e->stopRequest.load() == 0) return 0;
    e->stepCode = STEP_TIMEOUT;
    return 1;
}

void ShowStepStatus(TYXTest* e, const char* text) {
    memset(e->statusText, 0, sizeof e->statusText);
    CopyField(e->statusText, text, sizeof e->statusText - 1);
    const int column = StatusColumn();
    if (column > 0 && e->portList != nullptr) {
        e->portList->SetCellTextColor(BLACK, e->setting.row, column);
        e->portList->SetCellText(e->setting.row, column, e->statusText);
    }
}

void ShowTestResult(TYXTest* e) {
    ResultTextInput in;
    in.stepCode = e->stepCode;
    in.subCode = e->subCode;
    in.errorClass = e->errorClass;
    in.dllResult = e->dllResult;
    in.pretestText.assign(e->pretestText, strnlen(e->pretestText, sizeof e->pretestText));
    in.signedStatusText.assign(e->signedStatusText,
                               strnlen(e->signedStatusText, sizeof e->signedStatusText));
    in.capTimerMs = e->capTimerMs;
    in.failDetail.assign(e->failDetail, strnlen(e->failDetail, sizeof e->failDetail));
    // For this sub code errorClass holds the number of the mismatched CID option, not a transport
    // error class.
    if (e->subCode == SUB_CID_MISMATCH) {
        char name[128] = {};
        GetCIDOptionName(e->errorClass, name);
        in.cidOptionName.assign(name, strnlen(name, sizeof name));
    }
    in.qcOnly = e->qcOnly;
    in.snChangerMode = e->snChangerMode;
    in.initCardWithSNChanger = e->initCardWithSNChanger;
    in.firmwareRevision.assign(e->firmwareRevision,
                               strnlen(e->firmwareRevision, sizeof e->firmwareRevision));

    const int column = StatusColumn();
    if (column > 0 && e->portList != nullptr) {
        // The step code alone decides the colour; the sub code affects only the text.
        const bool pass = e->stepCode == STEP_PASS;
        e->portList->SetCellTextColor(pass ? BLUE : RED, e->setting.row, column);
        e->portList->SetCellText(e->setting.row, column, FormatTestResult(in));
    }
}

void WriteStepBanner(TYXTest* e, const char* label) {
    WritePortLogf(e->logFile, "\r\n ------------ STEP %s ---------------- \r\n", label);
}

void EngineCommonEnd(TYXTest* e) {
    if (e->logFile != kInvalidPortLog) {
        ClosePortLog(e->logFile);
        e->logFile = kInvalidPortLog;
    }
    if (g_MainDlgPtr != nullptr) g_MainDlgPtr->KillPageTimer(e->setting.port + 2);
    const int row = e->setting.row;
    // The published arrays are indexed by row, so only rows 0 to 15 (ports 1 to 16) are stored.
    if (row >= 0 && row < 16) {
        g_PortErrorCode[row].store(e->stepCode);
        g_PortErrorSubCode[row].store(e->subCode);
    }
    ShowTestResult(e);
    e->report.endTime = LocalSystemTime();
    // Stored last because a poller that sees 1 may read the codes and the report at once; the
    // atomic store makes the earlier plain writes visible to it.
    e->done.store(1);
}

int StepNotAvailable(TYXTest* e, const char* stepName) {
    char text[160];
    snprintf(text, sizeof text, "%s not available", stepName);
    ShowStepStatus(e, text);
    e->subCode = SUB_STEP_NOT_AVAILABLE;
    // Cleared so that an earlier step's class is not shown with this sub code.
    e->errorClass = 0;
    WritePortLogf(e->logFile, "[%s]: step not available in this build\r\n", stepName);
    return 0;
}
