// What the Device Detail window says about one port's last production run: the step at which
// the run stopped, the error text of its sub code, and the analysis the error calls for, read
// from the drive: the pretest or prescan failure record, the total bad blocks per channel and
// CE, the die map and die grades, or the backup-capacitor timer.
//
// The report is 8-bit text (the station's code page; the die-grade notes carry the two-byte
// mark A1h B0h) with "\r\n" line ends. Each analysis opens the port's drive itself (port open,
// lock 1), reads, and closes it once. While a production run is active no analysis opens the
// drive: each appends kDetailRunActiveLine in place of its reads (kDetailBusyLine when another
// user holds the drive).
#pragma once

#include <cstdint>
#include <string>

#include "results/result_access.h"

// The line an analysis appends instead of its reads while a run is active.
inline constexpr const char* kDetailRunActiveLine =
    "The drive was not read: a production run is active.\r\n\r\n";
// The line an analysis appends instead of its reads while another user (another Device Detail
// window, a page action, the engineering window, a scan) holds the drive.
inline constexpr const char* kDetailBusyLine = "The drive was not read: Device is busy.\r\n\r\n";

// The step line of a main code ("STEP : ... (0x%02X)\r\n"), empty for a code without one.
std::string DetailStepLine(int mainCode);
// The error text of a sub code, without its "ERROR : " frame; null for a code without one.
const char* DetailErrorText(int subCode);

// The flash-check selection of the flash-ID content report; nothing in the station sets it.
struct FlashCheckSelection {
    bool active = false;
    int maker = 0;      // 0 "Don't Care" .. 9
    uint16_t mask = 0;  // bits 0-7 CEs, bits 8-11 channels
};

// The die selection of KeepSelectedDie; nothing in the station sets it.
struct DieSelection {
    bool active = false;
    int ce = 0, channel = 0;
};

class DeviceDetailReport {
public:
    // row: the port row 0..15 (port row + 1); the codes of the port's last run.
    DeviceDetailReport(int row, int mainCode, int subCode,
                       ResultDriveAccess& access = StationDriveAccess());

    int Row() const { return row_; }
    int MainCode() const { return mainCode_; }
    int SubCode() const { return subCode_; }

    // The configuration path from g_ConfigName under the program folder, and what the window
    // takes from that configuration (whether the selected flash is a B16 or B17 part).
    void BuildConfigPath();
    void SetConfigPath(const std::string& path);
    const std::string& ConfigPath() const { return configPath_; }

    // The whole report: the step line, then AppendErrorText.
    std::string ShowStepAndError();
    // The error line of the sub code and its analysis (see the dispatch in the .cpp).
    void AppendErrorText(std::string* report);

    // Pretest and prescan failures (sub code 04h).
    void AppendPretestAnalysis(std::string* report);
    // F0h 2Ah pieces of at most 128 sectors, each 65536 bytes further on. 1, or 0 at the first
    // failing piece.
    int ReadDeviceMemoryChunked(const ResultDrive& drive, uint32_t address, int sectors,
                                uint8_t* buffer);
    // The logical-to-physical channel and CE maps from the configuration at 10000000h; on a
    // failed read the maps keep what they held. 1 or 0.
    int ReadChannelCeMap(const ResultDrive& drive);
    static void AppendPretestSubCodeText(int code, std::string* report);
    void AppendAdjTrainTable(const uint8_t* record, std::string* report) const;
    void AppendPlaneBadCounts(const uint8_t* record, const uint8_t* reply,
                              std::string* report) const;
    void AppendTooMuchBadTable(const uint8_t* record, std::string* report) const;
    static void AppendRetryTableDump(const uint8_t* record, std::string* report);
    void AppendWriteSpeedTable(const uint8_t* record, std::string* report) const;

    // Total bad blocks, die grades, the backup-capacitor timer.
    void AppendTotalBadAnalysis(std::string* report);
    void AppendDieGradeAnalysis(std::string* report);
    void AppendBackupCapTimer(std::string* report);
    // Kept for completeness; the window does not call them.
    void AppendFlashIdContent(std::string* report);
    void KeepSelectedDie(uint8_t table[32]) const;

    uint8_t channelMap[4];  // logical -> physical channel, FFh none
    uint8_t ceMap[8];       // logical -> physical CE, FFh none
    int flashIsB16B17 = 0;  // the configuration's [TEST] FLASHNAME names a B16 or B17 part
    FlashCheckSelection flashCheck;
    DieSelection dieSelection;

private:
    // Runs reads on the port's drive; appends the open failure or the run-active line itself.
    // false when the reads did not run.
    bool WithDrive(std::string* report, const char* openFailText,
                   const std::function<void(const ResultDrive&)>& reads);

    int row_;
    int mainCode_;
    int subCode_;
    ResultDriveAccess& access_;
    std::string configPath_;
};
