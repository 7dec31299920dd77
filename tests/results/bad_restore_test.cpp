// Writing a .Bad file back onto a simulated drive: the order of the commands, the chunking of
// the image and the table, every refusal before the first command, and the failures midway.
#include "results/bad_restore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "device/storage_backend.h"
#include "port_bench.h"
#include "results/flash_diagnosis.h"

namespace {

std::string Image(uint32_t load, size_t body, uint8_t cls = 0xF1) {
    std::string s(32 + body, '\0');
    s[0] = static_cast<char>(cls);
    s[1] = 0x27;
    for (int i = 0; i < 4; ++i) s[6 + i] = static_cast<char>(load >> (8 * i));
    for (size_t i = 0; i < body; ++i) s[32 + i] = static_cast<char>(i * 7 + 1);
    return s;
}

std::string Table(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251 + 1);
    return s;
}

constexpr uint32_t kLoad = 0x00200000;

class RestoreBadBlocks : public mptest::PortBenchTest {
protected:
    // Drive 1 sits on the test board with ISP blocks 30h and 31h; `keys` adds to it.
    void UseBench(const std::string& keys = "") {
        // A fresh drive: what an earlier case did to it stays in the bench's saved state.
        InstallBench(nullptr);
        bench_.reset();
        std::error_code ec;
        std::filesystem::remove_all(Home() + "/bench/bench.ini.state", ec);
        LoadBench(
            "[DRIVE1]\nATTACH=BOARD\nPORT=1\nSTAGE=ISP2\nPAGEKB=8\nPLANES=2\nINFOBLOCK=21\n"
            "DIAGPARA=10/15/20\nBADBITMAP=0:FF\n" +
            keys + "\n");
        UseDrivePorts(1);
        messages_.Clear();
    }
    void SetUp() override {
        PortBenchTest::SetUp();
        UseBench("RESTOREISP=30/31");
        Put(kMpIspImagePath, Image(kLoad, 1000));
        badFile_ = Put("saved/Drive1.Bad", Table(100));
    }
    bool Run(bool answer = true) {
        RestoreBadHooks hooks;
        hooks.chooseFile = [&](std::string* path) {
            *path = badFile_;
            return true;
        };
        hooks.confirm = [&, answer](const std::string& q) {
            question_ = q;
            return answer;
        };
        progress_.clear();
        hooks.progress = [&](int p) { progress_.push_back(p); };
        return RestoreBadFromBin(1, AccessTrigger::kButton, Home(), 0, hooks, access_);
    }
    // The vendor commands the controller received: "F1 27 len=1024".
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        static const std::regex line("^([0-9A-F]{2} [0-9A-F]{2} len=[0-9]+) stage=.*");
        std::smatch m;
        for (const std::string& l : Drive(1)->ControllerLog())
            if (std::regex_match(l, m, line)) out.push_back(m[1]);
        return out;
    }
    bool BoardCommandSent(uint8_t op, uint8_t sub) {
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb.size() >= 2 && c.cdb[0] == op && c.cdb[1] == sub) return true;
        return false;
    }
    std::string badFile_, question_;
    std::vector<int> progress_;
    struct Counting : ResultDriveAccess {
        int closes = 0;
        int OpenPortDrive(int p, DriveHandle* h) override {
            return StationDriveAccess().OpenPortDrive(p, h);
        }
        int ClosePortDrive(int p, DriveHandle h) override {
            return StationDriveAccess().ClosePortDrive(p, h);
        }
        int OpenDriveWithRetry(int id, DriveHandle* h) override {
            return StationDriveAccess().OpenDriveWithRetry(id, h);
        }
        int UnlockAndCloseDrive(DriveHandle h) override {
            ++closes;
            return StationDriveAccess().UnlockAndCloseDrive(h);
        }
        uint8_t QueryTransportType(DriveHandle h) override {
            return StationDriveAccess().QueryTransportType(h);
        }
    } access_;
};

const std::vector<std::string> kAfterStart = {"F1 11 len=65536", "F1 6B len=512", "F0 20 len=1024",
                                              "F0 2C len=512"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(RestoreBadBlocks, NormalPathErasesDownloadsAndCommits) {
    const uint64_t t0 = clock_.TickMs();
    ASSERT_TRUE(Run()) << ::testing::PrintToString(Texts())
                       << ::testing::PrintToString(Drive(1)->ControllerLog());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Restore Original Bad Success\n"});
    EXPECT_EQ(Sent(), Join({"F0 20 len=1024", "F0 0C len=512", "F0 0C len=512", "F0 2C len=512",
                            "F0 20 len=1024", "F1 27 len=1024", "F1 28 len=512"},
                           kAfterStart));
    EXPECT_EQ(clock_.TickMs() - t0, 8000u);  // 2, 3 and 3 s on the platform clock
    EXPECT_EQ(access_.closes, 1);
    EXPECT_EQ(progress_, (std::vector<int>{0, 10, 30, 50, 90, 95, 100, 0}));
    const sim::RestoreState s = Drive(1)->Restore();
    EXPECT_TRUE(s.busyTimer);
    EXPECT_TRUE(BoardCommandSent(0xF0, 0x83));
    EXPECT_TRUE(s.erased[0] && s.erased[1]);
    EXPECT_EQ(s.loadAddress, kLoad);
    const std::string image = Image(kLoad, 1000);
    ASSERT_EQ(s.ram.size(), 1024u);  // one write of whole sectors
    EXPECT_EQ(std::string(s.ram.begin(), s.ram.begin() + 1000), image.substr(32));
    EXPECT_EQ(std::string(s.ram.begin() + 1000, s.ram.end()), std::string(24, '\0'));
    // 100 bytes: one chunk, zeros after byte 100.
    ASSERT_EQ(s.table.size(), 65536u);
    EXPECT_EQ(std::string(s.table.begin(), s.table.begin() + 100), Table(100));
    EXPECT_EQ(std::string(s.table.begin() + 100, s.table.end()), std::string(65436, '\0'));
    EXPECT_EQ(s.commitByte19, 0);
    EXPECT_TRUE(s.committed);
    // The question names the port, the file and its size.
    EXPECT_NE(question_.find("port 1"), std::string::npos);
    EXPECT_NE(question_.find(badFile_ + " (100 bytes)"), std::string::npos);
    EXPECT_NE(question_.find("firmware will be erased"), std::string::npos);
}

TEST_F(RestoreBadBlocks, IspFlagDecidesTheEraseAndTheFirstReset) {
    // Flag clear: the download follows the flash information at once.
    UseBench("RESTOREISP=none");
    ASSERT_TRUE(Run());
    EXPECT_EQ(Sent(), Join({"F0 20 len=1024", "F1 27 len=1024", "F1 28 len=512"}, kAfterStart));
    // Flag set, both blocks 0: no erase, but the waits, the reset and the check.
    UseBench("RESTOREISP=0/0");
    const uint64_t t0 = clock_.TickMs();
    ASSERT_TRUE(Run());
    EXPECT_EQ(Sent(), Join({"F0 20 len=1024", "F0 2C len=512", "F0 20 len=1024", "F1 27 len=1024",
                            "F1 28 len=512"},
                           kAfterStart));
    EXPECT_EQ(clock_.TickMs() - t0, 8000u);
}

TEST_F(RestoreBadBlocks, DriveOffTheBoardGetsNoBusyTimer) {
    LoadBench("[DRIVE1]\nSTAGE=ISP2\nRESTOREISP=none\n");
    UseDrivePorts(1);
    ASSERT_TRUE(Run());
    EXPECT_FALSE(Drive(1)->Restore().busyTimer);
    EXPECT_FALSE(BoardCommandSent(0xF1, 0x81));
}

TEST_F(RestoreBadBlocks, ChunksOfTheImageAndTheTable) {
    const struct {
        size_t body, file;
        std::vector<std::string> download;
    } kCases[] = {
        {1000, 100, {"F1 27 len=1024"}},
        {65536, 262144, {"F1 27 len=65536"}},
        // 4,464 bytes go out zero-padded to whole sectors.
        {70000, 65537, {"F1 27 len=65536", "F1 27 len=4608"}},
    };
    for (const auto& c : kCases) {
        UseBench("RESTOREISP=none");
        Put(kMpIspImagePath, Image(kLoad, c.body));
        badFile_ = Put("saved/Drive1.Bad", Table(c.file));
        ASSERT_TRUE(Run()) << c.body;
        std::vector<std::string> want = {"F0 20 len=1024"};
        want.insert(want.end(), c.download.begin(), c.download.end());
        want.push_back("F1 28 len=512");
        const size_t chunks = (c.file + 65535) / 65536;
        for (size_t k = 0; k < chunks; ++k) want.push_back("F1 11 len=65536");
        want.insert(want.end(), {"F1 6B len=512", "F0 20 len=1024", "F0 2C len=512"});
        EXPECT_EQ(Sent(), want) << c.body;
        const sim::RestoreState s = Drive(1)->Restore();
        // Chunks at contiguous addresses from the load address, in order.
        EXPECT_EQ(std::string(s.ram.begin(), s.ram.begin() + c.body),
                  Image(kLoad, c.body).substr(32));
        EXPECT_EQ(s.table.size(), chunks * 65536);
        EXPECT_EQ(std::string(s.table.begin(), s.table.begin() + c.file), Table(c.file));
    }
}

TEST_F(RestoreBadBlocks, RefusalsSendNothing) {
    const struct {
        const char* name;
        std::string image, file;
        bool answer;
        const char* text;  // part of the message; nullptr: none
    } kCases[] = {
        {"empty file", Image(kLoad, 1000), "", true, "is empty"},
        {"long file", Image(kLoad, 1000), Table(262145), true, "larger than 262144"},
        {"header", Image(kLoad, 1000, 0xF0), Table(100), true, "no F1h download header"},
        {"short header", std::string(20, '\xF1'), Table(100), true, "no F1h download header"},
        {"empty body", Image(kLoad, 0), Table(100), true, "has no body"},
        {"long body", Image(kLoad, 262145), Table(100), true, "body larger than 262144"},
        {"answer No", Image(kLoad, 1000), Table(100), false, nullptr},
    };
    for (const auto& c : kCases) {
        UseBench("RESTOREISP=30/31");
        Put(kMpIspImagePath, c.image);
        badFile_ = Put("saved/Drive1.Bad", c.file);
        access_.closes = 0;
        EXPECT_FALSE(Run(c.answer)) << c.name;
        EXPECT_TRUE(Sent().empty()) << c.name;
        EXPECT_FALSE(BoardCommandSent(0xF0, 0x83) || BoardCommandSent(0xF1, 0x81)) << c.name;
        EXPECT_EQ(access_.closes, 1) << c.name;
        if (c.text) {
            ASSERT_EQ(Texts().size(), 1u) << c.name;
            EXPECT_NE(Texts()[0].find(c.text), std::string::npos) << c.name;
        } else {
            EXPECT_TRUE(Texts().empty()) << c.name;
        }
    }
    // A missing file and a missing image: the Part's messages.
    UseBench("RESTOREISP=30/31");
    badFile_ = Home() + "/saved/none.Bad";
    EXPECT_FALSE(Run());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Open BadBlockLog.bin file fail!\n"});
    badFile_ = Put("saved/Drive1.Bad", Table(100));
    std::remove((Home() + "/" + kMpIspImagePath).c_str());
    messages_.Clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(Texts(),
              std::vector<std::string>{"Open " + Home() + "/" + kMpIspImagePath + " fail"});
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RestoreBadBlocks, FailuresMidwayStopThere) {
    const struct {
        std::string keys;
        const char* text;
        size_t sent;  // commands sent, the failed one included
    } kCases[] = {
        {"RESTOREISP=30/31\nREJECT=0C", "Erase ISP block fail!\n", 2},
        {"RESTOREISP=30/31\nREJECT=27", "Restore bad Failed!\n", 6},
        {"RESTOREISP=30/31\nREJECT=28", "Restore bad Failed!\n", 7},
        {"RESTOREISP=30/31\nREJECT=11", "download BadBlockLog.bin file Failed!\n", 8},
        {"RESTOREISP=30/31\nREJECT=6B", "Restore Original Bad Fail(1)!\n", 9},
        {"RESTOREISP=30/31\nDIAGFAILAFTER=20:2", "Restore Original Bad Fail(Read ID)!\n", 10},
        {"RESTOREISP=none\nREJECT=2C", "Reset CPU fail!\n", 7},
    };
    for (const auto& c : kCases) {
        UseBench(c.keys);
        access_.closes = 0;
        EXPECT_FALSE(Run()) << c.keys;
        EXPECT_EQ(Texts(), std::vector<std::string>{c.text}) << c.keys;
        EXPECT_EQ(Sent().size(), c.sent) << c.keys << ::testing::PrintToString(Sent());
        EXPECT_EQ(access_.closes, 1) << c.keys;
    }
}

TEST_F(RestoreBadBlocks, OriginalViewShowsTheRestoredTable) {
    // 16 x 2: the original half is pages 10-11, 16,384 bytes each.
    std::string table(100, '\0');
    table[0] = 0x01;  // CE 0 channel 0
    table[5] = 0x03;  // CE 0 channel 5 (two bits with 2 planes: one per nibble mask)
    badFile_ = Put("saved/Drive1.Bad", table);
    ASSERT_TRUE(Run());
    const DiagRead r = RunDiagRead(DiagAction::kOriginalView, 1, AccessTrigger::kButton);
    ASSERT_TRUE(r.ok) << ::testing::PrintToString(Texts());
    const BadGrid g = CountBadBlockBin(r.data.data(), r.data.size(), r.planes);
    const BadGrid before = [] {
        uint8_t ff[1] = {0xFF};
        return CountBadBlockBin(ff, 1, 2);
    }();
    EXPECT_NE(GridTotal(g), GridTotal(before));
    std::vector<uint8_t> want(r.data.size(), 0);
    std::memcpy(want.data(), table.data(), table.size());
    EXPECT_EQ(g, CountBadBlockBin(want.data(), want.size(), 2));

    // The drive keeps the table and its erased ISP blocks across a bench reload.
    ReloadBench();
    const DiagRead again = RunDiagRead(DiagAction::kOriginalView, 1, AccessTrigger::kButton);
    ASSERT_TRUE(again.ok) << ::testing::PrintToString(Texts());
    EXPECT_EQ(CountBadBlockBin(again.data.data(), again.data.size(), again.planes), g);
    EXPECT_FALSE(Drive(1)->Restore().ispPresent);
}

TEST_F(RestoreBadBlocks, RunActiveAndNoDrive) {
    g_MpRunActive = 1;
    EXPECT_FALSE(Run());
    g_MpRunActive = 0;
    EXPECT_TRUE(Sent().empty());
    messages_.Clear();
    RestoreBadHooks hooks;
    EXPECT_FALSE(RestoreBadFromBin(0, AccessTrigger::kButton, Home(), 0, hooks));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Open drive handle fail !!"});
    EXPECT_EQ(messages_.Entries()[0].caption, "ERROR");
}

}  // namespace
