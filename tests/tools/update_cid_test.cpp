// The update-CID station's core: the serial rule of its port jobs over the five methods, the
// end serial and mask helpers, the vendor-specific file and the auto-scan pass over its
// snapshots, with a scripted device layer and recording engine steps.
#include "tools/update_cid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/page_globals.h"
#include "device/board_recovery.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "legacy/legacy_steps.h"
#include "platform/clock.h"
#include "sim/sim_drive.h"
#include "support/bench_fixture.h"
#include "support/scripted_scan.h"
#include "support/station_fixture.h"

namespace {

// The serial each port's engine was handed, by port.
std::mutex g_seenLock;
// A port missing from the map had no engine started, while a port with an empty string had one
// started with an empty serial. The table test relies on that difference. SetUp clears the map,
// since it outlives each test.
std::map<int, std::string> g_seenSerial;

// Stands in for the updateISP step and notes what the job carried when the engine reached it. It
// takes the lock because the engine steps and the test body may be on different threads.
int RecordSerial(TY6395Test* t) {
    std::lock_guard<std::mutex> g(g_seenLock);
    // strnlen stops after 21 characters, so a serial field without a terminator cannot make the
    // copy run on. A second job on the same port would overwrite the first entry.
    g_seenSerial[t->Job.PortNumber] =
        std::string(t->Job.SerialNumber, strnlen(t->Job.SerialNumber, 21));
    return 1;
}
// Returning 1 from the remaining replaced steps lets a job finish as "Update Success!", the status
// the table test expects of ports that ran.
int Pass(TY6395Test*) { return 1; }

// Starts from the default steps and swaps three of them, so the rest of the engine path stays as
// it is. The static object is built once and lives until the program ends, so pages can hold a
// pointer to it.
const LegacySteps& RecordingSteps() {
    static const LegacySteps steps = [] {
        LegacySteps s = DefaultLegacySteps();
        s.updateISP = RecordSerial;
        s.cardReset = Pass;
        s.showIdentifyFields = Pass;
        return s;
    }();
    return steps;
}

// Keeps the last value of each thing shown and counts the busy, idle and stopping calls. Tests set
// fields and endText as the operator's input and read the other members as the screen. The
// counters are atomic, but the strings have no lock, so read them once the run is over.
class FakeView : public UpdateCidView {
public:
    void SetBusyUI() override { ++busy; }
    void SetIdleUI() override { ++idle; }
    void SetStoppingUI() override { ++stopping; }
    void SetScanButtonText(const std::string& t) override { scanText = t; }
    void SetStartButtonText(const std::string& t) override { startText = t; }
    void ShowBeginSerial(const std::string& t) override { beginShown = t; }
    void ShowDriveIdentity(const UpdateCidDriveIdentity& i) override { identity = i; }
    // Copies 128 bytes whatever the caller has, so the pointer must refer to at least that many.
    void ShowCIDBytes(const uint8_t* b) override { std::memcpy(cid, b, 128); }
    UpdateCidFields ReadFields() override { return fields; }
    std::string EndSerialText() override { return endText; }
    void SetEndSerialText(const std::string& t) override { endText = t; }

    std::atomic<int> busy{0}, idle{0}, stopping{0};
    std::string scanText, startText, beginShown, endText;
    UpdateCidDriveIdentity identity;
    uint8_t cid[128] = {};
    UpdateCidFields fields;
};

// Holds one page with its fake list, timers, view and device layer. page_ is declared last, so it
// is destroyed before the objects it was given pointers to.
class UpdateCidTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        // The settings file has to exist before OnInitDialog, which returns 0 when the IC version
        // is that of another package.
        Put("RAR_UD/Setting.set", "[CONTROLLER]\nICVersion=TY6395EN\n");
        // An identity map for the ten entries, so the table moves no column and the COL_ constants
        // can be passed straight to CellAt.
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        ResetTables();
        {
            std::lock_guard<std::mutex> g(g_seenLock);
            g_seenSerial.clear();
        }
        ops_.scan.device = scripted_.Ops();
        // Reports 0 and leaves the caller's buffer untouched, so no test here gets data from a
        // vendor read.
        ops_.vendorRead = [](DriveHandle, const uint8_t*, void*, uint32_t) { return 0; };
        page_ = std::make_unique<COnlyUpdateCIDIdentifyPage>(&list_, &timers_, &view_, ops_);
        page_->EngineSteps = &RecordingSteps();
        ASSERT_EQ(1, page_->OnInitDialog());
    }
    void TearDown() override {
        // The page goes first, while the global tables and the base fixture's set-up that it works
        // with are still in place.
        page_.reset();
        ResetTables();
        // These two switches are globals and ResetTables does not touch them, so they are cleared
        // here to keep one test's setting out of the next.
        g_SN16 = 0;
        g_ENABLEAUTOTEST = 0;
        StationTest::TearDown();
    }
    // Puts the global port and drive tables into the state of a station with nothing attached. The
    // loop includes kMaxPorts because ports count from 1 and entry 0 exists as well. A drive id of
    // 0xFF means the port has no drive.
    static void ResetTables() {
        for (int p = 0; p <= kMaxPorts; ++p) {
            HubConnect[p] = 0;
            g_PortDeviceFound[p] = 0;
            g_PortDriveId[p] = 0xFF;
        }
        for (auto& busy : g_DriveBusy) busy = 0;
        for (auto& letter : g_DiskLetter) letter = 0;
        // 255 matches none of the disk numbers these tests add, so no scripted drive can be
        // mistaken for the system disk or the program disk.
        g_SystemDiskNumber = g_ProgramDiskNumber = 255;
        g_AttachKind = 0;
        g_Scanning = 0;
        g_MpRunActive = 0;
        std::memset(g_SideFlashId, 0, sizeof g_SideFlashId);
    }
    // Drives on disks 1..n at ports 1..n, found by the last scan.
    void Drives(int n) {
        for (int p = 1; p <= n; ++p) {
            scripted_.Add(p, p);
            g_PortDeviceFound[p] = 1;
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
        }
        // The device layer is taken again after the drives were added, and the page is built anew
        // with it. EngineSteps belongs to the page object, so it has to be set again on each new
        // page.
        ops_.scan.device = scripted_.Ops();
        page_ = std::make_unique<COnlyUpdateCIDIdentifyPage>(&list_, &timers_, &view_, ops_);
        page_->EngineSteps = &RecordingSteps();
        ASSERT_EQ(1, page_->OnInitDialog());
    }
    // START in the manual form, then the end-of-run timer once the run has ended.
    void RunManual() {
        page_->OnButtonStart();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls in 1 ms steps until the run clears its flag, with a 30 s limit so that a stuck run
        // fails the test instead of hanging it.
        while (g_MpRunActive && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(0, g_MpRunActive.load()) << "the manual run did not end";
        // The timer service does nothing by itself, so the end-of-run handling happens only
        // through this call. It must follow the end of the run, and a time-out above returns
        // before reaching it.
        timers_.Fire(kUpdateCidManualTimer);
    }
    // Ports count from 1 and list rows from 0, so port 3 is read from row 2.
    std::string Status(int port) { return list_.CellAt(port - 1, COL_STATUS).text; }
    // Returns a copy made under the lock, so callers can walk the result without holding it.
    std::map<int, std::string> Seen() {
        std::lock_guard<std::mutex> g(g_seenLock);
        return g_seenSerial;
    }
    UpdateCidFields Fields(const std::string& begin, const std::string& end,
                           const std::string& mask, int method) {
        UpdateCidFields f;
        f.model = "TYX MODEL";
        f.firmware = "FW01";
        f.beginSerial = begin;
        f.endSerial = end;
        f.serialMask = mask;
        f.methodSelection = method;
        // The selection is an index that starts at ten characters: a 12-character begin serial
        // gives 2. A begin serial shorter than ten would give a negative index.
        f.lengthSelection = static_cast<int>(begin.size()) - 10;
        return f;
    }

    mptest::ScriptedScan scripted_;
    UpdateCidOps ops_;
    mp::RecordingPortListSink list_;
    // The callback looks up page_ when a timer fires, so after a test rebuilds the page the timers
    // reach the new one.
    mp::ManualTimerService timers_{[this](int id) { page_->OnTimer(id); }};
    FakeView view_;
    std::unique_ptr<COnlyUpdateCIDIdentifyPage> page_;
};

using UpdateCidSerial = UpdateCidTest;
using UpdateCidScan = UpdateCidTest;

// Runs three ports per case and checks which serial each engine got, where the counter ended and
// whether the end message appeared. With begin ...891 and end ...892, port 1 gets 891 and port 2
// gets 892. The counter is then 893, past the end, so port 3 shows the stop text and one message
// appears.
TEST_F(UpdateCidSerial, TableOverTheMethods) {
    struct Case {
        const char* name;
        int method;
        const char* begin;
        const char* end;
        // With 0 the counter stays put and all ports share one serial. If that serial equals the
        // end serial, it is handed out once: port 1 runs, port 2 stops, and port 3 is not reached,
        // so its status stays empty.
        int updateSerial;
        // With 1 the serial counts in hexadecimal: after AB12345678FE comes AB12345678FF, and the
        // next step carries to AB1234567900.
        int sn16;
        // With 1 the end serial is not applied: the case has an end of ...890, below its begin of
        // ...891, and all three ports still run.
        int autoDate;
        // An empty string differs from "-": the engine did start, but its job carried no serial,
        // as with methods 1 and 3.
        std::vector<std::string> serials;  // per port 1..3, "-" = no engine started
        const char* counterAfter;
        // An empty list skips the status check. Otherwise all three ports are compared, including
        // those that succeeded, and "" means the row was not written during the run.
        std::vector<std::string> stopped;  // status of ports 1..3 that got no job
        bool endMessage;
    } cases[] = {
        {"count_up",
         0,
         "AB1234567891",
         "AB1234567999",
         1,
         0,
         0,
         {"AB1234567891", "AB1234567892", "AB1234567893"},
         "AB1234567894",
         {},
         false},
        {"no_update_one_serial",
         0,
         "AB1234567891",
         "AB1234567999",
         0,
         0,
         0,
         {"AB1234567891", "AB1234567891", "AB1234567891"},
         "AB1234567891",
         {},
         false},
        {"end_serial_runs_next_stops",
         0,
         "AB1234567891",
         "AB1234567892",
         1,
         0,
         0,
         {"AB1234567891", "AB1234567892", "-"},
         "AB1234567893",
         {"Update Success!", "Update Success!", kUpdateCidStopAction},
         true},
        {"end_equal_without_update",
         0,
         "AB1234567891",
         "AB1234567891",
         0,
         0,
         0,
         {"AB1234567891", "-", "-"},
         "AB1234567891",
         {"Update Success!", kUpdateCidStopAction, ""},
         true},
        {"sn16_counts_hex",
         0,
         "AB12345678FE",
         "AB12345678FF",
         1,
         1,
         0,
         {"AB12345678FE", "AB12345678FF", "-"},
         "AB1234567900",
         {"Update Success!", "Update Success!", kUpdateCidStopAction},
         true},
        // An end character of 80h or above counts below every letter and digit.
        {"signed_bytes",
         0,
         "AB1234567891",
         "\xC1"
         "B1234567999",
         1,
         0,
         0,
         {"-", "-", "-"},
         "AB1234567891",
         {kUpdateCidStopAction, "", ""},
         true},
        {"auto_date_never_stops",
         0,
         "AB1234567891",
         "AB1234567890",
         1,
         0,
         1,
         {"AB1234567891", "AB1234567892", "AB1234567893"},
         "AB1234567894",
         {},
         false},
        {"keep_sn",
         1,
         "AB1234567891",
         "AB1234567999",
         1,
         0,
         0,
         {"", "", ""},
         "AB1234567891",
         {},
         false},
        {"no_increase",
         2,
         "AB1234567891",
         "AB1234567999",
         1,
         0,
         0,
         {"AB1234567891", "AB1234567891", "AB1234567891"},
         "AB1234567891",
         {},
         false},
        {"no_serial",
         3,
         "AB1234567891",
         "AB1234567999",
         1,
         0,
         0,
         {"", "", ""},
         "AB1234567891",
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new page and cleared tables by running the fixture's own pair by hand.
        // The order keeps the calls balanced with the SetUp before the test body and the TearDown
        // after it.
        TearDown();
        SetUp();
        messages_.Clear();
        // list_ belongs to the fixture object and survives the manual TearDown, so a status left
        // by the previous case would otherwise pass for one of this run.
        for (int row = 0; row < 3; ++row) list_.SetCellText(row, COL_STATUS, "");
        Drives(3);
        g_SN16 = c.sn16;
        view_.fields = Fields(c.begin, c.end, "AB##########", c.method);
        view_.endText = c.end;
        page_->UpdateSerialNumber = c.updateSerial;
        g_AUTODATE = c.autoDate;
        RunManual();
        // Neither TearDown nor ResetTables clears this global, so it is put back right after the
        // run, before an assertion can leave the test.
        g_AUTODATE = 0;
        const std::map<int, std::string> seen = Seen();
        for (int p = 1; p <= 3; ++p) {
            SCOPED_TRACE(p);
            const bool runs = c.serials[p - 1] != "-";
            // Has to be an ASSERT: at() below throws for a port that has no entry.
            ASSERT_EQ(runs, seen.count(p) != 0);
            if (runs) {
                EXPECT_EQ(c.serials[p - 1], seen.at(p));
            }
            if (!c.stopped.empty()) {
                EXPECT_EQ(c.stopped[p - 1], Status(p));
            }
        }
        EXPECT_EQ(c.counterAfter, page_->CurrentSerialText());
        EXPECT_EQ(c.counterAfter, view_.beginShown) << "the begin edit shows the counter";
        const auto entries = messages_.Entries();
        ASSERT_EQ(c.endMessage ? 1u : 0u, entries.size());
        if (c.endMessage) {
            EXPECT_EQ("The begin serial is already larger than end serial, please check it.",
                      entries[0].text);
            EXPECT_EQ("ERROR", entries[0].caption);
        }
        EXPECT_GE(view_.idle.load(), 1);
    }
}

// Method 4 gives each port a generated serial as long as the begin serial, made of capitals and
// digits. The set holds three entries only if no two ports got the same one. The counter stays at
// the begin serial even though updating is switched on.
TEST_F(UpdateCidSerial, RandomGivesEachDriveItsOwn) {
    Drives(3);
    view_.fields = Fields("AB1234567891", "AB1234567999", "AB##########", 4);
    page_->UpdateSerialNumber = 1;
    RunManual();
    const std::map<int, std::string> seen = Seen();
    ASSERT_EQ(3u, seen.size());
    std::set<std::string> distinct;
    for (const auto& [port, serial] : seen) {
        EXPECT_EQ(12u, serial.size()) << port;
        for (char ch : serial) EXPECT_TRUE(std::isupper(ch) || std::isdigit(ch)) << serial;
        distinct.insert(serial);
    }
    EXPECT_EQ(3u, distinct.size());
    EXPECT_EQ("AB1234567891", page_->CurrentSerialText());
}

// When the end serial equals the begin serial, its last three characters become the highest
// digits: ...891 turns into ...999, or ...FFF in hexadecimal. The 16-character end text is first
// cut to 12, which makes it equal to the begin serial, so it is changed too.
TEST_F(UpdateCidSerial, FixEndSerialAndMask) {
    struct Case {
        const char* end;
        const char* begin;
        int length;
        int hex;
        const char* expected;
    } cases[] = {
        {"AB1234567891", "AB1234567891", 12, 0, "AB1234567999"},
        {"AB1234567891", "AB1234567891", 12, 1, "AB1234567FFF"},
        {"AB1234567891", "AB1234567890", 12, 0, "AB1234567891"},      // differs: left alone
        {"AB12345678912345", "AB1234567891", 12, 0, "AB1234567999"},  // read to the length
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FixEndSerialText(c.end, c.begin, c.length, c.hex)) << c.end;
    // The result is one character longer than the length asked for. For 12, the ten-character mask
    // is filled with # up to 13; for 11, the 16-character mask is cut to 12, keeping the X at its
    // place.
    EXPECT_EQ("AB###########", PadSerialMask("AB########", 12));
    EXPECT_EQ(13u, PadSerialMask("AB########", 12).size());
    EXPECT_EQ("AB########X#", PadSerialMask("AB########X#####", 11));

    // FixEndSerial compares with the begin serial START collected, not one only typed.
    view_.fields = Fields("AB1234567891", "AB1234567999", "AB##########", 0);
    // Stores the begin serial the way START would, but without starting a run, so FixEndSerial has
    // something to compare with.
    page_->CollectFields(view_.fields);
    view_.endText = "AB1234567891";
    page_->FixEndSerial();
    EXPECT_EQ("AB1234567999", view_.endText);
    view_.endText = "AB5555555555";
    page_->FixEndSerial();
    EXPECT_EQ("AB5555555555", view_.endText);
}

TEST_F(UpdateCidTest, VendorSpecificFileStaysInsideItsFolder) {
    Put("VendorSpecific/line7.txt", std::string(70, 'V'));
    // This file really exists one level above the vendor folder, so a refused "../secret.txt"
    // shows that the name was rejected, not that the file was absent.
    Put("secret.txt", "OUTSIDE");
    Drives(1);
    struct Case {
        const char* name;
        bool loads;
    } cases[] = {{"line7.txt", true},      {"..\\..\\x", false}, {"..\\secret.txt", false},
                 {"../secret.txt", false}, {"a/b", false},       {"..", false},
                 {"missing.txt", false},   {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.Clear();
        UpdateCidFields f = Fields("AB1234567891", "AB1234567999", "AB##########", 0);
        f.vendorSpecific = c.name;
        view_.fields = f;
        page_->UseVendorSpecificFile = 1;
        // The page, view and message list are shared by all the names, so the run flag, button
        // text and messages are reset before each START.
        g_MpRunActive = 0;
        view_.startText.clear();
        page_->OnButtonStart();
        if (c.loads) {
            EXPECT_TRUE(messages_.Entries().empty());
            EXPECT_EQ("STOP", view_.startText);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (g_MpRunActive && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(0, g_MpRunActive.load());
            // The file holds 70 characters and the first 62 are compared. The explicit length
            // avoids relying on a terminator in the byte array.
            EXPECT_EQ(std::string(62, 'V'),
                      std::string(reinterpret_cast<const char*>(page_->VendorSpecificBytes), 62));
            continue;
        }
        ASSERT_EQ(1u, messages_.Entries().size());
        EXPECT_EQ("Fail to load Vendor Specific information from < " + Home() +
                      "\\VendorSpecific\\" + c.name + " >",
                  messages_.Entries()[0].text);
        EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
        // A failed load ends START before the button changes to "STOP" and before a run becomes
        // active. Refused names and missing files give the same message.
        EXPECT_TRUE(view_.startText.empty()) << "START stopped";
        EXPECT_EQ(0, g_MpRunActive.load());
    }
}

// The settings file is replaced before a second, local page is built, since the fixture's own page
// has already been initialised with the matching version. Initialisation returns 0 and the last
// message names the expected package.
TEST_F(UpdateCidTest, WrongPackageEndsInitialisation) {
    Put("RAR_UD/Setting.set", "[CONTROLLER]\nICVersion=TY4810EN\n");
    COnlyUpdateCIDIdentifyPage page(&list_, &timers_, &view_, ops_);
    EXPECT_EQ(0, page.OnInitDialog());
    ASSERT_FALSE(messages_.Entries().empty());
    EXPECT_EQ("This package is not TY6395EN's package, please check it.",
              messages_.Entries().back().text);
    EXPECT_EQ("ERROR", messages_.Entries().back().caption);
}

TEST_F(UpdateCidScan, ChoosePortForDrive) {
    // The snapshot says port 5 last held drive 3. That match takes precedence over the free-port
    // search, even when all ports are marked connected, as the last check shows. 255 means that no
    // port is left.
    page_->SnapDriveIndex[5] = 3;
    HubConnect[1] = 1;
    EXPECT_EQ(5, page_->ChoosePortForDrive(3));  // the port it had
    EXPECT_EQ(2, page_->ChoosePortForDrive(4));  // the first free port
    for (int p = 1; p <= kMaxPorts; ++p) HubConnect[p] = 1;
    EXPECT_EQ(255, page_->ChoosePortForDrive(4));
    EXPECT_EQ(5, page_->ChoosePortForDrive(3));
}

// One pass after another over the snapshots: arrival, the same drive again, a running port,
// and a pulled drive.
TEST_F(UpdateCidScan, AutoPassOverSnapshots) {
    // Disk 2 is added with 0 as its port, so the pass has to choose one itself and takes port 1.
    mptest::ScriptedDrive& d = scripted_.Add(2, 0);
    // 2048 * 1000 appears as "1000 M" in the capacity cell, so 2048 units make one M.
    mptest::FillReply(&d, 2, 2048 * 1000);
    d.reply[42] = 0x80;
    ops_.scan.device = scripted_.Ops();
    page_ = std::make_unique<COnlyUpdateCIDIdentifyPage>(&list_, &timers_, &view_, ops_);
    ASSERT_EQ(1, page_->OnInitDialog());
    const int port = 1;  // the first free port

    // Arrival: "Ready", its cells, and the snapshot that lets the timer start its job.
    page_->AutoScanDeviceLoop();
    EXPECT_EQ("Ready", Status(port));
    EXPECT_EQ(BLUE, list_.CellAt(port - 1, COL_STATUS).fg);
    EXPECT_EQ("1000 M", list_.CellAt(port - 1, COL_CAPACITY).text);
    EXPECT_EQ("TOSHIBA (TLC)", list_.CellAt(port - 1, COL_FLASH).text);
    EXPECT_EQ(1, page_->SnapHubConnect[port].load());
    EXPECT_EQ(2, page_->SnapDriveIndex[port].load());
    EXPECT_EQ(0, page_->PortSlot[port].state.load());

    // The same drive on the next pass: nothing is written.
    list_.ClearCalls();
    // The call list was emptied just before, so finding it empty proves that an unchanged drive
    // causes no cell writes at all.
    page_->AutoScanDeviceLoop();
    EXPECT_TRUE(list_.Calls().empty());

    // A running port keeps its tables; its drive is marked busy and not probed.
    page_->PortSlot[port].state = 1;
    // Emptied so that the count below covers this pass alone; the earlier passes did probe disk 2.
    scripted_.probedDisks.clear();
    page_->AutoScanDeviceLoop();
    EXPECT_EQ(1, g_DriveBusy[2].load());
    EXPECT_EQ(0u, std::count(scripted_.probedDisks.begin(), scripted_.probedDisks.end(), 2));
    EXPECT_EQ(1, HubConnect[port].load());
    EXPECT_EQ(2, g_PortDriveId[port]);
    EXPECT_TRUE(list_.Calls().empty());

    // Pulled from a board port that stays: "No Card !" and the slot is idle again.
    page_->PortSlot[port].state = 2;
    d.usable = false;
    ops_.scan.device = scripted_.Ops();
    page_->AutoScanDeviceLoop();
    EXPECT_EQ("No Card !", Status(port));
    EXPECT_EQ(RED, list_.CellAt(port - 1, COL_STATUS).fg);
    EXPECT_EQ(0, page_->PortSlot[port].state.load());
    EXPECT_EQ(0, page_->SnapHubConnect[port].load());
}

// Drives that arrive in states the pass reports: a ROM-code drive (still a job), one whose
// reply holds no flash ID, one that cannot be opened.
TEST_F(UpdateCidScan, AutoPassReportsTheDrivesItCannotUse) {
    mptest::ScriptedDrive& rom = scripted_.Add(1, 1);
    mptest::FillReply(&rom, 0, 2048 * 1000, {0xEC, 0x3C, 0xA9, 0x03, 0x7E, 0x00});
    mptest::ScriptedDrive& empty = scripted_.Add(2, 2);
    // A flash ID that begins with 0 counts as none, which gives the "FlashID is Empty!!" status.
    mptest::FillReply(&empty, 2, 2048 * 1000, {0x00});
    mptest::ScriptedDrive& closed = scripted_.Add(3, 3);
    closed.openOk = false;
    ops_.scan.device = scripted_.Ops();
    page_ = std::make_unique<COnlyUpdateCIDIdentifyPage>(&list_, &timers_, &view_, ops_);
    ASSERT_EQ(1, page_->OnInitDialog());
    page_->AutoScanDeviceLoop();
    const struct {
        int port;
        const char* status;
        int colour;
        // Only the ROM-code drive is recorded as connected in the snapshot, because it still gets
        // a job. The other two show their text and stay at 0.
        int snapHub;
    } expected[] = {{1, "Not ISP Mode", RED, 1},
                    {2, "FlashID is Empty!!", BLUE, 0},
                    {3, "Card Fail !", RED, 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.port);
        EXPECT_EQ(e.status, Status(e.port));
        EXPECT_EQ(e.colour, list_.CellAt(e.port - 1, COL_STATUS).fg);
        EXPECT_EQ(e.snapHub, page_->SnapHubConnect[e.port].load());
    }
    // 0xEC is the first byte of the ROM-code drive's ID on disk 1; the empty ID on disk 2 does not
    // replace it.
    EXPECT_EQ(0xEC, g_SideFlashId[0]);  // the first valid flash ID of the pass
}

// A drive that cannot be opened shows its text; the manual run goes on with the next port.
TEST_F(UpdateCidSerial, UnopenedDriveIsSkippedAndTheRunGoesOn) {
    Drives(3);
    // Drives has already built a page, so after the script changes the device layer is taken again
    // and the page is rebuilt.
    scripted_.drives[1].openOk = false;
    ops_.scan.device = scripted_.Ops();
    page_ = std::make_unique<COnlyUpdateCIDIdentifyPage>(&list_, &timers_, &view_, ops_);
    page_->EngineSteps = &RecordingSteps();
    ASSERT_EQ(1, page_->OnInitDialog());
    view_.fields = Fields("AB1234567891", "AB1234567999", "AB##########", 0);
    page_->UpdateSerialNumber = 1;
    RunManual();
    // Port 2 uses up no serial: port 3 gets ...892, the one directly after port 1's.
    const std::map<int, std::string> expected = {{1, "AB1234567891"}, {3, "AB1234567892"}};
    EXPECT_EQ(expected, Seen());
    EXPECT_EQ(kUpdateCidOpenFail, Status(2));
    EXPECT_EQ(RED, list_.CellAt(1, COL_STATUS).fg);
    EXPECT_TRUE(messages_.Entries().empty());
}

// The manual scan's test-board recovery on the newer transport: the status query with its
// 60 s time-out, the vendor-mode entry as the attempt, the status read again after it.
class UpdateCidRecovery : public mptest::BenchTest {};

// Drives the recovery against a simulated board and reads the result from the recorded commands.
// Each cycle is one stop and one start and takes 4000 ms, so "2" waits 8000 ms and succeeds.
// "ALWAYS" gives up after five cycles, 20000 ms, with result 0.
TEST_F(UpdateCidRecovery, NewerTransportRecoveryFollowsTheStatusBit) {
    struct Case {
        const char* key;  // BOARDRESTART, empty: none
        int statusReads;  // -1: not counted
        int cycles;
        uint64_t waitedMs;
        int result;
    } cases[] = {
        {"", 1, 0, 0, 1},
        {"ANSWERS", 2, 0, 0, 1},  // the entry succeeds: the status is read once more
        {"2", -1, 2, 8000, 1},
        {"ALWAYS", -1, 5, 20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string bench = "[DRIVE1]\nATTACH=BOARD\nPORT=1\nLETTER=D\nSTAGE=ISP\nFASTIO=1\n";
        // For the empty key the line is left out altogether, so the board needs no restart and a
        // single status read is enough.
        if (*c.key) bench += std::string("BOARDRESTART=") + c.key + "\n";
        LoadBench(bench);
        DriveHandle h = OpenDriveById(1);
        ASSERT_NE(kInvalidDriveHandle, h);
        const uint64_t start = mp::TickMs();
        EXPECT_EQ(c.result, RecoverTestBoardDriveNewer(h, TRANSPORT_SCSI));
        // The difference is compared exactly, so it is taken before the handle is closed and
        // covers the recovery alone.
        EXPECT_EQ(c.waitedMs, mp::TickMs() - start);
        CloseDriveHandle(h);
        int statusReads = 0, stops = 0, starts = 0;
        for (const sim::CommandRecord& r : Drive(1)->Commands()) {
            // The byte checks below apply to SCSI command blocks, so ATA records are passed over.
            if (r.ata) continue;
            if (r.cdb[0] == 0xF0 && r.cdb[1] == 0x83 && r.cdb[11] == 1) {
                ++statusReads;
                EXPECT_EQ(60u, r.timeoutSeconds);
            }
            // 0x1B is the SCSI START STOP UNIT command. The value 2 in byte 4 has the start bit
            // clear and counts as a stop; other values count as a start.
            if (r.cdb[0] == 0x1B) ++(r.cdb[4] == 0x02 ? stops : starts);
        }
        if (c.statusReads >= 0) {
            EXPECT_EQ(c.statusReads, statusReads);
        }
        EXPECT_EQ(c.cycles, stops);
        EXPECT_EQ(c.cycles, starts);
    }
}

}  // namespace
