#include "app/auto_run.h"

#include <cstdio>

#include "device/device_tables.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/clock.h"
#include "platform/message_sink.h"

std::atomic<int> g_AutoRunActive{0};

namespace {
constexpr const char* kIdleText = "AutoRun Test";
}

void AutoRunLoop::Join() {
    if (thread_.joinable()) thread_.join();
}

void AutoRunLoop::OnButtonStandby() {
    if (g_AutoRunActive) {
        g_AutoRunActive = 0;
        if (hooks_.setButtonText) hooks_.setButtonText("Wait to exit ...");
        return;
    }
    // A loop asked to stop is still finishing its run: a second loop must not start beside it.
    if (Running()) return;
    Join();
    g_AutoRunActive = 1;
    if (hooks_.setButtonText) hooks_.setButtonText("STOP");
    finished_ = false;
    thread_ = std::thread([this] {
        Loop();
        finished_ = true;
    });
}

int AutoRunLoop::Loop() {
    for (int n = 1; n <= g_EnAutoRunTest && !quit_; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "[AutoRun]: Test %d ----------\n", n);
        mp::DebugOutput(line);
        mp::DebugOutput("[AutoRun]: Start to Scan device\n");
        // Another door's scan, start or run in hand: the pass waits for it to end.
        while (hooks_.scan && !hooks_.scan() && !quit_ && g_AutoRunActive) mp::SleepMs(1000);
        if (quit_ || !g_AutoRunActive) break;
        if (g_FoundDeviceCount == 0 || quit_) {
            if (hooks_.dropStart) hooks_.dropStart();
            if (!quit_) mp::DebugOutput("[AutoRun]: Can't find device\n");
            break;
        }
        mp::DebugOutput("[AutoRun]: Start to initial card\n");
        if (hooks_.start) hooks_.start();
        mp::SleepMs(2000);
        while (g_MpRunActive && !quit_) {
            mp::DebugOutput("[AutoRun]: Waiting .....\n");
            mp::SleepMs(1000);
        }
        if (!g_AutoRunActive) break;
        mp::SleepMs(1000);
    }
    // However the loop ended, the button is ready to start the next one.
    g_AutoRunActive = 0;
    if (hooks_.setButtonText) hooks_.setButtonText(kIdleText);
    return 1;
}
