/*
 * Keeps a handful of flags under one mutex and works the phase out from them on demand, so no
 * stored phase can disagree with the flags. A full pass goes BeginScan, EndScan, BeginStart,
 * StartBegan, then EndRunIf, with RequestStop or RunWindsDown in between when the run is cut
 * short. BeginStart raises g_MpRunActive, and StartRefused or EndRunIf lowers it, under the same
 * lock as the flags. Phase changes are announced through Changed after that lock is released.
 */
#include "app/run_state.h"

#include "device/run_globals.h"
#include "platform/message_sink.h"

const char* RunPhaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::kIdle:
            return "idle";
        case RunPhase::kScanning:
            return "scanning";
        case RunPhase::kStarting:
            return "starting";
        case RunPhase::kRunning:
            return "running";
        case RunPhase::kEnding:
            return "ending";
    }
    return "?";
}

RunState& StationRunState() {
    static RunState state;
    return state;
}

// The caller holds lock_. The order of the tests decides: a start with a stop already asked still
// reads as starting, and turns to ending only when StartBegan sets run_.
RunPhase RunState::PhaseLocked() const {
    if (starting_) return RunPhase::kStarting;
    if (run_) return ending_ || stop_ ? RunPhase::kEnding : RunPhase::kRunning;
    if (scanning_ || startFollows_) return RunPhase::kScanning;
    return RunPhase::kIdle;
}

RunPhase RunState::Phase() const {
    std::lock_guard<std::mutex> hold(lock_);
    return PhaseLocked();
}

bool RunState::RunUnderWay() const {
    std::lock_guard<std::mutex> hold(lock_);
    return starting_ || run_ || startFollows_;
}

// Copies the listener and the phase under the lock and calls outside it, so a listener may call
// Phase() without deadlocking on the non-recursive mutex. If another thread changes the state in
// between, the listener gets the newer phase.
void RunState::Changed() {
    std::function<void(RunPhase)> listener;
    RunPhase phase;
    {
        std::lock_guard<std::mutex> hold(lock_);
        listener = listener_;
        phase = PhaseLocked();
    }
    mp::DebugOutput(std::string("Run state: ") + RunPhaseName(phase));
    if (listener) listener(phase);
}

bool RunState::BeginScan(bool startFollows) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (PhaseLocked() != RunPhase::kIdle || g_MpRunActive.load() != 0) return false;
        scanning_ = true;
        startFollows_ = startFollows;
        stop_ = false;  // the last run's
    }
    Changed();
    return true;
}

void RunState::EndScan() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!scanning_) return;
        scanning_ = false;
    }
    Changed();
}

void RunState::DropFollowingStart() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!startFollows_) return;
        startFollows_ = false;
        // A stop asked during the scan was meant for the start dropped here.
        stop_ = false;
    }
    Changed();
}

bool RunState::BeginStart(bool followsScan) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Needs EndScan first: then scanning_ is false and startFollows_ still true, which reads
        // as scanning, so a start without followsScan is refused.
        const bool fromScan = followsScan && startFollows_ && !scanning_;
        if (!fromScan && PhaseLocked() != RunPhase::kIdle) return false;
        // Another run of the station (a side tool's) holds the flag.
        if (g_MpRunActive.load() != 0) return false;
        // A stop asked while the scan it follows ran calls the start off at once.
        if (!fromScan) stop_ = false;
        startFollows_ = false;
        starting_ = true;
        ending_ = false;
        g_MpRunActive = 1;
    }
    Changed();
    return true;
}

void RunState::StartBegan() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!starting_) return;
        starting_ = false;
        run_ = true;
    }
    Changed();
}

void RunState::StartRefused() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!starting_) return;
        starting_ = false;
        g_MpRunActive = 0;
    }
    Changed();
}

void RunState::RequestStop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A scan that no start follows ignores the request.
        if (!starting_ && !run_ && !startFollows_) return;
        if (stop_) return;
        stop_ = true;
    }
    Changed();
}

bool RunState::StopRequested() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
}

void RunState::RunWindsDown() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!run_ || ending_) return;
        ending_ = true;
    }
    Changed();
}

// Both callbacks run with lock_ held, so neither may call a method here that locks. over must be
// set; release may be empty, and it also runs when over() is true but no run is marked.
void RunState::EndRunIf(const std::function<bool()>& over, const std::function<void()>& release) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A start in hand, or a scan a start follows, is not this run's end.
        if (starting_ || startFollows_ || !over()) return;
        if (release) release();
        if (!run_) return;
        run_ = false;
        // stop_ stays set, so StopRequested can still answer true after the run.
        ending_ = false;
        g_MpRunActive = 0;
    }
    Changed();
}

// A true answer reserves nothing; BeginScan is what takes the phase.
bool RunState::AutomaticScanMayRun(bool busyElsewhere) {
    std::lock_guard<std::mutex> hold(lock_);
    if (PhaseLocked() == RunPhase::kIdle && !busyElsewhere && g_MpRunActive.load() == 0)
        return true;
    scanPending_ = true;
    return false;
}

bool RunState::TakePendingScan(bool busyElsewhere) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!scanPending_ || busyElsewhere || PhaseLocked() != RunPhase::kIdle ||
        g_MpRunActive.load() != 0)
        return false;
    scanPending_ = false;
    return true;
}

bool RunState::ScanPending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return scanPending_;
}

void RunState::SetListener(std::function<void(RunPhase)> listener) {
    std::lock_guard<std::mutex> hold(lock_);
    listener_ = std::move(listener);
}

// Leaves the listener and g_MpRunActive as they are, and calls no listener.
void RunState::Reset() {
    std::lock_guard<std::mutex> hold(lock_);
    scanning_ = startFollows_ = starting_ = run_ = ending_ = stop_ = scanPending_ = false;
}
