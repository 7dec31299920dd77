// The port selector's items, the read-back forms and the two access sequences of the result
// pages: against a recording access for the open/close discipline, and against the simulated
// bench for the run-active guard.
#include "results/result_access.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "device/run_globals.h"
#include "device/vendor_commands.h"
#include "results/three_ports.h"
#include "support/bench_fixture.h"

namespace {

// Checks how a result page gets from a selected port to an open drive and back. Port items and
// selections are tested as plain data. The two access sequences, by port and by drive id, then run
// against RecordingAccess, which logs opens, the type query and closes in one list with the
// callback's own steps. The last test uses a simulated drive to show that a run, a run's hold or
// another action keeps both sequences away from it. The tests share the global run flag and port
// tables, so the fixture lowers the flag around each test.
class ResultAccessTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_MpRunActive = 0;
    }
    void TearDown() override {
        // A failed ASSERT leaves a test early, possibly with the flag still up, and the next
        // test's drive accesses would then be refused.
        g_MpRunActive = 0;
        BenchTest::TearDown();
    }
};

TEST_F(ResultAccessTest, SelectorListsScannedPortsWithAndWithoutLetters) {
    // Before a scan has found anything the list is empty, not sixteen unused ports.
    EXPECT_TRUE(ListPortItems(true).empty());
    mptest::ScanFoundThreePorts();
    const auto texts = [](bool letter) {
        std::vector<std::string> t;
        std::vector<int> ports;
        for (const PortItem& item : ListPortItems(letter)) {
            t.push_back(item.text);
            ports.push_back(item.port);
        }
        // Ports 2, 5 and 9 sit at list positions 0, 1 and 2, so callers must take the port from
        // the item and not from its position.
        EXPECT_EQ((std::vector<int>{2, 5, 9}), ports);
        return t;
    };
    EXPECT_EQ((std::vector<std::string>{"Port 2 ( E: )", "Port 5 ( F: )", "Port 9"}), texts(true));
    EXPECT_EQ((std::vector<std::string>{"Port 2", "Port 5", "Port 9"}), texts(false));
    // An id of 0x80 or above is below 'C' as a signed character: no letter.
    g_PortDriveId[2] = 0xC5;
    // 0xC5 is -59 as a signed character, below 'C' at 67.
    EXPECT_EQ("Port 2", ListPortItems(true)[0].text);
}

TEST_F(ResultAccessTest, ReadBackFormsGiveAPortOnlyForARealSelection) {
    using F = PortReadBack;
    struct Case {
        F form;
        PortSelection selection;
        int port;
    } cases[] = {
        {F::kCurrentSelection, {true, "Port 5", 5}, 5},
        {F::kCurrentSelection, {false, "", 0}, 0},
        {F::kCurrentSelection, {true, "Port 0", 0}, 0},
        {F::kCurrentSelection, {true, "Port 17", 17}, 0},
        {F::kCurrentSelection, {true, "", 3}, 3},  // the text plays no part here
        {F::kSelectedText, {true, "Port 3 ( E: )", 3}, 3},
        {F::kSelectedText, {true, "", 3}, 0},
        {F::kSelectedText, {false, "", 0}, 0},
        {F::kSelectedText, {true, "Port 17", 17}, 0},
        {F::kPortInRange, {true, "Port 16", 16}, 16},
        {F::kPortInRange, {true, "Port 0", 0}, 0},
        {F::kPortInRange, {true, "x", 17}, 0},
        {F::kPortInRange, {false, "", 0}, 0},
    };
    // 0 stands for no port. All three forms refuse 0, 17 and a missing selection. They part on an
    // empty text with port 3: the current selection accepts it, the selected text form doesn't.
    for (const Case& c : cases)
        EXPECT_EQ(c.port, PortFromSelection(c.form, c.selection))
            << static_cast<int>(c.form) << " " << c.selection.text << " " << c.selection.data;
}

// Records the calls of the sequences; opens succeed unless told otherwise.
class RecordingAccess : public ResultDriveAccess {
public:
    bool openWorks = true;
    std::vector<std::string> calls;
    int OpenPortDrive(int port, DriveHandle* handle) override {
        // The call is logged before its outcome is known, so a failed open still appears in the
        // list.
        calls.push_back("open port " + std::to_string(port));
        *handle = openWorks ? Fake() : kInvalidDriveHandle;
        return openWorks;
    }
    int ClosePortDrive(int port, DriveHandle handle) override {
        // A handle other than the one the open gave changes the logged text, which makes the
        // comparison of the calls fail.
        calls.push_back(std::string("close port ") + std::to_string(port) +
                        (handle == Fake() ? "" : " bad handle"));
        return 1;
    }
    int OpenDriveWithRetry(int driveId, DriveHandle* handle) override {
        calls.push_back("open id " + std::to_string(driveId));
        *handle = openWorks ? Fake() : kInvalidDriveHandle;
        return openWorks;
    }
    int UnlockAndCloseDrive(DriveHandle handle) override {
        calls.push_back(std::string("close id") + (handle == Fake() ? "" : " bad handle"));
        return 1;
    }
    uint8_t QueryTransportType(DriveHandle) override {
        calls.push_back("type");
        return TRANSPORT_SAT;
    }
    // An arbitrary non-null value that is only compared here and never used to reach a device.
    static DriveHandle Fake() { return reinterpret_cast<DriveHandle>(0x1000); }
};

TEST_F(ResultAccessTest, EverySuccessfulOpenIsClosedOnceAndAFailedOneNever) {
    // 'K' is 75, which is why the drive id cases expect "open id 75": that sequence opens the id
    // stored for the port, not the port number.
    g_PortDriveId[7] = 'K';
    struct Case {
        const char* name;
        bool driveId;
        int port;
        bool openWorks;
        bool readWorks;
        AccessResult result;
        std::vector<std::string> calls;
    } cases[] = {
        {"port ok",
         false,
         7,
         true,
         true,
         AccessResult::kDone,
         {"open port 7", "type", "read", "close port 7"}},
        {"port read fails",
         false,
         7,
         true,
         false,
         AccessResult::kDone,
         {"open port 7", "type", "read", "message", "close port 7"}},
        {"port open fails", false, 7, false, true, AccessResult::kOpenFailed, {"open port 7"}},
        {"port 0", false, 0, true, true, AccessResult::kNoDrive, {}},
        {"port 17", false, 17, true, true, AccessResult::kNoDrive, {}},
        {"id ok",
         true,
         7,
         true,
         true,
         AccessResult::kDone,
         {"open id 75", "type", "read", "close id"}},
        {"id read fails",
         true,
         7,
         true,
         false,
         AccessResult::kDone,
         {"open id 75", "type", "read", "message", "close id"}},
        {"id open fails", true, 7, false, true, AccessResult::kOpenFailed, {"open id 75"}},
        {"id port 17", true, 17, true, true, AccessResult::kNoDrive, {}},
    };
    // A failed read still ends in kDone, since the result only says whether the drive was reached
    // and the callback deals with its own errors. Ports 0 and 17 must leave the list empty, so not
    // even an open is tried.
    for (const Case& c : cases) {
        RecordingAccess access;
        access.openWorks = c.openWorks;
        uint8_t seenType = 0xFF;
        const auto reads = [&](const ResultDrive& d) {
            seenType = d.transport;
            // The callback writes to the same list as the access, so the order between reading,
            // the message and the close is checked too.
            access.calls.push_back("read");
            if (!c.readWorks) {
                // The page's failure message is acknowledged before the close.
                mp::ShowMessage("Read IDTable information fail", mp::kApplicationName);
                access.calls.push_back("message");
            }
        };
        const AccessResult r = c.driveId
                                   ? WithDriveIdDrive(c.port, AccessTrigger::kButton, reads, access)
                                   : WithPortDrive(c.port, AccessTrigger::kButton, reads, access);
        EXPECT_EQ(c.result, r) << c.name;
        // Comparing the whole list catches a missing close, a second one and a close that comes
        // too early.
        EXPECT_EQ(c.calls, access.calls) << c.name;
        // The callback runs only when the drive was opened; otherwise seenType still holds its
        // starting 0xFF.
        if (r == AccessResult::kDone) {
            EXPECT_EQ(TRANSPORT_SAT, seenType) << c.name;
        }
    }
}

TEST_F(ResultAccessTest, DuringARunNoFormOpensTheDrive) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nSERIAL=RUNGUARD01\n");
    HubConnect[1] = 1;
    g_PortDriveId[1] = 1;
    auto drive = Drive(1);
    const auto readId = [](const ResultDrive& d) {
        uint8_t id[512] = {};
        TransportStatus status{};
        EXPECT_EQ(1, ReadIDTable(&status, d.handle, id, d.transport));
        EXPECT_EQ(0, std::memcmp(id + 20, "UR", 2));  // "RUNGUARD01", bytes swapped per word
    };
    // Outside a run both sequences reach the drive.
    EXPECT_EQ(AccessResult::kDone, WithPortDrive(1, AccessTrigger::kButton, readId));
    EXPECT_EQ(AccessResult::kDone, WithDriveIdDrive(1, AccessTrigger::kButton, readId));
    EXPECT_FALSE(drive->Commands().empty());
    // The check above proved that the bench logs commands. Starting again from an empty log makes
    // the later empty checks meaningful.
    drive->ClearCommands();

    const auto never = [](const ResultDrive&) { ADD_FAILURE() << "read during a run"; };
    // Tries both sequences with both triggers. A refused button press shows one message, while an
    // automatic refresh is refused silently; the callback must not run in either case.
    const auto refused = [&](const char* why, AccessResult cause) {
        for (const bool driveId : {false, true}) {
            for (const auto trigger : {AccessTrigger::kButton, AccessTrigger::kAutomatic}) {
                messages_.Clear();
                const AccessResult r = driveId ? WithDriveIdDrive(1, trigger, never)
                                               : WithPortDrive(1, trigger, never);
                EXPECT_EQ(cause, r) << why;
                if (trigger == AccessTrigger::kButton) {
                    // ASSERT returns from this lambda only, which is enough to keep the next lines
                    // from indexing an empty list.
                    ASSERT_EQ(1u, messages_.Entries().size()) << why;
                    EXPECT_EQ("Thread is running", messages_.Entries()[0].text) << why;
                    EXPECT_EQ("", messages_.Entries()[0].caption) << why;
                } else {
                    EXPECT_TRUE(messages_.Entries().empty()) << why;
                }
            }
        }
        // Checked after all four attempts: a refusal has to come before the first command is sent
        // to the drive.
        EXPECT_TRUE(drive->Commands().empty()) << why;
    };
    g_MpRunActive = 1;
    refused("run active", AccessResult::kRunActive);
    g_MpRunActive = 0;
    {
        // Start holds its ports before the run flag is up (while it builds the firmware).
        DriveRunHold run;
        // The run flag is down again here, so the refusal can come only from the hold. The
        // enclosing braces end the hold before the next part opens the port itself.
        ASSERT_TRUE(run.TryHold({1}, "the production run"));
        refused("the run holds the port", AccessResult::kRunActive);
    }
    // Another page's action, a Device Detail window or the engineering window on the port.
    WithPortDrive(1, AccessTrigger::kButton, [&](const ResultDrive&) {
        // Opening the port for the outer action may already have sent commands, and they must not
        // be counted against the refused attempts.
        drive->ClearCommands();
        // The nested attempts come from the same thread while the outer access is still open, so
        // they have to return at once instead of waiting. The cause is kBusy this time, but the
        // operator sees the same text as during a run.
        refused("another action holds the port", AccessResult::kBusy);
    });
}

}  // namespace
