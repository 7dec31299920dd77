// A page behind the automation links that does nothing: for tests that need the dispatch of a
// host's or a PLC's command and look only at what it changes outside the page.
#pragma once

#include <string>

#include "app/automation_dispatch.h"

namespace mptest {

class IdleAutomationPage : public AutomationPage {
public:
    void ScanAndWait() override {}
    void ScanOnThisThread() override {}
    void Start() override {}
    void StartOnUiThread() override {}
    bool StartTcpRun() override { return false; }
    void ClearPortCells() override {}
    void Cancel() override {}
    void SetTimer(int, unsigned) override {}
    void KillTimer(int) override {}
    void StopAllPorts() override {}
    void ShowIniName(const std::string&) override {}
    void SendTestDone() override {}
    void* JobOwner() override { return this; }
};

}  // namespace mptest
