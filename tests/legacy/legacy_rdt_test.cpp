// The RDT check, its files and report, and the original-bad copy against the simulated older
// controller running its ISP (one channel of two CEs, two planes of 8 KiB pages).
#include "legacy/legacy_rdt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "legacy/legacy_device_test.h"
#include "legacy/legacy_golden.h"
#include "legacy/legacy_lts.h"
#include "legacy/legacy_test_steps.h"
#include "platform/ui_bridge.h"
#include "sim/firmware_pieces.h"
#include "support/hex_lines.h"

namespace {

// A binary file as golden text: its size, then every 32-byte line that holds a nonzero byte
// with its offset (the lines left out are zero).
std::string NonZeroLines(const std::string& bytes) {
    std::string out = "size " + std::to_string(bytes.size()) + "\n";
    for (size_t at = 0; at < bytes.size(); at += 32) {
        const size_t n = std::min<size_t>(32, bytes.size() - at);
        if (bytes.find_first_not_of('\0', at) >= at + n) continue;
        char offset[24];
        std::snprintf(offset, sizeof(offset), "%06zx: ", at);
        out += offset + mptest::HexLines(reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
    }
    return out;
}

class LegacyRdtTest : public legacytest::LegacyDeviceTest {
protected:
    void LoadRdt(const std::string& keys) {
        Load(keys + "RDT=PASS\nSTAGE=ISP\nLEGACYBLOCKS=6\nLEGACYUNITS=1 2\n");
        std::strcpy(Job().SerialNumber, "SN01");
    }
    void MakeFolders() {
        for (const char* d : {"RDT", "RDTINFO", "ORIBAD"})
            Put(std::string("Log file/") + d + "/.keep", "");
    }
    // Files the checks left in Log file (the folders' .keep files aside).
    int Files() {
        int n = 0;
        const std::string root = Home() + "/Log file";
        if (!std::filesystem::exists(root)) return 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().filename() != ".keep") ++n;
        return n;
    }
    // The table pages (bytes 9..10) and byte 8 of the F0h 33h reads that reached the drive.
    std::vector<std::pair<int, int>> TableReads() {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb.size() >= 1 && c.cdb[0] == 0x2A && c.data.size() >= 12 && c.data[0] == 0xF0 &&
                c.data[1] == 0x33)
                out.push_back({c.data[9] << 8 | c.data[10], c.data[8]});
        return out;
    }
    // Bytes 4 and 8 of the F0h 0Ah reads of the information block (4) that reached the drive.
    std::vector<std::pair<int, int>> InfoReads() {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb.size() >= 1 && c.cdb[0] == 0x2A && c.data.size() >= 12 && c.data[0] == 0xF0 &&
                c.data[1] == 0x0A && c.data[2] == 0 && c.data[3] == 4)
                out.push_back({c.data[4], c.data[8]});
        return out;
    }
    std::string Report() {
        for (const auto& e : std::filesystem::directory_iterator(Home() + "/Log file/RDT"))
            if (e.path().filename() != ".keep")
                return Read("Log file/RDT/" + e.path().filename().string());
        return "";
    }
};

TEST_F(LegacyRdtTest, CheckOutcomes) {
    const struct {
        const char* keys;
        int mode, threshold;
        int result, code, sub, files;
    } cases[] = {
        {"RDTRUN=0\n", 0, 0, 0, 0x78, 0, 0},
        {"RDTRUN=0\n", 1, 0, 0, 0x78, 0, 0},
        {"RDTECC=5/1\n", 1, 0, 1, 0x73, 0, 0},
        // A limit of 0 never fails; a count at its limit does.
        {"RDTECC=5 6 7 8 9 10 11 12 13 14 15 16\nRDTSETTINGS=445:0\n", 1, 0, 1, 0x73, 0, 0},
        {"RDTECC=5 6 7 8 9 10 11 12 13 14\n", 1, 0, 0, 0x7E, 0, 0},
        {"RDTTEMP=70\nRDTSETTINGS=441:70\n", 1, 0, 0, 0x7E, 0, 0},
        {"RDTERASE=5\nRDTSETTINGS=446:1\n", 1, 0, 0, 0x7E, 0, 0},
        {"RDTPROGRAM=5\nRDTSETTINGS=447:1\n", 1, 0, 0, 0x7E, 0, 0},
        {"LEGACYRDTNOTAG=1\n", 1, 0, 0, 0x78, 0, 0},
        // Thresholds 2 and 4 on the ECC count, 1 and 2 on the records of one cell.
        {"RDTECC=1/0/0/0/0 2/0/0/0/1\n", 1, 1, 1, 0x73, 0, 0},
        {"RDTECC=1 2 3 4\n", 1, 1, 0, 0x2A, 0, 0},
        {"RDTECC=1 2 3 4 5\n", 1, 1, 0, 0x21, 0, 0},
        {"RDTECC=1/0/0/0/1 2/0/0/0/1\n", 1, 1, 0, 0x29, 0, 0},
        {"RDTPROGRAM=1/0/1/0/1 2/0/1/0/1 3/0/1/0/1\n", 1, 1, 0, 0x21, 0, 0},
        {"RDTECC=1/0/0/0/2\n", 1, 1, 0, 0x73, 13, 0},  // CE 2 of 2: before any cell count
        {"RDTECC=1/0/0/0/0/1\n", 1, 1, 0, 0x73, 13, 0},
        // The normal mode writes the three info files and the report.
        {"RDTECC=1/4/0/9/1/0/1\n", 0, 0, 1, 0x74, 0, 4},
        {"RDTECC=1 2\nRDTSETTINGS=445:2\n", 0, 0, 0, 0x7E, 0, 4},
        {"LEGACYRDTNOTAG=1\n", 0, 0, 0, 0x78, 0, 4},
        // Reads that fail.
        {"LEGACYFAILSUB=20 1 10\n", 0, 0, 0, 0x73, 1, 0},
        {"LEGACYFAILSUB=04 1 10\n", 0, 0, 0, 0x73, 4, 0},
        {"LEGACYFAILSUB=33 1 10\n", 0, 0, 0, 0x7B, 5, 0},
        {"LEGACYFAILSUB=33 3 10\n", 0, 0, 0, 0x7F, 5, 0},
        {"LEGACYFAILSUB=BD 1 10\n", 0, 0, 0, 0x73, 6, 0},
        {"LEGACYFAILSUB=BC 1 10\n", 0, 0, 0, 0x73, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " mode " + std::to_string(c.mode));
        std::filesystem::remove_all(Home() + "/Log file");
        MakeFolders();
        LoadRdt(c.keys);
        Job().DoRDTThresholdCheck = c.threshold;
        Job().RDTEccFailTH1 = 2;
        Job().RDTEccFailTH2 = 4;
        Job().RDTCellFailTH1 = 1;
        Job().RDTCellFailTH2 = 2;
        EXPECT_EQ(c.result, LegacyCheckRDT(engine_.get(), c.mode));
        EXPECT_EQ(c.code, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.files, Files());
    }
}

TEST_F(LegacyRdtTest, InfoFilesAndReport) {
    MakeFolders();
    LoadRdt(
        "RDTECC=1/4/0/9/1/0/1 2/5/7/3/0/0/0\nRDTPROGRAM=3/6\nRDTERASE=4/7\nRDTRUN=1230\n"
        "LEGACYORIBAD=2/0/10/00 3/1/02/00\nLEGACYTABLE=10 12\n");
    EXPECT_EQ(1, LegacyCheckRDT(engine_.get(), 0));
    std::string info;
    for (const char* name : {"SN01_OriBad.bad", "SN01_MarkBad.bin", "SN01_EraseCnt.bin"})
        info += std::string("== ") + name + "\n" +
                NonZeroLines(Read(std::string("Log file/RDTINFO/") + name));
    legacytest::ExpectGolden("rdt_info_files.txt", info);
    const std::string report = Report();
    legacytest::ExpectGolden("rdt_result_report.txt", report);
    EXPECT_EQ(0u, report.find("RDT result ==> PASS!\r\r\nTotal Run Time is 123 seconds.\r\r\n"
                              "ECC fail Counts are 2.\r\r\nProgram fail Counts are 1.\r\r\n"
                              "Erase fail Counts are 1.\r\r\n"));
    EXPECT_NE(std::string::npos,
              report.find("Block:1  Page:4  ECC error Count:9  CE:1  Channel:0  Plane:1\r\r\n"));
    for (const char* line :
         {"ECC Fail 1          1         4         ECC Fail           9                  1     0"
          "     1      \r\r\n",
          "ECC Fail 2          2         5         0xFF Pattern       3                  0     0"
          "     0      \r\r\n",
          "Program Fail 3      3         6         Program Fail       0                  0     0"
          "     0      \r\r\n",
          "Erase Fail 4        4         7         Erase Fail         0                  0     0"
          "     0      \r\r\n",
          "Block     CE0/CH0   CE1/CH0   \r\r\n",
          // Block 0 counts 3; block 1 failed in CE 1 (its record's count, 10), the other cell 0.
          "0         3         3         \r\r\n", "1         0         10        \r\r\n",
          "5         38        38        \r\r\n"})
        EXPECT_NE(std::string::npos, report.find(line)) << line;
}

TEST_F(LegacyRdtTest, ReportCells) {
    // nCE 1, nCH 4, nP 2: x = 10h marks channels 1 and 3, a failure record on block 1 CE 0
    // channel 1 takes its own count; one on a cell that is not 0 fails the report.
    std::vector<uint8_t> result(16384, 0), erase(kLegacyEraseCountBytes, 0),
        bad(kLegacyBadTableBytes, 0);
    for (int b = 0; b < 3; ++b) erase[4 * b] = static_cast<uint8_t>(20 + b);
    bad[16 * 1] = 0x10;
    result[0] = 5;
    result[4] = 1;
    std::memcpy(&result[12], "RDT", 3);
    uint8_t* r = &result[64];
    r[2] = 1;
    r[9] = 1;
    r[14] = 99;
    LegacyRdtReportInput in{result.data(), 16384, erase.data(), bad.data(), 1, 4, 2, 3, 1, 1};
    std::string text;
    ASSERT_TRUE(LegacyRdtReportText(in, &text));
    EXPECT_NE(std::string::npos,
              text.find("\n1         21        99        21        0         \r\r\n"));
    EXPECT_NE(std::string::npos,
              text.find("\n2         22        22        22        22        \r\r\n"));
    r[9] = 0;  // channel 0 holds the block's count
    EXPECT_FALSE(LegacyRdtReportText(in, &text));
    r[9] = 1;
    r[2] = 3;  // beyond the three blocks
    EXPECT_FALSE(LegacyRdtReportText(in, &text));
    // Blocks beyond the erase-count table count 0; rows keep their width.
    in.blocks = 8200;
    r[2] = 1;
    ASSERT_TRUE(LegacyRdtReportText(in, &text));
    EXPECT_NE(std::string::npos,
              text.find("\n8199      0         0         0         0         \r\r\n"));
}

TEST_F(LegacyRdtTest, TwoPortsReportingAtOnceLeaveOneWholeReport) {
    MakeFolders();
    // Two ports with reports of some 300 KiB each (2 CEs, 4 channels), differing in every row.
    struct Port {
        std::vector<uint8_t> result = std::vector<uint8_t>(16384, 0),
                             erase = std::vector<uint8_t>(kLegacyEraseCountBytes, 0),
                             bad = std::vector<uint8_t>(kLegacyBadTableBytes, 0);
        LegacyRdtReportInput in;
        std::string text;
        TY6395Test engine;
    } ports[2];
    for (int p = 0; p < 2; ++p) {
        Port& port = ports[p];
        port.result[0] = static_cast<uint8_t>(10 + p);
        std::memcpy(&port.result[12], "RDT", 3);
        for (uint32_t b = 0; b < kLegacyEraseCountEntries; ++b)
            port.erase[4 * b] = static_cast<uint8_t>(p + 1);
        port.in = {port.result.data(),
                   16384,
                   port.erase.data(),
                   port.bad.data(),
                   2,
                   4,
                   2,
                   4000 - 500 * p,
                   1,
                   1};
        ASSERT_TRUE(LegacyRdtReportText(port.in, &port.text));
        port.engine.Job.PortNumber = p + 1;
    }
    ASSERT_NE(ports[0].text.size(), ports[1].text.size());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        int written[2] = {};
        std::thread writers[2];
        for (int p = 0; p < 2; ++p)
            writers[p] = std::thread([&, p] {
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                written[p] = LegacyWriteRDTResultReport(&ports[p].engine, ports[p].in);
            });
        for (std::thread& w : writers) w.join();
        EXPECT_EQ(1, written[0]);
        EXPECT_EQ(1, written[1]);
        const std::string report = Report();
        EXPECT_TRUE(report == ports[0].text || report == ports[1].text)
            << "a mixed report of " << report.size() << " bytes";
    }
    int reports = 0;
    for (const auto& e : std::filesystem::directory_iterator(Home() + "/Log file/RDT"))
        reports += e.path().filename() != ".keep";
    EXPECT_EQ(1, reports);  // no temporary file left beside it
}

TEST_F(LegacyRdtTest, TableAreaSplitsIntoHalves) {
    LoadRdt("LEGACYTABLE=10 15\n");
    std::vector<uint8_t> table(kLegacyBadTableBytes);
    ASSERT_EQ(1, LegacyReadBadTable(engine_.get(), table.data(), 0, 0));
    ASSERT_EQ(1, LegacyReadBadTable(engine_.get(), table.data(), 1, 0));
    const std::vector<std::pair<int, int>> expected = {
        {10, 0x11}, {11, 0x11}, {12, 0x11}, {13, 0x11}, {14, 0x11}};
    EXPECT_EQ(expected, TableReads());
    // Eight 32 KiB pages do not fit the 256 KiB buffer: nothing is read.
    LoadRdt("LEGACYTABLE=0 40\nLEGACYSPP=64\n");
    EXPECT_EQ(0, LegacyReadBadTable(engine_.get(), table.data(), 0, 0));
    EXPECT_EQ(5, Job().SubErrorCode);
    EXPECT_TRUE(TableReads().empty());
}

TEST_F(LegacyRdtTest, OriginalBadCopy) {
    MakeFolders();
    LoadRdt("LEGACYTABLE=10 15\nLEGACYORIBAD=1/0/33/44\n");
    ASSERT_EQ(1, LegacySaveOriginalBad(engine_.get()));
    const std::vector<std::pair<int, int>> expected = {{10, 0x11}, {11, 0x11}};
    EXPECT_EQ(expected, TableReads());
    const std::string file = Read("Log file/ORIBAD/SN01_OriBad.bad");
    ASSERT_EQ(262144u, file.size());
    EXPECT_EQ('\x33', file[16]);
    EXPECT_EQ('\x44', file[17]);
    // Unsafe serials and a missing folder fail with 7Bh and write nothing.
    for (const char* serial : {"../x", "a/b"}) {
        std::strcpy(Job().SerialNumber, serial);
        EXPECT_EQ(0, LegacySaveOriginalBad(engine_.get()));
        EXPECT_EQ(0x7B, Job().ErrorCode);
        EXPECT_EQ(0, LegacyCheckRDT(engine_.get(), 0));
        EXPECT_EQ(0x7C, Job().ErrorCode);
        EXPECT_EQ(10, Job().SubErrorCode);
    }
    EXPECT_EQ(1, Files());
}

TEST_F(LegacyRdtTest, OriginalBadDumpForTheOlderReply) {
    MakeFolders();
    const std::string keys = "LEGACYTABLE=10 15\nLEGACYORIBAD=1/0/33/44 40/1/05/06\n";
    LoadRdt(keys);
    ASSERT_EQ(1, LegacySaveOriginalBad(engine_.get()));
    const std::string saved = Read("Log file/ORIBAD/SN01_OriBad.bad");
    std::filesystem::remove(Home() + "/Log file/ORIBAD/SN01_OriBad.bad");

    // The older reply names the page in bytes 41 and 11; the copy reads the information page
    // without page and mode bytes, the table pages with byte 8 10h, and stores the same table.
    LoadRdt(keys + "LEGACYOLDREPLY=1\n");
    Drive(1)->ClearCommands();
    ASSERT_EQ(1, LegacyDumpOriginalBadFile(engine_.get()));
    EXPECT_EQ(saved, Read("Log file/ORIBAD/SN01_OriBad.bad"));
    const std::vector<std::pair<int, int>> info = {{0, 0}}, table = {{10, 0x10}, {11, 0x10}};
    EXPECT_EQ(info, InfoReads());
    EXPECT_EQ(table, TableReads());

    // It needs both parameter bits and a page length in the older bytes; a failure reads no
    // table and writes nothing.
    std::filesystem::remove(Home() + "/Log file/ORIBAD/SN01_OriBad.bad");
    for (const char* more : {"LEGACYPARAMFLAG=1\nLEGACYOLDREPLY=1\n", ""}) {
        SCOPED_TRACE(more);
        LoadRdt(keys + more);
        Drive(1)->ClearCommands();
        EXPECT_EQ(0, LegacyDumpOriginalBadFile(engine_.get()));
        EXPECT_EQ(0x7B, Job().ErrorCode);
        EXPECT_TRUE(TableReads().empty());
        EXPECT_EQ(0, Files());
    }
}

TEST_F(LegacyRdtTest, MpRunChecksSerialRdtAndLts) {
    for (int checkOnly : {0, 1}) {
        SCOPED_TRACE(checkOnly);
        std::filesystem::remove_all(Home() + "/Log file");
        MakeFolders();
        Put("Log file/LTS/.keep", "");
        LoadRdt("SERIAL=SN01\nLTS=1 1000\n");
        std::vector<uint8_t> mpisp = mpsim::MakeLegacyMpispImage();
        TY6395Job& j = Job();
        j.MPISPImage = mpisp.data();
        j.MPISPImageSize = static_cast<int>(mpisp.size());
        j.DoCheckRDT = j.DoCheckLTS = 1;
        // The serial the running ISP reports (ATA order, blank-padded).
        uint8_t page[512];
        ASSERT_EQ(1, engine_->ReadIdentifyPage(page));
        std::string serial;
        for (int k = 20; k < 40; k += 2) serial += {char(page[k + 1]), char(page[k])};
        serial.erase(serial.find_last_not_of(' ') + 1);
        ASSERT_FALSE(serial.empty());
        std::memset(j.SerialNumber, 0, sizeof(j.SerialNumber));
        serial.copy(j.SerialNumber, 20);
        j.RDTCheckMode = checkOnly;
        mp::RecordingPortListSink list;
        j.PortList = &list;
        ASSERT_EQ(1, engine_->Begin());
        ASSERT_TRUE(legacytest::WaitDone(*engine_, 120)) << "the engine never set Done";
        // The checks pass, the MPISP goes into the drive whose ISP runs, and the run passes.
        EXPECT_EQ(0xF0, j.StageCode) << j.StatusText;
        EXPECT_EQ(0, j.ErrorCode);
        int identifyReads = 0, ltsReads = 0, starts = 0;  // F0h 3Fh, F1h BEh, F1h 28h
        for (const auto& c : Drive(1)->Commands())
            if (c.data.size() >= 2 && (c.data[0] & 0xFE) == 0xF0) {
                identifyReads += c.data[1] == 0x3F;
                ltsReads += c.data[1] == 0xBE;
                starts += c.data[1] == 0x28;
            }
        // The S/N check before each of the two checks (one in the check-only mode), the
        // disk-size check and the test's own read.
        EXPECT_EQ(checkOnly ? 3 : 4, identifyReads);
        EXPECT_EQ(1, ltsReads);
        EXPECT_EQ(1, starts);
        EXPECT_EQ(checkOnly ? 1 : 5, Files());
    }
}

}  // namespace
