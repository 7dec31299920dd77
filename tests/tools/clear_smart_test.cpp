// The Clear SMART tool over a simulated bench of eight drives that run their ISP: the scan, a
// Run with every option over the three transport types, the option matrix, each fault with its
// text, the refusals that send nothing, and eight workers that end together.
#include "tools/clear_smart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/device_tables.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"
#include "support/clear_smart_bench.h"
#include "support/side_page_bench.h"

namespace {

using Page = CClearSmartToolPage;

// Entry 0 holds the extra keys of drive 1, entry 1 those of drive 2, and so on. An empty entry
// adds nothing, so a test names only the drives it wants to differ.
std::string Bench(const std::vector<std::string>& keys = {}) {
    return mptest::ClearSmartBenchText(keys);
}

ClearSmartOptions Everything() { return mptest::ClearSmartEveryOption(); }

// The seven step columns of a log line, "ClearSmart ResetCPU SetMID SecurityLock
// CheckSecurityLock DownloadMicrocode Result".
std::string Columns(const ClearSmartLogRecord& r) {
    std::string out;
    // This order fixes the order of every expected column text below. It is not the order in which
    // a worker runs the steps: the download is listed sixth but happens first.
    for (int step : {r.ClearSmart, r.ResetCPU, r.SetMID, r.SecurityLock, r.CheckSecurityLock,
                     r.DownloadMicrocode, r.Result})
        out += std::string(out.empty() ? "" : " ") + ClearSmartStepText(step);
    return out;
}

// The seven ATA registers of a recorded command, whichever way it travelled.
bool AtaRegisters(const sim::CommandRecord& c, uint8_t regs[7]) {
    // A direct ATA record holds the registers from byte 0 of its command block, so they are copied
    // as they are.
    if (c.ata) {
        std::memcpy(regs, c.cdb.data(), 7);
        return true;
    }
    // The registers fill bytes 3 to 9 of this command block, so at least 10 bytes are needed. Any
    // other command returns false and leaves regs unwritten, which callers must test before they
    // read it.
    if (c.cdb.size() < 10 || c.cdb[0] != 0xA1) return false;  // ATA PASS-THROUGH (12)
    // In both forms regs[0] becomes the feature, regs[1] the count, and regs[6] the command code.
    std::memcpy(regs, c.cdb.data() + 3, 7);
    return true;
}

// A clock whose sleeps wait while the gate is shut (bounded), so that a test can hold workers.
class GateClock : public mp::Clock {
public:
    uint64_t TickMs() override { return fast_.TickMs(); }
    // The sleeper is counted and announced before it waits, so WaitSleepers can see it while it is
    // held. wait_for gives up the lock, which lets all workers be held here at once. After 20
    // seconds a sleeper goes on even with the gate shut, so a failed test cannot hang.
    void SleepMs(uint32_t ms) override {
        std::unique_lock<std::mutex> g(lock_);
        ++sleepers_;
        changed_.notify_all();
        changed_.wait_for(g, std::chrono::seconds(20), [this] { return open_; });
        --sleepers_;
        // The lock is dropped before the inner sleep, so that one sleeper cannot delay the others
        // or Open.
        g.unlock();
        fast_.SleepMs(ms);
    }
    int64_t UnixSeconds() override { return fast_.UnixSeconds(); }
    mp::LocalDateTime Local() override { return fast_.Local(); }
    // The gate stays open for good: a sleep that starts later finds open_ true and does not wait.
    void Open() {
        std::lock_guard<std::mutex> g(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns false when fewer than n sleepers are held at the same time within 20 seconds.
    bool WaitSleepers(int n) {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(20), [&] { return sleepers_ >= n; });
    }

private:
    mp::FastClock fast_;
    std::mutex lock_;
    // Serves both directions, sleepers waiting for open_ and the test waiting for sleepers_. That
    // is why the notifying side uses notify_all: waking a single waiter could pick the wrong kind.
    std::condition_variable changed_;
    bool open_ = false;
    int sleepers_ = 0;
};

// Builds a fresh page for each test on a recording list of eight rows and two columns. Control
// changes made by the page end up as short texts in notes_, so a test can check their order as
// well as their content.
class ClearSmartBench : public mptest::SidePageBenchTest {
protected:
    void SetUp() override {
        SidePageBenchTest::SetUp();
        // The three switches and the callbacks are set before the page is built and initialized.
        // TearDown puts the switches back to 0, since they are globals that outlive the test.
        g_ShowSecurityLock = 1;
        g_ShowDownloadMicrocode = 1;
        g_ShowSetMID = 1;
        controls_.setScanText = [this](const std::string& t) { Note("scan " + t); };
        controls_.enableRun = [this](bool on) { Note(on ? "run on" : "run off"); };
        controls_.enableScan = [this](bool on) { Note(on ? "scan on" : "scan off"); };
        page_ = std::make_unique<Page>(&list_, controls_);
        page_->Initialize();
    }
    void TearDown() override {
        // The page goes first, while the list, the notes and the bench it works with still exist.
        page_.reset();
        g_ShowSecurityLock = g_ShowDownloadMicrocode = g_ShowSetMID = 0;
        SidePageBenchTest::TearDown();
    }
    // The lock allows a callback on another thread to add a note while the test thread takes its
    // copy in Notes.
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> g(notesLock_);
        notes_.push_back(what);
    }
    std::vector<std::string> Notes() {
        std::lock_guard<std::mutex> g(notesLock_);
        return notes_;
    }
    // A bench of drives as they were made: no state left by an earlier bench.
    void FreshBench(const std::string& text) {
        // The state file must go before the load, or the new bench would start with what the last
        // one stored. In the option matrix, only_download expects the clear value -1 although the
        // case before it left 1.
        std::filesystem::remove_all(Home() + "/bench/bench.ini.state");
        LoadBench(text);
    }
    void Scan() { ASSERT_EQ(1, page_->OnButtonScanDrive(DefaultSideScanOps())); }
    // A microcode file of the right size with a pattern and its ISP version.
    std::vector<uint8_t> LoadMicrocode() {
        std::string bytes(kMicrocodeSize, '\0');
        // i * 7 alone repeats every 256 bytes, which would make all 512-byte blocks equal. Adding
        // i / 512 shifts each block: byte 0 is 0, byte 512 is (3584 + 1) mod 256 = 1. A piece
        // written at a neighbouring offset therefore shows up in the comparison with the image.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 512);
        // Written after the pattern, which would otherwise overwrite the version.
        std::memcpy(&bytes[kIspVersionOffset], "ISP1206B", 8);
        const std::string path = Put("bin/isp.bin", bytes);
        EXPECT_EQ(1, page_->LoadBin(true, path));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // Runs and waits (bounded) for the workers; 1 when the Run started.
    int Run(const ClearSmartOptions& options) {
        page_->Options().Set(options);
        const int started = page_->OnButtonRun();
        WaitWorkers();
        return started;
    }
    void WaitWorkers() {
        // The limit uses the real steady clock, because a test may have replaced the mp clock with
        // one that holds its sleepers.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (page_->LiveWorkers() > 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // On a timeout this assertion leaves the function before JoinWorkers, which would wait for
        // the stuck workers.
        ASSERT_EQ(0, page_->LiveWorkers()) << "workers still running";
        page_->JoinWorkers();
    }
    // Ports count from 1 and list rows from 0, hence port - 1 here and in Identity.
    std::string Status(int port) { return list_.CellAt(port - 1, Page::kStatusColumn).text; }
    std::string Identity(int port) { return list_.CellAt(port - 1, Page::kIdentityColumn).text; }
    std::string LogText() {
        std::string text;
        mp::ReadFileText(page_->LogPath(), &text, 1 << 20);
        return text;
    }
    // Sums over all eight drives, so equal totals before and after an action show that no drive
    // received a command.
    uint64_t CommandsSent() {
        uint64_t n = 0;
        for (int d = 1; d <= kClearSmartPorts; ++d) n += Drive(d)->CommandCount();
        return n;
    }

    mp::RecordingPortListSink list_{kClearSmartPorts, 2};
    ClearSmartControls controls_;
    std::unique_ptr<Page> page_;
    std::mutex notesLock_;
    std::vector<std::string> notes_;
};

}  // namespace

TEST_F(ClearSmartBench, ScanShowsIdentityAndLockState) {
    LoadBench(Bench({"", "", "", "", "", "", "", "STAGE=ROM"}));
    Scan();
    for (int port = 1; port <= 7; ++port) {
        EXPECT_EQ("Ready!", Status(port)) << port;
        EXPECT_EQ(kClearSmartReady, g_ClearSmartPortState[port].load());
        const std::string id = Identity(port);
        char serial[16];
        std::snprintf(serial, sizeof serial, "SN: CS%04d", port);
        EXPECT_EQ(0u, id.find("FW Version: V1.0")) << id;
        EXPECT_NE(std::string::npos, id.find(serial)) << id;
        EXPECT_NE(std::string::npos, id.find("\r\n\r\nModel Name: TYX SSD 256GB")) << id;
        EXPECT_NE(std::string::npos, id.find("\r\n\r\nWWN: ")) << id;
        // The last match must start exactly one tail length before the end, so the lock state
        // closes the text and nothing follows it.
        const std::string tail = "\r\n\r\nSecurity Lock: Not Locked\r\n\r\n";
        EXPECT_EQ(id.size() - tail.size(), id.rfind(tail)) << id;
    }
    // A drive in ROM code is no ISP drive.
    EXPECT_EQ("Not ISP Mode!", Status(8));
    EXPECT_EQ(kClearSmartRed, g_ClearSmartPortState[8].load());
    EXPECT_EQ(0, HubConnect[8]);
    // The scan button changes its text before Run is disabled, and gets its old text back before
    // Run is enabled again.
    EXPECT_EQ((std::vector<std::string>{"scan Scanning..", "run off", "scan Scan Drive", "run on"}),
              Notes());
}

TEST_F(ClearSmartBench, RunWithEveryOptionOverTheThreeTransports) {
    for (int sataInterface : {0, 1}) {
        SCOPED_TRACE(sataInterface);
        LoadBench(Bench());
        for (int d = 1; d <= 8; ++d) {
            Drive(d)->ClearCommands();
        }
        Scan();
        // Set after the scan and cleared right after the Run, so only the Run sees it. Being a
        // global, it would otherwise carry over into the next scan.
        g_ENABLEPATAPASSTHROUGHUDMA = sataInterface;
        const std::vector<uint8_t> image = LoadMicrocode();
        ASSERT_EQ(1, Run(Everything()));
        g_ENABLEPATAPASSTHROUGHUDMA = 0;
        for (int port = 1; port <= kClearSmartPorts; ++port) {
            EXPECT_EQ("Clear SMART Done!", Status(port)) << port;
            EXPECT_EQ(kClearSmartDone, g_ClearSmartPortState[port].load());
            const ClearSmartLogRecord& r = page_->Work(port).result;
            EXPECT_EQ("Pass Pass Pass Pass Pass Pass Pass", Columns(r)) << port;
            // State 2 only says that the worker has ended; the failed ports in
            // EachFaultGivesItsText have it too. The verdict is in the result columns.
            EXPECT_EQ(2, page_->Work(port).state);
            EXPECT_NE(std::string::npos, Identity(port).find("Security Lock: Locked\r\n\r\n"));
            const sim::MaintenanceState m = Drive(port)->Maintenance();
            EXPECT_TRUE(m.microcode == image) << port;
            EXPECT_EQ(0, m.clearSmartValue);
            // Both strings get an explicit length because the value contains zero bytes: 6
            // characters and 10 zeros make 16. Without it the comparison would stop at the first
            // zero.
            EXPECT_TRUE(m.haveMid && std::string(reinterpret_cast<const char*>(m.mid), 16) ==
                                         std::string("TY7300\0\0\0\0\0\0\0\0\0\0", 16));
            EXPECT_TRUE(m.locked);
        }
        // Drive 2 got 13 pieces with offsets, in order, on the transport of the setting.
        std::vector<std::pair<int, int>> pieces;  // offset, count
        for (const auto& c : Drive(2)->Commands()) {
            uint8_t regs[7];
            // 0x92 is DOWNLOAD MICROCODE. Every other recorded command, such as the reads of the
            // scan, is passed over.
            if (!AtaRegisters(c, regs) || regs[6] != 0x92) continue;
            EXPECT_EQ(3, regs[0]);
            EXPECT_EQ(sataInterface == 1, c.ata);
            // regs[2] is the low byte of the offset and regs[3] the high byte. The last piece has
            // 0 and 6, which gives 6 * 256 = 1536.
            pieces.push_back({regs[2] | regs[3] << 8, regs[1]});
        }
        // Fatal on a wrong count, because the checks below index all 13 entries. Twelve pieces of
        // 128 reach offset 1536, and the last one brings the remaining 6.
        ASSERT_EQ(13u, pieces.size());
        for (int i = 0; i < 12; ++i) EXPECT_EQ(std::make_pair(128 * i, 128), pieces[i]);
        EXPECT_EQ(std::make_pair(1536, 6), pieces[12]);
        // Every port has one line, numbered on from the run before.
        std::set<int> numbers;
        for (int port = 1; port <= 8; ++port) numbers.insert(page_->Work(port).result.sequence);
        EXPECT_EQ(8u, numbers.size());
        // The page lives through both rounds, so the highest number is 8 after the first and 16
        // after the second.
        EXPECT_EQ(8 * (sataInterface + 1), *numbers.rbegin());
    }
    // The lock and the identity are kept with the drive: a later scan shows "Locked".
    ReloadBench();
    Scan();
    for (int port = 1; port <= 8; ++port)
        EXPECT_NE(std::string::npos, Identity(port).find("Security Lock: Locked")) << port;
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(ClearSmartBench, OptionMatrixGivesItsColumns) {
    struct Case {
        const char* name;
        ClearSmartOptions options;
        std::string bench1;  // keys of drive 1
        std::string status;
        std::string columns;
        // What the drive holds after the run: 0 or 1 as the clear step left it, or -1 when no
        // clear step ran.
        int clearValue;
    } cases[] = {
        {"do_not_reset", ClearSmartOptions{}, "", "Clear SMART Done!",
         "Pass ---- ---- ---- ---- ---- Pass", 0},
        {"only_quick_erase", ClearSmartOptions{0, 0, 0, 0, 0, 0, ""}, "", "Clear SMART Done!",
         "Pass Pass ---- ---- ---- ---- Pass", 1},
        {"only_download", ClearSmartOptions{1, 0, 0, 0, 1, 1, "TY7300"}, "",
         "Only Update ISP Done!", "---- ---- ---- ---- ---- Pass Pass", -1},
        {"lock_stays_open", ClearSmartOptions{1, 1, 1, 0, 0, 0, ""}, "MAINTFAULT=LOCKOPEN",
         "Security Lock Fail !!", "Pass ---- ---- Pass Fail ---- Fail", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshBench(Bench({c.bench1}));
        // A Run skips ports that no scan has found, so each new bench needs its own scan before
        // the Run.
        Scan();
        LoadMicrocode();
        ASSERT_EQ(1, Run(c.options));
        EXPECT_EQ(c.status, Status(1));
        EXPECT_EQ(c.columns, Columns(page_->Work(1).result));
        EXPECT_EQ(c.clearValue, Drive(1)->Maintenance().clearSmartValue);
        // "Only Download MicroCode" reads the drive back; without a lock it is "Not Locked".
        if (c.name == std::string("only_download")) {
            EXPECT_NE(std::string::npos, Identity(1).find("Security Lock: Not Locked\r\n\r\n"));
        }
        // The logged line carries the same columns.
        EXPECT_NE(std::string::npos,
                  LogText().find(mp::ToTextMode(Page::FormatLogLine(page_->Work(1).result))));
    }
}

TEST_F(ClearSmartBench, EachFaultGivesItsText) {
    // Ports 1 to 6 carry their fault as a bench key. Ports 7 and 8 get theirs only after the scan,
    // which must still find them, or the Run would report them as not connected.
    LoadBench(Bench({"MAINTFAULT=PIECE5", "REJECT=0D", "REJECT=2C", "MAINTFAULT=SETMID",
                     "MAINTFAULT=LOCK", "ISPFWREV=P1204Z", "", ""}));
    Scan();
    LoadMicrocode();
    // Port 7 cannot be opened by the worker; port 8 loses its flash information reply.
    Drive(7)->FailOpens(100);
    sim::Fault lost;
    lost.kind = sim::Fault::kCheckCondition;
    lost.sub = 0x20;
    // A high count keeps the fault in force if the command is repeated. Sense key 5 with code 0x24
    // is the SCSI answer "illegal request, invalid field in CDB".
    lost.count = 100;
    lost.senseKey = 5;
    lost.asc = 0x24;
    Drive(8)->AddFault(lost);
    ASSERT_EQ(1, Run(Everything()));
    // The rows show the order of work: microcode download, clear, CPU reset, MID, lock. The first
    // failure ends the port, so port 1 has "----" in every step after its failed download, while
    // port 4 has passed three steps before its MID fails. Ports 6 to 8 fail before any step.
    const char* want[][2] = {
        {"Download Micro Fail !!", "---- ---- ---- ---- ---- Fail Fail"},
        {"Clear SMART Fail !!", "Fail ---- ---- ---- ---- Pass Fail"},
        {"Reset CPU Fail !!", "Pass Fail ---- ---- ---- Pass Fail"},
        {"Set MID Fail !!", "Pass Pass Fail ---- ---- Pass Fail"},
        {"Security Lock Fail !!", "Pass Pass Pass Fail ---- Pass Fail"},
        {"This FW not support !!", "---- ---- ---- ---- ---- ---- Fail"},
        {"Open Drive Port7 Fail !!", "---- ---- ---- ---- ---- ---- Fail"},
        {"Read Flash ID Fail !!", "---- ---- ---- ---- ---- ---- Fail"},
    };
    for (int port = 1; port <= 8; ++port) {
        EXPECT_EQ(want[port - 1][0], Status(port)) << port;
        EXPECT_EQ(kClearSmartRed, g_ClearSmartPortState[port].load());
        EXPECT_EQ(want[port - 1][1], Columns(page_->Work(port).result)) << port;
        EXPECT_EQ(2, page_->Work(port).state);
    }
    // The failed open still logs its line, without model or serial.
    EXPECT_EQ("", std::string(page_->Work(7).result.model));
    EXPECT_NE(std::string::npos,
              LogText().find(mp::ToTextMode(Page::FormatLogLine(page_->Work(7).result))));
    // A failed download must leave no image on the drive, not even a part of one.
    EXPECT_TRUE(Drive(1)->Maintenance().microcode.empty());
}

TEST_F(ClearSmartBench, RefusedRunsSendNothing) {
    LoadBench(Bench());
    struct Case {
        const char* name;
        bool scan;
        ClearSmartOptions options;
        std::string message;  // empty: none
    } cases[] = {
        {"cancelled_load_bin", true, Everything(), "Bin File Open Fail"},
        {"empty_mid", true, ClearSmartOptions{1, 1, 0, 0, 0, 1, ""},
         "Set MID value is empty, please check again"},
        {"no_scan", false, ClearSmartOptions{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the no_scan case would still find the ports of the case before it.
        ClearPortDeviceTables();
        if (c.scan) Scan();
        page_->LoadBin(false, "");  // a cancelled Load Bin: the bin path names the folder
        messages_.Clear();
        // Taken after the scan, since the scan itself sends commands.
        const uint64_t before = CommandsSent();
        page_->Options().Set(c.options);
        // The no_scan case does start, and returns 1, but each port ends at once with its "not
        // connected" text. The other two are refused with a message and return 0.
        EXPECT_EQ(c.message.empty() ? 1 : 0, page_->OnButtonRun());
        WaitWorkers();
        EXPECT_EQ(before, CommandsSent());
        const auto entries = messages_.Entries();
        if (c.message.empty()) {
            EXPECT_TRUE(entries.empty());
            for (int port = 1; port <= 8; ++port)
                EXPECT_EQ("Drive" + std::to_string(port) + " not connected!!", Status(port));
        } else {
            ASSERT_EQ(1u, entries.size());
            EXPECT_EQ(c.message, entries[0].text);
            EXPECT_EQ(c.name == std::string("empty_mid") ? "WARNING" : "ERROR", entries[0].caption);
        }
    }
    // Even the started run without drives must not use up a log number.
    EXPECT_EQ(0, page_->LogSequence());
}

TEST_F(ClearSmartBench, WorkersEndingTogetherWriteWholeConsecutiveLines) {
    LoadBench(Bench());
    Scan();
    GateClock gate;
    mp::SetClock(&gate);
    ClearSmartOptions options;
    // With the reset allowed, each worker comes to a pause, and that is where the gate holds it.
    options.doNotReset = 0;
    page_->Options().Set(options);
    ASSERT_EQ(1, page_->OnButtonRun());
    // Every worker waits in a pause: a second Run and a scan are refused meanwhile.
    ASSERT_TRUE(gate.WaitSleepers(8)) << "workers did not reach their pause";
    EXPECT_EQ(8, page_->LiveWorkers());
    EXPECT_EQ(0, page_->OnButtonRun());
    EXPECT_EQ(0, page_->OnButtonScanDrive(DefaultSideScanOps()));
    // The last note is still the one from the start of the Run, so the two refused calls changed
    // no control.
    const std::vector<std::string> held = Notes();
    EXPECT_EQ("scan off", held.back());
    gate.Open();
    WaitWorkers();
    // Needed before the test ends: gate is a local object, and the global clock must not point to
    // it afterwards.
    mp::SetClock(&clock_);
    const std::vector<std::string> notes = Notes();
    EXPECT_EQ((std::vector<std::string>{"run on", "scan on"}),
              std::vector<std::string>(notes.end() - 2, notes.end()));

    // Eight whole lines after the header, numbered 1 to 8, one per port.
    const std::string text = LogText();
    std::vector<std::string> lines;
    // Each search starts 3 characters after the last hit, the length of CR CR LF. Text without
    // that ending is not counted, so a torn line makes the count of 9 fail.
    for (size_t at = 0, end; (end = text.find("\r\r\n", at)) != std::string::npos; at = end + 3)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(9u, lines.size());
    std::set<int> ports;
    for (int i = 1; i <= 8; ++i) {
        // The port is cut from the line itself, six characters from position 8. Workers finish in
        // any order, so line i may belong to any port.
        const int port = std::atoi(lines[i].substr(8, 6).c_str());
        ports.insert(port);
        EXPECT_EQ(Page::FormatLogLine(page_->Work(port).result), lines[i] + "\r\n");
        // Line i must carry number i. If a worker took its number and wrote its line in separate
        // steps, two workers could swap places here.
        EXPECT_EQ(i, page_->Work(port).result.sequence);
    }
    EXPECT_EQ(8u, ports.size());
}
