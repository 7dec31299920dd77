// The MES link against a stand-in MES client (tests/app/fake_mes.sh) that answers in its
// daily log: success, an MES error, a foreign serial, garbage, no answer and no end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "app/barcode_entry.h"
#include "app/run_globals.h"
#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace {

class MesLinkTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ClearPortDeviceTables();
        sw_.enableMes = 1;
    }
    // The environment belongs to the whole process, so a mode or WWN left set would reach the
    // client started by a later test.
    void TearDown() override {
        ClearPortDeviceTables();
        unsetenv("FAKE_MES_LOG");
        unsetenv("FAKE_MES_MODE");
        unsetenv("FAKE_MES_WWN");
        StationTest::TearDown();
    }
    // Installs the stand-in client and its settings in folder (relative to the station).
    void InstallClient(const std::string& folder, const std::string& settings) {
        std::string script;
        // ASSERT_EQ leaves only this helper, not the calling test, so a script that can't be read
        // also causes failures further on.
        ASSERT_EQ(
            mp::ReadResult::kOk,
            mp::ReadFileText(mptest::SourceFolder() + "/tests/app/fake_mes.sh", &script, 1 << 16));
        const std::string program = Put(folder + "/MIDShell.exe", script);
        // The client is a shell script under an .exe name and needs the execute bit before it can
        // be started as a program.
        chmod(program.c_str(), 0755);
        mp::MakeFolders(Home() + "/meslog");
        Put(folder + "/MESAPP.ini", settings);
    }
    // Must run before Open, because the dialog looks for the client and its settings while it
    // initialises. MESAPPDIR has to name the folder that InstallClient fills.
    void StandardClient() {
        Put("RAR_UD/Setting.set", "[MES]\r\nENABLEMES=1\r\nMESAPPDIR=" + Home() + "/MES\r\n");
        InstallClient("MES", "[SERVER]\r\nHOST=10.0.0.5\r\nLOGPATH=" + Home() + "/meslog\r\n");
    }
    // Ports 1 and 2 are put in the run before the dialog is built. The variables follow
    // OnInitDialog because the log path is known only then, and precede OnOK because the client
    // inherits them when it starts.
    std::unique_ptr<BarCodeEntry> Open(const char* mode, const char* wwn = "") {
        HubConnect[1] = HubConnect[2] = 1;
        g_FoundDeviceCount = 2;
        auto e = std::make_unique<BarCodeEntry>(1, sw_);
        e->OnInitDialog();
        e->SetMesTimeoutMs(5000);
        // Client and dialog must use the same log file, since the answer is read back from there.
        setenv("FAKE_MES_LOG", e->MesLogPath().c_str(), 1);
        setenv("FAKE_MES_MODE", mode, 1);
        setenv("FAKE_MES_WWN", wwn, 1);
        return e;
    }
    BarCodeSwitches sw_;
};

TEST_F(MesLinkTest, EveryEnterIsASerialAndTheMesFillsTheWwn) {
    StandardClient();
    auto e = Open("ok", "5000C500A1B2C3D4");
    // The 8 is the length of "/meslog/", so only the folder is compared and the daily file name
    // stays open.
    EXPECT_EQ(Home() + "/meslog/", e->MesLogPath().substr(0, Home().size() + 8));
    e->OnOK("SN0001");
    // A client is started for each look-up, so the new value takes effect with the next Enter.
    setenv("FAKE_MES_WWN", "5000c500a1b2c3d5", 1);
    e->OnOK("SN0002");  // the answer is the last line with text; the first answer is older
    EXPECT_TRUE(messages_.Entries().empty());
    // Upper and lower case hex digits are both accepted and stored as they came.
    EXPECT_STREQ("5000C500A1B2C3D4", e->WwnSlot(0));
    EXPECT_STREQ("5000c500a1b2c3d5", e->WwnSlot(1));
    EXPECT_EQ("5000c500a1b2c3d5", e->Cell(1, 2));
    EXPECT_STREQ("SN0002", e->SerialSlot(1));
    EXPECT_EQ(1, HubConnect[2].load());
}

TEST_F(MesLinkTest, FailedAnswersTakeThePortOut) {
    StandardClient();
    // In "other" the returned serial XSN0001 contains SN0001, so serials must be compared whole,
    // not searched for. The "ok" case fails on its WWN, which has 17 characters and ends in Z.
    struct Case {
        const char* mode;
        const char* wwn;
        const char* cell;     // the error text in the WWN cell
        const char* caption;  // of the message shown
        std::string text;     // the message, when it is fixed
    } cases[] = {
        {"error", "", "Serial not released", "MES ERROR",
         "MES_R {name=GET_WWN} [SN0001] {value=MES_ERROR:Serial not released]}"},
        {"other", "5000C500A1B2C3D4", "SN is not match", "ERROR",
         "SN is not match!\r\n Input : SN0001\r\n Output : XSN0001\r\n"},
        {"garbage", "", "", "MES ERROR", "08:00:00 connection refused by server"},
        {"ok", "5000C500A1B2C3D4Z", "Invalid WWN", "MES ERROR", ""},
        {"silent", "", "Can't open Log file", "ERROR", ""},
        {"hang", "", "MES time-out", "ERROR", "The MES program did not answer in time!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto e = Open(c.mode, c.wwn);
        // Removes the answers of the previous case. Without this, "silent" would find an old log
        // instead of failing to open one.
        mp::RemoveFile(e->MesLogPath());
        // This client never finishes, so the short limit spares the test the five seconds set in
        // Open.
        if (std::strcmp(c.mode, "hang") == 0) e->SetMesTimeoutMs(300);
        e->OnOK("SN0001");
        // The error text goes into the cell only; the slot stays empty, so the text can't be taken
        // for a WWN.
        EXPECT_STREQ("", e->WwnSlot(0));
        EXPECT_EQ(c.cell, e->Cell(0, 2));
        EXPECT_EQ(0, HubConnect[1].load());
        EXPECT_EQ(1, HubConnect[2].load());
        const auto m = messages_.Entries();
        ASSERT_EQ(1u, m.size());
        EXPECT_EQ(c.caption, m[0].caption);
        if (!c.text.empty()) {
            EXPECT_EQ(c.text, m[0].text);
        }
        messages_.Clear();
        // Every Enter stays a serial number.
        e->OnOK("SN0002");
        // The failed look-up still used up row 0, so the next serial lands in row 1.
        EXPECT_STREQ("SN0002", e->SerialSlot(1));
        // The second Enter may leave a message of its own, and the next case expects exactly one.
        messages_.Clear();
    }
}

TEST_F(MesLinkTest, PreparationFindsTheClientAndReportsWhatIsMissing) {
    // An empty MESAPPDIR means the program folder.
    Put("RAR_UD/Setting.set", "[MES]\r\nMESAPPDIR=\r\n");
    // The folder "." puts client and settings straight into the station folder, where an empty
    // MESAPPDIR makes the dialog look.
    InstallClient(".", "[SERVER]\r\nHOST=mes-host\r\nLOGPATH=" + Home() + "/meslog\r\n");
    auto e = Open("ok", "0123456789ABCDEF");
    EXPECT_TRUE(messages_.Entries().empty());
    e->OnOK("SN0009");
    EXPECT_STREQ("0123456789ABCDEF", e->WwnSlot(0));

    struct Case {
        const char* settings;
        std::string message;
    } cases[] = {
        {"[SERVER]\r\nLOGPATH=/tmp\r\n", "Can't find MES Host IP position"},
        {"[SERVER]\r\nHOST=h\r\n", "Not assign any Folder path to save log file"},
    };
    for (const auto& c : cases) {
        messages_.Clear();
        Put("MESAPP.ini", c.settings);
        // The dialog is discarded at once, because the settings are checked during initialisation
        // and the message is already recorded.
        Open("ok");
        ASSERT_EQ(1u, messages_.Entries().size());
        EXPECT_EQ(c.message, messages_.Entries()[0].text);
    }

    // Without the client the dialog still opens; each look-up then fails to start and leaves
    // the port in the run.
    messages_.Clear();
    mp::RemoveFile(Home() + "/MIDShell.exe");
    auto missing = Open("ok");
    // MESAPP.ini still lacks LOGPATH from the last case, yet one message is expected: the missing
    // client is reported first and ends the checks.
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Can't find '" + Home() + "/MIDShell.exe', please check!",
              messages_.Entries()[0].text);
    messages_.Clear();
    missing->OnOK("SN0001");
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Create process to get WWN information failed!!", messages_.Entries()[0].text);
    // Unlike a bad answer or a time-out, a client that can't be started says nothing about the
    // drive, so port 1 keeps its place.
    EXPECT_EQ(1, HubConnect[1].load());
}

}  // namespace
