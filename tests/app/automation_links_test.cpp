// The automation links without a page: the auto-handler's framing and reply, the PLC's
// reception split, the dispatch of both against a recording page, a PLC on a pty pair, and
// random and malformed frames through both parsers.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "app/automation_dispatch.h"
#include "app/page_globals.h"
#include "app/plc_link.h"
#include "app/port_job.h"
#include "app/run_start.h"
#include "app/switch_block.h"
#include "app/tcp_link.h"
#include "device/device_tables.h"
#include "support/link_peers.h"
#include "support/station_fixture.h"

namespace {

// Stands in for the page behind the dispatch. Each call with an outcome to check appends one short
// text, in call order, so a test compares whole sequences and an extra, missing or swapped call
// fails. No timer really runs: tests fire them through OnTimer.
class RecordingPage : public AutomationPage {
public:
    bool ScanAndWait() override {
        calls.push_back("scan");
        return true;
    }
    void ScanOnThisThread() override { calls.push_back("scan-thread"); }
    void Start(StartRequest) override { calls.push_back("start"); }
    void StartOnUiThread() override { calls.push_back("start-ui"); }
    bool StartTcpRun() override {
        calls.push_back("tcp-run");
        return true;
    }
    void ClearPortCells() override { calls.push_back("clear"); }
    void Cancel() override { calls.push_back("cancel"); }
    void SetTimer(int id, unsigned ms) override {
        calls.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    }
    void KillTimer(int id) override { calls.push_back("kill " + std::to_string(id)); }
    void StopAllPorts() override { calls.push_back("stop-all"); }
    void ShowIniName(const std::string& path) override { calls.push_back("ini " + path); }
    // The reply is composed at the moment of the call, so the entry shows the port count and
    // result codes as they stood then, not as they are when the test compares.
    void SendTestDone() override { calls.push_back("done " + ComposeTestDone()); }
    void SendRefusedStart(const std::string& command) override {
        calls.push_back("refused " + ComposeRefusedTestDone(command));
    }
    void* JobOwner() override { return this; }
    // Has no lock. In the pty test the reader thread appends here, so read it only after
    // WaitHandled has seen that reception counted.
    std::vector<std::string> calls;
};

// The link, job and port tables are process-wide globals, so they are reset both before and after
// each test. page_ is declared before dispatch_, which takes its address.
class AutomationLinksTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        ResetGlobals();
    }
    void TearDown() override {
        // Closed before the reset: the link's handler uses dispatch_, handled_ and the same
        // globals that are cleared next.
        g_PlcLink.Close();
        ResetGlobals();
        StationTest::TearDown();
    }
    static void ResetGlobals() {
        g_MpRunActive = 0;
        g_NumOfButton = 16;
        g_TcpPortCount = 0;
        g_IniShareFolder.clear();
        g_IniPathBuf[0] = 0;
        // Ports count from 1 to 16; entry 0 is cleared along with them.
        for (int p = 0; p <= 16; ++p) {
            g_COMPORTStatus[p] = 0;
            HubConnect[p] = 0;
            g_PortResultCode[p] = 0;
            g_TcpRequestedPort[p] = 0;
            g_PortJob[p].state = JOB_IDLE;
            g_PortJob[p].timedOut = 0;
        }
    }
    // Opens the PLC link on a pty pair as COM 1; receptions are dispatched on the reader
    // thread (no UI here).
    void OpenPlc() {
        ASSERT_TRUE(plc_.Ok());
        // Maps COM 1 to the pty's slave end. The entry has to be on disk before Open looks the
        // device up.
        Put("default.ini", "[EXTRA]\nCOMDEVICE1=" + plc_.SlavePath() + "\n");
        // The count goes up only after the dispatch has returned, so handled_ == n means n
        // receptions are completely processed, their writes to globals and page_.calls included.
        ASSERT_EQ(1, g_PlcLink.Open(1, [this](const std::string& c, const std::string& r) {
            dispatch_.OnPlcCommand(c, r);
            ++handled_;
        }));
    }
    // Polls for up to ten seconds. The final check is for equality, so it also fails when more
    // receptions arrived than expected, for example one write split in two. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    void WaitHandled(int count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (handled_ < count && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_EQ(handled_.load(), count);
    }
    RecordingPage page_;
    AutomationDispatch dispatch_{&page_};
    mptest::FakePlc plc_;
    std::atomic<int> handled_{0};
};

TEST_F(AutomationLinksTest, AutoHandlerFramesAndReplies) {
    // A frame runs from "@" to the first "+", and text around it is dropped: "xx@START_TEST
    // 1011+yy" gives "@START_TEST 1011+". A second frame in the same text is not returned. The
    // case with a NUL gives its length of 4 explicitly, as the literal would otherwise end at the
    // NUL.
    struct Case {
        std::string text;
        int found;
        std::string command;
    } cases[] = {
        {"xx@START_TEST 1011+yy", 1, "@START_TEST 1011+"},
        {"x+abc@TIME_OUT", 1, ""},  // "+" before "@": an empty command
        {"@TIME_OUT+@START_TEST 1+", 1, "@TIME_OUT+"},
        {"@START_TEST 11", 0, ""},
        {"+@X+", 0, ""},  // a "+" at position 0 is no end
        {std::string("@A\0+", 4), 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        // A value no case expects, so the empty-command case passes only if the parser really
        // wrote an empty string.
        std::string command = "unchanged";
        EXPECT_EQ(c.found, ExtractTcpCommand(c.text.data(), c.text.size(), &command)) << c.text;
        if (c.found) {
            EXPECT_EQ(c.command, command) << c.text;
        }
    }

    // One character stands for one port, read as a hex digit of either case; other characters give
    // 0 but still count. At most 16 are taken, so the final "zz" is cut off. Without a space the
    // reading starts at "@": in "@START_TEST+" the A is the 4th character and gives port 4 the
    // value 10, the E is the 9th and gives port 9 the value 14.
    struct Ports {
        std::string command;
        int count;
        std::vector<int> requested;  // ports 1..count
    } ports[] = {
        {"@START_TEST 1011+", 4, {1, 0, 1, 1}},
        {"@START_TEST+", 11, {0, 0, 0, 10, 0, 0, 0, 0, 14, 0, 0}},  // its letters A and E
        {"@START_TEST 0123456789aBcDeFzz+",
         16,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"@START_TEST x+", 1, {0}},
    };
    for (const Ports& c : ports) {
        RecordRequestedPorts(c.command);
        ASSERT_EQ(c.count, g_TcpPortCount) << c.command;
        // Checks the ports past the count too. The last case names one port right after a case
        // that filled all 16, so leftovers of a longer request would show here.
        for (int p = 1; p <= 16; ++p) {
            const int want = p <= c.count ? c.requested[p - 1] : 0;
            EXPECT_EQ(want, g_TcpRequestedPort[p]) << c.command << " port " << p;
        }
    }

    // With no ports the reply has no space before "+". Otherwise each port adds a space and four
    // upper-case hex digits, so 0xff50 becomes FF50.
    g_TcpPortCount = 0;
    EXPECT_EQ("@TEST_DONE+", ComposeTestDone());
    g_TcpPortCount = 3;
    g_PortResultCode[1] = 0;
    g_PortResultCode[2] = 0xFF00;
    g_PortResultCode[3] = 0xff50;
    EXPECT_EQ("@TEST_DONE 0000 FF00 FF50+", ComposeTestDone());
}

TEST_F(AutomationLinksTest, AutoHandlerCommandsDuringAndOutsideARun) {
    dispatch_.OnNetAutohandler("@START_TEST 101+", "junk@START_TEST 101+");
    EXPECT_EQ((std::vector<std::string>{"clear", "tcp-run"}), page_.calls);
    EXPECT_EQ(3, g_TcpPortCount);

    // A second start while the first is under way is answered as refused, with its own
    // ports, and leaves the jobs and the request of the first alone.
    page_.calls.clear();
    // The scripted StartTcpRun starts no job, so the test marks one as running itself. The code
    // 0x1234 is a marker that a refused start must not overwrite.
    g_PortJob[3].state = JOB_RUNNING;
    g_PortResultCode[3] = 0x1234;
    dispatch_.OnNetAutohandler("@START_TEST 1111+", "@START_TEST 1111+");
    EXPECT_EQ((std::vector<std::string>{"refused @TEST_DONE FFFF FFFF FFFF FFFF+"}), page_.calls);
    page_.calls.clear();
    EXPECT_EQ(JOB_RUNNING, g_PortJob[3].state.load());
    EXPECT_EQ(0x1234, g_PortResultCode[3].load());
    EXPECT_EQ(3, g_TcpPortCount);

    // The host gives up: every requested position times out, the run ends with its time-out
    // timer and the reply goes at once.
    dispatch_.OnNetAutohandler("@TIME_OUT+", "@TIME_OUT+");
    EXPECT_EQ((std::vector<std::string>{"stop-all", "kill 1145", "kill 768", "kill 1536",
                                        "done @TEST_DONE FFFF FFFF FFFF+"}),
              page_.calls);
    EXPECT_EQ(1, g_PortJob[3].timedOut.load());
}

TEST_F(AutomationLinksTest, PlcStartTestWaitsForLoadedPortsOrStartsAtOnce) {
    dispatch_.OnPlcCommand("START_TEST", "START_TEST");
    EXPECT_EQ((std::vector<std::string>{"kill 2457", "start"}), page_.calls);

    page_.calls.clear();
    // One loaded port is enough to put the start off: a 2 s timer and a 20 s timer are set instead
    // of starting.
    g_COMPORTStatus[1] = 1;
    dispatch_.OnPlcCommand("START_TEST", "START_TEST");
    EXPECT_EQ((std::vector<std::string>{"set 4096 2000", "set 2457 20000"}), page_.calls);
    EXPECT_TRUE(dispatch_.ComStartPending());

    // The wait timer starts only once the loaded port has a usable drive.
    page_.calls.clear();
    // True means the timer belongs to the dispatch, even if this tick did nothing. Timer 768 below
    // returns false because it is not one of its own.
    EXPECT_TRUE(dispatch_.OnTimer(kTimerComStartWait));
    EXPECT_TRUE(page_.calls.empty());
    HubConnect[1] = 1;
    EXPECT_TRUE(dispatch_.OnTimer(kTimerComStartWait));
    EXPECT_EQ((std::vector<std::string>{"kill 4096", "kill 2457", "scan", "start"}), page_.calls);
    EXPECT_FALSE(dispatch_.ComStartPending());

    page_.calls.clear();
    // The fallback scans and starts even though the pending flag was already cleared by the start
    // above.
    EXPECT_TRUE(dispatch_.OnTimer(kTimerComStartFallback));
    EXPECT_EQ((std::vector<std::string>{"kill 2457", "kill 4096", "scan", "start"}), page_.calls);
    EXPECT_FALSE(dispatch_.OnTimer(768));

    // During a run "START_TEST" and "DOWNLOADINI" are ignored; "CLOSE_AP" always closes.
    page_.calls.clear();
    g_MpRunActive = 1;
    dispatch_.OnPlcCommand("START_TEST", "START_TEST");
    dispatch_.OnPlcCommand("DOWNLOADINI", "a.ini");
    dispatch_.OnPlcCommand("CLOSE_AP", "CLOSE_AP");
    EXPECT_EQ((std::vector<std::string>{"cancel"}), page_.calls);
}

TEST_F(AutomationLinksTest, PlcReceptionSplit) {
    // The command is the whole reception, except for DOWNLOADINI, where the file name after one
    // separator becomes the received text, inner spaces kept. A "#START%" or "#NEXT%" anywhere in
    // the text marks the port as loaded.
    struct Case {
        std::string text, command, received;
        bool loaded;
    } cases[] = {
        {"START_TEST", "START_TEST", "START_TEST", false},
        {"#START%START_TEST", "#START%START_TEST", "#START%START_TEST", true},
        {"xx#NEXT%", "xx#NEXT%", "xx#NEXT%", true},
        {"DOWNLOADINI:Line B.ini", "DOWNLOADINI", "Line B.ini", false},
        {"DOWNLOADINI", "DOWNLOADINI", "", false},
        {"@LOT:W1|P2|K3+", "@LOT:W1|P2|K3+", "@LOT:W1|P2|K3+", false},
        {"+@", "+@", "+@", false},
    };
    for (const Case& c : cases) {
        const PlcReception r = SplitPlcReception(c.text.data(), c.text.size());
        EXPECT_EQ(c.command, r.command) << c.text;
        EXPECT_EQ(c.received, r.received) << c.text;
        EXPECT_EQ(c.loaded, r.loaded) << c.text;
    }
}

TEST_F(AutomationLinksTest, PlcOnAPtyEchoesLotsAndFetchesOnlyPlainFileNames) {
    // The share folder is set before the link's reader thread starts, which orders it before
    // the reader's use (a write through the pty is an order the thread sanitizer cannot see).
    Put("share/Line B.ini", "[TEST]\nTIMEOUT=7\n");
    // Lies one level above the share folder, so "../secret.ini" names a file that exists: its FAIL
    // reply comes from the name, not from a missing file.
    Put("secret.ini", "x");
    g_IniShareFolder = Home() + "/share";
    OpenPlc();
    plc_.Write("#START%");
    WaitHandled(1);
    EXPECT_EQ(1, g_COMPORTStatus[1].load());

    plc_.Write("@LOT:WO-7|PN-2|mid|dle|WK51+");
    EXPECT_EQ("@LOT:WO-7|PN-2|mid|dle|WK51+", plc_.ReadUntil("WK51+"));
    WaitHandled(2);  // the reader thread is done with the texts before they are read here
    // The first, second and last fields go to texts 0, 1 and 2. Whatever lies between them goes to
    // text 3 with its bars, here "mid|dle".
    EXPECT_STREQ("WO-7", g_LotTexts[0]);
    EXPECT_STREQ("PN-2", g_LotTexts[1]);
    EXPECT_STREQ("WK51", g_LotTexts[2]);
    EXPECT_STREQ("mid|dle", g_LotTexts[3]);

    const struct {
        std::string name, reply;
    } downloads[] = {
        {"Line B.ini", "DOWNLOADINIOK"},
        {"../secret.ini", "DOWNLOADINIFAIL"},
        {"missing.ini", "DOWNLOADINIFAIL"},
        {"", "DOWNLOADINIFAIL"},
    };
    // Continues from the two receptions above, so the downloads are numbers 3 to 6.
    int handled = 2;
    for (const auto& d : downloads) {
        plc_.Write("DOWNLOADINI " + d.name);
        WaitHandled(++handled);
        EXPECT_EQ(d.reply, plc_.ReadUntil(d.reply)) << d.name;
    }
    // The one good download came first, so these checks also show that the three failures after it
    // left the chosen path alone and made no further page call.
    EXPECT_EQ("[TEST]\nTIMEOUT=7\n", Read("Config/Line B.ini"));
    EXPECT_EQ(Home() + "/Config/Line B.ini", std::string(g_IniPathBuf));
    EXPECT_EQ("ini " + Home() + "/Config/Line B.ini", page_.calls.back());

    g_PlcLink.Close();
    EXPECT_EQ(0, SnedPLCCommand("POWEROFF"));
}

TEST_F(AutomationLinksTest, PlcOpenFailures) {
    // COM 0 fails without a message, unlike a device that cannot be opened.
    EXPECT_EQ(0, g_PlcLink.Open(0, nullptr));
    EXPECT_TRUE(messages_.Entries().empty());
    Put("default.ini", "[EXTRA]\nCOMDEVICE3=" + Home() + "/no-such-tty\n");
    EXPECT_EQ(0, g_PlcLink.Open(3, nullptr));
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Open Com 3 Error: " + Home() + "/no-such-tty: No such file or directory",
              messages_.Entries()[0].text);
    EXPECT_EQ("PLC", messages_.Entries()[0].caption);
    // COM 5 has no COMDEVICE entry, so the default name is used. Those names count from 0, hence
    // ttyS4.
    EXPECT_EQ("/dev/ttyS4", ComDevicePath(5));
}

// Random bytes and mangled frames through both parsers and the dispatch: every reception gets
// a clear outcome or none, and nothing reads or writes out of bounds (run it in the sanitizer
// build).
TEST_F(AutomationLinksTest, RandomAndMalformedFramesNeverBreakTheParsers) {
    // A fixed seed gives the same frames on every run, so a failure can be repeated.
    std::mt19937 rng(20261217);
    const std::vector<std::string> seeds = {"@START_TEST 1011+",
                                            "@TIME_OUT+",
                                            "@LOT:a|b|c+",
                                            "@LOT+",
                                            "@LOT|+",
                                            "START_TEST",
                                            "DOWNLOADINI",
                                            "DOWNLOADINI x.ini",
                                            "#START%",
                                            "CLOSE_AP",
                                            "@",
                                            "+",
                                            "@+",
                                            "@START_TEST"};
    g_IniShareFolder = Home();
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        if (i % 3 == 0) {
            // Up to 1099 bytes, so some texts exceed the 1023 byte cut below.
            const size_t n = rng() % 1100;
            for (size_t k = 0; k < n; ++k) text.push_back(static_cast<char>(rng() & 0xFF));
        } else {
            text = seeds[rng() % seeds.size()];
            const int edits = static_cast<int>(rng() % 6);
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const size_t at = rng() % text.size();
                switch (rng() % 4) {
                    case 0:
                        text.erase(at, 1);
                        break;
                    case 1:
                        // The literal's explicit NUL is its seventh character, so % 7 can pick it
                        // as well.
                        text.insert(at, 1, "@+|# %\0"[rng() % 7]);
                        break;
                    case 2:
                        text[at] = static_cast<char>(rng() & 0xFF);
                        break;
                    default:
                        text += seeds[rng() % seeds.size()];
                }
            }
        }
        std::string command;
        // The auto-handler parser gets at most 1023 bytes and the PLC split at most 64, while
        // OnNetAutohandler is handed the uncut text.
        const size_t size = text.size() > 1023 ? 1023 : text.size();
        if (ExtractTcpCommand(text.data(), size, &command)) {
            ASSERT_LE(command.size(), size);
            // An empty command is a valid find: "+" came before "@".
            if (!command.empty()) {
                ASSERT_EQ('@', command.front());
                ASSERT_EQ('+', command.back());
            }
            dispatch_.OnNetAutohandler(command, text);
            ASSERT_LE(g_TcpPortCount, 16);
            ASSERT_GE(g_TcpPortCount, 0);
        }
        const PlcReception r = SplitPlcReception(text.data(), text.size() > 64 ? 64 : text.size());
        ASSERT_LE(r.received.size(), 64u);
        dispatch_.OnPlcCommand(r.command, r.received);
        // The longest text allowed is one less than the buffer, leaving room for the terminating
        // NUL.
        ASSERT_LT(strlen(g_LotTexts[3]), sizeof g_LotTexts[3]);
        // Puts the next frame outside a run again; a job left running would get later starts
        // refused.
        g_MpRunActive = 0;
        for (int p = 1; p <= 16; ++p) g_PortJob[p].state = JOB_IDLE;
    }
}

}  // namespace
