// The station's one run state: where the production page stands between its scans and runs.
// Every door of the page asks it before it acts: Start, Space, DRAM TEST, Force ROM Code, QC,
// AutoRun, the auto test, the host's and the PLC's commands, Connect, Scan and the automatic
// scan, the configuration list, the port and option boxes, the Parameter page's Save, the
// tabs, Quit and the close requests. A door the phase does not allow is refused with its own
// text (a link with its answer), or waits and runs after (the automatic scan).
//
// Phases:
//   idle      nothing of the page's own runs or scans is under way;
//   scanning  the page's scan runs (a scan that a start follows keeps the phase until that
//             start has taken it, so no other door slips in between);
//   starting  a granted start checks, builds, loads and fills its jobs; no worker runs yet;
//   running   the run's workers run or are still to be started (the stagger, the auto-test
//             loop), or the run's end is still to be read;
//   ending    a stop was asked (the run's time-out, the host's "@TIME_OUT+", a close) or the
//             run wound down (the auto test's STOP): no worker starts any more and the phase
//             ends when the run's last worker has.
// Side pages' loops and page actions hold their drives (device/drive_use.h); the run state
// asks those holds where a door needs the drives themselves.
//
// Lower layers (the configuration pages, the result pages, the side tools) read
// g_MpRunActive: it is 1 from a start's grant to the run's end, whatever started the run.
#pragma once

#include <functional>
#include <mutex>

enum class RunPhase { kIdle, kScanning, kStarting, kRunning, kEnding };
const char* RunPhaseName(RunPhase phase);

class RunState {
public:
    RunPhase Phase() const;
    bool Idle() const { return Phase() == RunPhase::kIdle; }
    // Scanning with a start to follow, starting, running or ending: the doors that change
    // what a run uses (the configuration, the port choice, the link) are shut.
    bool RunUnderWay() const;

    // The page's scan: idle -> scanning; false when the phase does not allow one. With
    // startFollows, the start asked for after the scan takes the phase over from it.
    bool BeginScan(bool startFollows = false);
    // The scan has ended: back to idle, unless a start follows (it takes the phase, or
    // DropFollowingStart gives it back).
    void EndScan();
    void DropFollowingStart();

    // A start: idle, or the scan it follows, -> starting; false when refused. The stop
    // request of the last run is cleared.
    bool BeginStart(bool followsScan = false);
    // The start handed its drives to workers or to the auto-test loop: -> running.
    void StartBegan();
    // The start ended without a run: -> idle.
    void StartRefused();

    // A stop (the run's time-out), the host's time-out or a close: a start in hand starts no
    // worker; a run goes on to ending. Any thread.
    void RequestStop();
    bool StopRequested() const;
    // The run winds down without a stop (the host's time-out read its end, the auto test's
    // STOP): -> ending while its workers finish.
    void RunWindsDown();
    // Something of the run ended (a worker, the stagger, the run's end was read): when
    // over() says the run is over, it runs under the state's lock (nothing can begin
    // meanwhile) and the phase goes back to idle. Any thread.
    void EndRunIf(const std::function<bool()>& over, const std::function<void()>& release);

    // The automatic scan (a device change): true when it may run now; otherwise it is kept,
    // once, for TakePendingScan. busyElsewhere: a side page's loop or a page action holds
    // drives.
    bool AutomaticScanMayRun(bool busyElsewhere);
    // True once for a kept automatic scan when the phase allows it now.
    bool TakePendingScan(bool busyElsewhere);
    bool ScanPending() const;

    // Called after every change of phase, on the thread that made it, outside the lock.
    void SetListener(std::function<void(RunPhase)> listener);
    // A station window opens on an idle station: the state of an earlier one is dropped.
    void Reset();

private:
    RunPhase PhaseLocked() const;
    void Changed();

    mutable std::mutex lock_;
    bool scanning_ = false, startFollows_ = false, starting_ = false, run_ = false, ending_ = false,
         stop_ = false, scanPending_ = false;
    std::function<void(RunPhase)> listener_;
};

// The station's run state.
RunState& StationRunState();
