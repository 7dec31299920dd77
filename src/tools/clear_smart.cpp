/*
 * Drives a page that scans ports and clears SMART data on the connected drives, one worker thread
 * for each connected port. The page loads a microcode image, a Run copies it into the port's work
 * record, and the worker reads its options and that record, talks to the drive and leaves its step
 * results there for the log. A shared count of live workers ties this together: while it is above
 * zero neither a scan nor another Run starts, and its last decrement frees the ports and buttons.
 * Initialize has to come before a Run, since it sets the path the workers log to.
 */
#include "tools/clear_smart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/drive_use.h"
#include "device/run_globals.h"
#include "device/sector_io.h"
#include "device/switch_block.h"
#include "device/vendor_commands.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

// The colour state last shown for each port, atomic because workers and the UI thread both use it.
// Ports count from 1, hence the extra element.
std::atomic<int> g_ClearSmartPortState[kClearSmartPorts + 1];

namespace {

constexpr int kFlashInfoBytes = 1024;
constexpr int kIdTableBytes = 512;
// Two bytes from here hold a block number, high byte first, so 0x01 followed by 0x2C means block
// 300.
constexpr int kFirstSystemBlockByte = 564;
constexpr uint8_t kSystemPageReadMode = 0x11;
constexpr uint8_t kFwModeIsp = 2;
constexpr uint8_t kIspRunningBit = 0x80;  // flash information byte 9
constexpr uint8_t kMicrocodeSaveSubcommand = 3;
constexpr uint32_t kMicrocodeTimeoutSeconds = 30;
constexpr uint32_t kSetMidTimeoutSeconds = 600;
constexpr size_t kMidBytes = 16;
constexpr size_t kMidEditLimit = 31;
constexpr const char* kLogFolder = "\\Log file";
// A worker's pauses are taken in slices of this length, so that closing the page never waits
// one out.
constexpr uint32_t kPauseSliceMs = 100;

// The UI thread's "dispatch pending messages"; nothing on a worker.
void PumpOnUiThread() {
    mp::UiDispatcher* ui = mp::GetUiDispatcher();
    if (ui && ui->IsUiThread()) PumpMessages();
}

// The format must take exactly one int; text beyond 127 characters is cut.
std::string Format(const char* format, int value) {
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// IDENTIFY words as the scan prints them: text words and hexadecimal words, high byte first.
std::string IdentifyText(const uint8_t* table, int firstWord, int lastWord) {
    // Word w lies in bytes 2w and 2w + 1, and its second byte is printed first: for word 10, 'B'
    // in byte 20 and 'A' in byte 21 give "AB". Zero bytes are skipped without ending the text, and
    // padding spaces are kept.
    std::string out;
    for (int w = firstWord; w <= lastWord; ++w) {
        for (const uint8_t c : {table[2 * w + 1], table[2 * w]})
            if (c) out += static_cast<char>(c);
    }
    return out;
}

// Four words give 16 hexadecimal digits; a word stored as bytes 0x02, 0x50 prints as "5002".
std::string WwnText(const uint8_t* table) {
    std::string out;
    char pair[8];
    for (int w = 108; w <= 111; ++w) {
        std::snprintf(pair, sizeof(pair), "%.2X%.2X", table[2 * w + 1], table[2 * w]);
        out += pair;
    }
    return out;
}

// The source may fill its whole width without a terminator, so the search for one stops at length.
std::string Field(const char* bytes, size_t length) {
    return std::string(bytes, strnlen(bytes, length));
}

// The identity text of the scan (ID table read or not).
std::string ScanIdentityText(const uint8_t* table, bool haveTable, int lockState) {
    // A negative lockState leaves the lock line out, 0 reads as not locked and a positive value as
    // locked. Without a table the labels stay and their values are blank.
    std::string text = "FW Version: ";
    if (haveTable) text += IdentifyText(table, 23, 26);
    text += "\r\n\r\nSN: ";
    if (haveTable) text += IdentifyText(table, 10, 19);
    text += "\r\n\r\nModel Name: ";
    if (haveTable) text += IdentifyText(table, 27, 46);
    text += "\r\n\r\nWWN: ";
    if (haveTable) text += WwnText(table);
    text += "\r\n\r\n";
    if (lockState >= 0)
        text += std::string("Security Lock: ") + (lockState ? "Locked" : "Not Locked") + "\r\n\r\n";
    return text;
}

// Any state other than done or ready is red, including the 0 that Initialize stores.
int ColorIndexOf(int state) {
    return state == kClearSmartDone ? GREEN : state == kClearSmartReady ? BLUE : RED;
}

// The port pass of the Clear SMART scan.
class ClearSmartScanSink : public SideScanSink {
public:
    // Keeps the page pointer and references to the controls and operations, so it must not outlive
    // them; OnButtonScanDrive creates it on the stack for a single pass.
    ClearSmartScanSink(CClearSmartToolPage* page, const ClearSmartControls& controls,
                       const SideScanOps& ops)
        : page_(page), controls_(controls), ops_(ops) {}

    void SetScanButtonText(const std::string& text) override {
        if (controls_.setScanText) controls_.setScanText(text);
    }
    void DisableScanControls() override {
        if (controls_.enableRun) controls_.enableRun(false);
    }
    // Run stays disabled after a scan that reports 0, because DisableScanControls has switched it
    // off and nothing here turns it back on.
    void ScanFinished(int controllerFound) override {
        if (controls_.enableRun) controls_.enableRun(controllerFound != 0);
    }
    void ShowPortStatus(int port, SideScanStatus status) override {
        page_->ShowStatus(port,
                          status == SideScanStatus::kReady ? kClearSmartReady : kClearSmartRed,
                          SideScanStatusText(status));
    }
    // Returns 1 once the identity is shown and 0 after a red status. Only the flash information
    // and the ISP mode decide this: a failed ID table read still counts as examined and shows
    // blank values.
    int ExaminePort(int port, DriveHandle handle) override {
        const uint8_t type = ops_.device.queryTransportType ? ops_.device.queryTransportType(handle)
                                                            : QueryTransportType(handle);
        uint8_t reply[kFlashInfoBytes] = {};
        // Unlike the transport query, this operation has no fallback: when it is not supplied the
        // port fails as if the read had failed.
        if (!ops_.device.readFlashId || !ops_.device.readFlashId(handle, reply, type))
            return Fail(port, "Get Flash information fail.");
        // The scan asks for both marks of a running ISP; the worker for either.
        if (reply[4] != kFwModeIsp || !(reply[9] & kIspRunningBit))
            return Fail(port, "Not ISP Mode!");
        uint8_t table[kIdTableBytes] = {};
        const bool haveTable =
            ops_.device.readIdTable && ops_.device.readIdTable(handle, table, type);
        // Stays negative, which hides the lock line, unless the security lock display is switched
        // on.
        int lockState = -1;
        if (g_ShowSecurityLock) {
            TransportStatus status{};
            uint8_t info[512];
            // A successful information read means the drive is unlocked, so success maps to 0.
            lockState = AtaVendorReadInfo(&status, handle, info, type) ? 0 : 1;
        }
        page_->ShowIdentity(port, ScanIdentityText(table, haveTable, lockState));
        return 1;
    }

private:
    int Fail(int port, const char* text) {
        page_->ShowStatus(port, kClearSmartRed, text);
        return 0;
    }

    CClearSmartToolPage* page_;
    const ClearSmartControls& controls_;
    const SideScanOps& ops_;
};

}  // namespace

// Dashes mark a step that was not run, since each Run starts with a fresh record.
const char* ClearSmartStepText(int result) {
    return result == kStepPass ? "Pass" : result == kStepFail ? "Fail" : "----";
}

// Decides from the version text at bytes 8 to 13 of the page. A first character below 'P' is
// refused and one above it accepted; for 'P' itself the number and then the letter decide.
// "P1204Z" and "P1205A" are refused, "P1205B" and "P1300A" accepted.
int ClearSmartFirmwareSupported(const uint8_t* page) {
    const uint8_t kind = page[8];
    if (kind < 'P') return 0;
    if (kind > 'P') return 1;
    // Four characters that read as a decimal number; anything else reads as 0.
    int number = 0;
    for (int i = 9; i <= 12; ++i) {
        if (page[i] < '0' || page[i] > '9') return 0;
        number = number * 10 + (page[i] - '0');
    }
    // The letter matters only at exactly 1205; any other number settles the answer alone.
    if (number != 1205) return number > 1205 ? 1 : 0;
    return page[13] >= 'B' ? 1 : 0;
}

// Sends the image in order and stops at the first refused piece, with the earlier pieces already
// sent. The image must hold at least kMicrocodeSize bytes. Offset and length go out in 512-byte
// units, so the piece size must be a multiple of 512 and at most 255 units, the limit of the
// one-byte count.
int ClearSmartDownloadMicroCode(DriveHandle handle, uint8_t transportType, const uint8_t* image) {
    uint32_t remaining = kMicrocodeSize, offset = 0, piece = kMicrocodePiece;
    while (remaining > 0) {
        TransportStatus status{};
        if (!DownloadMicrocode(&status, handle, offset / 512, kMicrocodeSaveSubcommand,
                               static_cast<uint8_t>(piece / 512), image + offset, piece,
                               kMicrocodeTimeoutSeconds, transportType))
            return 0;
        mp::SleepMs(10);
        remaining -= piece;
        offset += piece;
        // Shortens the last piece: 2560 bytes in pieces of 1024 go out as 1024, 1024 and 512. When
        // nothing remains the piece becomes 0 and the loop ends.
        if (remaining < piece) piece = remaining;
    }
    return 1;
}

// A worker's pause: ends early once the page is closing.
void Pause(const CClearSmartToolPage* page, uint32_t ms) {
    // The closing flag is tested before each slice, so 250 ms is slept as 100, 100 and 50 and a
    // close is noticed after one slice at most.
    while (ms > 0 && !page->Closing()) {
        const uint32_t slice = std::min(ms, kPauseSliceMs);
        mp::SleepMs(slice);
        ms -= slice;
    }
}

// Needs owner, port and image set in the work record before the thread starts. It returns 1 even
// when the drive failed; the outcome is in work->result.
int ClearSmartPortThread(ClearSmartPortWork* work) {
    CClearSmartToolPage* page = work->owner;
    // Copied once, so that all steps of this worker follow the same choices even if the page's
    // options change meanwhile.
    const ClearSmartOptions options = page->Options().Get();
    const int port = work->port;
    ClearSmartLogRecord& log = work->result;
    DriveHandle handle = kInvalidDriveHandle;
    TransportStatus status{};
    uint8_t type = TRANSPORT_SCSI;
    uint8_t reply[kFlashInfoBytes] = {};
    uint8_t table[kIdTableBytes] = {};
    const bool microcode = options.downloadMicroCode || options.onlyDownloadMicroCode;

    // Every failure: red status with its text, the failing step and the Result Fail.
    auto fail = [&](const std::string& text, int* step) {
        // A null step is for failures that have no column of their own in the log; the Result
        // column is set to Fail either way. The 0 returned lets a step end the run in the same
        // statement.
        if (step) *step = kStepFail;
        log.Result = kStepFail;
        page->ShowStatus(port, kClearSmartRed, text);
        return 0;
    };
    // Closing the page stops the worker before its next step; the drive was not finished.
    auto stopped = [&] {
        // Steps that already passed keep their marks in the log, while the Result becomes Fail.
        if (!page->Closing()) return false;
        fail(kClearSmartStopped, nullptr);
        return true;
    };
    // The steps sit in a lambda so that an early return leaves only the lambda and the end block
    // below still runs.
    auto run = [&]() -> int {
        if (!OpenPortDrive(port, &handle, 1) || handle == kInvalidDriveHandle)
            return fail(Format("Open Drive Port%d Fail !!", port), nullptr);
        // Passing the stored state back changes the text and keeps the colour; the progress
        // messages below do the same.
        page->ShowStatus(port, g_ClearSmartPortState[port].load(), "");
        type = QueryTransportType(handle);
        if (!ReadFlashID(&status, handle, reply, kFlashInfoBytes, type))
            return fail("Read Flash ID Fail !!", nullptr);
        if (!(reply[9] & kIspRunningBit) && reply[4] != kFwModeIsp)
            return fail("It is not ISP mode!!", nullptr);
        if (!ReadIDTable(&status, handle, table, type))
            return fail("Read IDTable Fail !!", nullptr);
        // Taken before any step changes the drive, so that the log line names it even if a later
        // step fails.
        GetIdentifySerial(table, log.serial);
        GetIdentifyModel(table, log.model);

        // The firmware gate looks only at the page: a failed read leaves zeros.
        uint8_t systemPage[1024] = {};
        const uint16_t block = static_cast<uint16_t>(reply[kFirstSystemBlockByte] << 8 |
                                                     reply[kFirstSystemBlockByte + 1]);
        ReadISPBlock(&status, handle, block, 0, 0, kSystemPageReadMode, systemPage,
                     sizeof(systemPage), type);
        // An all-zero page is refused here, because its byte 8 is below 'P'.
        if (!ClearSmartFirmwareSupported(systemPage))
            return fail("This FW not support !!", nullptr);

        if (stopped()) return 0;
        if (microcode) {
            page->ShowStatus(port, g_ClearSmartPortState[port].load(), "Download MicroCode..");
            // Each step is marked passed before its command is sent, and fail overwrites the mark.
            // A step that is never reached therefore keeps its initial value.
            log.DownloadMicrocode = kStepPass;
            if (!ClearSmartDownloadMicroCode(handle, type, work->image.data()))
                return fail("Download Micro Fail !!", &log.DownloadMicrocode);
            // The drive gets three seconds before the next command; with nothing to follow, the
            // wait is skipped.
            if (!options.onlyDownloadMicroCode) Pause(page, 3000);
        }
        if (stopped()) return 0;
        if (!options.onlyDownloadMicroCode) {
            PumpOnUiThread();
            page->ShowStatus(port, g_ClearSmartPortState[port].load(), "Clear SMART..");
            log.ClearSmart = kStepPass;
            // The argument is 0 when a quick erase was chosen along with the clearing and 1 for
            // clearing alone.
            if (!SendClearSmart(&status, handle, options.clearSmartAndQuickErase ? 0 : 1, type))
                return fail("Clear SMART Fail !!", &log.ClearSmart);

            if (!options.doNotReset) {
                PumpOnUiThread();
                Pause(page, 100);
                if (stopped()) return 0;
                page->ShowStatus(port, g_ClearSmartPortState[port].load(), "    Reset CPU..");
                log.ResetCPU = kStepPass;
                if (!ResetCPU(&status, handle, type))
                    return fail("Reset CPU Fail !!", &log.ResetCPU);
                Pause(page, 2000);
            }
            if (options.setMid) {
                if (stopped()) return 0;
                page->ShowStatus(port, g_ClearSmartPortState[port].load(), "    Set MID..");
                log.SetMID = kStepPass;
                uint8_t sector[512] = {};
                const std::string mid = options.mid.substr(0, kMidEditLimit);
                // The zeroed sector pads a short MID and the copy stops at 16 characters: 5 typed
                // characters are followed by zeros, and of 20 only the first 16 are sent.
                std::memcpy(sector, mid.data(), std::min(mid.size(), kMidBytes));
                if (!AtaVendorSetMID(&status, handle, sector, kSetMidTimeoutSeconds, type))
                    return fail("Set MID Fail !!", &log.SetMID);
                Pause(page, 100);
            }
            if (options.securityLock) {
                if (stopped()) return 0;
                page->ShowStatus(port, g_ClearSmartPortState[port].load(), "Security Lock..");
                log.SecurityLock = kStepPass;
                if (!AtaVendorSecurityLock(&status, handle, type))
                    return fail("Security Lock Fail !!", &log.SecurityLock);
                // The lock is checked apart from the command that sets it, so the log can show
                // SecurityLock passed and CheckSecurityLock failed when the drive accepted the
                // command but still answers the information read.
                log.CheckSecurityLock = kStepPass;
                uint8_t info[512];
                // Only an unlocked drive answers the information read.
                if (AtaVendorReadInfo(&status, handle, info, type))
                    return fail("Security Lock Fail !!", &log.CheckSecurityLock);
            }
        }

        // New microcode or a lock can change what the scan showed, so the identity is read again
        // and its cell rewritten.
        if (microcode || options.securityLock) {
            ReadIDTable(&status, handle, table, type);
            page->ShowIdentity(port, "");
            char firmware[8], serial[20], model[40];
            uint8_t wwn[16];
            GetIdentifyFirmware(table, firmware);
            GetIdentifySerial(table, serial);
            GetIdentifyModel(table, model);
            GetIdentifyWWN(table, wwn);
            // The three text arrays have no room for a terminator, so Field gets their exact
            // sizes.
            std::string text = "FW Version: " + Field(firmware, 8) + "\r\n\r\n";
            text += "SN: " + Field(serial, 20) + "\r\n\r\n";
            text += "Model Name: " + Field(model, 40) + "\r\n\r\n";
            text += "WWN: ";
            char pair[8];
            // These bytes are printed in array order, without the swap inside each word that
            // WwnText makes on the raw table.
            for (int i = 0; i < 8; i += 2) {
                std::snprintf(pair, sizeof(pair), "%.2X%.2X", wwn[i], wwn[i + 1]);
                text += pair;
            }
            text += "\r\n\r\n";
            bool locked = true;
            if (!options.securityLock) {
                uint8_t info[512];
                locked = !AtaVendorReadInfo(&status, handle, info, type);
            }
            text += locked ? "Security Lock: Locked\r\n\r\n" : "Security Lock: Not Locked\r\n\r\n";
            page->ShowIdentity(port, text);
        }
        log.Result = kStepPass;
        page->ShowStatus(
            port, kClearSmartDone,
            options.onlyDownloadMicroCode ? "Only Update ISP Done!" : "Clear SMART Done!");
        return 1;
    };
    run();

    // The end block, on every path.
    ClosePortDrive(port, handle, 1);
    PumpOnUiThread();
    // State 2 means finished, whether the drive passed, failed or was never connected.
    work->state = 2;
    // Spreads out the log writes of drives that end together: port 3 waits 300 ms, port 4 waits
    // 400 ms.
    Pause(page, static_cast<uint32_t>(port) * 100);
    page->LogPortResult(&log);
    // Must stay the last use of the page: once the count reaches zero the ports are released and a
    // waiting destructor can go on.
    page->WorkerEnded();
    return 1;
}

// The page's image has its full size from the start, so the version label can be read before a
// file is loaded. Each port's buffer must hold at least kMicrocodeSize bytes, the amount
// OnButtonRun copies into it.
CClearSmartToolPage::CClearSmartToolPage(mp::PortListSink* list, ClearSmartControls controls)
    : list_(list), controls_(std::move(controls)), image_(kMicrocodeSize, 0) {
    for (auto& work : work_) work.image.assign(kMicrocodeCopySize, 0);
}

CClearSmartToolPage::~CClearSmartToolPage() {
    // The workers stop at their next step and report to the log and standard error from now
    // on. One may already wait for the UI thread (a message box asked for before the close):
    // the UI thread serves it while it waits, and only joins ended workers.
    closing_ = true;
    // Off the UI thread there is no pumping, and the join alone waits for the workers.
    mp::UiDispatcher* ui = mp::GetUiDispatcher();
    if (ui && ui->IsUiThread()) ui->WaitPumping([this] { return liveWorkers_ == 0; });
    // Needed even after the count is zero, because destroying a std::thread that is still joinable
    // terminates the program.
    JoinWorkers();
}

void CClearSmartToolPage::Initialize() {
    for (int port = 1; port <= kClearSmartPorts; ++port) g_ClearSmartPortState[port] = 0;
    binPath_.clear();
    // The folder has to exist before the log file is created in it.
    CreateLogFolder();
    OpenLogFile();
}

// Ports count from 1 and list rows from 0, so port 1 is row 0. Workers call this too, and it
// stores the state first so that their next progress text keeps the new colour.
void CClearSmartToolPage::ShowStatus(int port, int colorState, const std::string& text) {
    g_ClearSmartPortState[port] = colorState;
    list_->SetCellTextColor(ColorIndexOf(colorState), port - 1, kStatusColumn);
    list_->SetCellText(port - 1, kStatusColumn, text);
}

void CClearSmartToolPage::ShowIdentity(int port, const std::string& text) {
    list_->SetCellText(port - 1, kIdentityColumn, text);
}

void CClearSmartToolPage::ScanDrive(const ScanDeviceOps& ops) { SideRebuildPlain(ops); }

int CClearSmartToolPage::OnButtonScanDrive(const SideScanOps& ops) {
    // A scan would reopen, lock and relabel drives the workers of a Run hold.
    if (liveWorkers_ > 0) return 0;
    for (int port = 1; port <= kClearSmartPorts; ++port) {
        ShowStatus(port, kClearSmartRed, "");
        ShowIdentity(port, "");
    }
    PumpOnUiThread();
    // The sink and the lambda refer to locals and arguments of this call, so the pass must be
    // finished with them when it returns.
    ClearSmartScanSink sink(this, controls_, ops);
    return RunSidePortStatusPass(
        &sink, [&ops] { ScanDrive(ops.device); }, ops);
}

// Refuses with 0 before any thread has started; otherwise returns 1, even when no port is
// connected and only red statuses were written.
int CClearSmartToolPage::OnButtonRun() {
    if (liveWorkers_ > 0) return 0;
    // Workers of the previous Run have ended but their threads are still joinable, and assigning a
    // new thread over a joinable one would terminate the program.
    JoinWorkers();
    for (auto& work : work_) {
        work.port = 0;
        work.state = 0;
        work.owner = nullptr;
        work.result = ClearSmartLogRecord{};
        std::fill(work.image.begin(), work.image.end(), 0);
    }
    const ClearSmartOptions options = options_.Get();
    // Checks again that the file is there with the right size but does not reload it; the bytes
    // sent are those already in image_.
    if ((options.downloadMicroCode || options.onlyDownloadMicroCode) && !CheckBinFile(binPath_))
        return 0;
    if (g_ShowSetMID && options.setMid && options.mid.empty()) {
        mp::ShowMessage("Set MID value is empty, please check again", "WARNING",
                        mp::MB_OK | mp::MB_ICONWARNING);
        return 0;
    }
    // The Run owns the ports it works on until its last worker has ended.
    std::vector<int> ports;
    for (int port = 1; port <= kClearSmartPorts; ++port)
        if (HubConnect[port]) ports.push_back(port);
    // With no connected port there is nothing to hold, and the loop below only writes the red
    // statuses.
    if (!ports.empty() && !runHold_.TryHold(ports, "Clear SMART Tool")) {
        mp::ShowMessage("Device is busy", "WARNING", mp::MB_OK | mp::MB_ICONWARNING);
        return 0;
    }
    // Allows one message box about a failed log write in each Run.
    appendErrorShown_ = false;
    int started = 0;
    // The starting counts as a worker, so that a worker ending before the next has started
    // cannot end the Run (and its hold on the ports).
    ++liveWorkers_;
    for (int port = 1; port <= kClearSmartPorts; ++port) {
        ClearSmartPortWork& work = work_[port];
        work.port = port;
        work.result.port = static_cast<uint8_t>(port);
        if (!HubConnect[port]) {
            ShowStatus(port, kClearSmartRed, Format("Drive%d not connected!!", port));
            work.state = 2;
            continue;
        }
        // Each worker sends its own copy, so loading another file during the Run does not change
        // what is being written to a drive.
        std::memcpy(work.image.data(), image_.data(), kMicrocodeSize);
        work.owner = this;
        work.state = 1;
        // The buttons go off once, before the first thread exists, so that the re-enabling posted
        // by WorkerEnded cannot come first.
        if (started++ == 0) {
            if (controls_.enableRun) controls_.enableRun(false);
            if (controls_.enableScan) controls_.enableScan(false);
        }
        // Counted before the thread starts; otherwise a quick worker could take the count down
        // before it was raised.
        ++liveWorkers_;
        threads_[port] = std::thread(ClearSmartPortThread, &work);
    }
    // Gives back the count held for the starting. With two ports it rises to 3, the workers take
    // it to 1 and this call to 0; if a worker is still busy, that worker ends the Run instead.
    if (started)
        WorkerEnded();
    else
        --liveWorkers_;  // nothing was held or disabled
    return 1;
}

// Only the caller that brings the count to zero goes on, so the ports are released and the buttons
// enabled once per Run.
void CClearSmartToolPage::WorkerEnded() {
    if (--liveWorkers_ != 0) return;
    runHold_.Release();
    // The posted function works on a copy because the page may be destroyed before the UI thread
    // runs it.
    ClearSmartControls controls = controls_;
    mp::PostToUi([controls] {
        if (controls.enableRun) controls.enableRun(true);
        if (controls.enableScan) controls.enableScan(true);
    });
}

// Blocks until running workers end. Ports without a thread are skipped, and a joined thread is no
// longer joinable, so calling this again does nothing.
void CClearSmartToolPage::JoinWorkers() {
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

// Tests only that the file opens and has the exact size, not its content. Mode "rb+" also demands
// write access, so a read-only file is refused although nothing is written.
int CClearSmartToolPage::CheckBinFile(const std::string& path) {
    FILE* file = path.empty() ? nullptr : std::fopen(mp::NativePath(path).c_str(), "rb+");
    if (!file) {
        mp::ShowMessage("Bin File Open Fail", "ERROR", mp::MB_OK);
        return 0;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    if (size != static_cast<long>(kMicrocodeSize)) {
        mp::ShowMessage("Bin File Size Mismatch", "ERROR", mp::MB_OK);
        return 0;
    }
    return 1;
}

// With chosen false the path falls back to the program folder and the image in memory stays as it
// was.
int CClearSmartToolPage::LoadBin(bool chosen, const std::string& path) {
    binPath_ = mp::ProgramFolder();
    if (!chosen) return 0;
    binPath_ = path;
    // Cleared before the checks, so a refused file does not leave the previous image behind.
    std::fill(image_.begin(), image_.end(), 0);
    if (!CheckBinFile(binPath_)) return 0;
    std::vector<uint8_t> bytes;
    // The size is tested again because the file is opened a second time here. image_ must keep
    // exactly kMicrocodeSize bytes, since a Run copies that many from it.
    if (mp::ReadFileBytes(binPath_, &bytes, kMicrocodeSize) != mp::ReadResult::kOk ||
        bytes.size() != kMicrocodeSize) {
        char text[600];
        std::snprintf(text, sizeof(text), "Can't open %s, please check.", binPath_.c_str());
        mp::ShowMessage(text, "ERROR", mp::MB_OK);
        return 0;
    }
    image_ = std::move(bytes);
    return 1;
}

// An image of zeros gives the label with no version after it.
std::string CClearSmartToolPage::IspVersionLabel() const {
    const char* version = reinterpret_cast<const char*>(image_.data() + kIspVersionOffset);
    return " ISP Ver: " + Field(version, 8);
}

// Must keep the word "SecurityLock", by which RecoverLogSequence finds where the numbered lines
// begin.
const char* CClearSmartToolPage::LogHeader() {
    return "  No.    Port.    ModelName                             SerialNumber        "
           "ClearSmart     ResetCPU    SetMID   SecurityLock  CheckSecurityLock  "
           "DownloadMicrocode   Result  \r\n";
}

int CClearSmartToolPage::CreateLogFolder() {
    const std::string folder = mp::ProgramPath(kLogFolder);
    if (mp::FolderExists(folder)) return 1;
    return mp::MakeFolder(folder) ? 1 : 0;
}

// The date goes into the name once, so a page left open past midnight goes on writing to the same
// file. Numbering restarts at 0 and is then raised to the largest number already in that file.
void CClearSmartToolPage::OpenLogFile() {
    const mp::LocalDateTime now = mp::LocalNow();
    char name[64];
    std::snprintf(name, sizeof(name), "\\%04d%02d%02d_ClearSmart.txt", now.year, now.month,
                  now.day);
    logPath_ = mp::ProgramPath(std::string(kLogFolder) + name);
    {
        std::lock_guard<std::mutex> g(logLock_);
        logSequence_ = 0;
    }
    RecoverLogSequence();
}

// Returns 1 when the file could not be opened and a header was therefore written, 0 when the file
// was already there.
int CClearSmartToolPage::WriteLogHeader(const std::string& path) {
    if (FILE* file = std::fopen(mp::NativePath(path).c_str(), "rb")) {
        std::fclose(file);
        return 0;
    }
    // The log is a text file: each line ends in CR CR LF on disk.
    const std::string header = mp::ToTextMode(LogHeader());
    mp::AppendFileBytes(path, header.data(), header.size());
    return 1;
}

void CClearSmartToolPage::RecoverLogSequence() {
    if (WriteLogHeader(logPath_)) return;
    FILE* file = std::fopen(mp::NativePath(logPath_).c_str(), "rb");
    if (!file) {
        mp::ShowMessage("Cannot open " + logPath_, "WARNING", mp::MB_OK | mp::MB_ICONWARNING);
        return;
    }
    char line[512];
    bool header = false;
    int largest = 0;
    while (std::fgets(line, sizeof(line), file)) {
        if (!header) {
            // Everything up to and including the header line is passed over without looking for a
            // number.
            header = std::strstr(line, "SecurityLock") != nullptr;
            continue;
        }
        char digits[7] = {};
        std::memcpy(digits, line, 6);
        // Text that is not a number reads as 0 and so cannot raise the result.
        const int number = std::atoi(digits);
        if (number > largest) largest = number;
    }
    std::fclose(file);
    std::lock_guard<std::mutex> g(logLock_);
    logSequence_ = largest;
}

// Sequence 12 on port 3 starts the line with "000012  000003  ". Model and serial are padded to 40
// and 20 characters, so the start of the line fits well within the buffer.
std::string CClearSmartToolPage::FormatLogLine(const ClearSmartLogRecord& r) {
    char head[128];
    std::snprintf(head, sizeof(head), "%06d  %06d  %-40s%-20s", r.sequence, r.port,
                  Field(r.model, 40).c_str(), Field(r.serial, 20).c_str());
    std::string line = head;
    // Follows the order of the header, not of the work: the microcode download runs first but is
    // listed last. The result texts all have four characters, so fixed blanks keep the columns
    // aligned.
    const std::pair<int, const char*> columns[] = {
        {r.ClearSmart, "      "},
        {r.ResetCPU, "      "},
        {r.SetMID, "   "},
        {r.SecurityLock, "         "},
        {r.CheckSecurityLock, "            "},
        {r.DownloadMicrocode, "                "},
    };
    for (const auto& [result, blanks] : columns)
        line += std::string("  ") + ClearSmartStepText(result) + blanks;
    return line + ClearSmartStepText(r.Result) + "\r\n";
}

int CClearSmartToolPage::AppendLogLine(const std::string& path, const ClearSmartLogRecord& record) {
    // Repeated for each line, so a log deleted while the page is open starts again with a header.
    WriteLogHeader(path);
    const std::string line = mp::ToTextMode(FormatLogLine(record));
    return mp::AppendFileBytes(path, line.data(), line.size()) ? 1 : 0;
}

int CClearSmartToolPage::LogPortResult(ClearSmartLogRecord* record) {
    int ok;
    {
        // Numbering and writing share one lock, so lines reach the file in the order of their
        // numbers. A failed write still uses up its number.
        std::lock_guard<std::mutex> g(logLock_);
        record->sequence = ++logSequence_;
        ok = AppendLogLine(logPath_, *record);
    }
    // The exchange lets only the first failing worker report. The lock is already released here,
    // so an open message box does not keep other workers from logging.
    if (!ok && !appendErrorShown_.exchange(true)) {
        const std::string text = "Can't write file = " + logPath_;
        if (closing_) {
            // The page is going: no box can be answered any more.
            mp::DebugOutput(text);
            std::fprintf(stderr, "%s\n", text.c_str());
        } else {
            mp::ShowMessage(text, "ERROR", mp::MB_OK);
        }
    }
    return ok;
}

int CClearSmartToolPage::LogSequence() const {
    // Workers raise the number while the page may be reading it.
    std::lock_guard<std::mutex> g(logLock_);
    return logSequence_;
}
