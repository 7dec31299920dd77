// The per-port production engine object. The run control's per-port worker creates one
// TYXTest per port and run, fills it (SetTestSetting, then the fields written directly,
// InitReportRecord), starts its thread with Begin, polls the done flag, sets the stop request
// when the run is stopped, reads the codes and the result header back and deletes it.
//
// Between Begin and the done flag the engine thread is the only writer of the object, except
// for the stop request. The thread touches nothing but this object, its drive, its row of the
// port list, its own log file and its own entries of g_PortErrorCode / g_PortErrorSubCode.
// The engine never closes the drive and never frees the worker's image buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "device/transport.h"
#include "engine/port_log.h"

namespace mp {
class PortListSink;
}  // namespace mp

struct EngineSteps;

// The [CID] options the QC procedure compares with the drive's CID option block. The run
// control clears the group and loads it only when [QC] CheckCID is on.
struct CidCheckSettings {
    int programFailHandle, hwWriteProtect, ataWriteCache, flushDram, smartEnabled, devslp,
        fwPartialToSlumber, standby, phyEvent, disableSmartC7, smartC7Be0, unused1,
        flashCacheProgram, unc, toggleDasp, disableSsc, disableSmartTemp, devSlpNoSlb, hipm, dipm,
        outputUart, sct, fixDeviceTemperature, peakTemp, wwn16, wwn, earlyMoveRetire,
        disableDirectWrite, rdtLedLowActive, odtAndDiffClock, doRdt, doLts, forceImSetFeature;
    int securityOption;  // no configuration key: stays as the group was cleared
    int smart5Be0, smartC3Be0, smartC4Be0, thermalThrottling, ignoreEraseFailStatus, tmp102, aes,
        tcg, ieee1667, opalite, pyrite;
    uint8_t flashDdrSpeed, maxSataSpeed, readRetryIteration, smartVendorId, earlyMoveTh,
        earlyRetireTh, sataTxPreEmphasis[3], sataTxAmplitude[3], thermalStage[3], tmp10xAddr;
    int adjustTemperature, earlyRetirePe, sscRange, extendEraseInterval, outputDriveStrength,
        sataRxEqualizer, nandPeCycleSlc, nandPeCycleTlc;
    char wwnText[16];
    char wwn16Backup[32];
    char psid[32];
    char msid[32];
};

// The [TEST] DRAM settings the QC procedure compares; loaded only when [QC] CheckDramSetting
// is on.
struct DramCheckSettings {
    int dramSetting, dramSize, dramVendor, dramClock, dualDram, dramTestLoop, enableDramEcc;
};

// The QC switches and expected values of the configuration that the QC procedure compares
// against; filled by the run control before the run.
struct QcSettings {
    int checkIDTable = 0;
    int checkModelName = 0;
    int checkVendorSpecific = 0;
    int checkSN = 0;
    int checkFWVer = 0;
    int checkIspVersion = 0;  // QC-tool mode only
    int checkCID = 0;
    int checkDramSetting = 0;
    int checkDiskSize = 0;
    int checkFormFactor = 0;
    int checkPretestOption = 0;  // QC-tool mode only
    char idTableFilePath[520] = {};
    char modelString[40] = {};
    char vendorSpecific[62] = {};
    char serialNumber[20] = {};  // the port's job serial; also the result header's serial
    char firmwareVersion[8] = {};
    char ispVersion[8] = {};
    char manualCap[11] = {};
    uint8_t idTable[512] = {};
    int capacityType = 0;
    int diskSize = 0;
    int formFactor = 1;
    int pretestOption = 0;
    int diskType = 0;
    int snLength = 0;
    int ispType = 0;
    CidCheckSettings cid{};
    DramCheckSettings dram{};
};

// What the worker prepares for one port's run. The images the engine only reads are the run's
// own, shared by every port and kept alive by the worker; what a port changes (its ISP, the
// read-back buffer, the headers, an MP image patched from the drive) is the port's own.
struct PortTestSetting {
    int row = 0;                              // port - 1; set by SetTestSetting
    int port = 0;                             // 1..16; set by SetTestSetting
    DriveHandle drive = kInvalidDriveHandle;  // owned by the worker
    const uint8_t* shimImage = nullptr;
    const uint8_t* mpImage = nullptr;
    uint8_t* ispImage = nullptr;        // already patched with this drive's identity
    const uint8_t* spiImage = nullptr;  // not taken into the engine
    const uint8_t* pretestImage = nullptr;
    int shimSize = 0, mpSize = 0, ispSize = 0, spiSize = 0;
    int pretestSize = 0;
    uint8_t* pretestHeader = nullptr;  // 665 bytes, signed mode
    uint8_t* dramSetHeader = nullptr;  // 2 bytes, signed mode
    int eFuseOn = 0;
    int pretestOn = 1;
    int ispDownloadOn = 1;
    int rdtFirmware = 0;
    int checkRdtOn = 1;
    int qcOn = 1;
    int skipCEBalance = 0;
    uint8_t restrictCE[4] = {};
    int pretestOption = 0;
    int copyCompareOn = 1;
    int ccSpanType = 0, ccPercent = 0, ccTenMBUnits = 0, ccFailMode = 0, ccMismatchCount = 0,
        ccRandom = 0, ccSectorsPerTransfer = 0;
    int ccPatternTable[16] = {};
    int ccPatternCount = 16;  // entries of the table that [CopyCmpPattern] lists
    std::string ccSchedule;
    uint8_t* readBackIsp = nullptr;
    QcSettings qcSettings;
    // The serial the port's record names when it is not the one the run gives (a run that
    // writes no identity names the drive by the serial it reported); empty otherwise.
    char recordSerial[21] = {};
};

// Local date and time in the 16-byte layout the result logs read.
struct SystemTime {
    uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
    uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};
static_assert(sizeof(SystemTime) == 16);
SystemTime LocalSystemTime();

// Indices of MpResultHeader::stepStates.
enum StepStateIndex {
    STATE_PRETEST = 0,
    STATE_CHECK_PRETEST,
    STATE_ISP_DOWNLOAD,
    STATE_CHECK_ISP_DOWNLOAD,
    STATE_COPY_COMPARE,
    STATE_CLEAN_COPY_COMPARE,
    STATE_QC,
};
// Values of a step state, of resultState and of ppidState.
enum : uint8_t { STAGE_NOT_RUN = 0, STAGE_PASSED = 1, STAGE_STARTED = 2 };

// The part of the engine that the run control's result logs read after the run. One
// declaration for both sides.
struct MpResultHeader {
    int logSequence = 0;  // the worker, after the run
    uint8_t port = 0;     // the worker, after the run
    SystemTime startTime;
    SystemTime endTime;
    char modelName[41] = {};
    char serialNumber[21] = {};
    char wwnText[33] = {};
    char superBlockBadList[3072] = {};
    uint16_t logBadBlockCount = 0;
    uint8_t stepStates[7] = {};
    int resultState = 0;
    int flashIdMatchCount = 0;
    std::string flashGradeText;
    int ppidState = 0;
    char ppid[24] = {};
    char psid[33] = {};
    char msid[33] = {};
};

class TYXTest {
public:
    TYXTest();
    ~TYXTest();  // waits for a started thread to end (it has, once done is 1)
    TYXTest(const TYXTest&) = delete;
    TYXTest& operator=(const TYXTest&) = delete;

    // Copies the worker's setting (all but the SPI image) and sets row and port. Returns 1.
    int SetTestSetting(const PortTestSetting& in, int portNumber);
    // Clears the done flag and starts the engine thread: the signed-firmware sequence when
    // [OPTION] Fennix is on at this moment, else the normal one. Returns 1.
    int Begin();

    std::thread thread;
    std::atomic<int> done{0};
    PortLogHandle logFile = kInvalidPortLog;
    char statusText[260] = {};
    mp::PortListSink* portList = nullptr;
    PortTestSetting setting;
    MpResultHeader report;
    int stepCode = 0;
    int subCode = 0;
    int errorClass = 0;
    int pretestCode = 0;
    int allowSLCNum = 0;
    int frontBlockAddress = 0;
    int flashIdCompareLength = 6;
    char pretestText[260] = {};
    char signedStatusText[128] = {};
    // The step's own words after its sub code's text (a count and its bound), empty for most.
    char failDetail[128] = {};
    uint8_t deviceInfoMode = 0;
    uint64_t capacity = 0;
    uint16_t badBlockCount = 0;
    uint16_t capTimerMs = 0;
    char firmwareRevision[9] = {};
    char serialNumber[21] = {};
    char targetSerial[21] = {};
    char targetWWN[33] = {};
    char targetModel[41] = {};
    char toolFolder[520] = {};
    // A record file the engine had to leave unwritten (the downloaded ISP image); empty when
    // none. The worker reports it once the engine has ended.
    std::string lostRecordFile;
    std::string configPath;
    std::atomic<int> stopRequest{0};
    uint8_t selectedFlashId[6] = {};
    uint8_t referenceFlashId[6] = {};
    int intelL06B = 0;
    int snChangerMode = 0;
    int psidChangerMode = 0;
    int initCardWithSNChanger = 0;
    uint8_t transportType = 0;
    int eraseSystemBlockMode = 0;
    int defaultWWN = 0;
    int clearSmartMode = 0;
    int qcOnly = 0;
    int qcToolMode = 0;
    int wwnByRule = 0;
    int wwnFromList = 0;
    int modelGiven = 0;
    int psidGiven = 0;
    char targetPPID[24] = {};
    int ppidOn = 0;
    int msidGiven = 0;
    char targetPSID[32] = {};
    char targetMSID[32] = {};
    int ispImageKind = 0;
    int signedMode = 0;
    // A signed DRAM-setting image for DL_DramSet; no run fills it.
    uint8_t* dramSetImage = nullptr;
    int dramSetSize = 0;
    uint8_t savedFlashInfo[1024] = {};
    int dllResult = 0;
    // A handle the engine opened itself: the port's drive taken again at its place after a reset
    // brought it back as a new device. setting.drive names it from then on; the engine closes it
    // when it is deleted (the worker's own handle stays the worker's).
    DriveHandle ownDrive = kInvalidDriveHandle;

    // The step functions the sequencers call; the production ones unless a test or tool
    // sets another table before Begin.
    const EngineSteps* steps;
};

// The engine's thread procedures. Both end with EngineCommonEnd and return 0.
int TY7300Thread(TYXTest* engine);
int FTY7300Thread(TYXTest* engine);

// First action of both thread procedures: codes, result state and drive facts cleared, the
// program folder read again.
void ResetTestResult(TYXTest* engine);
// Clears and fills the result header before Begin (the worker calls it).
void InitReportRecord(TYXTest* engine, const char* wwnText, const char* modelText);
// 1 (and step code 240) when the worker asked the run to stop; else 0.
int CheckStopRequest(TYXTest* engine);
// A step's running text, black in the port's Status cell.
void ShowStepStatus(TYXTest* engine, const char* text);
// The result line of the finished run in the Status cell, blue for a pass, red otherwise.
void ShowTestResult(TYXTest* engine);
// Step banner "\r\n ------------ STEP <label> ---------------- \r\n" in the port log.
void WriteStepBanner(TYXTest* engine, const char* label);
// The end of every run: log closed, progress timer killed, codes published, result shown,
// end time stored, done flag set (the last write).
void EngineCommonEnd(TYXTest* engine);
