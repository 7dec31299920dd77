// The outgoing-quality check of the "QC Test" tab: up to 16 finished drives are read (model,
// serial, firmware revision, bad blocks, SATA speed, capacity, NCQ, DRAM size) and compared
// with the checks the selected QC setting file switches on. This holder keeps the page's
// selection and does the work on the UI thread; it writes the port list through a port-list
// sink whose rows are the list's rows: row 0 the settings, row n port n.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/drive_scan.h"
#include "platform/ui_bridge.h"
#include "tools/qc_setting_file.h"

// What a drive tells about itself, as QC Start reads it.
struct QcDriveData {
    char model[41] = {};
    char serial[21] = {};
    char revision[9] = {};
    uint32_t badBlocks70 = 0, badBlocks138 = 0;
    int speed = 2;  // 0 Gen1, 1 Gen2, 2 Gen3
    uint64_t capacity = 0;
    int ncq = 0;
    int dramCode = 0;
};

// The page's buttons as the scan changes them.
struct QcScanControls {
    std::function<void(const std::string&)> setScanText;
    std::function<void(bool)> enableStart;
};

class CQCTestPage {
public:
    static constexpr int kPorts = 16;
    static constexpr int kRows = kPorts + 1;
    static constexpr int kColumns = 10;
    static constexpr int kStateColumn = 1;
    static constexpr int kFirstValueColumn = 2;

    explicit CQCTestPage(mp::PortListSink* list) : list_(list) {}

    // Lists the QC folder, creating it when missing (a folder that cannot be made is reported
    // and lists nothing). Names are the files' names up to their last '.', sorted ignoring
    // case; the first becomes the selected name. Returns the number of names.
    int FillQcIniList(std::vector<std::string>* names);
    // Selection of a listed setting: reads it and shows it in row 0. An empty entry does
    // nothing.
    void OnSelchangeComboIni(const std::string& entry);
    // Reads a setting file into the switches and settings; 1 when the file exists.
    int LoadQcSettings(const std::string& path);
    void ShowQcSettingsRow();
    void ClearPortRow(int row);

    // The drive-table rebuild of the scan (fixed-port aware).
    static void ScanDrive(const ScanDeviceOps& ops);
    // "Scan Drive": nothing while a scan or a production run is active (returns 0).
    int OnButtonScanDrive(const QcScanControls& controls, const ScanDeviceOps& ops);
    // "QC Start": refuses (message, returns 0, no drive opened) while a production run or a
    // scan is active, and when no setting file is selected or it was missing.
    // Between ports it handles the window's events (PumpMessages); a stop request ends it
    // after the port in hand.
    int OnButtonQCStart();

    static int MatchSerialPattern(const char* pattern, const char* serial);
    int CheckCapacity(uint64_t sectors) const;
    // Per item 1..8 whether the drive passes it (a switched-off item passes).
    void Evaluate(const QcDriveData& drive, bool pass[kQcTestItems]) const;
    // The value cell texts of a drive, items 1..8.
    static void DriveTexts(const QcDriveData& drive, std::string texts[kQcTestItems]);

    static const char* SpeedText(int speed);  // "" outside 0..2
    static const char* DramText(int code);    // outside 0..7: "16MB"

    std::string selectedName;
    int items[kQcTestItems] = {};
    QcConfigRecord settings;
    int settingFound = 0;  // the selected file existed when it was read
    // Set by the page while QC Start runs when its window asks to close.
    bool stopRequested = false;

private:
    // Reads one port's drive; "" or the failure text of the port's State cell.
    std::string ReadDrive(int port, QcDriveData* drive);
    void FailPort(int port, const std::string& text);
    void ClearValueCells(int row);

    mp::PortListSink* list_;
};
