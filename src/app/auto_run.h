// The AutoRun standby loop of the production page: for unattended endurance runs it scans,
// starts a run, waits for its end and begins again, for [FUNCTION] EnAutoRunTest passes, until
// the operator presses the button again or a scan finds no drive. It runs on a thread of its
// own and uses the page's ordinary scan and Start through hooks.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// 1 from the press that starts the loop until the press that stops it (or the loop's end).
extern std::atomic<int> g_AutoRunActive;

class AutoRunLoop {
public:
    struct Hooks {
        // The page's scan, on the loop's thread; false when the run state refused it (a scan,
        // a start or a run of another door in hand).
        std::function<bool()> scan;
        std::function<void()> start;  // the page's Start handler
        // A scan's start will not come (no drive found, or the loop ends): the scan lets the
        // run state go.
        std::function<void()> dropStart;
        std::function<void(const std::string&)> setButtonText;
    };
    explicit AutoRunLoop(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~AutoRunLoop() { Join(); }
    AutoRunLoop(const AutoRunLoop&) = delete;
    AutoRunLoop& operator=(const AutoRunLoop&) = delete;

    // The button's handler (OnButtonStandby).
    void OnButtonStandby();
    // True while the loop's thread has not finished.
    bool Running() const { return thread_.joinable() && !finished_; }
    void Join();
    // The page is closing: the loop ends at its next check without waiting for the run.
    void Quit() { quit_ = true; }

private:
    int Loop();  // AutoRun

    Hooks hooks_;
    std::thread thread_;
    std::atomic<bool> finished_{true};
    std::atomic<bool> quit_{false};
};
