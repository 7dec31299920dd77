// The outgoing-quality check of the "QC Tool" tab: up to eight finished drives are read through
// the older transport (flash information, ISP buffer, pretest header, ID table, parameter page)
// and compared with the nine checks of the selected QC setting file (QC Tool dialect). The page
// also owns the fixed USB port map: in fixed-port mode its "Fix Usb Port" button learns the
// ports of new drives. This holder keeps the page's state and does the work on the UI thread;
// it writes the port list through a port-list sink (row 0 the settings, row n port n).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui_bridge.h"
#include "tools/assembly_verification.h"
#include "tools/qc_tool_settings.h"
#include "tools/side_scan.h"

// What QC Start reads of a drive.
struct QcToolDrive {
    uint8_t flashInfo[1024] = {};
    uint8_t parameter[1024] = {};
    uint8_t header[512] = {};  // the pretest header
    char model[41] = {};
    char serial[21] = {};
    char revision[9] = {};
    uint64_t capacity = 0;
    int allBadBlocks = 0;
    int speed = 2;  // 0 1.5 Gb/s, 1 3 Gb/s, 2 6 Gb/s
    int ncq = 0;
    int dramCode = 0;
    int ddr = 0;  // flash mode flag: 1 DDR
};

// The page's buttons as a scan changes them.
struct QcToolButtons {
    std::function<void(const std::string&)> setScanText;
    std::function<void(bool)> enableStart;
    std::function<void(bool)> enableSetting;
    std::function<void()> pumpMessages;
};

class CQCToolPage : public SideScanSink {
public:
    static constexpr int kPorts = 8;
    static constexpr int kRows = kPorts + 1;
    static constexpr int kColumns = 11;
    static constexpr int kStateColumn = 1;
    static constexpr int kFirstValueColumn = 2;
    static constexpr int kPretestHeaderBytes = 512;

    explicit CQCToolPage(mp::PortListSink* list);

    // Start-up: the port map, the tester port mapping and the port count. Returns 0 when the
    // map's folder or file cannot be created (reported): the page then stays inert.
    int OnInitDialog();
    // The port map of fixed-port mode (and the tester port mapping). Returns 0 after a
    // "Can't create" message.
    int LoadFixedPortMap();
    // [TEST] NUMOFBUTTON of the layout file (default 8) into g_NumOfButton.
    static void ReadPortCount();

    // Lists the QC folder: names up to their last '.', sorted ignoring case; the first
    // becomes the selected name. A missing folder or one without setting files is reported
    // ("FAIL") and lists nothing. Returns the number of names.
    int FillQcIniList(std::vector<std::string>* names);
    // The combo's entry was selected: reads its file and shows it in row 0 ("" does nothing).
    void OnSelchangeComboIni(const std::string& entry);

    // "Scan Drive": the learning rebuild and the port status pass. 0 when a scan was running.
    int OnButtonScanDrive(const QcToolButtons& buttons, const SideScanOps& ops);
    // "Fix Usb Port": the next scan learns new ports.
    int OnButtonFixUsbPort(const QcToolButtons& buttons, const SideScanOps& ops);
    void ScanDrive(const ScanDeviceOps& ops);

    // "QC Start" with the combo's current entry. Refuses (message, 0, no drive opened) during
    // a production run or a scan, and when no file is selected or it does not exist.
    // Between ports it handles the window's events (PumpMessages); a stop request ends it
    // after the port in hand.
    int OnButtonQCStart(const std::string& entry, const AssemblyReadOps& ops);
    // The 512 bytes of the pretest header from offset 2558 of the information page named by
    // flash-information bytes 560..561. 1, or 0 when the read failed.
    static int ReadPretestHeader(const AssemblyReadOps& ops, DriveHandle handle,
                                 const uint8_t* flashInfo, uint8_t* header);
    static int MatchSerialPattern(const char* pattern, const char* serial);
    // Item 6 for one drive: 1 passes, 0 fails.
    static int CheckCapacity(int capacity, int diskSizeType, const uint8_t* flashInfo,
                             const uint8_t* parameter, const uint8_t* header);
    // Per item 1..9 whether the drive passes (a switched-off item passes).
    static void Evaluate(const QcToolSettings& settings, const QcToolDrive& drive,
                         bool pass[kQcToolItems]);
    static void DriveTexts(const QcToolDrive& drive, std::string texts[kQcToolItems]);

    // Empties cells 2..10 of a row.
    void ClearQcToolRow(int row);

    // SideScanSink: the scan's buttons and each port's status.
    void SetScanButtonText(const std::string& text) override;
    void DisableScanControls() override;
    void ScanFinished(int controllerFound) override;
    void BeginPort(int port) override;
    void ShowPortStatus(int port, SideScanStatus status) override;

    std::string settingsPath;  // <program folder>\RAR_UD\Setting.set
    std::string layoutPath;    // <program folder>\Config\default.ini
    std::string portMapPath;   // FixUsbPort.set
    std::string selectedName;
    FixedPortLearning learning;
    bool fixUsbPortShown = false;
    QcToolSettings shown;  // the selected file as row 0 shows it
    // Set by the page while QC Start runs when its window asks to close.
    bool stopRequested = false;

private:
    // Reads one port's drive; "" or the failure text of its State cell.
    std::string ReadDrive(int port, const AssemblyReadOps& ops, QcToolDrive* drive);
    void ShowRowZero();
    void StateText(int port, int color, const std::string& text);

    mp::PortListSink* list_;
    int columnMap_[kColumns];
    const QcToolButtons* buttons_ = nullptr;  // during a scan
};
