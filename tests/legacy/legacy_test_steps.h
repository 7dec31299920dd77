// Recording steps for the older engine's thread: every step logs its name (per port row) and
// passes, unless the test gave it another behaviour. Plus the fixture that keeps the globals the
// engine reads and writes apart between tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/page_globals.h"
#include "app/test_report.h"
#include "device/device_tables.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "legacy/legacy_steps.h"
#include "support/station_fixture.h"

namespace legacytest {

// Holds the calls made and the behaviours set by the test. The steps are plain functions that
// receive just the test object, so they find the script through Current().
class StepScript {
public:
    using Behaviour = std::function<int(TY6395Test*)>;
    // Returns a reference to the pointer so that the constructor and destructor can set it. The
    // steps use it without a null check: a script has to exist, and outlive the engine's thread,
    // while steps run.
    static StepScript*& Current() {
        static StepScript* current = nullptr;
        return current;
    }
    StepScript() { Current() = this; }
    ~StepScript() { Current() = nullptr; }

    void Set(const std::string& step, Behaviour b) {
        std::lock_guard<std::mutex> hold(lock_);
        behaviour_[step] = std::move(b);
    }
    // The step sets its code and fails.
    void Fail(const std::string& step, int errorCode) {
        Set(step, [errorCode](TY6395Test* t) {
            t->Job.ErrorCode = errorCode;
            return 0;
        });
    }
    // Logs the step before running it, so a failing step is recorded too. The behaviour is copied
    // under the lock and run after its release: the mutex is not recursive, and a behaviour that
    // called Set or Calls would otherwise block itself, while other rows would wait for it.
    int Call(const std::string& step, TY6395Test* t) {
        Behaviour b;
        {
            std::lock_guard<std::mutex> hold(lock_);
            calls_[t->Job.RowIndex].push_back(step);
            auto it = behaviour_.find(step);
            if (it != behaviour_.end()) b = it->second;
        }
        return b ? b(t) : 1;
    }
    // Returns a copy, so a test can read it while the engine goes on. A row without calls gives an
    // empty list.
    std::vector<std::string> Calls(int row = 0) {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_[row];
    }
    // Drops the behaviours along with the log; a test that reuses the script has to set them
    // again.
    void Reset() {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.clear();
        behaviour_.clear();
    }

private:
    std::mutex lock_;
    std::map<std::string, Behaviour> behaviour_;
    std::map<int, std::vector<std::string>> calls_;
};

template <const char* Name>
int Rec(TY6395Test* t) {
    return StepScript::Current()->Call(Name, t);
}
// The argument is part of the logged name, as in "CheckRDT(1)". Set and Fail need that same full
// text as key, or the step simply passes.
template <const char* Name>
int RecArg(TY6395Test* t, int arg) {
    return StepScript::Current()->Call(std::string(Name) + "(" + std::to_string(arg) + ")", t);
}

// Named arrays, because a string literal cannot be a template argument.
inline constexpr char kUpdateISP[] = "UpdateISP", kCardReset[] = "CardReset",
                      kShowIdentifyFields[] = "ShowIdentifyFields", kForceROM[] = "ForceROMCode",
                      kClearSMART[] = "ClearSMARTAndUnformat", kErase[] = "EraseSystemBlock",
                      kUpdateSerial[] = "UpdateISPSerialnumber", kQC[] = "QCProcedure",
                      kDram[] = "DRAMTest", kInit[] = "DeviceInitial",
                      kFlashMaker[] = "CheckFlashMaker", kCheckSN[] = "CheckSN",
                      kCheckRDT[] = "CheckRDT", kDumpECC[] = "DumpECCErrorBits",
                      kCheckLTS[] = "CheckLTS", kKeepID[] = "KeepIDTable", kPretest[] = "Pretest",
                      kCheckPretest[] = "CheckPretest", kMPISP[] = "DownloadMPISP",
                      kWriteID[] = "WriteIDTable", kWriteCID[] = "WriteCID", kISP[] = "DownloadISP",
                      kResetCPU[] = "ResetCPU", kTUR[] = "TestUnitReadyLoop",
                      kDiskSize[] = "VerifyDiskSize", kAES[] = "CheckAESPin",
                      kOriBad[] = "SaveOriginalBad", kCheckID[] = "CheckIDTable",
                      kCopy[] = "CopyCompare", kClean[] = "CleanCopyCompare", kFormat[] = "Format",
                      kTester[] = "UpdateTesterThread";

inline const LegacySteps& RecordingSteps() {
    // Filled by position, so the order must follow the members of LegacySteps. Most entries have
    // the same signature, and the compiler would accept two swapped ones.
    static const LegacySteps steps = {
        Rec<kUpdateISP>,
        Rec<kCardReset>,
        Rec<kShowIdentifyFields>,
        Rec<kForceROM>,
        Rec<kClearSMART>,
        Rec<kErase>,
        Rec<kUpdateSerial>,
        Rec<kQC>,
        Rec<kDram>,
        Rec<kInit>,
        Rec<kFlashMaker>,
        Rec<kCheckSN>,
        RecArg<kCheckRDT>,
        Rec<kDumpECC>,
        Rec<kCheckLTS>,
        Rec<kKeepID>,
        Rec<kPretest>,
        Rec<kCheckPretest>,
        Rec<kMPISP>,
        Rec<kWriteID>,
        Rec<kWriteCID>,
        Rec<kISP>,
        Rec<kResetCPU>,
        Rec<kTUR>,
        Rec<kDiskSize>,
        Rec<kAES>,
        Rec<kOriBad>,
        Rec<kCheckID>,
        RecArg<kCopy>,
        RecArg<kClean>,
        Rec<kFormat>,
        [](TY6395Test* t) {
            // Ends the run by itself: it sets Done, which WaitDone looks for, and returns 0
            // whatever the scripted behaviour returned.
            StepScript::Current()->Call(kTester, t);
            t->Job.Done = 1;
            return 0;
        },
    };
    return steps;
}

// Waits for the engine's Done flag; false when the run has not ended within the limit.
inline bool WaitDone(const TY6395Test& t, int realLimitSeconds = 30) {
    // Real time from the steady clock, so a change of the system time cannot shorten or stretch
    // the limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(realLimitSeconds);
    while (!t.Job.Done) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps every global the engine reads or writes apart between tests.
class LegacyEngineTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        memcpy(columns_, g_ListColumnIndex, sizeof(columns_));
        // Every field gets a visible column of its own, whatever an earlier test left there.
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        ResetGlobals();
    }
    void TearDown() override {
        // Cleared here as well as in SetUp, so that tests outside this fixture do not find values
        // left by a run.
        ResetGlobals();
        memcpy(g_ListColumnIndex, columns_, sizeof(columns_));
        StationTest::TearDown();
    }
    static void ResetGlobals() {
        g_AttachKind = g_TesterBoardKind = g_BoardPortNonZero = g_SaveLogFile = 0;
        g_UpdateTester = g_ForceRomCode = g_DramTestRequested = 0;
        // Writing the terminator is enough to make the path text empty.
        g_ENABLELOGPATH[0] = 0;
        g_AppStartTime = mp::LocalDateTime{};
        memset(g_TestReport.counts, 0, sizeof(g_TestReport.counts));
        memset(g_TestReport.badBlockBins, 0, sizeof(g_TestReport.badBlockBins));
        memset(g_TestReport.histogram, 0, sizeof(g_TestReport.histogram));
        for (auto& c : g_PortErrorCode) c = 0;
        for (auto& c : g_PortErrorSubCode) c = 0;
    }
    int columns_[10];
};

}  // namespace legacytest
