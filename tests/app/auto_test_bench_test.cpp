// The auto-test loop over the simulated bench and the real device layer: drives inserted and
// pulled while the loop runs, batch mode, the LED fixture. Jobs go to a scripted worker so
// each test decides when a drive's run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/auto_test.h"
#include "app/page_globals.h"
#include "app/port_worker.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "device/device_tables.h"
#include "device/port_map.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/cell_page.h"

namespace {

struct Started {
    int port;
    uint64_t at;
    std::string serial;
    std::string record;  // the serial the port's record names the drive by
};

class AutoTestBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        g_NumOfButton = 16;
        g_Scanning = 0;
        g_MpRunActive = 0;
        for (int p = 1; p <= 16; ++p) g_PortJob[p].Reset(p, nullptr);
        Put("Config/auto.ini", "[TEST]\nSERIALBEGIN=AT0000000009\nSERIALMASK=AT##########\n");
        serial_.rule = 0;
        std::snprintf(serial_.first, sizeof serial_.first, "AT0000000009");
        std::snprintf(serial_.mask, sizeof serial_.mask, "AT##########");
        loop_.startJob = [this](PortJob* job) {
            started_.push_back({job->port, mp::TickMs(), job->serial, job->recordSerial});
            job->state = JOB_RUNNING;
            return 1;
        };
    }
    void TearDown() override {
        loop_.WaitDetection();
        for (int p = 1; p <= 16; ++p) g_PortJob[p].Reset(p, nullptr);
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    void Begin() {
        loop_.Begin(serial_, Home() + "/Config/auto.ini", &masks_);
        loop_.WaitDetection();
    }
    // One timer tick and the detection pass it starts.
    void Tick() {
        loop_.OnTick();
        loop_.WaitDetection();
    }
    // The last command the LED fixture (bench drive n) received.
    std::vector<uint8_t> LastLedCommand(int n) {
        const auto commands = Drive(n)->Commands();
        for (auto c = commands.rbegin(); c != commands.rend(); ++c)
            if (!c->cdb.empty() && c->cdb[0] == 0xF0) return c->cdb;
        return {};
    }
    int StartsOf(int port) const {
        int n = 0;
        for (const Started& s : started_) n += s.port == port;
        return n;
    }

    mptest::CellPage page_;
    ScanPageState state_;
    ScanDeviceOps ops_ = DefaultScanDeviceOps();
    WorkerPage masks_;
    SerialRuleSettings serial_;
    AutoTestLoop loop_{&page_, &state_, &ops_};
    std::vector<Started> started_;
};

TEST_F(AutoTestBenchTest, InsertedDrivesRunOnceUntilPulledAndDrivesUnderTestAreLeftAlone) {
    LoadBench(
        "[DRIVE1]\nLETTER=D\n"
        "[DRIVE2]\nLETTER=E\nPRESENT=0\n"
        "[DRIVE3]\nLETTER=F\nFLASHID=00 00 00 00 00 00\n");
    Begin();
    EXPECT_EQ("Ready", page_.ports[1].status);
    EXPECT_EQ(BLUE, page_.ports[1].colour);
    EXPECT_EQ("244198 M", page_.ports[1].caption);
    EXPECT_EQ("244198 M", page_.ports[1].cells[COL_CAPACITY]);
    EXPECT_EQ("TOSHIBA", page_.ports[1].cells[COL_FLASH]);
    EXPECT_EQ("0", page_.ports[1].cells[COL_BADBLOCK]);
    EXPECT_EQ("FlashID is invalid!!", page_.ports[2].status);
    EXPECT_EQ("X", page_.ports[2].caption);
    EXPECT_EQ(1, loop_.Present(1));
    EXPECT_EQ(0, loop_.Present(2));
    EXPECT_EQ(1, loop_.SlotMap(1));  // letter D
    EXPECT_TRUE(started_.empty());   // jobs start on the timer

    Tick();
    ASSERT_EQ(1u, started_.size());
    EXPECT_EQ(1, started_[0].port);
    EXPECT_EQ("AT0000000009", started_[0].serial);
    // Rule 0 numbers the next drive with the serial written back to the configuration.
    EXPECT_EQ("AT0000000010",
              mp::ProfileString(Home() + "/Config/auto.ini", "TEST", "SERIALBEGIN", ""));

    // While port 1's drive is under test no detection pass sends it a command.
    const size_t commands = Drive(1)->Commands().size();
    bench_->Plug(2);
    Tick();
    EXPECT_EQ(commands, Drive(1)->Commands().size());
    EXPECT_EQ("Ready", page_.ports[3].status);
    Tick();
    EXPECT_EQ(1, StartsOf(3));
    EXPECT_EQ("AT0000000010", started_.back().serial);

    // Finished drives stay put and do not run again.
    g_PortJob[1].state = JOB_DONE;
    g_PortJob[3].state = JOB_DONE;
    Tick();
    Tick();
    EXPECT_EQ(1, StartsOf(1));
    EXPECT_EQ(1, StartsOf(3));

    // Pulled: the port empties; a drive inserted again is new and runs again.
    bench_->Unplug(1);
    Tick();
    EXPECT_EQ("", page_.ports[1].status);
    EXPECT_EQ("N", page_.ports[1].caption);
    EXPECT_EQ(0, loop_.Present(1));
    EXPECT_EQ(JOB_IDLE, g_PortJob[1].state.load());
    EXPECT_EQ(1, loop_.Present(3));  // drive E kept its port
    bench_->Plug(1);
    Tick();
    EXPECT_EQ("Ready", page_.ports[1].status);
    Tick();
    EXPECT_EQ(2, StartsOf(1));
    EXPECT_EQ(1, StartsOf(3));
    EXPECT_EQ(0, StartsOf(2));  // the drive without a valid flash ID never runs
}

TEST_F(AutoTestBenchTest, ANewDriveDoesNotTakeThePortOfADriveStillInserted) {
    // Drive E arrives first and takes port 1; drive D, walked before it, comes later.
    LoadBench("[DRIVE1]\nLETTER=D\nPRESENT=0\n[DRIVE2]\nLETTER=E\n");
    Begin();
    EXPECT_EQ(2, loop_.SlotMap(1));
    Tick();
    g_PortJob[1].state = JOB_DONE;  // E passed and stays inserted
    bench_->Plug(1);
    Tick();
    EXPECT_EQ(2, loop_.SlotMap(1));
    EXPECT_EQ(1, loop_.SlotMap(2));
    EXPECT_EQ(1, loop_.Present(1));
    EXPECT_EQ(1, loop_.Present(2));
    EXPECT_EQ("Ready", page_.ports[2].status);
    EXPECT_EQ(static_cast<uint8_t>('E'), g_PortDriveId[1]);
}

// The busy mark follows the drive under test itself. When another drive leaves, the one under
// test has another number (numbers close up here as on Windows; on Linux letters follow name
// order): no pass probes it or registers it at another port while its job runs.
TEST_F(AutoTestBenchTest, ADriveUnderTestStaysBusyWhenAnotherDriveLeaves) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\n");
    Begin();
    ASSERT_EQ(1, loop_.Present(1));
    ASSERT_EQ(1, loop_.Present(2));
    Tick();
    ASSERT_EQ(2u, started_.size());
    g_PortJob[1].state = JOB_DONE;
    bench_->Unplug(1);
    const size_t commands = Drive(2)->Commands().size();
    Tick();
    Tick();
    EXPECT_EQ(commands, Drive(2)->Commands().size());
    EXPECT_EQ(0, loop_.Present(1));
    EXPECT_EQ(1, loop_.Present(2));
    EXPECT_EQ(1, StartsOf(1));
    EXPECT_EQ(1, StartsOf(2));
}

// A run that writes no identity records a drive by the serial read at its detection: a drive
// put in the port of a pulled one is never recorded under that one's serial, one whose ID table
// cannot be read has a record without a serial, and no serial of the range is drawn.
TEST_F(AutoTestBenchTest, QcOnlyRecordsNameTheDriveInThePortOrNone) {
    LoadBench(
        "[DRIVE1]\nLETTER=D\nSERIAL=DRIVEA01\n"
        "[DRIVE2]\nLETTER=E\nPRESENT=0\nSERIAL=DRIVEB01\nREJECT=3F\n");
    g_QCTestOnly = 1;
    Begin();
    Tick();
    ASSERT_EQ(1u, started_.size());
    EXPECT_EQ("DRIVEA01", started_[0].record.substr(0, started_[0].record.find(' ')));
    g_PortJob[1].state = JOB_DONE;
    bench_->Unplug(1);
    Tick();
    ASSERT_EQ(0, loop_.Present(1));
    bench_->Plug(2);
    Tick();
    ASSERT_EQ(1, loop_.Present(1));
    Tick();
    ASSERT_EQ(2u, started_.size());
    EXPECT_EQ(1, started_[1].port);
    EXPECT_EQ("", started_[1].record);
    EXPECT_EQ("AT0000000009",
              mp::ProfileString(Home() + "/Config/auto.ini", "TEST", "SERIALBEGIN", ""));
}

TEST_F(AutoTestBenchTest, BatchModeStartsTheTickedPortsTogetherOneSecondApart) {
    LoadBench("[DRIVE1]\nLETTER=D\n[DRIVE2]\nLETTER=E\nPRESENT=0\n[DRIVE3]\nLETTER=F\n");
    g_ENAUTOBATCHMODE = 1;
    serial_.rule = 3;
    serial_.length = 12;
    for (int p = 1; p <= 16; ++p) page_.checked[p] = p == 1 || p == 3;
    Begin();
    Tick();
    Tick();
    // D is on port 1, F on port 2; ticked port 3 has no drive yet, so nothing starts.
    EXPECT_TRUE(started_.empty());
    bench_->Plug(2);  // E takes port 3: the batch is complete
    Tick();
    Tick();
    ASSERT_EQ(3u, started_.size());
    EXPECT_EQ(1000u, started_[1].at - started_[0].at);
    EXPECT_EQ(1000u, started_[2].at - started_[1].at);
    EXPECT_EQ(12u, started_[0].serial.size());

    // A serial length above 20 keeps every port from starting, tick after tick.
    for (int p = 1; p <= 3; ++p) g_PortJob[p].state = JOB_IDLE;
    started_.clear();
    serial_.length = 21;
    Begin();
    Tick();
    Tick();
    EXPECT_TRUE(started_.empty());
}

TEST_F(AutoTestBenchTest, LedFixtureShowsRunningAndFailedPorts) {
    LoadBench(
        "[USB]\nHC0=4\nHC1=2\nHUB1=HC0.1:8\n"
        "[DRIVE1]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.1\n"
        "[DRIVE2]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.5\n"
        "[DRIVE3]\nATTACH=LED\nLETTER=T\nUSBPATH=HC1.1\n");
    g_ENABLESORTUSB = 1;
    g_ENABLELEDFIXTURE = 1;
    ASSERT_EQ(1, LoadFixUsbPortMap("C"));
    state_.learnFixedPorts = 1;
    RunDriveScan(&page_, &state_, ops_);
    ASSERT_TRUE(state_.ledPresent);

    Begin();
    EXPECT_EQ((std::vector<uint8_t>{0xF0, 0x50, 0x01, 0x00, 0x00, 0x00}), LastLedCommand(3));
    Tick();
    ASSERT_EQ(2u, started_.size());
    // Every port without a drive keeps its fail bit; the two drives run (the scripted worker
    // leaves the masks to the test).
    uint32_t running = 0;
    for (const Started& s : started_) running |= 1u << (s.port - 1);
    EXPECT_EQ(0xFFFFu, masks_.failMask.load());
    masks_.runningMask = running;
    masks_.failMask &= ~running;
    Tick();
    const uint16_t fail = static_cast<uint16_t>(0xFFFF & ~running);
    EXPECT_EQ((std::vector<uint8_t>{0xF0, 0x55, 0x00, static_cast<uint8_t>(running),
                                    static_cast<uint8_t>(fail >> 8), static_cast<uint8_t>(fail)}),
              LastLedCommand(3));
}

TEST_F(AutoTestBenchTest, ScanButtonAnimatesOnEveryTick) {
    LoadBench("[DRIVE1]\nLETTER=D\n");
    Begin();
    for (int i = 0; i < 11; ++i) Tick();
    const std::vector<std::string> frames = {
        "S", "Sc", "Sca", "Scan", "Scann", "Scanni", "Scannin", "Scanning", "Scanning !", "", "S"};
    EXPECT_EQ(frames, page_.scanTexts);
    EXPECT_EQ(1u, started_.size());
}

// The tick runs on the UI thread: it does not wait for the thread of the last pass, which
// has cleared its flag but not yet ended (on a busy machine it may wait long for a core).
TEST_F(AutoTestBenchTest, TickDoesNotWaitForTheLastPassThreadToEnd) {
    LoadBench("[DRIVE1]\nLETTER=D\n");
    Begin();
    std::promise<void> held;
    std::shared_ptr<std::promise<void>> release(new std::promise<void>, [](auto* p) {
        p->set_value();  // whatever the test's outcome, the held thread goes on
        delete p;
    });
    std::shared_future<void> released = release->get_future().share();
    int passes = 0;  // counted on the detection threads, one after the other
    loop_.passEnded = [&] {
        if (passes++ != 0) return;
        held.set_value();
        released.wait();
    };
    loop_.OnTick();
    if (held.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        release.reset();
        loop_.WaitDetection();
        FAIL() << "the tick's detection pass did not end";
    }
    auto tick = std::async(std::launch::async, [&] { loop_.OnTick(); });
    const bool returned = tick.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.reset();
    tick.wait();
    EXPECT_TRUE(returned) << "the tick waited for the last pass's thread to end";
    loop_.WaitDetection();
    EXPECT_EQ(2, passes);
    EXPECT_EQ(1u, started_.size());
}

}  // namespace
