// The unattended auto-test loop of the production page: every drive inserted while the loop
// runs is probed and run by itself, and a finished drive runs again only after it has been
// pulled and a drive inserted again.
//
// A detection pass (the auto-test scan) runs on a thread of its own; the page's one-second
// timer calls OnTick on the UI thread, which animates the Scan button, starts jobs for the new
// drives the last pass found, starts the next pass and shows the port state on the LED fixture.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/drive_scan.h"
#include "app/port_job.h"
#include "app/run_settings.h"
#include "platform/storage.h"

struct WorkerPage;

class AutoTestLoop {
public:
    AutoTestLoop(ScanPage* page, ScanPageState* scanState, const ScanDeviceOps* ops);
    ~AutoTestLoop();
    AutoTestLoop(const AutoTestLoop&) = delete;
    AutoTestLoop& operator=(const AutoTestLoop&) = delete;

    // The auto-test start: masks, LED fixture, the loop's tables, the serial settings read at
    // the start, then the first detection pass. The worker page holds the fail and running
    // masks the workers keep. Jobs of an earlier loop that still run are left alone.
    void Begin(const SerialRuleSettings& serial, const std::string& configPath, WorkerPage* masks);
    // Timer 2454, once a second on the UI thread.
    void OnTick();
    // Blocks until the detection pass in progress (if any) has finished.
    void WaitDetection();
    // A closing page: jobs a tick handed over and not yet started end unrun, at once.
    void StopStarting();

    // The auto-test scan, on the calling thread (AUTO_DETECT_THREAD runs it).
    void AutoTestScan();
    // The port for a disk: the port its drive had, else a free port, else 255.
    int FindPortForDisk(int disk) const;

    // Starts a port's worker (AUTO_BUILD_THREAD); 1 when one runs. Defaults to the worker
    // start the page installed.
    std::function<int(PortJob*)> startJob;
    // The Serial cell of a port (serial rule 2).
    std::function<std::string(int port)> serialCell;
    // Called on the detection thread after its pass, the detect-busy flag cleared (tests hold
    // the thread there).
    std::function<void()> passEnded;

    int Present(int port) const { return present_[port]; }
    int Found(int port) const { return found_[port]; }
    uint8_t SlotMap(int port) const { return slotMap_[port]; }
    bool DetectBusy() const { return detectBusy_.load(std::memory_order_acquire) != 0; }
    const SerialRuleSettings& Serial() const { return serial_; }

private:
    friend int AUTO_DETECT_THREAD(AutoTestLoop* loop);
    void ProbeNewPort(int port);
    // Whether disk number d holds the drive of one of these running ports now.
    bool RunningDiskAt(int d, const std::vector<int>& runningPorts) const;
    // The tick's jobs: identities assigned, marked running; their workers start on the
    // detection thread, kJobStaggerMs apart.
    std::vector<PortJob*> PrepareJobs();
    void StartDetection(std::vector<PortJob*> jobs = {}, uint32_t waitFirstMs = 0);
    void WaitStagger(uint32_t ms);
    static constexpr uint32_t kJobStaggerMs = 1000;
    void SendLed(const uint8_t* command6);

    ScanPage* page_;
    ScanPageState* scan_;
    const ScanDeviceOps* ops_;
    WorkerPage* masks_ = nullptr;
    SerialRuleSettings serial_;
    std::string serialToWrite_;  // the next serial, for the configuration, after a tick's jobs
    std::string configPath_;
    int present_[17] = {};
    int found_[17] = {};
    uint8_t slotMap_[17];
    // The disk each port's drive is, as registered: its busy mark follows the disk itself,
    // whatever letter or number it has by the next pass.
    struct PortDisk {
        int number = -1;
        bool described = false;
        mp::DiskDescription disk;
    };
    PortDisk portDisk_[17];
    int batchEnable_[17] = {};
    // The port's last flash information reply, allocated at first use.
    std::unique_ptr<std::array<uint8_t, 1024>> replies_[17];
    std::atomic<int> detectBusy_{0};
    std::atomic<bool> stopStarting_{false};
    int animation_ = 0;
    std::thread detectThread_;
};

// The thread procedure of a detection pass: the auto-test scan, then the detect-busy flag
// cleared. Returns 1.
int AUTO_DETECT_THREAD(AutoTestLoop* loop);

// Right-aligns a serial of up to 20 characters in a 20-character field padded with blanks.
void AlignSerialRight(char serial[21]);
