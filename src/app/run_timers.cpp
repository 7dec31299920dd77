/*
 * Arms the timers of a run and turns their ticks into progress, time-out flags and the end of the
 * run. StartRun sets the elapsed, done-poll and overall time-out timers; OnTimer handles those and
 * the per-port ids. The overall time-out only asks for a stop and leaves the poll armed, so a
 * stopped run also ends through the poll.
 */
#include "app/run_timers.h"

#include <cstdio>

#include "app/page_globals.h"
#include "app/port_job.h"
#include "app/port_worker.h"
#include "app/run_state.h"
#include "device/device_tables.h"
#include "device/switch_block.h"

std::string RunTimeSummary(int n) {
    char text[64];
    // Hours do not wrap: 3725 gives "01 hrs, 02 mins, 05 secs".
    snprintf(text, sizeof(text), "%.2d hrs, %.2d mins, %.2d secs", n / 3600, (n / 60) % 60, n % 60);
    return text;
}

bool AllPortJobsDone() {
    for (int p = 1; p <= kMaxPorts; ++p) {
        // Ports without HubConnect 1 are skipped, so with none connected the answer is true.
        if (HubConnect[p] == 1 && g_PortJob[p].state != JOB_DONE) return false;
    }
    return true;
}

void RunTimers::StartRun(int overallTimeoutSeconds, bool showElapsedTime) {
    elapsedSeconds = 0;
    summary = RunTimeSummary(0);
    if (!timers) return;
    timers->KillTimer(kTimerRunTimeout);
    // 0 means no overall limit; 60 arms the timer at 62000 ms.
    if (overallTimeoutSeconds != 0)
        timers->SetTimer(kTimerRunTimeout,
                         static_cast<unsigned>(overallTimeoutSeconds) * 1000u + 2000u);
    if (showElapsedTime) timers->SetTimer(kTimerElapsed, 1000);
    timers->SetTimer(kTimerRunDonePoll, kRunDonePollMs);
}

bool RunTimers::OnTimer(int id) {
    if (id >= PortProgressTimer(1) && id <= PortProgressTimer(kMaxPorts)) {
        // Id 5 is port 3, shown in row 2.
        const int port = id - 2;
        if (g_ListColumnIndex[COL_PROGRESS] > 0) {
            // Not a measured value: the bar steps by 10 and goes from 100 back to 0.
            int progress = g_PortProgress[port] + 10;
            if (progress > 100) progress = 0;
            g_PortProgress[port] = progress;
            if (page && page->portList) page->portList->SetRowProgress(port - 1, progress);
        }
        return true;
    }
    if (id >= PortTimeoutTimer(1) && id <= PortTimeoutTimer(kMaxPorts)) {
        // Id 515 marks port 3; the tick itself stops nothing.
        g_PortJob[id - 512].timedOut = 1;
        return true;
    }
    switch (id) {
        case kTimerElapsed: {
            char text[32];
            snprintf(text, sizeof(text), "%d Secs", elapsedSeconds);
            if (showElapsed) showElapsed(text);
            ++elapsedSeconds;
            summary = RunTimeSummary(elapsedSeconds);
            return true;
        }
        case kTimerRunDonePoll:
            // The poll stays armed until every connected port is done.
            if (!AllPortJobsDone()) return true;
            // The run's phase (and g_MpRunActive) ends once its last worker has.
            RunEnded();
            // The run's time-out ends with the run: left running it would stop whatever runs
            // when it next fires.
            if (timers) timers->KillTimer(kTimerRunTimeout);
            if (timers) timers->KillTimer(kTimerElapsed);
            if (showElapsed) showElapsed(summary);
            // Stopping the poll keeps the steps of the run's end from repeating on a later tick.
            if (timers) timers->KillTimer(kTimerRunDonePoll);
            if (g_TcpConnected && sendTestDone) sendTestDone();
            // Closing comes last, after the timers are stopped and the done message is sent.
            if (g_OpenMP && g_FinishClose && closePage) closePage();
            return true;
        case kTimerRunTimeout:
            // Asks every engine to stop, and a start in hand to start no worker; the run ends
            // when they have.
            StationRunState().RequestStop();
            if (page) page->stopAll = 1;
            if (timers) timers->KillTimer(kTimerElapsed);
            if (showElapsed) showElapsed(summary);
            return true;
        default:
            return false;
    }
}
