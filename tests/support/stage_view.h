// The engineering window over plain tables for its firmware-stage and signed-download tests: the
// image composition is a switch, the hex view a byte vector; and a bench fixture with one drive
// on board port 3 whose vendor commands the tests read back.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/storage_backend.h"
#include "device/switch_block.h"
#include "engineering/view_cid_core.h"
#include "support/bench_fixture.h"
#include "support/vendor_calls.h"

namespace mptest {

class StageView : public ViewCidCore {
public:
    std::map<int, bool> checks, enabled;
    std::map<int, std::string> texts;
    int composeResult = 1;
    bool realCompose = false;  // compose as the window does instead of answering composeResult
    std::vector<uint8_t> hex;
    int hexFirst = -1;
    std::vector<bool> composeHolders;  // ownHolder of every composition asked for

    void Check(int id, bool on) { checks[id] = on; }

protected:
    std::string GetItemText(int id) const override {
        auto it = texts.find(id);
        return it == texts.end() ? "" : it->second;
    }
    void SetItemText(int id, const std::string& text) override { texts[id] = text; }
    void FillCombo(int, const std::vector<std::string>&) override {}
    int GetComboSel(int) const override { return -1; }
    void SetComboSel(int, int) override {}
    bool IsChecked(int id) const override {
        auto it = checks.find(id);
        return it != checks.end() && it->second;
    }
    void SetChecked(int id, bool c) override { checks[id] = c; }
    void EnableItem(int id, bool e) override { enabled[id] = e; }
    void ShowItem(int, bool) override {}
    void LimitText(int, int) override {}
    void RefreshHexView(const uint8_t* data, int length, int firstByte) override {
        hex.assign(data, data + length);
        hexFirst = firstByte;
    }
    int GetHexData(uint8_t*, int) const override { return 0; }
    int GetHexLength() const override { return 0; }
    void ApplyLayout(bool) override {}
    int ComposeFirmwareImages(bool ownHolder) override {
        composeHolders.push_back(ownHolder);
        return realCompose ? ViewCidCore::ComposeFirmwareImages(ownHolder) : composeResult;
    }
};

class StageBenchTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\n");
    }
    // One drive on board port 3 in the given stage, with extra bench keys; every case starts
    // from the bench file's stage, not from the state the last one left.
    void Scan(const std::string& stage, const std::string& keys = "") {
        if (bench_) {
            const std::string state = bench_->StateFolder();
            InstallBench(nullptr);
            bench_.reset();
            std::filesystem::remove_all(state);
        }
        LoadBench("[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=" + stage + "\n" + keys);
        RebuildDriveLetterTables();
        for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
        Drive(1)->ClearCommands();
        messages_.Clear();
    }
    // The vendor commands of one kind, by whichever path the mode sends them.
    std::vector<VendorCall> Calls(uint8_t op, uint8_t sub) {
        std::vector<VendorCall> out;
        for (const auto& c : g_Fennix ? AtaTunnelCalls(*Drive(1)) : VendorCalls(*Drive(1)))
            if (c.block[0] == op && c.block[1] == sub) out.push_back(c);
        return out;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& e : messages_.Entries()) t.push_back(e.text);
        return t;
    }
    std::shared_ptr<sim::SimDrive> Drive(int i) const { return bench_->Drive(i); }
};

}  // namespace mptest
