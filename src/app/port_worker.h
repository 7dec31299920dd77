// The per-port worker of a production run: one thread per port opens the port's drive, gives
// the port its own copies of the run's firmware images with the drive's identity patched in,
// runs the engine on them, polls it every 200 ms of platform time and records the result
// (result code, counters, port button, fail mask, result logs).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/port_job.h"
#include "app/run_settings.h"
#include "platform/ui_bridge.h"

class CParameterPage;
struct EngineSteps;
class ResultLogs;
class TYXTest;

// Slots of the run's image table.
enum RunImageSlot { IMAGE_SHIM = 0, IMAGE_MP, IMAGE_ISP, IMAGE_SPI, IMAGE_PRETEST, IMAGE_SLOTS };

// One loaded image of the run, as a snapshot of the page's slot: the worker holds the buffer
// while it copies, so the page may free or reload its table at any time.
struct RunImage {
    std::shared_ptr<const std::vector<uint8_t>> buffer;
    int size = 0;
};

// What the workers of a run read of the production page and the few things they change on it.
// The page fills it before the first worker starts and keeps it alive until every job is done.
struct WorkerPage {
    mp::PortListSink* portList = nullptr;
    mp::TimerService* timers = nullptr;
    CParameterPage* parameterPage = nullptr;
    ResultLogs* logs = nullptr;               // null: nothing is logged
    std::function<RunImage(int slot)> image;  // the page's image table
    RunSettingBlocks settings;
    std::string configPath;
    int programEfuse = 0;                  // "Program eFuse"
    int eraseSystemBlock = 0;              // "Erase System Block"
    int clearSmart = 0;                    // "Clear S.M.A.R.T. and Un-format"
    std::atomic<int> stopAll{0};           // set by the overall run time-out
    std::atomic<uint32_t> failMask{0};     // bit port - 1
    std::atomic<uint32_t> runningMask{0};  // bit port - 1
    // Status bar part (0 test count, 1 pass, 2 fail, 3 first serial) and its text.
    std::function<void(int part, const std::string& text)> statusBar;
    // The PLC link's command sender (used only while g_PlcLinkOpen is set).
    std::function<void(const char* command)> sendPlc;
    std::string firstSerial;  // status bar part 3
    // The engines' step table (null: the production steps); benches and tools swap it.
    const EngineSteps* steps = nullptr;
};

// Timer ids of a port.
constexpr int PortProgressTimer(int port) { return port + 2; }
constexpr int PortTimeoutTimer(int port) { return 512 + port; }
constexpr unsigned kPortTimeoutMs = 600u * 1000u;

// g_PortResultCode[port] = (main << 8) | sub.
void SetPortResultCode(int port, int mainCode, int subCode);

// The thread procedure: job RUNNING, the port's fail and running bits set, the worker, the
// running bit cleared, job DONE (written last). Returns 1.
int AUTO_BUILD_THREAD(PortJob* job);
// 1 after a completed engine run, 0 when the port ended before its engine started.
int PerPortWorker(PortJob* job);

// Engines that did not end after the run's time-out and were left to finish: while any is
// running, the program must not tear down what they use.
int LingeringEngineCount();
// An engine let go keeps its drive until it has ended: it holds the drive's disk in this name,
// so the scan's probes pass the drive over and page actions are refused, and no start gives
// its port a second engine.
inline constexpr const char* kLetGoEngineHolder = "the engine let go at the run's time-out";
// The port's row while its let-go engine runs on.
inline constexpr const char* kLetGoPortText = "Last run's engine still running!";
// True while the engine let go on the port has not ended.
bool PortEngineLetGo(int port);
// A scan or a start met a port whose let-go engine runs on: the port keeps its time-out result
// (the exit code's bit, "F000" for the auto-handler), is named as not produced, and standard
// error says why.
void NoteLetGoPort(int port);
// How long, on the station's clock, a worker waits for its engine once the run's time-out has
// asked it to stop (10 s). On the tests' fast clock those 10 s pass within a few of the worker's
// polls, before a test's engine that stops on its own may have been given a core: such tests
// set it longer.
void SetEngineStopGraceMs(uint32_t ms);

// Frees the port's image copies of a setting and clears the pointers.
struct PortTestSetting;
void FreeSettingBuffers(PortTestSetting* setting);

// Starts the port's worker thread (detached) on the page's behalf (the job's owner becomes the
// page); the run-done poll watches the job's state. Returns 1.
int StartPortWorker(PortJob* job, WorkerPage* page);
