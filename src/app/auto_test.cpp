#include "app/auto_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/page_globals.h"
#include "app/port_worker.h"
#include "app/qc_run.h"
#include "app/run_start.h"
#include "device/device_tables.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/serial_rules.h"
#include "device/storage_backend.h"
#include "device/switch_block.h"
#include "platform/clock.h"
#include "platform/profile.h"

namespace {

const char* const kScanFrames[10] = {"S",      "Sc",      "Sca",      "Scan",       "Scann",
                                     "Scanni", "Scannin", "Scanning", "Scanning !", ""};

std::string Format(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The disk index a drive id stands for: a letter counts from 'C', a number is itself.
uint8_t DiskIndexOfId(uint8_t id) { return id >= 'C' && id != 0xFF ? id - 'C' : id; }

// The disk index of disk d in this walk, as the slot map records it: its letter where it has
// one, else its number. Neither names a disk for good (letters follow name order on Linux,
// numbers close up behind a pulled disk on Windows): it only proposes a port.
int WalkDiskIndex(int d, bool fixed) {
    if (fixed) return d;
    return g_DiskLetter[d] >= 'C' && g_DiskLetter[d] <= 'Z' ? g_DiskLetter[d] - 'C' : d;
}

}  // namespace

void AlignSerialRight(char serial[21]) {
    int n = 0;
    for (int i = 0; i < 20; ++i)
        if (serial[i] && serial[i] != ' ') ++n;
    char aligned[21] = {};
    std::memset(aligned, ' ', 20 - n);
    std::memcpy(aligned + 20 - n, serial, n);
    std::memcpy(serial, aligned, 21);
}

AutoTestLoop::AutoTestLoop(ScanPage* page, ScanPageState* scanState, const ScanDeviceOps* ops)
    : page_(page), scan_(scanState), ops_(ops) {
    std::memset(slotMap_, 0xFF, sizeof slotMap_);
    startJob = [](PortJob* job) { return StartInstalledPortWorker(job); };
}

AutoTestLoop::~AutoTestLoop() {
    StopStarting();
    WaitDetection();
}

void AutoTestLoop::StopStarting() { stopStarting_ = true; }

void AutoTestLoop::WaitStagger(uint32_t ms) {
    // In pieces, so that a closing page need not wait the stagger out.
    constexpr uint32_t kPieceMs = 20;
    for (uint32_t waited = 0; waited < ms && !stopStarting_; waited += kPieceMs)
        mp::SleepMs(std::min(kPieceMs, ms - waited));
}

void AutoTestLoop::WaitDetection() {
    if (detectThread_.joinable()) detectThread_.join();
}

int AUTO_DETECT_THREAD(AutoTestLoop* loop) {
    loop->AutoTestScan();
    // Last: the timer reads the tables only after it sees the flag cleared.
    loop->detectBusy_.store(0, std::memory_order_release);
    return 1;
}

void AutoTestLoop::StartDetection(std::vector<PortJob*> jobs, uint32_t waitFirstMs) {
    // The previous pass has cleared its flag and is ending; the new thread waits for its end,
    // not the UI thread. Waiting for the last thread waits for them all.
    std::thread previous = std::move(detectThread_);
    // The tick's jobs start here, one second apart, then the next detection pass: the same
    // order as one tick of the loop, without the UI thread waiting the seconds out. The
    // configuration gets its next serial first: a synced file write, off the UI thread too.
    std::string serial;
    serial.swap(serialToWrite_);
    detectThread_ = std::thread([this, previous = std::move(previous), jobs = std::move(jobs),
                                 waitFirstMs, serial]() mutable {
        if (previous.joinable()) previous.join();
        if (!serial.empty())
            WritePrivateProfileString("TEST", "SERIALBEGIN", serial.c_str(), configPath_.c_str());
        WaitStagger(waitFirstMs);
        for (PortJob* job : jobs) {
            if (stopStarting_ || !startJob || !startJob(job)) {
                // No worker could start: the port ends unrun and waits for its drive to be
                // pulled.
                job->result = 0;
                job->state = JOB_DONE;
            }
            WaitStagger(kJobStaggerMs);
        }
        AUTO_DETECT_THREAD(this);
        if (passEnded) passEnded();
    });
}

void AutoTestLoop::SendLed(const uint8_t* command6) {
    if (scan_->ledPresent && ops_->sendLedBoardCommand)
        ops_->sendLedBoardCommand(scan_->ledPath, command6);
}

void AutoTestLoop::Begin(const SerialRuleSettings& serial, const std::string& configPath,
                         WorkerPage* masks) {
    WaitDetection();
    masks_ = masks;
    masks_->failMask = 0xFFFF;
    masks_->runningMask = 0;
    FindLedFixture(scan_, *ops_);
    static const uint8_t kLedStart[6] = {0xF0, 0x50, 0x01, 0x00, 0x00, 0x00};
    SendLed(kLedStart);
    std::memset(g_RefFlashId, 0, sizeof g_RefFlashId);
    for (int p = 0; p <= kMaxPorts; ++p) {
        // A job of an earlier loop still running keeps its port: its drive is under test and
        // the scan must keep treating it as present and busy.
        if (p >= 1 && g_PortJob[p].state == JOB_RUNNING) continue;
        present_[p] = 0;
        found_[p] = 0;
        slotMap_[p] = 0xFF;
        if (p >= 1) g_PortJob[p].Reset(p, masks);
    }
    serial_ = serial;
    configPath_ = configPath;
    page_->ReadPortCheckBoxes(batchEnable_);
    animation_ = 0;
    stopStarting_ = false;
    detectBusy_.store(1, std::memory_order_release);
    StartDetection();
}

int AutoTestLoop::FindPortForDisk(int disk) const {
    for (int p = 1; p <= kMaxPorts; ++p)
        if (slotMap_[p] == disk) return p;
    // A port still holding another drive is that drive's place: a new drive walked before it
    // must not take it, or both would land on one port.
    for (int p = 1; p <= kMaxPorts; ++p)
        if (HubConnect[p] == 0 && slotMap_[p] == 0xFF) return p;
    for (int p = 1; p <= kMaxPorts; ++p)
        if (HubConnect[p] == 0) return p;
    return 255;
}

void AutoTestLoop::AutoTestScan() {
    const ScanDeviceOps& ops = *ops_;
    const bool fixed = g_ENABLESORTUSB != 0;
    for (int& slot : g_FixedSlotPresent) slot = 1;
    for (auto& busy : g_DriveBusy) busy = 0;
    if (ops.rebuildDriveLetterTables) ops.rebuildDriveLetterTables();
    if (fixed && ops.searchUsbPort) ops.searchUsbPort(0);
    g_FoundDeviceCount = 0;

    // Ports under test keep their tables; their disks are not touched by this pass.
    bool busyIndex[256] = {};
    std::vector<int> running;
    for (int p = 1; p <= g_NumOfButton; ++p) {
        if (g_PortJob[p].state == JOB_RUNNING) {
            busyIndex[slotMap_[p]] = slotMap_[p] != 0xFF;
            running.push_back(p);
            ++g_FoundDeviceCount;
            continue;
        }
        g_PortDeviceFound[p] = 0;
        HubConnect[p] = 0;
        g_PortDriveId[p] = 0xFF;
        g_PortErrorCode[p - 1] = 0;
        g_PortErrorSubCode[p - 1] = 0;
        g_PortTransportType[p] = 0;
    }
    for (int d = 0; d < kMaxDisks; ++d)
        g_DriveBusy[d] = fixed ? busyIndex[d] : RunningDiskAt(d, running);

    for (int d = 0; d < kMaxDisks; ++d) {
        if (g_DriveBusy[d]) continue;
        if (!fixed && (d == g_SystemDiskNumber || d == g_ProgramDiskNumber)) continue;
        const uint8_t letter =
            g_DiskLetter[d] >= 'C' ? g_DiskLetter[d] : static_cast<uint8_t>('C' + d);
        const int proposed = fixed ? d : FindPortForDisk(WalkDiskIndex(d, fixed));
        uint8_t reply[1024] = {};
        const int port =
            ops.scanSingleUsbDevice ? ops.scanSingleUsbDevice(d, letter, proposed, reply) : 0;
        if (port < 1 || port > kMaxPorts || HubConnect[port] != 1) continue;
        if (!replies_[port]) replies_[port] = std::make_unique<std::array<uint8_t, 1024>>();
        std::memcpy(replies_[port]->data(), reply, sizeof reply);
    }

    for (int p = 1; p <= g_NumOfButton; ++p) {
        if (!g_PortDeviceFound[p]) {
            if (found_[p])
                page_->UpdatePortView(p, 1, RED, "", 1, "N", kCaptionYellow, 40, kBitmapNoDevice);
            present_[p] = 0;
            std::memset(g_PortSerial[p], 0, sizeof g_PortSerial[p]);  // the pulled drive's
            g_PortJob[p].state = JOB_IDLE;
        } else if (!HubConnect[p]) {
            if (!found_[p] || present_[p])
                page_->UpdatePortView(p, 1, RED, "No Card !", 1, "N", kCaptionYellow, 40,
                                      kBitmapDevice);
            present_[p] = 0;
            std::memset(g_PortSerial[p], 0, sizeof g_PortSerial[p]);  // the pulled drive's
            g_PortJob[p].state = JOB_IDLE;
        } else if (!present_[p]) {
            ProbeNewPort(p);
        }
    }

    for (int p = 1; p <= g_NumOfButton; ++p) {
        present_[p] = HubConnect[p];
        found_[p] = g_PortDeviceFound[p];
        slotMap_[p] = DiskIndexOfId(g_PortDriveId[p]);
        if (g_PortJob[p].state == JOB_RUNNING) continue;
        PortDisk& registered = portDisk_[p];
        registered = PortDisk{};
        if (HubConnect[p] != 1) continue;
        registered.number = g_PortDiskNumber[p];
        registered.described = DeviceStorage().DescribeDisk(registered.number, &registered.disk);
    }
}

bool AutoTestLoop::RunningDiskAt(int d, const std::vector<int>& runningPorts) const {
    if (runningPorts.empty()) return false;
    mp::DiskDescription now;
    const bool described = DeviceStorage().DescribeDisk(d, &now);
    for (const int p : runningPorts) {
        const PortDisk& registered = portDisk_[p];
        if (registered.described ? described && mp::SameDisk(now, registered.disk)
                                 : registered.number == d)
            return true;
    }
    return false;
}

void AutoTestLoop::ProbeNewPort(int p) {
    const ScanDeviceOps& ops = *ops_;
    // A new drive: the port's serial is this drive's or none, never the one pulled before.
    std::memset(g_PortSerial[p], 0, sizeof g_PortSerial[p]);
    DriveHandle handle = kInvalidDriveHandle;
    if (!ops.openPortDrive || !ops.openPortDrive(p, &handle, 1) || handle == kInvalidDriveHandle) {
        HubConnect[p] = 0;
        page_->UpdatePortView(p, 1, RED, "Card Fail !", 1, "X", kCaptionRed, 40, kBitmapDevice);
        return;
    }
    if (ops.queryTransportType) g_PortTransportType[p] = ops.queryTransportType(handle);
    page_->UpdatePortView(p, 1, BLUE, "Ready", 0, "", 0, 0, 0);

    static const uint8_t kEmpty[1024] = {};
    const uint8_t* reply = replies_[p] ? replies_[p]->data() : kEmpty;
    bool valid = false;
    for (int e = 0; e < 32 && !valid; ++e) {
        const uint8_t* entry = reply + 48 + 8 * e;
        if (!IsValidFlashID(entry)) continue;
        valid = true;
        bool refEmpty = true;
        for (uint8_t b : g_RefFlashId) refEmpty = refEmpty && b == 0;
        if (refEmpty) std::memcpy(g_RefFlashId, entry, 6);
    }
    if (!valid) {
        if (ops.closePortDrive) ops.closePortDrive(p, handle, 1);
        HubConnect[p] = 0;
        page_->UpdatePortView(p, 1, RED, "FlashID is invalid!!", 1, "X", kCaptionRed, 40,
                              kBitmapDevice);
        return;
    }

    const int mb = static_cast<int>(ReplyCapacitySectors(reply) / 2048);
    page_->UpdatePortView(p, 1, mb ? BLUE : RED, mb ? "Ready" : "Can't Detect Drive!!", 1,
                          Format("%d M", mb), kCaptionYellow, 15, kBitmapDevice);
    page_->SetPortCell(p, COL_CAPACITY, Format("%d M", mb));

    const char* maker = FlashMakerName(g_RefFlashId[0]);
    std::string flash = maker ? maker : "";
    if (reply[9] & 0x80) {
        flash += "-";
        if (reply[42] & 0x40)
            flash += " (MLC)";
        else if (reply[42] & 0x80)
            flash += " (TLC)";
        else
            flash += " (SLC)";
    }
    page_->SetPortCell(p, COL_FLASH, flash);
    page_->SetPortCell(p, COL_BADBLOCK, "0");

    uint8_t table[512] = {};
    if (ops.readIdTable && ops.readIdTable(handle, table, g_PortTransportType[p])) {
        const std::string serial = IdTableSerial(table);
        std::memset(g_PortSerial[p], 0, sizeof g_PortSerial[p]);
        std::memcpy(g_PortSerial[p], serial.data(), std::min<size_t>(serial.size(), 20));
        page_->SetPortCell(p, COL_SERIAL, serial);
    } else {
        page_->SetPortCell(p, COL_SERIAL, " - ");
    }
    if (ops.closePortDrive) ops.closePortDrive(p, handle, 1);
}

std::vector<PortJob*> AutoTestLoop::PrepareJobs() {
    std::vector<PortJob*> jobs;
    for (int p = 1; p <= kMaxPorts; ++p) {
        const uint32_t bit = 1u << (p - 1);
        if (!present_[p]) {
            if (masks_) masks_->failMask |= bit;
            continue;
        }
        PortJob& job = g_PortJob[p];
        if (job.state != JOB_IDLE) continue;
        job.Reset(p, job.owner);
        // A run that writes no identity draws no serial: the job keeps the one the drive
        // should hold where the rule tells it.
        const bool drawn = !RunWritesNoIdentity();
        if (!drawn) SerialWithoutDrawing(serial_, serialCell ? serialCell(p) : "", job.serial);
        switch (drawn ? serial_.rule : -1) {
            case 0:
            case 1:
                std::memcpy(job.serial, serial_.first, 20);
                if (serial_.rule == 0) {
                    // Decimal whatever SN16 says; the next drive takes the one written back
                    // (by the detection thread, before this tick's jobs start).
                    IncrementSerialDecimal(serial_.first, serial_.mask);
                    serialToWrite_ = serial_.first;
                }
                break;
            case 2: {
                const std::string cell = serialCell ? serialCell(p) : std::string();
                std::memcpy(job.serial, cell.data(), std::min<size_t>(cell.size(), 20));
                break;
            }
            case 3:
                if (serial_.length > kSerialMaxLength) continue;  // no job, every tick
                MakeRandomSerial(job.serial, serial_.length, p);
                break;
            default:
                break;
        }
        if (g_SNALIGNRIGHT && serial_.rule >= 0 && serial_.rule <= 3) AlignSerialRight(job.serial);
        if (RunWritesNoIdentity()) ReportedDriveSerial(p, job.recordSerial);
        // Running from here: the next ticks and passes leave the port alone until it ends.
        job.state = JOB_RUNNING;
        jobs.push_back(&job);
    }
    return jobs;
}

void AutoTestLoop::OnTick() {
    page_->SetScanButtonText(kScanFrames[animation_ % 10]);
    animation_ = (animation_ + 1) % 10;
    if (detectBusy_.load(std::memory_order_acquire)) return;
    detectBusy_.store(1, std::memory_order_relaxed);

    bool start = true;
    if (g_ENAUTOBATCHMODE) {
        // A batch starts together: every ticked port must hold a drive that waits to run.
        for (int p = 1; p <= kMaxPorts && start; ++p)
            if (batchEnable_[p] && (!present_[p] || g_PortJob[p].state != JOB_IDLE)) start = false;
    }
    if (start)
        StartDetection(PrepareJobs(), 0);
    else
        StartDetection({}, 300);

    if (masks_) {
        const uint32_t running = masks_->runningMask, fail = masks_->failMask;
        const uint8_t command[6] = {0xF0,
                                    0x55,
                                    static_cast<uint8_t>(running >> 8),
                                    static_cast<uint8_t>(running),
                                    static_cast<uint8_t>(fail >> 8),
                                    static_cast<uint8_t>(fail)};
        SendLed(command);
    }
}
