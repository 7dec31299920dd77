// The older engine's per-port object and its job record. The owner fills a TY6395Job of its own
// and hands it to one of the set-up operations, which copy it into the object's record;
// everything the engine keeps about a run lives in that record. The object's operations are
// defined by the older engine (src/legacy); the transport here only reads the transport fields
// and sets the main error code.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "device/transport.h"

namespace mp {
class PortListSink;
class TimerService;
}  // namespace mp

// A word that the engine thread writes and another thread reads (Done, StopRequest). The job
// record is copied by value from the owner's record, so the flag copies its value.
class LegacyFlag {
public:
    LegacyFlag() = default;
    LegacyFlag(int v) : value_(v) {}  // NOLINT: used like the int it stands for
    LegacyFlag(const LegacyFlag& o) : value_(o.value_.load()) {}
    LegacyFlag& operator=(const LegacyFlag& o) {
        value_.store(o.value_.load());
        return *this;
    }
    LegacyFlag& operator=(int v) {
        value_.store(v);
        return *this;
    }
    operator int() const { return value_.load(); }

private:
    std::atomic<int> value_{0};
};

// Settings of a job: what the owner hands over (groups: transport, job kinds, step switches,
// update-CID options, identity, images, and the settings single steps read).
struct TY6395Settings {
    // Transport of the port's drive.
    int UsbPipeMode = 0;  // always 0 here: every command goes through DeviceHandle
    void* ReadPipe = nullptr;
    void* WritePipe = nullptr;
    void* ReadPipe2 = nullptr;
    void* WritePipe2 = nullptr;
    DriveHandle DeviceHandle = kInvalidDriveHandle;
    int CbwLun = 0;

    // Job kinds, checked in this order; none set runs the MP sequence.
    int UpdateISPJob = 0;
    int ForceROMJob = 0;
    int ClearSMARTJob = 0;
    int EraseSystemBlockJob = 0;
    int UpdateISPSerialJob = 0;
    int QCOnlyJob = 0;
    int DramTestJob = 0;
    int TesterUpdateMode = 0;  // set by the tester update; the pass text names its firmware

    // Step switches of the MP run (nonzero = on).
    int DoPretest = 0;
    int SkipInitialStatus = 0;
    int DoCheckFlashMaker = 0;
    int DoCheckRDT = 0;
    int DoCheckLTS = 0;
    int SkipSNCheck = 0;
    int DoDumpECCErrorBits = 0;
    int RDTCheckMode = 0;
    int KeepIDTable = 0;
    int DoIDTable = 0;
    int DoWriteCID = 0;
    int DoRDTISP = 0;
    int DoLTSISP = 0;
    int CheckAESPin = 0;
    int DoCopyCompare = 0;
    int SkipCleanCopyCompare = 0;
    int DoQC = 0;
    int DoQCAfterMP = 0;
    int DoFormat = 0;
    int FormatFileSystem = 0;  // 0 NTFS, 1 exFAT
    int DumpForLinuxTool = 0;
    int SkipFlashIdCheck = 0;
    int FlashIdCompareLength = 0;

    // Update-CID options.
    int UpdateModelName = 0;
    int UpdateVendorSpecific = 0;
    int UpdateFirmwareVersion = 0;
    int UpdateSerialNumber = 0;
    int UpdateCID = 0;
    int SerialMode = 0;

    // Identity and names.
    uint8_t CIDBytes[128] = {};
    char ModelName[41] = {};
    char VendorSpecific[63] = {};
    char FirmwareVersion[9] = {};        // blank-filled before the copy
    char SecondFirmwareVersion[9] = {};  // blank-filled before the copy
    char SerialNumber[21] = {};
    uint8_t FlashId[6] = {};
    uint8_t IdTableBytes[16] = {};
    char ConfigName[66] = {};

    // Images and work buffers, owned by the object after the full set-up.
    uint8_t* ShimImage = nullptr;
    int ShimImageSize = 0;
    uint8_t* MPISPImage = nullptr;
    int MPISPImageSize = 0;
    uint8_t* ISPImage = nullptr;
    int ISPImageSize = 0;
    uint8_t* TesterEepromImage = nullptr;
    int TesterEepromSize = 0;
    uint8_t* TesterSDImage = nullptr;
    int TesterSDSize = 0;
    uint8_t* PretestBuffer = nullptr;
    int PretestBufferSize = 0;
    uint8_t* DramTestBuffer = nullptr;
    int DramTestImageSize = 0;

    // Pretest and its parameter block.
    int ParamByte12Mode = 0;
    uint8_t ParamByte19 = 0;
    int ParamByte20Low = 0;
    int ParamByte20High = 0;
    int ParamByte20Alt = 0;
    int ParamByte20AltLow = 0;
    int ParamByte20AltHigh = 0;
    int ParamByte30Bit1 = 0;
    int ParamByte30Bit3 = 0;
    int PretestBadThreshold = 0;
    int PretestBadTHMode = 0;
    int FormFactor = 0;
    int UserCapacitySet = 0;
    int UserCapacity = 0;
    int CapacityIndex = 0;
    int CapacityIDEMA = 0;
    int EnduranceInHundreds = 0;

    // CID writing and the ID table.
    char PSIDText[33] = {};
    int CIDByte3Bit0 = 0;
    int UseSecondFirmwareVersion = 0;
    int GeneralConfigMode = 0;
    int WWN16FromBytes = 0;
    int WWNRuleSerialDigits = 0;
    int WWNRuleDate = 0;
    int WWNFromText = 0;
    int WWNRuleSerialTail = 0;
    int WWNRuleSerial9 = 0;
    int WWNFromBytes = 0;
    uint8_t WWNBytes[8] = {};
    int WWNSerialDigits = 0;
    int SerialLength = 0;

    // QC.
    uint8_t QCCheckSwitch[255] = {};
    int QCIdentifyOnly = 0;
    uint8_t ExpectedIdentifyPage[512] = {};
    int QCTrainingWindowMin = 0;
    int QCCheckI2C = 0;
    int QCMinSpareBlocks = 0;
    int QCSelectedItemsOnly = 0;
    int QCCheckFormFactor = 0;
    int QCCheckMaxInterleave = 0;
    int QCCheckSpareRatio = 0;
    int QCCheckSNLength = 0;
    int QCMaxInterleave = 0;
    int QCSpareRatio = 0;
    int QCSNLength = 0;
    int QCExpectParam25Flag = 0;
    int QCExpectParam25Value = 0;
    int QCExpectParam12Bit0 = 0;
    int QCCheckISPContent = 0;

    // Copy-compare.
    std::string CopyComparePatternOrder;  // one pass per character
    int CopyCompareFill[16] = {};
    int CopyCompareChunkSectors = 0;
    int CopyCompareSpanInMB = 0;
    int CopyCompareSpan10MB = 0;
    int CopyComparePercent = 0;
    int CopyCompareRandomOrder = 0;
    int CopyCompareMismatchMode = 0;

    // RDT thresholds, new-bad and initial-bad limits, the format's first-50-MB pattern.
    int DoRDTThresholdCheck = 0;
    int RDTEccFailTH1 = 0;
    int RDTEccFailTH2 = 0;
    int RDTCellFailTH1 = 0;
    int RDTCellFailTH2 = 0;
    int DoNewBadCheck = 0;
    int NewBadLimit = 0;
    int DoInitialBadCheck = 0;
    int InitialBadLimit = 0;
    int DoRunTimeBadCellCheck = 0;
    int RunTimeBadCellLimit = 0;
    int First50MBPattern = 0;  // 256: the low byte of the offset
};

// What the thread and the steps write during a run.
struct TY6395RunState {
    int ErrorCode = 0;  // LEGACY_ERROR_CODE; 0 pass; 200 = a command sector could not be written
    int ErrorReason = 0;
    int SubErrorCode = 0;
    int QCErrorCode = 0;
    int StageCode = 0;
    int ItemCode = 0;
    int CapacitySectors = 0;
    int BadBlockCount = 0;
    int PortNumber = 0;  // 1..16
    int RowIndex = 0;    // port - 1
    LegacyFlag StopRequest;
    LegacyFlag Done;
    int ISPRunning = 0;
    uint8_t SystemBlockAddr[4] = {};
    char FirmwareRevisionText[16] = {};
    int PretestBadOverTH[64] = {};  // [CE * 8 + channel]
    int PretestBadExceeded = 0;
    int DramTestPassed = 0;
    int QCPassed = 0;
    int FlashIdDumped = 0;
    char FailDetailText[256] = {};
    uint8_t DramNotROM = 0;
    uint8_t DramFailKind = 0;  // 1 training fail, 2 miss compare
    char StatusText[64] = {};
    mp::PortListSink* PortList = nullptr;  // null: no list output
    uint8_t PretestChannelMap[4] = {};
    uint8_t PretestCEMap[8] = {};
    int CopyCompareMismatchCount = 0;
    uint8_t InfoBlockText[32] = {};
    // The date Write ID Table built a date-rule WWN with, so Check ID Table of the same run
    // rebuilds the same WWN (-1: not built in this run).
    int WWNDateWeek = -1;
    int WWNDateYear = 0;
};

// The job record: handed to the engine by its owner and kept, as copied, inside the engine.
struct TY6395Job : TY6395Settings, TY6395RunState {};

struct LegacySteps;

// One object per port and run. Set it up, set PortList and PortNumber, Begin, wait for Done,
// then (after the full set-up) FreeBuffers and delete. The thread is joined on destruction.
class TY6395Test {
public:
    TY6395Test() = default;
    ~TY6395Test() {
        if (thread_.joinable()) thread_.join();
    }
    TY6395Test(const TY6395Test&) = delete;
    TY6395Test& operator=(const TY6395Test&) = delete;

    // Set-up used by the update-CID worker: the transport handle, the ISP-update job with its
    // options, the four identity texts (bounded to their fields) and the CID block.
    int BuildInitial(const TY6395Job& source, int port);
    // Full set-up: every setting copied and the images duplicated. 0 when an image cannot be
    // allocated: nothing is then kept or copied.
    int InitialWithPipes(const TY6395Job& source, int port);
    int FreeBuffers();
    // Starts the engine thread (or the tester update while g_UpdateTester is set). 1, or 0 when
    // it already runs.
    int Begin();

    int CheckStop();
    int UpdateHistogram();
    int AppendDailyLog();
    int StopUnit(DriveHandle handle);
    int SetPortStatus(const char* text);
    int ShowPortResult(int errorCode, int subCode);
    int ShowPortColumns();

    // Device reads and the device initial (src/legacy/legacy_device_initial.cpp).
    int ReadInfoPage(uint8_t* page512);
    int ReadIdentifyPage(uint8_t* page512);
    int ReadFlashID(uint8_t* reply1024, int check);
    int CheckFlashIDPattern(const uint8_t* reply1024);
    int DeviceInitial();
    int CheckFlashMaker();
    int DumpFlashIDFile(const uint8_t* reply1024);
    int WriteCompareFailFlashID(const uint8_t* reply1024, const uint8_t* flashId6,
                                const uint8_t* referenceId6);
    // Firmware downloads (src/legacy/legacy_download.cpp).
    int DownloadMPISP();
    int DownloadISP();
    // The maintenance jobs and the commands they share (src/legacy/legacy_maintenance.cpp).
    int ResetCPU();
    int ReadForceROMRegister(uint8_t* buffer, int length);
    int WriteForceROMRegister(const uint8_t* buffer, int length);
    int JumpCPU(int length);
    int ForceROMCode();
    int ClearSMARTAndUnformat();
    int EraseSystemBlock();
    int UpdateISPSerialnumber();
    // The ISP update job (src/legacy/legacy_isp_update.cpp).
    int UpdateISP();
    int DumpOriginalISP(const uint8_t* reply1024, const uint8_t* infoPage512,
                        uint16_t* strongTable512, uint8_t* output);
    int ReadStrongPageTable(uint16_t* table512);
    int PatchModelName(uint8_t* isp);
    int PatchFirmwareVersion(uint8_t* isp);
    int PatchVendorSpecific(uint8_t* isp);
    int PatchSerialNumber(uint8_t* isp);
    int EraseISPBlocks(const uint8_t* reply1024);
    int WriteISPBlocks(const uint8_t* reply1024, const uint8_t* infoPage512,
                       const uint16_t* strongTable512, const uint8_t* isp);
    int CardReset();
    int ShowIdentifyFields();
    // The CID page, the ID table and the pretest parameter block (src/legacy/legacy_cid.cpp,
    // legacy_id_table.cpp, legacy_pretest_block.cpp).
    int WriteCID();
    int KeepIDTable();
    int WriteIDTable();
    int CheckIDTable();
    int LogWWNFailSerial(const char* serial21);
    int BuildPretestBlock(const uint8_t* reply1024, uint8_t* block512);
    // Plain sector I/O in 64 KiB pieces, the disk checks, the copy-compare tests and the DRAM
    // test (src/legacy/legacy_sector_io.cpp, legacy_disk_checks.cpp, legacy_copy_compare.cpp,
    // legacy_dram_test.cpp).
    int WriteSectors(uint64_t lba, const uint8_t* data, uint32_t byteCount, uint8_t opcode);
    int ReadSectors(uint64_t lba, uint8_t* data, uint32_t byteCount, uint8_t opcode);
    int VerifyDiskSize();
    int CheckAESPin();
    int CopyCompare(int unused);
    int CleanCopyCompare(int unused);
    int DRAMTest();
    // The test board's toolbox (legacy_tester_tools.cpp).
    int ForceIDPowerCycle();
    int SendTesterCommand3();
    // The format step and the disk-level commands (legacy_format.cpp).
    int Format();
    int CheckFileSystem();
    int TrimDevice();
    int SendStandby();
    int VerifyFirst50MB();
    // The test board's and the bridge's firmware update (legacy_tester_update.cpp).
    int ResetPortCells();
    int UpdateTesterEEPROM();
    int UpdateTesterSD();
    int UpdateTester();
    // The pretest step (src/legacy/legacy_pretest.cpp).
    int Pretest();
    int WaitForFlashID();
    int PollingPretestStatus();
    // The check of the pretest's result and its failure reports
    // (src/legacy/legacy_check_pretest.cpp).
    int CheckPretest();
    int CheckPretestBadThreshold(const int* counts64);
    int ReadDeviceMemory(uint32_t address, uint8_t* buffer, int sectors);
    int WriteBadBlockWindowReport(const uint8_t* reply1024, const uint8_t* window, int* counts64);
    void WriteAdjTrainFailReport(const uint8_t* data512);
    void WriteNotSupportIMSLCReport(const uint8_t* reply1024);
    void WriteHynixRetryTableReport(const uint8_t* table1024, int channel, int ce);
    int DumpPretestDebugFiles(const uint8_t* buffer, int length);

    TY6395Job Job;
    // The owner's timer service: the end of the run kills timer RowIndex + 3 (null: none).
    mp::TimerService* Timers = nullptr;
    // The step functions the thread calls (null: the engine's own).
    const LegacySteps* Steps = nullptr;

private:
    std::thread thread_;
};

// The main error code left by a vendor write whose command sector could not be written.
constexpr int kLegacyErrorCommandWrite = 200;
