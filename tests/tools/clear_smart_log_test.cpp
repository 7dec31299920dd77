// The Clear SMART tool's daily log (golden bytes, sequence recovery, appends that fail), the
// firmware gate and the microcode bin file check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"
#include "support/station_fixture.h"
#include "tools/clear_smart.h"

namespace {

using Page = CClearSmartToolPage;

// steps fill the result fields in the order of the table below, starting with ClearSmart. A
// shorter list leaves the remaining fields at their defaults; more than seven would index past the
// table.
ClearSmartLogRecord Record(int port, const char* model, const char* serial,
                           std::vector<int> steps) {
    ClearSmartLogRecord r;
    r.port = static_cast<uint8_t>(port);
    // strncpy adds no terminator when the text fills the whole count, so a 40-character model is
    // stored without one and its reader must stop at the field's length.
    std::strncpy(r.model, model, 40);
    std::strncpy(r.serial, serial, 20);
    int* fields[] = {&r.ClearSmart,        &r.ResetCPU,          &r.SetMID, &r.SecurityLock,
                     &r.CheckSecurityLock, &r.DownloadMicrocode, &r.Result};
    for (size_t i = 0; i < steps.size(); ++i) *fields[i] = steps[i];
    return r;
}

class ClearSmartLog : public mptest::StationTest {
protected:
    std::string LogFile() { return Home() + "/Log file/" + Day() + "_ClearSmart.txt"; }
    std::string Day() {
        const mp::LocalDateTime t = mp::LocalNow();
        char name[16];
        std::snprintf(name, sizeof name, "%04d%02d%02d", t.year, t.month, t.day);
        return name;
    }
    // The read result is ignored: a file that cannot be read shows up as a mismatch in the
    // caller's comparison.
    std::string FileText(const std::string& path) {
        std::string text;
        mp::ReadFileText(path, &text, 1 << 20);
        return text;
    }

    // The pages get a pointer to this sink. As a fixture member it outlives the page made in each
    // test body.
    mp::RecordingPortListSink list_{kClearSmartPorts, 2};
};

}  // namespace

TEST_F(ClearSmartLog, GoldenLinesAfterOneHeader) {
    Page page(&list_, {});
    page.Initialize();
    EXPECT_EQ(LogFile(), mp::NativePath(page.LogPath()));
    EXPECT_EQ(0, page.LogSequence());
    ClearSmartLogRecord lines[] = {
        Record(1, "TYX SSD 256GB", "BLANK0001", {1, 1, 1, 1, 1, 1, 1}),
        // 40 characters of model name, unpadded; a 7-character serial and 13 blanks.
        Record(3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", "1234567", {1, 0, 1, 1, 2, 0, 2}),
        Record(8, "", "", {0, 0, 0, 0, 0, 0, 2}),
    };
    // LogPortResult also stores the line's number in the record, so the third record ends up with
    // 3.
    for (auto& line : lines) ASSERT_EQ(1, page.LogPortResult(&line));
    EXPECT_EQ(3, lines[2].sequence);
    EXPECT_EQ(FileText(mptest::SourceFolder() + "/tests/tools/golden/clear_smart_log.txt"),
              FileText(LogFile()));
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(ClearSmartLog, RecoveryContinuesAfterTheLargestNumber) {
    const std::string header = Page::LogHeader();
    // The largest number counts, not the last: 12, 317, 100 gives 317, and the next line becomes
    // 318.
    struct Case {
        const char* name;
        std::string body;
        int sequence;
    } cases[] = {
        {"up_to_317", "000012  000001  x\r\r\n000317  000002  y\r\r\n000100  000003  z\r\r\n", 317},
        // Lines without a number count as 0; a number before the header does not count.
        {"no_numbers", "abcdef  garbage\r\r\n\r\r\n", 0},
        {"before_header", "", 0},
    };
    for (const auto& c : cases) {
        const std::string before = std::string(c.name) == "before_header" ? "000900  x\r\n" : "";
        // The file has to exist before Initialize, which recovers the sequence from it. The header
        // goes through ToTextMode to get the line ends it has on disk; the bodies above already
        // spell theirs out.
        Put("Log file/" + Day() + "_ClearSmart.txt", before + mp::ToTextMode(header) + c.body);
        Page page(&list_, {});
        page.Initialize();
        EXPECT_EQ(c.sequence, page.LogSequence()) << c.name;
        ClearSmartLogRecord next = Record(2, "M", "S", {});
        ASSERT_EQ(1, page.LogPortResult(&next));
        EXPECT_EQ(c.sequence + 1, next.sequence) << c.name;
        // The header is not written again and the old lines stay as they were.
        EXPECT_EQ(
            before + mp::ToTextMode(header) + c.body + mp::ToTextMode(Page::FormatLogLine(next)),
            FileText(LogFile()))
            << c.name;
    }
}

TEST_F(ClearSmartLog, LineThatCannotBeAppendedIsReportedOncePerRun) {
    Page page(&list_, {});
    page.Initialize();
    // The day's file turns into a folder: nothing can be appended.
    ASSERT_TRUE(mp::RemoveFile(LogFile()));
    // A folder under the log's name makes every append fail. RemoveFile succeeding first also
    // shows that Initialize had created the file.
    ASSERT_TRUE(mp::MakeFolder(LogFile()));
    ClearSmartLogRecord a = Record(1, "M", "S", {}), b = Record(2, "M", "S", {});
    EXPECT_EQ(0, page.LogPortResult(&a));
    EXPECT_EQ(0, page.LogPortResult(&b));
    const auto entries = messages_.Entries();
    // Both appends return 0, but only the first failure raises a message.
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("Can't write file = " + page.LogPath(), entries[0].text);
    EXPECT_EQ("ERROR", entries[0].caption);
}

TEST(ClearSmartGate, FirmwareTexts) {
    // The first letter decides before the rest: Q passes whatever follows, and O fails even with
    // 9999. Under P the number comes next, then the last letter: 1205 needs B or later, while 1206
    // passes with A.
    struct Case {
        const char* text;
        int pass;
    } cases[] =
        {
            {"P1204Z", 0}, {"P1205A", 0}, {"P1205B", 1}, {"P1205Z", 1},
            {"P1206A", 1}, {"Q00000", 1}, {"Qxxxxx", 1}, {"O9999Z", 0},
            {"P12x5B", 0}, {"P 1205", 0}, {"", 0},  // an all-zero page (a failed read)
        };
    for (const auto& c : cases) {
        uint8_t page[1024] = {};
        // The text sits at offset 8 of the page, copied without its terminator; the zeroed page
        // supplies the bytes after it.
        std::memcpy(page + 8, c.text, std::strlen(c.text));
        EXPECT_EQ(c.pass, ClearSmartFirmwareSupported(page)) << c.text;
    }
}

TEST_F(ClearSmartLog, BinFileCheck) {
    Page page(&list_, {});
    page.Initialize();
    // The size must match exactly: 0xC0C00 is 789504 bytes, and one byte less or more is refused.
    struct Case {
        const char* name;
        long size;  // -1: missing, -2: a folder
        int pass;
        const char* message;
    } cases[] = {
        {"short", 0xC0BFF, 0, "Bin File Size Mismatch"}, {"exact", 0xC0C00, 1, nullptr},
        {"long", 0xC0C01, 0, "Bin File Size Mismatch"},  {"missing", -1, 0, "Bin File Open Fail"},
        {"folder", -2, 0, "Bin File Open Fail"},
    };
    for (const auto& c : cases) {
        // The page and the message list are shared by all cases, so old messages must go before
        // this case's are counted.
        messages_.Clear();
        const std::string path = Home() + "/bin/" + c.name + ".bin";
        if (c.size >= 0) {
            // The filler is not zero, so a loaded image can be told from a zeroed one.
            std::string bytes(c.size, '\x5A');
            std::memcpy(&bytes[kIspVersionOffset], "ISP1206B", 8);
            Put(std::string("bin/") + c.name + ".bin", bytes);
        } else if (c.size == -2) {
            mp::MakeFolders(path);
        }
        EXPECT_EQ(c.pass, page.LoadBin(true, path)) << c.name;
        // The chosen path is kept even when the file is refused.
        EXPECT_EQ(path, page.BinPath()) << c.name;
        const auto entries = messages_.Entries();
        if (c.message) {
            ASSERT_EQ(1u, entries.size()) << c.name;
            EXPECT_EQ(c.message, entries[0].text);
            EXPECT_EQ("ERROR", entries[0].caption);
        } else {
            EXPECT_TRUE(entries.empty()) << c.name;
        }
        // Nothing is read from a refused file: the image stays zeroed.
        const uint8_t expect = c.pass ? 0x5A : 0;
        // The long file comes right after the exact one on the same page, so a zero here also
        // proves that a refused load clears the image loaded before it. Checking the first and
        // last byte covers both ends of the image.
        EXPECT_EQ(expect, page.MicrocodeImage()[0]) << c.name;
        EXPECT_EQ(expect, page.MicrocodeImage()[kMicrocodeSize - 1]) << c.name;
        EXPECT_EQ(c.pass ? " ISP Ver: ISP1206B" : " ISP Ver: ", page.IspVersionLabel());
    }
    // A cancelled chooser leaves the program folder as the bin path.
    EXPECT_EQ(0, page.LoadBin(false, ""));
    EXPECT_EQ(mp::ProgramFolder(), page.BinPath());
}
