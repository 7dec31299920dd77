// The Self Test Result page's drive actions on the simulated bench: the RDT report files of
// every listed port, the file names taken from drive serials, and the retry information.
#include "results/self_test_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/run_globals.h"
#include "platform/file_io.h"
#include "results/golden_file.h"
#include "support/bench_fixture.h"
#include "support/held_while_asked.h"

namespace {

// Drive 1: a failed self test with one entry of each kind; drive 2: ISP, no result; drive 3:
// ROM code; drive 4: retry figures on eight dies of two planes.
const char kBench[] =
    "[DRIVE1]\nSTAGE=ISP2\nRDT=FAIL\nRDTFLAGS=08\nRDTSTART=32\nRDTBLOCKS=5\n"
    "RDTECC=16/7/0/45/1/2/1/2/0/255/255/1234\nRDTPROGRAM=64/12/1/30/0/0/1/9\n"
    "RDTERASE=66/5/2/0/0/1/0/3/0/1/2/25\nRDTSETTINGS=441:255 483:32 450:5\n"
    "[DRIVE2]\nSTAGE=ISP2\nRDT=NORESULT\n"
    "[DRIVE3]\nSTAGE=ROM\n"
    "[DRIVE4]\nSTAGE=ISP2\nRDT=PASS\nCES=2\nCHANNELS=4\nPLANES=2\n"
    "RDTRETRY=2/1/0:300:5=2,8191=7 1/0/1:9:5=2\n";

class SelfTestResultFilesTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_MpRunActive = 0;
        LoadBench(kBench);
        // Ports 1 to 4 hold physical drives 1 to 4.
        for (int p = 1; p <= 4; ++p) {
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
        }
        SetSerial(1, "AB12 CD");
        SetSerial(2, "NORDT2");
        SetSerial(3, "ROM3");
        SetSerial(4, "RETRY4");
    }
    void TearDown() override {
        for (int p = 1; p <= 16; ++p) {
            HubConnect[p] = 0;
            g_PortDriveId[p] = 0;
            g_PortSerial[p][0] = 0;
        }
        BenchTest::TearDown();
    }
    // The drive's serial (the files are named after it) and what the last scan read.
    void SetSerial(int port, const char* serial) {
        Drive(port)->MutableConfig().serial = serial;
        std::snprintf(g_PortSerial[port], sizeof g_PortSerial[port], "%s", serial);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : messages_.Entries()) t.push_back(m.caption + "|" + m.text);
        return t;
    }
    std::string Folder() const { return Home() + "/RDT File"; }
    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file())
                names.push_back(std::filesystem::relative(e.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    size_t SizeOf(const std::string& path) const {
        std::error_code ec;
        return static_cast<size_t>(std::filesystem::file_size(path, ec));
    }
};

TEST_F(SelfTestResultFilesTest, SavesThreeFilesNamedAfterTheSerialUpToItsBlank) {
    ASSERT_TRUE(mp::MakeFolders(Folder()));
    EXPECT_EQ(1, SaveRdtResultFiles({1, 2}, false));
    EXPECT_EQ((std::vector<std::string>{"|Port-2: No RDT Info so it will not save file!! ",
                                        "MPStation|Save RDT file completely!!\n"}),
              Texts());
    EXPECT_EQ((std::vector<std::string>{"AB12.txt", "AB12_RDT.bin", "AB12_RDT_EraseCount.bin"}),
              FilesIn(Folder()));
    EXPECT_EQ(32768u, SizeOf(Folder() + "/AB12_RDT.bin"));
    EXPECT_EQ(65536u, SizeOf(Folder() + "/AB12_RDT_EraseCount.bin"));
    std::string text;
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileText(Folder() + "/AB12.txt", &text, 1 << 20));
    EXPECT_EQ(mptest::ResultsGolden("rdt_report_bench.txt", text), text);

    // The two binaries, byte for byte: the record as the drive keeps it, the erase counts.
    std::vector<uint8_t> record, erase;
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileBytes(Folder() + "/AB12_RDT.bin", &record, 1 << 20));
    EXPECT_EQ(0, std::memcmp(record.data() + 12, "RDT", 3));
    EXPECT_EQ(0x08, record[15]);
    EXPECT_EQ(1234u, record[64 + 10] | record[64 + 11] << 8);
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileBytes(Folder() + "/AB12_RDT_EraseCount.bin", &erase, 1 << 20));
    EXPECT_EQ(3 * 7 + 3, erase[12]);
}

TEST_F(SelfTestResultFilesTest, APortThatFailsEndsTheSaveAndEarlierFilesStay) {
    ASSERT_TRUE(mp::MakeFolders(Folder()));
    SetSerial(4, "LATER");
    EXPECT_EQ(0, SaveRdtResultFiles({1, 3, 4}, false));
    EXPECT_EQ((std::vector<std::string>{"|Port-3: It's not ISP mode !! "}), Texts());
    EXPECT_EQ((std::vector<std::string>{"AB12.txt", "AB12_RDT.bin", "AB12_RDT_EraseCount.bin"}),
              FilesIn(Folder()));

    messages_.Clear();
    EXPECT_EQ(0, SaveRdtResultFiles({}, false));
    EXPECT_EQ((std::vector<std::string>{"|NO Drive on Port!!"}), Texts());
    messages_.Clear();
    EXPECT_EQ(0, SaveRdtResultFiles({17}, false));
    EXPECT_EQ((std::vector<std::string>{"|Invalid Port Index !!"}), Texts());
    messages_.Clear();
    g_PortDriveId[5] = 9;  // no such drive
    EXPECT_EQ(0, SaveRdtResultFiles({5}, false));
    EXPECT_EQ((std::vector<std::string>{"|Can't open Port-5 device handle."}), Texts());
}

TEST_F(SelfTestResultFilesTest, HostileOrEmptySerialsWriteOnlyInsideTheFolder) {
    ASSERT_TRUE(mp::MakeFolders(Folder()));
    struct Case {
        const char* serial;
        const char* file;
    } cases[] = {
        {"../../x", ".._.._x.txt"},
        {"", "SerialNumber__Port01.txt"},
        {" lead", "SerialNumber__Port01.txt"},
        {"a\\b:c", "a_b_c.txt"},
    };
    messages_.SetAnswer(mp::IDYES);  // the second stand-in name replaces the first's report
    for (const Case& c : cases) {
        SetSerial(1, c.serial);
        EXPECT_EQ(1, SaveRdtResultFiles({1}, false)) << c.serial;
        EXPECT_TRUE(mp::FileExists(Folder() + "/" + c.file)) << c.serial;
    }
    // Three names, three files each, all directly in the folder.
    EXPECT_EQ(9u, FilesIn(Folder()).size());
    EXPECT_FALSE(mp::FileExists(Home() + "/x.txt"));
    EXPECT_FALSE(mp::FileExists(Home() + "/../x.txt"));
}

// The files are named after the drive in the port now, read from the drive, whatever the
// last scan read there; a name that may hold another drive's report is not replaced unasked.
TEST_F(SelfTestResultFilesTest, FilesAreNamedAfterTheDriveAndAnotherDrivesReportIsKept) {
    ASSERT_TRUE(mp::MakeFolders(Folder()));
    SetSerial(4, "RETRY4");
    std::snprintf(g_PortSerial[4], sizeof g_PortSerial[4], "%s", "");  // another page's scan
    std::snprintf(g_PortSerial[1], sizeof g_PortSerial[1], "%s", "LEFT0001");
    EXPECT_EQ(1, SaveRdtResultFiles({1, 4}, false));
    EXPECT_TRUE(mp::FileExists(Folder() + "/AB12.txt"));
    EXPECT_TRUE(mp::FileExists(Folder() + "/RETRY4.txt"));
    EXPECT_FALSE(mp::FileExists(Folder() + "/LEFT0001.txt"));
    EXPECT_FALSE(mp::FileExists(Folder() + "/SerialNumber__Port04.txt"));
    EXPECT_EQ((std::vector<std::string>{"MPStation|Save RDT file completely!!\n"}), Texts());

    // Two drives with one serial in one save: the second asks before it replaces the first's.
    const auto report = [&](const std::string& name) {
        std::string text;
        mp::ReadFileText(Folder() + "/" + name + ".txt", &text, 1 << 20);
        return text.substr(0, text.find('\r'));
    };
    // The question waits for the operator: it comes once the drive has been let go, and the
    // save's end says which drive kept no report instead of claiming success.
    struct Case {
        const char* why;
        const char* serial1;
        const char* serial4;
        int answer;
        const char* file;
        const char* verdict;
        const char* question;
        const char* end;
    } cases[] = {
        {"one serial, No", "SAME01", "SAME01", mp::IDNO, "SAME01", "RDT Result ==> Fail!",
         "Port-4: \"RDT File\\SAME01.txt\" already holds the report of another drive of this "
         "save.\nReplace it with this drive's report?",
         "|Port-4: not saved"},
        {"one serial, Yes", "SAME02", "SAME02", mp::IDYES, "SAME02", "RDT Result ==> PASS!",
         "Port-4: \"RDT File\\SAME02.txt\" already holds the report of another drive of this "
         "save.\nReplace it with this drive's report?",
         "MPStation|Save RDT file completely!!\n"},
        {"no serial, No", "", "", mp::IDNO, "SerialNumber__Port01", "RDT Result ==> Fail!", nullptr,
         "MPStation|Save RDT file completely!!\n"},
    };
    for (const Case& c : cases) {
        SetSerial(1, c.serial1);
        SetSerial(4, c.serial4);
        messages_.Clear();
        messages_.SetAnswer(c.answer);
        mptest::HeldWhileAsked asked(&messages_);
        EXPECT_EQ(c.question ? c.answer == mp::IDYES : 1, SaveRdtResultFiles({1, 4}, false))
            << c.why;
        EXPECT_EQ(c.verdict, report(c.file)) << c.why;
        EXPECT_FALSE(asked.held) << c.why;
        const std::vector<std::string> texts = Texts();
        ASSERT_FALSE(texts.empty()) << c.why;
        EXPECT_EQ(c.end, texts.back()) << c.why;
        if (c.question) {
            ASSERT_EQ(2u, texts.size()) << c.why;
            EXPECT_EQ(std::string("WARNING|") + c.question, texts[0]) << c.why;
        }
    }
    // A drive without a serial meets the port's stand-in file of an earlier save: asked too.
    messages_.Clear();
    messages_.SetAnswer(mp::IDNO);
    EXPECT_EQ(0, SaveRdtResultFiles({1}, false));
    EXPECT_EQ(
        (std::vector<std::string>{
            "WARNING|Port-1: this drive's serial number is empty or cannot be read, and \"RDT "
            "File\\SerialNumber__Port01.txt\" already holds a report, perhaps of another drive.\n"
            "Replace it with this drive's report?",
            "|Port-1: not saved"}),
        Texts());
}

// A report that could not be written is said, and the save does not end in success.
TEST_F(SelfTestResultFilesTest, AFileThatCannotBeCreatedIsReported) {
    // No "RDT File" folder: the station made it at start-up, this save creates nothing.
    EXPECT_EQ(0, SaveRdtResultFiles({1}, false));
    EXPECT_EQ(
        (std::vector<std::string>{"MPStation|It can't create RDT file!!\n", "|Port-1: not saved"}),
        Texts());
    // An erase-count file that cannot be written.
    ASSERT_TRUE(mp::MakeFolders(Folder() + "/AB12_RDT_EraseCount.bin"));
    messages_.Clear();
    EXPECT_EQ(0, SaveRdtResultFiles({1}, false));
    EXPECT_EQ((std::vector<std::string>{"MPStation|It can't create RDT erase count file!!\n",
                                        "|Port-1: not saved"}),
              Texts());
    EXPECT_EQ(32768u, SizeOf(Folder() + "/AB12_RDT.bin"));
}

TEST_F(SelfTestResultFilesTest, ShowReadsOnlyTheEntriesThePageHolds) {
    // A 4 KiB single-plane page holds 126 entries; the record names 130.
    // (Short entries: a bench value holds at most about a thousand characters.)
    std::string fails = "0/0/0/1/0/4";
    for (int i = 1; i < 130; ++i) fails += " 0";
    LoadBench("[DRIVE1]\nSTAGE=ISP2\nRDT=FAIL\nPAGEKB=4\nPLANES=1\nRDTECC=" + fails + "\n");
    const RdtShowRead read = ReadRdtForShow(1, AccessTrigger::kButton);
    ASSERT_EQ(RdtShowRead::kRecordRead, read.stage);
    EXPECT_EQ(4096u, read.record.size());
    const RdtResultRecord r = ParseRdtResult(read.record.data(), 4096);
    EXPECT_EQ(126u, r.entries.size());
    EXPECT_EQ(4, r.entries[0].channel);  // listed, though outside the grid
    EXPECT_EQ((std::vector<std::string>{
                  "|RDT Info is truncated: the page holds 126 of 130 bad block entries !!"}),
              Texts());
}

TEST_F(SelfTestResultFilesTest, SampleLineDrivesPassThePageCheckInBothIspFirmwares) {
    // The sample line's geometry (two planes of 16 KiB pages): a drive as a production leaves
    // it (ISP) and one running its self test (second ISP) both answer 64 sectors per page.
    CopySampleStation();
    std::string bench = SampleBench("bench16_256gb.ini");
    AddDriveKey(&bench, 1, "STAGE=ISP");
    AddDriveKey(&bench, 2, "STAGE=ISP2\nRDT=PASS");
    LoadBench(bench);
    for (int port : {1, 2}) {
        const RdtShowRead read = ReadRdtForShow(port, AccessTrigger::kButton);
        EXPECT_EQ(64, read.geometry.sectorsPerPage) << port;
        EXPECT_EQ(64, read.geometry.planes * read.geometry.pageSectors) << port;
        EXPECT_NE(RdtShowRead::kNothing, read.stage) << port;
    }
    EXPECT_EQ(std::vector<std::string>{}, Texts());
}

TEST_F(SelfTestResultFilesTest, RetryReadsEveryMaker98DieAndPlane) {
    std::vector<RdtRow> rows;
    EXPECT_EQ(1, ReadRdtRetryInfo(4, AccessTrigger::kButton, &rows));
    EXPECT_TRUE(messages_.Entries().empty()) << Texts()[0];
    // Four channels, CE 0 and 1, two planes: 16 count rows and three graded blocks.
    ASSERT_EQ(19u, rows.size());
    int counts = 0;
    for (const RdtRow& r : rows) counts += !r[0].empty();
    EXPECT_EQ(16, counts);
    EXPECT_EQ("CH0/CE0/Plane0 = 0(0x0000)", rows[0][0]);
    EXPECT_EQ("CH1/CE0/Plane1 = 9(0x0009)", rows[3][0]);
    EXPECT_EQ((RdtRow{"", "0x005 / 5", "1", "0", "1", "2"}), rows[4]);
    const auto it = std::find(rows.begin(), rows.end(),
                              RdtRow{"CH2/CE1/Plane0 = 300(0x012C)", "", "", "", "", ""});
    ASSERT_NE(rows.end(), it);
    EXPECT_EQ((RdtRow{"", "0x1FFF / 8191", "2", "1", "0", "7"}), *(it + 2));
    const auto raw = FilesIn(Folder() + "/RDTRetry");
    ASSERT_EQ(16u, raw.size());
    EXPECT_EQ("RETRY4_RDTRetryCH0CE0Plane0.bin", raw[0]);
    EXPECT_EQ(kRdtRetryRecordBytes, SizeOf(Folder() + "/RDTRetry/" + raw[0]));

    EXPECT_EQ(1, SaveRdtRetryInfoFile(4, rows));
    std::string text;
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileText(Folder() + "/RETRY4_RDTRetryInformation.txt", &text, 1 << 20));
    EXPECT_EQ(RdtRetryListText(rows), text);
    EXPECT_EQ("MPStation|Save RDT Retry Information File completely!!\n", Texts().back());
}

// The retry files of a drive without a readable serial go under the port's stand-in name: one
// that already holds files, perhaps of another drive, is asked about first, as the result files
// are, with the same "not saved" end. A Yes covers the raw files and the list of one save.
TEST_F(SelfTestResultFilesTest, RetryFilesAskBeforeReplacingAStandInDrivesFiles) {
    std::vector<RdtRow> rows;
    SetSerial(4, "");
    const std::string raw = Folder() + "/RDTRetry/SerialNumber__Port04_RDTRetryCH0CE0Plane0.bin";
    const std::string list = Folder() + "/SerialNumber__Port04_RDTRetryInformation.txt";
    // The first drive under the stand-in name asks nothing.
    EXPECT_EQ(1, ReadRdtRetryInfo(4, AccessTrigger::kButton, &rows));
    EXPECT_EQ(1, SaveRdtRetryInfoFile(4, rows));
    EXPECT_EQ(std::vector<std::string>{"MPStation|Save RDT Retry Information File completely!!\n"},
              Texts());
    ASSERT_TRUE(mp::WriteFileBytes(raw, "EARLIER", 7));
    ASSERT_TRUE(mp::WriteFileBytes(list, "EARLIER", 7));
    const std::string question =
        "WARNING|Port-4: this drive's serial number is empty or cannot be read, and \"RDT "
        "File\\RDTRetry\\SerialNumber__Port04_RDTRetryCH0CE0Plane0.bin\" already holds a "
        "report, perhaps of another drive.\nReplace it with this drive's report?";
    const auto content = [](const std::string& path) {
        std::string text;
        mp::ReadFileText(path, &text, 1 << 20);
        return text;
    };
    // No: nothing is replaced, the save ends naming the port.
    messages_.Clear();
    messages_.SetAnswer(mp::IDNO);
    {
        mptest::HeldWhileAsked asked(&messages_);
        EXPECT_EQ(0, ReadRdtRetryInfo(4, AccessTrigger::kButton, &rows));
        EXPECT_FALSE(asked.held);
    }
    EXPECT_EQ((std::vector<std::string>{question, "|Port-4: not saved"}), Texts());
    EXPECT_EQ("EARLIER", content(raw));
    // The list file alone asks too.
    messages_.Clear();
    EXPECT_EQ(0, SaveRdtRetryInfoFile(4, rows));
    ASSERT_EQ(2u, Texts().size());
    EXPECT_NE(std::string::npos, Texts()[0].find("SerialNumber__Port04_RDTRetryInformation.txt"));
    EXPECT_EQ("|Port-4: not saved", Texts()[1]);
    EXPECT_EQ("EARLIER", content(list));
    // Yes: one question for the read and the save.
    messages_.Clear();
    messages_.SetAnswer(mp::IDYES);
    EXPECT_EQ(1, ReadRdtRetryInfo(4, AccessTrigger::kButton, &rows));
    EXPECT_EQ(1, SaveRdtRetryInfoFile(4, rows));
    EXPECT_EQ((std::vector<std::string>{
                  question, "MPStation|Save RDT Retry Information File completely!!\n"}),
              Texts());
    EXPECT_EQ(static_cast<size_t>(kRdtRetryRecordBytes), content(raw).size());
    EXPECT_EQ(RdtRetryListText(rows), content(list));
}

TEST_F(SelfTestResultFilesTest, RetryFailures) {
    std::vector<RdtRow> rows;
    // A drive whose firmware echoes the command: the message with caption "Fail".
    std::string bench = kBench;
    bench +=
        "[DRIVE5]\nSTAGE=ISP2\nRDT=PASS\nRDTRETRY=ECHO\n"
        "[DRIVE6]\nSTAGE=ISP2\nRDT=PASS\nRDTRETRY=ON\nFLASHID=2C 84 64 3C A5 00\n";
    LoadBench(bench);
    SetSerial(4, "RETRY4");  // the reloaded drive's own serial names its files
    for (int p = 5; p <= 6; ++p) {
        HubConnect[p] = 1;
        g_PortDriveId[p] = static_cast<uint8_t>(p);
    }
    EXPECT_EQ(0, ReadRdtRetryInfo(5, AccessTrigger::kButton, &rows));
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Fail", messages_.Entries()[0].caption);
    EXPECT_EQ(mp::MB_ICONERROR, messages_.Entries()[0].style);
    EXPECT_EQ(0u, messages_.Entries()[0].text.find("The device RDT FW doesn't support"));
    EXPECT_TRUE(rows.empty());

    // Flash of another maker: nothing read, an empty list, success.
    messages_.Clear();
    EXPECT_EQ(1, ReadRdtRetryInfo(6, AccessTrigger::kButton, &rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(messages_.Entries().empty());

    // No drive, and a raw file that cannot be created (reported once, the read fails).
    messages_.Clear();
    EXPECT_EQ(0, ReadRdtRetryInfo(0, AccessTrigger::kButton, &rows));
    EXPECT_EQ((std::vector<std::string>{"|Open Drive Fail !!"}), Texts());
    messages_.Clear();
    ASSERT_TRUE(mp::MakeFolders(Folder() + "/RDTRetry/RETRY4_RDTRetryCH0CE0Plane0.bin"));
    EXPECT_EQ(0, ReadRdtRetryInfo(4, AccessTrigger::kButton, &rows));
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_EQ(19u, rows.size());
}

}  // namespace
