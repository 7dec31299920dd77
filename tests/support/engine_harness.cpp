/*
 * Lets a test run an engine on scripted steps and wait for it without hanging. The table
 * kFakeSteps sends most steps through FakeStep, which records the call and takes its result from
 * the FakeEngine's own fields; a few entries answer directly. WaitDone watches the engine's done
 * flag, while WaitReal and HoldUntilStopped wait in real time for a condition or a stop request.
 */
#include "support/engine_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace mptest {

StepFault g_StepFault;

namespace {

// Returns 1 for a pass and 0 for a failure listed in failures. The cast needs the engine to be a
// FakeEngine, so these fakes must not be given a plain TYXTest.
int FakeStep(TYXTest* e, const char* name) {
    FakeEngine* f = static_cast<FakeEngine*>(e);
    f->calls.push_back(name);
    ShowStepStatus(e, name);
    e->subCode = 0;
    e->errorClass = 0;
    // The stop request does not end this step: it still returns its own result, and the engine has
    // to notice the flag afterwards.
    if (f->stopDuring == name) e->stopRequest.store(1);
    auto it = f->failures.find(name);
    if (it == f->failures.end()) return 1;
    e->subCode = it->second.first;
    e->errorClass = it->second.second;
    return 0;
}

// The lambda captures nothing, so it converts to the plain function pointer the table holds.
#define FAKE(name) [](TYXTest* e) { return FakeStep(e, name); }

// The entries are matched to the members of EngineSteps by position, so a new step must be put in
// at the same place here.
const EngineSteps kFakeSteps = {
    FAKE("DoForceToROMcode"),
    FAKE("DL_Shim"),
    FAKE("DL_MP_Package"),
    FAKE("DL_MPISP"),
    FAKE("DL_ISP"),
    FAKE("Check_ISPDownloadSuccess"),
    [](TYXTest* e) {
        // This entry bypasses FakeStep, so failures and stopDuring have no effect on it.
        FakeEngine* f = static_cast<FakeEngine*>(e);
        f->calls.push_back("GetFirmwareMode");
        return f->firmwareMode;
    },
    FAKE("RunPretest"),
    FAKE("CheckPretest"),
    FAKE("Program_eFuse"),
    FAKE("DoResetCPU"),
    FAKE("DoCheckISPRunning"),
    [](TYXTest* e) {
        e->deviceInfoMode = static_cast<FakeEngine*>(e)->deviceInfoMode;
        return FakeStep(e, "DoGetDeviceInfo");
    },
    FAKE("UpdateIDTable"),
    FAKE("UpdatePSIDMSID"),
    FAKE("DoWritePPID"),
    FAKE("CompareFlashID"),
    FAKE("CheckFlashCEBalace"),
    FAKE("Check_MicronIntel_WillnotChangeByRomCode"),
    FAKE("EraseSystemBlock"),
    FAKE("ClearSmartAndFormat"),
    FAKE("QCProcedure"),
    FAKE("VerifyDiskSize"),
    [](TYXTest* e) { static_cast<FakeEngine*>(e)->calls.push_back("SetCapacityText"); },
    FAKE("CopyCompare"),
    FAKE("CleanCopyCompare"),
    FAKE("Check_RDT"),
    [](TYXTest* e, int) {
        // The two result codes are set only when the test listed this step in failures; otherwise
        // it passes and leaves them alone.
        if (FakeStep(e, "RunPretestIFDll")) return 1;
        e->stepCode = 998;
        e->dllResult = 5;
        return 0;
    },
    [](TYXTest* e) { static_cast<FakeEngine*>(e)->calls.push_back("SendTesterStartCommand"); },
    [](TYXTest* e, uint8_t* reply, int* errorClass) {
        FakeEngine* f = static_cast<FakeEngine*>(e);
        f->calls.push_back("ReadFlashID");
        // Each read uses up one entry: with modes 1 and 2 listed, the first read gives 1, the
        // second 2, and the third fails with error class 3.
        if (f->flashInfoModes.empty()) {
            *errorClass = 3;
            return 0;
        }
        memset(reply, 0, 1024);
        reply[4] = f->flashInfoModes.front();
        f->flashInfoModes.erase(f->flashInfoModes.begin());
        return 1;
    },
    FAKE("DL_Pretest"),
};

}  // namespace

const EngineSteps& FakeSteps() { return kFakeSteps; }

FakeEngine::FakeEngine() { steps = &kFakeSteps; }

bool WaitDone(TYXTest& engine, int realLimitSeconds) {
    // The poll interval is platform time (instant under the fast clock); the real-time limit
    // only keeps a broken engine from hanging the suite.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(realLimitSeconds);
    while (engine.done.load() == 0) {
        if (std::chrono::steady_clock::now() > limit) return false;
        mp::SleepMs(200);
        // When the platform sleep returns at once, the yield still gives the engine's thread a
        // chance to run.
        std::this_thread::yield();
    }
    return true;
}

bool WaitReal(const std::function<bool()>& done, int limitMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool HoldUntilStopped(TYXTest* engine) {
    if (WaitReal([engine] { return engine->stopRequest.load() != 0; }, kHoldLimitMs)) return true;
    ADD_FAILURE() << "the engine on port " << engine->setting.port << " held "
                  << kHoldLimitMs / 1000 << " s and was never asked to stop";
    return false;
}

}  // namespace mptest
