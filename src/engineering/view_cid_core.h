// The engineering window ("View CID") without its widgets: its members, its settings file,
// opening and closing the drive of the chosen port, the core console buttons and the set-up
// handlers. The Qt dialog derives from it and supplies the controls through the virtual
// functions below, each addressed by the control's number in the window's template; tests
// drive the same logic with a table of texts in place of widgets.
//
// One device operation at a time: the window has one drive handle and one command buffer, so
// every device button runs inside a DeviceOp. While one runs (a pumped loop, a message box of
// its own, or the dump thread), another device button is refused with a message, and a close
// of the window is held back until the operation has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/drive_use.h"
#include "device/transport.h"
#include "engineering/view_cid_commands.h"

// Set when the window keeps a copy of device memory (DumpDRAM); cleared at every set-up.
extern int g_bDramDumped;
// The copy of device memory the last "DumpDRAM" read; "Write RAM" sends what changed since.
extern std::vector<uint8_t> g_pDramCopy;

// The window's controls by their template numbers.
enum ViewCidControl : int {
    IDC_READ_FLASH_ID = 1,  // the default button ("Read Flash ID")
    IDC_EXIT = 2,
    IDC_HEXVIEW = 1000,
    IDC_EDIT_LBA = 1001,
    IDC_EDIT_ADDR_HIDDEN = 1005,
    IDC_EDIT_PAGE = 1006,
    IDC_EDIT_CHUNK = 1007,
    IDC_EDIT_RETRY = 1008,
    IDC_EDIT_INTLV = 1010,
    IDC_EDIT_GP = 1011,
    IDC_EDIT_BLOCK = 1012,
    IDC_EDIT_CDB0 = 1013,  // .. 1028, byte i at 1013 + i
    IDC_EDIT_STARTBLOCK = 1029,
    IDC_EDIT_ENDBLOCK = 1030,
    IDC_EDIT_STARTPAGE = 1031,
    IDC_EDIT_ENDPAGE = 1032,
    IDC_EDIT_TESTLOOP = 1033,
    IDC_EDIT_STPAGE = 1034,  // "StPage" and "EndPg" of the block tools
    IDC_EDIT_ENDPG = 1035,
    IDC_EDIT_OPTION = 1036,
    IDC_PROGRESS = 1042,
    IDC_EDIT_COUNT = 1044,
    IDC_BUTTON_DPS = 1051,
    IDC_BUTTON_DBS = 1052,
    IDC_BUTTON_DDS = 1059,
    IDC_EDIT_FILL = 1081,
    IDC_EDIT_DRAM_ADDR = 1106,
    IDC_EDIT_OFFSET = 1282,
    IDC_EDIT_OFFSET2 = 1284,
    IDC_COMBO_SOFTMODE = 1287,
    IDC_COMBO_STEPSZ = 1288,
    IDC_BUTTON_PATTERN = 1315,
    IDC_BUTTON_EXTEND = 1316,
    IDC_RADIO_1K = 1347,
    IDC_RADIO_2K = 1348,
    IDC_BUTTON_DUPLICATE = 1349,
    IDC_RADIO_4K = 1460,
    IDC_RADIO_8K = 1488,
    IDC_RADIO_16K = 1490,
    IDC_COMBO_BUFFER = 1496,
    IDC_BUTTON_CHUNK_ECC = 1686,
    IDC_BUTTON_CHANGE_SMART = 1728,
    IDC_CHECK_TLC = 1753,
    IDC_BUTTON_CMP_TLC = 1765,
    IDC_STATIC_SOFTMODE = 1847,
    IDC_STATIC_STEPSZ = 1848,
    IDC_EDIT_PORT = 1869,
    IDC_CHECK_DIE_BASE = 2100,
    IDC_BUTTON_DL_DRAMSET = 2283,
    IDC_BUTTON_DL_PRETEST = 2284,
};

// The address edits in the order of their [ARGFlashRW] keys.
extern const int kFlashAddrEditIds[kAddrEditCount];
// The radio buttons of the page sizes "1K" .. "16K".
extern const int kBufferRadioIds[5];

// The settings file of the window, in the program folder. The [ARG], [ARGFlashRW] and
// [LBAREADWRITE] sections go through the lower-case name the first paint builds, the others
// through the capitalised one; both name the same file.
namespace ArgSetFile {
constexpr const char* kUiName = "\\RAR_UD\\Arg.set";
constexpr const char* kArgName = "\\RAR_UD\\arg.set";
std::string UiPath();
}  // namespace ArgSetFile

// Where the Duplicate Data dialog goes beside the window (screen coordinates of the frames).
struct DockPlacement {
    int windowX, windowY;  // the window's new top-left
    int dialogX, dialogY;  // the dialog's new top-left
};
// The window moves right when its left edge lies left of the dialog's width; the dialog's right
// edge then sits on the window's left edge, tops level.
DockPlacement DockBeside(int windowX, int windowY, int dialogWidth);
// The dialog counts as docked while the window's left edge lies within -19..20 pixels of the
// dialog's right edge (x + width).
bool IsDocked(int windowX, int dialogX, int dialogWidth);

struct LbaStep;
struct DebugSettingRecord;

class ViewCidCore {
public:
    ViewCidCore();
    virtual ~ViewCidCore();
    ViewCidCore(const ViewCidCore&) = delete;
    ViewCidCore& operator=(const ViewCidCore&) = delete;

    // Set-up once the controls exist; the settings file is read later, at the first paint.
    void InitDialogCore();
    // The first paint's loading of the settings file; does nothing after the first time.
    void FirstPaint();
    // The layout toggle (">>" / "<<").
    void OnButtonExtend();
    // The end of the window: saves the port.
    void DestroyCore();

    // Why the last OpenDevice ended as it did; the refusal shows its own text.
    enum class OpenReason {
        kOpened,
        kHeldByRunOrPage,     // a run, a page action or a scan holds the port or its disk
        kHeldByOtherProgram,  // it answered as ours, but another program keeps its lock
        kNoAnswer,            // no drive, or it did not answer the flash-ID query
    };
    // 1 with m_hDevice open and locked; 0 after the reason's message.
    int OpenDevice();
    OpenReason LastOpenReason() const { return m_OpenReason; }
    int CloseDevice();
    // The first port that answers; 0 with *why the weightiest reason met on the way (a holder
    // before another program before no answer).
    int FindAnsweringPort(OpenReason* why);
    // Holds the port and its disk for the window, opens the drive and sends the flash-ID query;
    // 1 with m_hDevice open (not locked yet). 0 with nothing held and *why said.
    int HoldAndProbePort(int port, OpenReason* why);
    static const char* OpenRefusalText(OpenReason why);
    void SavePortIdx();
    void ReadFlashAddrEdits(FlashAddrArgs* out);
    void ReadCdbEdits(uint8_t* cdb16);

    // The device buttons.
    void OnOK();  // "Read Flash ID"
    void OnButtonReadFlash();
    void OnButtonEraseFlash();
    void OnButtonWriteFlash();
    void OnButtonWriteMem();
    // "Read SFR" and "Write WPRO": one sector of controller registers in or out.
    void OnButtonReadSFR();
    void OnButtonWriteWPRO();
    void OnButtonFormatNTFS();

    // Firmware stages (view_cid_stages.cpp): the stage buttons, "Die-Base", "Reset CPU" and the
    // steps and loaders they share. Each step opens and closes the drive itself.
    void OnButtonDownloadISP();
    void OnButtonDLShim();
    void OnButtonDLMPISP();
    void OnButtonDLAEMPISP();
    // "DL AE MPISP" inside an operation already granted.
    void RunDebugMpIsp();
    void OnButtonJumpRomcode();
    void OnCheckDieBase();
    void OnButtonResetCPU();
    int ForceRomStep();
    int ResetCpuStep();
    int LoadShimImage(const std::string& path);
    int LoadMPISPImage(const std::string& path);
    // Signed downloads (view_cid_signed.cpp): "Download ISP" and "DL MPISP" run the first two
    // in the signed-firmware mode. Each package is built and signed before the drive is opened.
    void DownloadSignedMPISP();
    void DownloadSignedISP();
    void OnButtonDLDramSet();
    void OnButtonDLPretest();
    // Builds headers of every package type in turn and discards them; nothing calls it.
    void TestRSAHeaderTypes();
    // "Dump ISP" and "Sha Test" (view_cid_isp.cpp).
    void OnButtonDumpISP();
    void OnButtonShaTest();

    // Flash maintenance and tests (view_cid_maintenance.cpp). The long loops keep the window
    // painting (PumpMessages) and stop early once the window asks to close.
    void OnButtonEraseAll();
    void OnButtonEraseInfo();
    void OnButtonReadPAR();
    int EraseAllBlocks();
    int EraseInfoBlocks();
    int ReadParameterPage();
    void OnButtonPageNext();
    void OnButtonPagePrev();
    void OnButtonChunkNext();
    void OnButtonChunkPrev();
    void OnButtonRetryNext();
    void OnButtonRetryPrev();
    void OnButtonBlockNext();
    void OnButtonBlockPrev();
    void OnButtonSet();
    int AlwaysTrue() { return 1; }
    void OnButtonPattern();
    void OnButtonCopyCmp();
    void OnButtonDumpFullDisk();
    void OnButtonFillData();
    void SaveCopyCmpSettings();
    void WriteBlocksFF();
    // What the last "Copy && Cmp" or "Dump Full Disk" ran into: commands (or reads) that failed.
    int m_nFailedCommands = 0;
    // Flash inspection (view_cid_flash_dumps.cpp). The spare dumps' buttons run the page loop
    // on the dump thread and return at once; DumpPageSpare, DumpBlockSpare and DumpData are
    // the same dumps run to their end on the calling thread.
    void OnButtonDPS() { StartDumpThread(0); }
    void OnButtonDBS() { StartDumpThread(1); }
    void OnButtonDDS() { StartDumpThread(2); }
    void DumpPageSpare() { RunSpareDumpHere(0); }
    void DumpBlockSpare() { RunSpareDumpHere(1); }
    void DumpData() { RunSpareDumpHere(2); }
    // True while the dump thread exists (running or not yet joined).
    bool DumpThreadActive() const { return m_DumpThread.joinable(); }
    // Asks a running dump to stop and waits for its thread.
    void StopDumpThread();
    void OnButtonDFailECC();
    void DumpFailECC();
    void OnButtonPageTrans();
    void OnButtonGPNext();
    void OnButtonGPPrev();
    void StepGPNext() { StepGP(true); }
    void StepGPPrev() { StepGP(false); }
    void OnButtonTransLBA();
    void OnButtonDumpDRAM();
    void OnButtonEraseCnt();
    void OnButtonSaveEC();
    // Block tools (view_cid_block_tools.cpp).
    void OnButtonWriteBlock();
    void WritePageRange();
    void WriteTLCWordLines();
    void OnButtonCmpTLC();
    void OnButtonSvPgToF();
    void OnButtonWriteRAM();

    // Page size, port and option handlers.
    void OnButtonBuffer(int index);  // the radios "1K" .. "16K" (0..4)
    void OnButtonBuffer1K() { OnButtonBuffer(0); }
    void OnButtonBuffer2K() { OnButtonBuffer(1); }
    void OnButtonBuffer4K() { OnButtonBuffer(2); }
    void OnButtonBuffer8K() { OnButtonBuffer(3); }
    void OnButtonBuffer16K() { OnButtonBuffer(4); }
    void OnSelchangeComboBuffer();
    void OnChangeEditPort();
    void OnCheckTLC();
    // Edits whose every change is stored.
    void OnChangeEditStartBlock();
    void OnChangeEditEndBlock();
    void OnChangeEditStartPage();
    void OnChangeEditEndPage();
    void OnChangeEditTestLoop();
    void OnChangeEditLBA();
    void OnChangeEditCount();

    // One device operation at a time. Begin refuses (false, after a message) while another
    // runs; the view holds back a close until DeviceOpRunning() turns false.
    bool DeviceOpRunning() const { return m_nDeviceOps.load() != 0; }
    // Long operations poll this and stop early once the window wants to close.
    bool StopRequested() const { return m_bStopRequested.load(); }
    void RequestStop() { m_bStopRequested = true; }

    // Members of the window.
    int m_nCurStep = 0;
    LbaStep* m_pStepList = nullptr;
    int m_nBufferSectors = 2;
    uint8_t m_DataBuf[34816] = {};
    uint8_t m_CmdBlock[512] = {};
    uint8_t m_StepAddr[16] = {};
    int m_nResult = 0;
    DriveHandle m_hDevice = kInvalidDriveHandle;
    uint8_t m_TransportType = 0;
    int m_bFirstPaint = 1;
    char m_szProgramDir[260] = {};
    char m_szArgSetPath[260] = {};
    int m_nPortIdx = 0;
    int m_nDumpMode = 0;
    TransportStatus m_Status{};

protected:
    // An operation on the drive; Run refuses while another is running.
    class DeviceOp {
    public:
        explicit DeviceOp(ViewCidCore* owner);
        ~DeviceOp();
        bool Granted() const { return granted_; }

    private:
        ViewCidCore* owner_;
        bool granted_;
    };

    // The controls, addressed by their template numbers.
    virtual std::string GetItemText(int id) const = 0;
    // Setting a text runs the control's change handler, as typing would.
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual void FillCombo(int id, const std::vector<std::string>& items) = 0;
    virtual int GetComboSel(int id) const = 0;  // -1: none
    virtual void SetComboSel(int id, int index) = 0;
    virtual bool IsChecked(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    virtual void ShowItem(int id, bool show) = 0;
    virtual void LimitText(int id, int characters) = 0;
    // The hex view: data copied in, all four columns on, opened scrolled to firstByte, drawn
    // at once.
    virtual void RefreshHexView(const uint8_t* data, int length, int firstByte) = 0;
    virtual int GetHexData(uint8_t* out, int max) const = 0;
    virtual int GetHexLength() const = 0;
    // Lays the window out compact (width to the "Read Flash ID" button) or extended (to the
    // "Pattern" button).
    virtual void ApplyLayout(bool extended) = 0;
    // The "Debug/Setting" dialog over the record; 1 on OK.
    virtual int RunDebugSettingDialog(DebugSettingRecord*) { return 0; }
    // The copy-compare settings dialog over the schedule; 1 on OK.
    virtual int EditCopyCmpOrder(std::string*) { return 0; }
    // The save dialog of "Dump Full Disk" ("bin Files"); 0 on Cancel.
    virtual int ChooseDumpFile(std::string*) { return 0; }
    // The copy-and-compare progress bar (1133), in percent.
    virtual void SetCopyCmpProgressPos(int) {}
    // A device operation ended; a view that held back a close closes now.
    virtual void DeviceOpsEnded() {}
    // Recomposes the firmware images under "\CSS\" from the production configuration;
    // ownHolder uses a configuration holder of the window's own. 0 when the build failed.
    virtual int ComposeFirmwareImages(bool ownHolder);

    // Runs a task on the window's thread (the dump thread's progress and its end). Without an
    // event loop the task runs at once.
    virtual void PostToUi(std::function<void()> task) { task(); }
    // The progress bar's position (range 0..100).
    virtual void SetProgressPos(int) {}
    // The file dialogs of the block tools and "Save EC"; false on Cancel.
    virtual bool PickOpenFile(const char* /*filter*/, const std::string& /*folder*/,
                              std::string* /*path*/) {
        return false;
    }
    virtual bool PickSaveFile(const char* /*filter*/, const std::string& /*folder*/,
                              const std::string& /*name*/, std::string* /*path*/) {
        return false;
    }

    // The text of a control, at most maxChars characters (what a buffer of maxChars + 1
    // characters takes).
    std::string ItemText(int id, size_t maxChars) const;

private:
    struct SpareDump;
    // The spare dumps: the window's part before the page loop (edits, drive, geometry; 0 when
    // it stopped, the drive closed again), the loop, and the window's part after it.
    int PrepareSpareDump(int mode, SpareDump* dump);
    void RunSpareDumpLoop(SpareDump* dump, bool onDumpThread);
    void FinishSpareDump(SpareDump* dump);
    void RunSpareDumpHere(int mode);
    void StartDumpThread(int mode);
    void StepGP(bool next);
    void PageTrans();
    // The "StPage"/"EndPg" checks of the block tools; false after their message.
    bool ReadPageRange(int* start, int* end);
    // "Write Block" with TLC and "Cmp TLC": the drive opened, the address, the page range and
    // the TLC table read (false after a message, the drive closed again); then the file when
    // no fill value is given.
    struct TlcRun;
    bool BeginTlcRun(TlcRun* run);
    bool OpenTlcSource(TlcRun* run);
    // Shows the text (empty caption) and closes the drive.
    void CloseWithMessage(const std::string& text);
    // A granted device operation outside a DeviceOp scope (the dump thread's).
    bool BeginDeviceOp();
    void EndDeviceOp();

    void WriteArg(const char* section, const char* key, const std::string& value) const;
    void WriteUi(const char* section, const char* key, const std::string& value) const;
    void SetBufferIndex(int index);
    // Sends the block in m_CmdBlock with the view's first sector (zero-padded) as data out,
    // shows the sector sent and closes the drive.
    void SendViewSector();
    // One stepper: the field (StepField) of the step address one up or down, into its edit;
    // a page read follows except for the retry.
    void StepAddrField(int field, int edit, bool next);

    std::atomic<int> m_nDeviceOps{0};
    std::atomic<bool> m_bStopRequested{false};
    // The window's hold on its port's drive, from OpenDevice to CloseDevice.
    DriveActionHold m_DriveHold;
    OpenReason m_OpenReason = OpenReason::kNoAnswer;
    std::thread m_DumpThread;
};
