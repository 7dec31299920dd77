// A bench whose ports 1..n hold physical drives 1..n, as a scan would leave the tables, for
// the result-page actions that open a port's drive; the message texts the actions showed.
#pragma once

#include <string>
#include <vector>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/switch_block.h"
#include "support/bench_fixture.h"

namespace mptest {

class PortBenchTest : public BenchTest {
protected:
    void UseDrivePorts(int count) {
        g_MpRunActive = 0;
        for (int p = 1; p <= count && p <= 16; ++p) {
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
        }
    }
    // g_ControllerIcVersion for the test; the one before comes back at the end.
    void UseControllerId(int id) {
        if (!controllerIdSet_) savedControllerId_ = g_ControllerIcVersion;
        controllerIdSet_ = true;
        g_ControllerIcVersion = id;
    }
    void TearDown() override {
        if (controllerIdSet_) g_ControllerIcVersion = savedControllerId_;
        for (int p = 1; p <= 16; ++p) {
            HubConnect[p] = 0;
            g_PortDriveId[p] = 0;
        }
        BenchTest::TearDown();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : messages_.Entries()) t.push_back(m.text);
        return t;
    }

private:
    bool controllerIdSet_ = false;
    int savedControllerId_ = 0;
};

}  // namespace mptest
