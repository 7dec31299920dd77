// A page behind the automation links that does nothing: for tests that need the dispatch of a
// host's or a PLC's command and look only at what it changes outside the page.
#pragma once

#include <string>

#include "app/automation_dispatch.h"
#include "app/run_start.h"

namespace mptest {

class IdleAutomationPage : public AutomationPage {
public:
    bool ScanAndWait() override { return true; }
    void ScanOnThisThread() override {}
    void Start(StartRequest) override {}
    void StartOnUiThread() override {}
    bool StartTcpRun() override { return false; }
    void ClearPortCells() override {}
    void Cancel() override {}
    void SetTimer(int, unsigned) override {}
    void KillTimer(int) override {}
    void StopAllPorts() override {}
    void ShowIniName(const std::string&) override {}
    void SendTestDone() override {}
    void SendRefusedStart(const std::string&) override {}
    void* JobOwner() override { return this; }
};

}  // namespace mptest
