// The production page's timers of a run, as core code: port progress, port time-outs, the
// elapsed-time counter, the run-done poll and the overall run time-out. The page's timer
// handler passes every tick here first; everything runs on the UI thread.
#pragma once

#include <functional>
#include <string>

#include "app/run_start.h"
#include "platform/ui_bridge.h"

struct WorkerPage;

// The run's timer ids are the ones the start sets (RunTimerId).
constexpr int TIMER_TEST_REPORT = 2448;
constexpr unsigned kRunDonePollMs = 500;

// "%.2d hrs, %.2d mins, %.2d secs".
std::string RunTimeSummary(int seconds);
// True when every port with a usable drive (HubConnect 1) has a job that is done.
bool AllPortJobsDone();

class RunTimers {
public:
    // Starts the run-done poll and the elapsed time; the counter restarts at 0.
    void StartRun(int overallTimeoutSeconds, bool showElapsed = true);
    // One tick; false when the id is not one of the run's timers.
    bool OnTimer(int timerId);

    WorkerPage* page = nullptr;
    mp::TimerService* timers = nullptr;
    int elapsedSeconds = 0;
    std::string summary;
    std::function<void(const std::string&)> showElapsed;  // the elapsed-time label
    std::function<void()> sendTestDone;                   // "@TEST_DONE" while TCP is connected
    std::function<void()> closePage;                      // OpenMP with FinishClose
};
