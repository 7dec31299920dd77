// The side pages' loops over the ports ("QC Start" of the QC Test and QC Tool pages, "Compare
// All" of the assembly page) on the simulated bench, beside the production page: a production
// scan pumped between two reads is refused as Start is; a drive pulled after the scan costs the
// drives after it nothing, and one replaced by another disk sends the ports to a rescan.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/drive_scan.h"
#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "platform/message_sink.h"
#include "platform/ui_bridge.h"
#include "support/cell_page.h"
#include "support/side_page_bench.h"
#include "tools/assembly_verification.h"
#include "tools/qc_test.h"
#include "tools/qc_tool.h"

namespace {

// Three drives on direct ports, each running its ISP, and a fourth that can take drive 2's.
constexpr const char* kBench =
    "[DRIVE1]\nSTAGE=ISP\nSERIAL=SIDE0001\n[DRIVE2]\nSTAGE=ISP\nSERIAL=SIDE0002\n"
    "[DRIVE3]\nSTAGE=ISP\nSERIAL=SIDE0003\n[DRIVE4]\nSTAGE=ISP\nPRESENT=0\nPLACE=ata2\n";
constexpr const char* kSetting = "[QCCHECK]\r\nITEM1=0\r\n[QCCONFIG]\r\nMODELNAME=\r\n";
constexpr const char* kDriveListChanged = "Drive list changed, Rescan!";

class SideLoopScanTest : public mptest::SidePageBenchTest {
public:
    void SetUp() override {
        SidePageBenchTest::SetUp();
        ResetSwitchBlock();
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        g_NumOfButton = 16;
        g_TcpConnected = 0;
        LoadBench(kBench);
        Put("QC/line.ini", kSetting);
        ProductionScan();
        ASSERT_EQ(1, HubConnect[3]);
        page_.scanTexts.clear();
    }
    void TearDown() override {
        SetMessagePump(nullptr);
        ResetSwitchBlock();
        SidePageBenchTest::TearDown();
    }
    void ProductionScan() { RunDriveScan(&page_, &state_, DefaultScanDeviceOps()); }

    // One loop of each page: runs it and answers the row texts of ports 1 to 3 (entry = port).
    struct Loop {
        const char* name;
        std::function<std::vector<std::string>()> run;
    };
    std::vector<Loop> Loops() {
        return {
            {"QC Test QC Start",
             [] {
                 mp::RecordingPortListSink list{CQCTestPage::kRows, CQCTestPage::kColumns};
                 CQCTestPage page(&list);
                 std::vector<std::string> names;
                 page.FillQcIniList(&names);
                 page.OnSelchangeComboIni(page.selectedName);
                 EXPECT_EQ(1, page.OnButtonQCStart());
                 return Rows([&](int p) { return list.CellAt(p, CQCTestPage::kStateColumn).text; });
             }},
            {"QC Tool QC Start",
             [] {
                 mp::RecordingPortListSink list{CQCToolPage::kRows, CQCToolPage::kColumns};
                 CQCToolPage page(&list);
                 EXPECT_EQ(1, page.OnButtonQCStart("line", DefaultAssemblyReadOps()));
                 return Rows([&](int p) { return list.CellAt(p, CQCToolPage::kStateColumn).text; });
             }},
            {"Compare All",
             [] {
                 CAssemblyVerificationPage page;
                 page.CompareAll("", DefaultAssemblyReadOps());
                 return Rows([&](int p) { return page.StateText(p); });
             }},
        };
    }

    static std::vector<std::string> Rows(const std::function<std::string(int)>& row) {
        std::vector<std::string> rows(4);
        for (int p = 1; p <= 3; ++p) rows[p] = row(p);
        return rows;
    }

    static SideLoopScanTest* current_;
    int pumpedScans_ = 0;
    mptest::CellPage page_;
    ScanPageState state_;
};
SideLoopScanTest* SideLoopScanTest::current_ = nullptr;

// Scan clicked (or a device change, a TCP scan) while the loop pumps between two reads.
TEST_F(SideLoopScanTest, ProductionScanIsRefusedWhileASideLoopReadsThePorts) {
    for (const Loop& loop : Loops()) {
        SCOPED_TRACE(loop.name);
        current_ = this;
        pumpedScans_ = 0;
        SetMessagePump([] {
            if (current_->pumpedScans_++ == 1) current_->ProductionScan();
        });
        messages_.Clear();
        loop.run();
        SetMessagePump(nullptr);
        ASSERT_GE(pumpedScans_, 2);
        EXPECT_TRUE(page_.scanTexts.empty()) << "the scan ran: " << page_.scanTexts.front();
        ASSERT_FALSE(messages_.Entries().empty());
        EXPECT_EQ(kDeviceBusyText, messages_.Entries().back().text);
        EXPECT_EQ(1, HubConnect[3]);
        // Once the loop has ended, the scan runs again.
        messages_.Clear();
        ProductionScan();
        EXPECT_FALSE(page_.scanTexts.empty());
        EXPECT_TRUE(messages_.Entries().empty());
        page_.scanTexts.clear();
    }
}

// Drive 1 pulled after the scan: the drives after it keep their numbers, so their ports read
// them as before. Drive 2 replaced by another disk in its socket: the rows ask for a rescan.
TEST_F(SideLoopScanTest, APulledDriveCostsTheOthersNothingAndAChangedOneAsksForARescan) {
    for (const Loop& loop : Loops()) {
        SCOPED_TRACE(loop.name);
        LoadBench(kBench);
        ProductionScan();
        const std::vector<std::string> before = loop.run();
        bench_->Unplug(1);
        const std::vector<std::string> pulled = loop.run();
        for (int port : {2, 3}) EXPECT_EQ(before[port], pulled[port]) << port;
        EXPECT_NE(kDriveListChanged, pulled[1]);
        bench_->Unplug(2);
        bench_->Plug(4);
        const std::vector<std::string> changed = loop.run();
        EXPECT_EQ(kDriveListChanged, changed[2]);
        EXPECT_EQ(before[3], changed[3]);
    }
}

}  // namespace
