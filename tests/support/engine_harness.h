// Runs one engine the way the run control's worker does, without the window: a recording
// port list, a production page that records killed timers, and step tables of fakes whose
// results each test chooses.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/run_globals.h"
#include "engine/engine_steps.h"
#include "platform/clock.h"
#include "platform/ui_bridge.h"
#include "sim/sim_drive.h"

namespace mptest {

class RecordingMainPage : public IMainPage {
public:
    void FillConfigList() override {}
    void RestoreConfigSelection() override {}
    void ShowConfigSummary(const char*) override {}
    void ShowBypassVolumes() override {}
    void KillPageTimer(int timerId) override {
        std::lock_guard<std::mutex> hold(lock_);
        killed_.push_back(timerId);
    }
    std::vector<int> Killed() const {
        std::lock_guard<std::mutex> hold(lock_);
        return killed_;
    }

private:
    mutable std::mutex lock_;
    std::vector<int> killed_;
};

// An engine whose steps are fakes: every step shows its name, clears the codes and passes,
// unless the test made it fail (with a sub code and error class) or asked it to stop the run.
struct FakeEngine : TYXTest {
    FakeEngine();
    std::map<std::string, std::pair<int, int>> failures;  // step -> sub code, error class
    std::string stopDuring;               // the worker's stop request arrives while this step runs
    int firmwareMode = 1;                 // what GetFirmwareMode answers
    uint8_t deviceInfoMode = 2;           // what DoGetDeviceInfo finds
    std::vector<uint8_t> flashInfoModes;  // FW_MODE of each flash-information read, in order
    std::vector<std::string> calls;
};

// The fake steps' table, to copy where a test mixes fakes with real steps.
const EngineSteps& FakeSteps();

// A fault armed on a simulated drive just before a step runs, so that it hits that step's own
// commands (with Fault::sub set, that step's reply of one vendor sub-command). The test sets it
// before the engine starts and clears it after the run.
struct StepFault {
    sim::SimDrive* drive = nullptr;
    sim::Fault fault;
};
extern StepFault g_StepFault;

template <int (*Step)(TYXTest*)>
int WithStepFault(TYXTest* engine) {
    if (g_StepFault.drive != nullptr) g_StepFault.drive->AddFault(g_StepFault.fault);
    return Step(engine);
}

// Polls the done flag every 200 ms of platform time, as the worker does; false when the run
// has not ended within the real-time limit.
bool WaitDone(TYXTest& engine, int realLimitSeconds = 60);

// Polls done() every millisecond of real time, for tests whose workers run on their own
// threads; false when it still does not hold after limitMs.
bool WaitReal(const std::function<bool()>& done, int limitMs = 20000);

// For a step that holds its engine until the run asks it to stop: waits for the engine's stop
// request, at most kHoldLimitMs of real time, then fails the test (a stop that never came)
// and lets the engine go on, so that the test ends instead of hanging. True when stopped.
constexpr int kHoldLimitMs = 10000;
bool HoldUntilStopped(TYXTest* engine);

}  // namespace mptest
