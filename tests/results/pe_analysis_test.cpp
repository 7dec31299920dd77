// The PE-test result analysis over synthetic result streams: classification, case reports,
// summary, loop tables, lost ranges, refused geometries and the bin-file analysis.
#include "results/pe_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "golden_file.h"
#include "support/station_fixture.h"

namespace {

using mp::PeAnalysisOptions;
using mp::PeAnalyzer;
using mp::PeGeometry;

// Stands in for the page that shows results, so a test can check the list lines, the two log texts
// and the finished cases separately. It keeps everything in memory, and the tests read it after
// the analyzer call has returned.
struct RecordingSink : mp::PeOutputSink {
    std::vector<std::string> lines;
    std::string logs[2];
    int casesDone = 0;
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    // The log number indexes the array directly, so it must be 0 or 1. The tests below look for
    // page (plane) entries in log 0 and for block entries in log 1.
    void WriteLog(int log, const std::string& text) override { logs[log] += text; }
    void CaseDone() override { casesDone++; }
    // Compares whole lines, so trailing blanks count: an expected text that ends in a blank must
    // keep it or the check fails.
    bool Listed(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string List() const {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
};

// With the default of one sector per page, one plane read is 512 bytes, which is why the chunks
// below are 512 bytes for each plane.
PeGeometry Geometry(int ch, int ce, int planes, int pages, int blocks, int sectors = 1) {
    PeGeometry g;
    g.channels = ch;
    g.ces = ce;
    g.planes = planes;
    g.pagesPerBlock = pages;
    g.blocks = blocks;
    g.sectorsPerPage = sectors;
    return g;
}

// In a result byte the top two bits give the class (00 correctable, 01 erase fail, 10 program
// fail, 11 uncorrectable) and the rest the bit count: 0xC3 is uncorrectable with 3 bits. One die
// and one plane make the byte index the page number within block 0.
TEST(PeAnalysisClassify, ThresholdEraseAndUncorrectableBytes) {
    RecordingSink sink;
    PeAnalysisOptions opt;
    opt.threshold = 10;
    PeAnalyzer a(Geometry(1, 1, 1, 4, 4), opt, &sink, nullptr);
    // The loop is opened before its stream is parsed, and its record is then fetched under the
    // same number, here 3.
    a.BeginLoop(3);
    std::vector<uint8_t> chunk(512, 0);
    chunk[0] = 0x0A;  // 10 bits: at the threshold, not listed
    chunk[1] = 0x0B;  // over it
    chunk[2] = 0x45;  // erase fail, 5 bits
    chunk[3] = 0xC3;  // uncorrectable, 3 bits
    ASSERT_NE(0, a.ParsingPEtestResult(3, chunk.data(), chunk.size()));
    const auto& rec = a.Loop(3);
    EXPECT_EQ(11, rec.maxBits[0]);              // 0Bh; the 45h and C3h bits do not count
    EXPECT_EQ(10u + 11u + 3u, rec.sumBits[0]);  // 45h adds nothing
    // Four bytes were set but three nodes result, because 10 bits equal the threshold and are not
    // over it. The first node is therefore page 1. This has to be checked before the reports,
    // which empty the list.
    ASSERT_EQ(3u, a.Nodes().size());
    EXPECT_EQ(1, a.Nodes()[0].page);
    EXPECT_EQ(1, a.Counters().overPages);
    EXPECT_EQ(1, a.Counters().eraseFail);
    EXPECT_EQ(1, a.Counters().uncPages);
    // The offset moves on by the whole chunk, although this geometry has just 1 x 1 x 1 x 4 x 4 =
    // 16 result bytes.
    EXPECT_EQ(512u, a.Counters().offset);

    a.ReportAllCases();  // Plane display: the erase case still lists its block entry
    EXPECT_TRUE(sink.Listed("0001)  FBlock 0x0000 : CHA - CE0 "));
    EXPECT_TRUE(sink.Listed("0001)  FBlock 0x0000, Page 0x01, P0 : CHA - CE0 (ECC=11)"));
    EXPECT_TRUE(sink.Listed(
        " ===== 4. Correctable with over threshold case (Target ECC = 10) ============="));
    EXPECT_TRUE(sink.Listed("  Total erase fail block counts = 1"));
    EXPECT_TRUE(sink.Listed("  Total correctable over threshold page counts (by plane) = 1"));
    EXPECT_FALSE(sink.Listed("  Total correctable over threshold block counts = 1"));
    // The plane display keeps the block total out of the list, yet the block log still gets it.
    // Log lines end in CR LF, while list lines carry no line end.
    EXPECT_NE(std::string::npos,
              sink.logs[1].find("  Total correctable over threshold block counts = 1\r\n"));
    // One call for each report section, counted even for program fail, which has no entry in this
    // stream.
    EXPECT_EQ(4, sink.casesDone);
    EXPECT_TRUE(a.Nodes().empty());
}

// Page entries are listed one by one, but block entries merge the pages that share a block and a
// die, so four bad pages end as three blocks.
TEST(PeAnalysisCases, UncorrectablePagesGroupIntoBlocksPerDie) {
    RecordingSink sink;
    PeAnalysisOptions opt;
    opt.displayPlane = false;
    // 2 channels: die = channel; 2 pages per block: 4 bytes per block.
    PeAnalyzer a(Geometry(2, 1, 1, 2, 16), opt, &sink, nullptr);
    a.BeginLoop(0);
    std::vector<uint8_t> chunk(512, 0);
    // Index 28 / 4 bytes per block is block 7, remainder 0. Within the block, remainder / 2 is the
    // page and remainder % 2 the die, so index 30 has remainder 2, which is page 1 on die 0.
    chunk[28] = 0xC1;  // block 7, page 0, die 0
    chunk[29] = 0xC2;  // block 7, page 0, die 1
    chunk[30] = 0xC4;  // block 7, page 1, die 0
    chunk[36] = 0xC1;  // block 9, page 0, die 0
    a.ParsingPEtestResult(0, chunk.data(), chunk.size());
    a.ReportAllCases();
    const std::string plane = sink.logs[0], block = sink.logs[1];
    for (const char* entry : {"0001)  FBlock 0x0007, Page 0x00, P0 : CHA - CE0 \r\n",
                              "0002)  FBlock 0x0007, Page 0x00, P0 : CHB - CE0 \r\n",
                              "0003)  FBlock 0x0007, Page 0x01, P0 : CHA - CE0 \r\n",
                              "0004)  FBlock 0x0009, Page 0x00, P0 : CHA - CE0 \r\n"})
        EXPECT_NE(std::string::npos, plane.find(entry)) << entry;
    EXPECT_TRUE(sink.Listed("0001)  FBlock 0x0007 : CHA - CE0 "));
    EXPECT_TRUE(sink.Listed("0002)  FBlock 0x0007 : CHB - CE0 "));
    // Pages 0 and 1 of block 7 on die 0 share entry 0001, so block 9 takes number 3. Without the
    // merge it would be number 4, which the next check rules out.
    EXPECT_TRUE(sink.Listed("0003)  FBlock 0x0009 : CHA - CE0 "));
    EXPECT_FALSE(sink.Listed("0004)  FBlock 0x0009 : CHA - CE0 "));
    EXPECT_EQ(3, a.Counters().uncBlocks);
    EXPECT_TRUE(sink.Listed("  Total uncorrectable fail block counts = 3"));
}

// With 512 pages per block, one die and one plane, the 512-byte chunk covers exactly block 0, and
// its last byte is page 511.
TEST(PeAnalysisPages, BlocksOf512PagesPrintPagesAbove255) {
    RecordingSink sink;
    PeAnalysisOptions opt;
    PeAnalyzer a(Geometry(1, 1, 1, 512, 4), opt, &sink, nullptr);
    a.BeginLoop(0);
    std::vector<uint8_t> chunk(512, 0);
    chunk[511] = 0x80;  // program fail on page 511
    a.ParsingPEtestResult(0, chunk.data(), chunk.size());
    a.ReportAllCases();
    // Page 1 prints as 0x01 in the tests above and page 511 as 0x1FF here, so neither the page
    // number nor its field may be cut to two hex digits.
    EXPECT_TRUE(sink.Listed("0001)  FBlock 0x0000, Page 0x1FF, P0 : CHA - CE0 "));
}

// A heading holds up to eight die-and-plane columns. 2 x 2 dies with 2 planes make 8 columns and
// one heading; 4 x 4 dies with 2 planes make 32 columns and 32 / 8 = 4 headings, each covering
// four dies.
TEST(PeAnalysisTables, ColumnsGroupDiesByEight) {
    struct Case {
        int ch, ce, planes, groups;
        const char* firstHead;
    } cases[] = {
        {2, 2, 2, 1, "LOOP   D0P0   D0P1   D1P0   D1P1   D2P0   D2P1   D3P0   D3P1   "},
        {4, 4, 2, 4, "LOOP   D0P0   D0P1   D1P0   D1P1   D2P0   D2P1   D3P0   D3P1   "},
        {1, 1, 2, 1, "LOOP   D0P0   D0P1   "},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        PeAnalysisOptions opt;
        opt.maxTable = opt.averageTable = true;
        PeAnalyzer a(Geometry(c.ch, c.ce, c.planes, 2, 2), opt, &sink, nullptr);
        a.BeginLoop(1);
        std::vector<uint8_t> chunk(512 * c.planes, 0);
        // For a page, the bytes of plane 0 come first, one for each die, then those of plane 1.
        // With 2 x 2 dies, index 4 is thus the first byte of plane 1.
        chunk[c.ch * c.ce] = 0x05;  // die 0, plane 1
        a.ParsingPEtestResult(1, chunk.data(), chunk.size());
        a.ReportLoopTables({1});
        int heads = 0;
        // rfind with position 0 tests for a prefix. Both tables are switched on, so the exact
        // prefix matters: the average table must not add to this count.
        for (const auto& l : sink.lines) heads += l.rfind("LOOP   D", 0) == 0;
        EXPECT_EQ(c.groups, heads) << c.ch << "x" << c.ce;  // max table list headings
        // The heading is expected as the second list line and the loop row as the third, so one
        // more line put out before the table would break these checks.
        EXPECT_EQ(c.firstHead, sink.lines[1]);
        const std::string row = sink.lines[2];
        // Just the start of the row is compared, because rows of larger geometries go on with more
        // columns. The log shows the same values with narrower spacing.
        EXPECT_EQ(0u, row.find("  001     00        05        ")) << row;
        EXPECT_NE(std::string::npos, sink.logs[0].find("001     00     05     "));
    }
    // The average divides the sum by pages per block x blocks: 5 / 4.
    RecordingSink sink;
    PeAnalysisOptions opt;
    opt.averageTable = true;
    PeAnalyzer a(Geometry(1, 1, 1, 2, 2), opt, &sink, nullptr);
    a.BeginLoop(0);
    // Four of these 512 bytes belong to the geometry, so the divisor is 4 and not the chunk
    // length.
    std::vector<uint8_t> chunk(512, 0);
    chunk[0] = 0x05;
    a.ParsingPEtestResult(0, chunk.data(), chunk.size());
    a.ReportLoopTables({0});
    EXPECT_TRUE(sink.Listed("  000      1.25      ")) << sink.List();
}

// Each offset is turned into block and page separately: block = offset / 8, page = offset % 8 / 2.
// For 10 and 18 this gives block 1 page 1 and block 2 page 1. A part that is equal at both ends is
// printed once, otherwise as a range, which makes the four forms.
TEST(PeAnalysisLost, FourRangeForms) {
    const PeGeometry g = Geometry(2, 1, 1, 4, 8);  // 2 bytes a page, 8 a block
    struct Case {
        uint64_t a, e;
        const char* text;
    } cases[] = {
        {8, 9, " <ERROR> (FBlock, page) = (0x0001, 0x00) => Result is lost!! "},
        {8, 12, " <ERROR> (FBlock, page) = (0x0001, 0x00 ~ 0x02) => Result is lost!! "},
        {10, 18, " <ERROR> (FBlock, page) = (0x0001 ~ 0x0002, 0x01) => Result is lost!! "},
        {8, 20, " <ERROR> (FBlock, page) = (0x0001 ~ 0x0002, 0x00 ~ 0x02) => Result is lost!! "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, PeAnalyzer::LostRangeText(g, c.a, c.e));
}

// A refusal returns 0 and names the offending value in the message. The 4 x 9 case has a permitted
// channel count and fails on the product, 36 dies, which shows that the die limit is checked
// separately.
TEST(PeAnalysisGeometry, RefusesZeroAndOverLimitValues) {
    struct Case {
        PeGeometry g;
        const char* message;
    } cases[] = {
        {Geometry(0, 1, 1, 4, 4), "Channels is 0: the PE test results cannot be analysed"},
        {Geometry(1, 1, 1, 0, 4), "Pages per block is 0: the PE test results cannot be analysed"},
        {Geometry(1, 1, 1, 4, 0), "Blocks is 0: the PE test results cannot be analysed"},
        {Geometry(1, 1, 1, 4, 4, 0),
         "Sectors per page is 0: the PE test results cannot be analysed"},
        {Geometry(5, 1, 1, 4, 4),
         "Channels is 5 (at most 4): the PE test results cannot be "
         "analysed"},
        {Geometry(1, 1, 5, 4, 4),
         "Planes is 5 (at most 4): the PE test results cannot be "
         "analysed"},
        {Geometry(4, 9, 1, 4, 4),
         "Dies (channels x CEs) are 36 (at most 32): the PE test "
         "results cannot be analysed"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(0, mp::CheckPeGeometry(c.g, &message));
        EXPECT_EQ(c.message, message);
    }
    std::string message;
    // The limits themselves are accepted: 4 channels x 8 CEs is exactly 32 dies, together with 4
    // planes.
    EXPECT_NE(0, mp::CheckPeGeometry(Geometry(4, 8, 4, 512, 1024, 8), &message));
}

// A full list ends parsing with a return of 0, and the error line goes to the list and to both
// logs, so none of the outputs looks complete.
TEST(PeAnalysisList, AListThatCannotGrowEndsWithAnErrorLine) {
    RecordingSink sink;
    PeAnalysisOptions opt;
    opt.maxNodes = 1;
    PeAnalyzer a(Geometry(1, 1, 1, 4, 4), opt, &sink, nullptr);
    a.BeginLoop(0);
    // Every page is uncorrectable, so the second one already needs a node beyond the limit of one.
    std::vector<uint8_t> chunk(512, 0xC1);
    EXPECT_EQ(0, a.ParsingPEtestResult(0, chunk.data(), chunk.size()));
    EXPECT_TRUE(a.ListFull());
    const std::string line = " <ERROR> => No memory left for the result list, analysis ended ";
    EXPECT_TRUE(sink.Listed(line));
    EXPECT_NE(std::string::npos, sink.logs[0].find(line + "\r\n"));
    EXPECT_NE(std::string::npos, sink.logs[1].find(line + "\r\n"));
}

// The result is the bare file name, not a path. An empty folder and a missing one both give an
// empty string, so a caller can't tell them apart by it.
TEST(PeAnalysisFiles, ConfigIsTheFirstCfgInNameOrderAnyCase) {
    mptest::TempFolder folder;
    EXPECT_EQ("", mp::FindPeConfig(folder.Path()));
    folder.Put("b.CFG", "x");
    folder.Put("c.cfg", "x");
    folder.Put("a.txt", "x");
    EXPECT_EQ("b.CFG", mp::FindPeConfig(folder.Path()));
    EXPECT_EQ("", mp::FindPeConfig(folder.Path() + "/missing"));
}

// Decoding does not check limits: 8 channels, 0 sectors or 0 pages come out as found, though
// CheckPeGeometry refuses such values. In byte 11 both fields hold the count less one: 0x19 has 1
// in bits 0-2 and 3 in bits 3-5, so 2 channels and 4 CEs. In byte 43, 0x2C has bit 2 as the lowest
// set bit of its low half, giving 8 << 2 = 32 sectors.
TEST(PeAnalysisFiles, DeviceInformationGivesTheGeometry) {
    struct Case {
        uint8_t b11, b43, b45, b47;
        int ch, ce, sectors, pages, planes, ecc;
    } cases[] = {
        {0x09, 0x11, 0x23, 0x00, 2, 2, 8, 128, 2, 40},
        {0x19, 0x11, 0x23, 0x00, 2, 4, 8, 128, 2, 40},   // channels in bits 0-2, CEs in 3-5
        {0x3F, 0x2C, 0x67, 0x00, 8, 8, 32, 256, 4, 66},  // lowest set bit counts
        {0x00, 0x01, 0x00, 0x80, 1, 1, 8, 512, 1, 0},    // no page bit: byte 47 gives 512
        {0x00, 0x80, 0x00, 0x00, 1, 1, 0, 258, 1, 0},    // no sector bit
        {0x00, 0x01, 0x00, 0x00, 1, 1, 8, 0, 1, 0},      // no page size at all
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r(mp::kPeInfoBytes, 0);
        r[10] = 0x20;
        r[11] = c.b11;
        // The block count is stored high byte first: 0x04 and 0x10 make 0x410.
        r[16] = 0x04;
        r[17] = 0x10;
        r[43] = c.b43;
        r[45] = c.b45;
        r[47] = c.b47;
        // Two block numbers, high byte first: 0x0009 and 0x0102. The larger one is expected as the
        // highest system block.
        r[562] = 0x00, r[563] = 0x09, r[574] = 0x01, r[575] = 0x02;
        const mp::PeDeviceInfo info = mp::PeDeviceInfoOf(r.data());
        const PeGeometry& g = info.geometry;
        EXPECT_EQ(c.ch, g.channels);
        EXPECT_EQ(c.ce, g.ces);
        EXPECT_EQ(c.sectors, g.sectorsPerPage);
        // The cast makes a failure print a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(c.pages, g.pagesPerBlock) << int(c.b43);
        EXPECT_EQ(c.planes, g.planes);
        EXPECT_EQ(c.ecc, info.maxEcc);
        EXPECT_EQ(0x410, g.blocks);
        EXPECT_EQ(0x102, info.highestSystemBlock);
        EXPECT_TRUE(info.strongPage);
    }
}

// Three states of the folder in turn: no file, a file of 5 bytes, and one of 1100 bytes. The last
// succeeds although it is filled with 'x', so loading judges the size and not the content. The
// serial is the file name without its extension.
TEST(PeAnalysisFiles, ConfigMissingOrShortIsReported) {
    mptest::TempFolder folder;
    std::string serial, message;
    std::vector<uint8_t> reply;
    EXPECT_EQ(0, mp::LoadPeConfig(folder.Path(), &serial, &reply, &message));
    EXPECT_EQ("No device information (*.cfg) found in <" + folder.Path() + ">", message);
    folder.Put("SN7.Cfg", "short");
    EXPECT_EQ(0, mp::LoadPeConfig(folder.Path(), &serial, &reply, &message));
    EXPECT_EQ("Can't read the device information <" + folder.Path() + "/SN7.Cfg>", message);
    folder.Put("SN7.Cfg", std::string(1100, 'x'));
    EXPECT_NE(0, mp::LoadPeConfig(folder.Path(), &serial, &reply, &message));
    EXPECT_EQ("SN7", serial);
    EXPECT_EQ(mp::kPeInfoBytes, reply.size());
}

// A small folder: loop 0 shorter than one chunk (zero-padded), loop 1 over two chunks, loop 2
// missing. 2 channels x 1 CE x 2 planes, 4 pages per block, 4 blocks, 1 sector per page.
TEST(PeAnalysisFiles, BinFolderAnalysisMatchesGoldenListAndLogs) {
    mptest::TempFolder folder;
    // The length is given explicitly because these streams consist mostly of zero bytes. One chunk
    // is 2 planes x 512 = 1024 bytes, so loop 1 ends 300 bytes into its second chunk.
    std::string loop0(100, '\0'), loop1(1024 + 300, '\0');
    loop0[3] = char(0xC2);
    // A block takes 2 dies x 2 planes x 4 pages = 16 bytes. Index 20 is therefore block 1 with
    // remainder 4, which is page 1, plane 0, die 0; index 21 is the same page on die 1, with 12
    // bits against a threshold of 8.
    loop0[20] = char(0x45);
    loop0[21] = 0x0C;
    loop1[5] = char(0x81);
    loop1[17] = char(0xC7);
    loop1[1024 + 16] = char(0xC1);
    loop1[1024 + 17] = 0x3F;
    folder.Put("SN1_PE_LOOP0.bin", loop0);
    folder.Put("SN1_PE_LOOP1.bin", loop1);
    PeAnalysisOptions opt;
    opt.threshold = 8;
    opt.planeLog = opt.blockLog = opt.maxTable = opt.averageTable = true;
    RecordingSink sink;
    mp::AnalyzeLoopsFromFiles(Geometry(2, 1, 2, 4, 4), opt, folder.Path(), "SN1", 3, -1, nullptr,
                              &sink);
    std::string list = sink.List(), block = folder.Read("SN1_PE_BLOCK.log"),
                plane = folder.Read("SN1_PE_PLANE.log");
    for (std::string* text : {&list, &block, &plane}) {
        // The temporary path differs from run to run and would never match the golden texts. Each
        // pass replaces one occurrence, and the search ends because the replacement does not
        // contain the path.
        for (size_t at; (at = text->find(folder.Path())) != std::string::npos;)
            text->replace(at, folder.Path().size(), "<bin>");
    }
    EXPECT_EQ(mptest::ResultsGolden("pe_bin_list.txt", list), list);
    EXPECT_EQ(mptest::ResultsGolden("pe_bin_block.log", block), block);
    EXPECT_EQ(mptest::ResultsGolden("pe_bin_plane.log", plane), plane);
    // Neither the short files nor the absent loop 2 may be listed as a read failure.
    EXPECT_EQ(std::string::npos, list.find("File read fail"));
}

}  // namespace

namespace {

// A drive with result blocks: tag per block, result stream per loop, pages with data per loop,
// and a plane read that fails.
struct FakeDrive : mp::PeDeviceReader {
    PeGeometry g;
    std::map<int, int> loopOfBlock;    // block -> loop tag
    std::map<int, int> pagesWithData;  // loop -> chunks carrying "LOOP"
    // The -1 defaults match no real position, so a read fails just when a test sets the block,
    // page and plane.
    int failBlock = -1, failPage = -1, failPlane = -1;
    std::vector<std::pair<int, int>> planeReads;
    // The byte depends on nothing but loop and stream offset, so a test can compute what a raw
    // file must hold. For loop 0, offset 0, h is 2654435761; h % 23 is 11, the default branch, and
    // (h >> 8) % 4 gives 1 correctable bit.
    static uint8_t Byte(int loop, uint64_t c) {
        const uint32_t h = uint32_t((c + 1) * 2654435761u) ^ uint32_t(loop * 40503);
        switch (h % 23) {
            case 0:
                return uint8_t(0xC0 | (h >> 8) % 8);  // uncorrectable
            case 1:
                return uint8_t(0x80);  // program fail
            case 2:
                return uint8_t(0x40 | (h >> 8) % 4);  // erase fail
            case 3:
                return uint8_t((h >> 8) % 30);  // correctable, maybe over
            default:
                return uint8_t((h >> 8) % 4);
        }
    }
    int ReadLoopTag(int block, uint8_t* tag) override {
        auto it = loopOfBlock.find(block);
        // A block without a result still reads successfully. The buffer is left as it was, so the
        // missing "LOOP" mark tells the search to pass over it.
        if (it == loopOfBlock.end()) return 1;
        memcpy(tag + 4, "LOOP", 4);
        tag[3] = uint8_t(it->second);
        return 1;
    }
    int ReadPlanePage(int block, int page, int plane, uint8_t* out) override {
        // Recorded before the failure check, so failed reads count too and an empty list proves
        // that no plane was read at all.
        planeReads.push_back({page, plane});
        if (block == failBlock && page == failPage && plane == failPlane) return 0;
        const int loop = loopOfBlock.at(block);
        const size_t planeBytes = size_t(g.sectorsPerPage) * 512;
        // The buffer must hold the plane data plus one more sector, whose bytes 4 to 7 carry the
        // "LOOP" mark. Clearing both parts first makes a page beyond the data come back without
        // the mark.
        memset(out, 0, planeBytes + 512);
        if (page >= pagesWithData[loop]) return 1;  // no "LOOP": the data ended
        // Planes follow one another within a page index. With 1024 bytes per index, page 2 plane 1
        // starts at 2 x 1024 + 512 = 2560.
        const uint64_t base = uint64_t(page) * g.ReadSize() + plane * planeBytes;
        for (size_t i = 0; i < planeBytes; ++i) out[i] = Byte(loop, base + i);
        memcpy(out + planeBytes + 4, "LOOP", 4);
        return 1;
    }
};

// Settings shared by the device tests. The run keeps a plain pointer to the drive, so the drive
// must outlive it. The highest system block of 3 makes the search begin at block 4.
mp::PeRun DeviceRun(FakeDrive* drive, const std::string& folder) {
    mp::PeRun run;
    run.info.geometry = drive->g;
    run.info.highestSystemBlock = 3;
    run.info.maxEcc = 40;
    run.options.threshold = 20;
    run.options.blockLog = run.options.planeLog = true;
    run.options.maxTable = run.options.averageTable = true;
    run.folder = folder;
    run.serial = "DEV1";
    run.totalLoops = 2;
    run.rawData = true;
    run.reader = drive;
    return run;
}

// Cuts a list down to what a device run and a file run have in common: the search lines before the
// first loop are dropped, and so is the raw data notice, which names a folder.
std::vector<std::string> FromFirstLoop(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    bool on = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        on = on || lines[i].rfind("<<<  Analysis LOOP", 0) == 0;
        if (!on) continue;
        if (lines[i].find("Raw data put at") != std::string::npos) {
            // Together with the loop's own increment this skips two lines.
            ++i;  // and its blank line
            continue;
        }
        out.push_back(lines[i]);
    }
    return out;
}

// Runs the analysis from the drive, then again from copies of the raw files it wrote, and expects
// the same reports and logs from both.
TEST(PeAnalysisDevice, SearchReadsAndRawFilesReanalyseAlike) {
    mptest::TempFolder device, copy;
    FakeDrive drive;
    drive.g = Geometry(2, 1, 2, 4, 16);
    drive.loopOfBlock = {{5, 1}, {6, 0}, {9, 1}};  // block 9 repeats loop 1
    drive.pagesWithData = {{0, 5}, {1, 8}};
    RecordingSink sink;
    mp::RunPeAnalysis(DeviceRun(&drive, device.Path()), &sink);
    EXPECT_TRUE(sink.Listed(" 2 Die = 2 CH x 1 CE"));
    EXPECT_TRUE(sink.Listed(" 16 FBlock x 4 Page x 2 plane"));
    EXPECT_TRUE(sink.Listed(" Search PE result from FBlock = 0x0004"));
    EXPECT_TRUE(sink.Listed(" Loop 1 : FBlock = 0x0005"));
    EXPECT_TRUE(sink.Listed(" Loop 0 : FBlock = 0x0006"));
    EXPECT_TRUE(sink.Listed(" <ERROR> => Loop 1 : FBlock = 0x0009 (Duplicated)"));
    // Loop 0 ends at the first plane read without "LOOP"; loop 1 after 8 page indexes.
    const std::string raw0 = device.Read("DEV1_PE_LOOP0.bin"),
                      raw1 = device.Read("DEV1_PE_LOOP1.bin");
    ASSERT_EQ(5u * 1024, raw0.size());
    ASSERT_EQ(8u * 1024, raw1.size());
    // Samples the first byte, one in plane 1 of the first page index (700 is beyond 512) and the
    // last, so a wrong plane order or page offset shows up.
    for (size_t c : {size_t(0), size_t(700), raw1.size() - 1})
        EXPECT_EQ(FakeDrive::Byte(1, c), uint8_t(raw1[c])) << c;

    copy.Put("DEV1_PE_LOOP0.bin", raw0);
    copy.Put("DEV1_PE_LOOP1.bin", raw1);
    RecordingSink again;
    mp::PeRun bin = DeviceRun(&drive, copy.Path());
    // Without a reader the loops are taken from the files in the folder. Just the raw files were
    // copied, so the logs compared below come from this second run.
    bin.reader = nullptr;
    bin.rawData = false;
    mp::RunPeAnalysis(bin, &again);
    const auto reports = FromFirstLoop(sink.lines);
    // Guards the comparison that follows: two empty lists would also be equal.
    EXPECT_GT(reports.size(), 100u);
    EXPECT_EQ(reports, FromFirstLoop(again.lines));
    EXPECT_EQ(device.Read("DEV1_PE_BLOCK.log"), copy.Read("DEV1_PE_BLOCK.log"));
    EXPECT_EQ(device.Read("DEV1_PE_PLANE.log"), copy.Read("DEV1_PE_PLANE.log"));
}

TEST(PeAnalysisDevice, FailedPlaneReadGoesOnWithZerosAndItsLostRange) {
    mptest::TempFolder device;
    FakeDrive drive;
    drive.g = Geometry(2, 1, 2, 4, 16);
    drive.loopOfBlock = {{6, 0}};
    drive.pagesWithData = {{0, 8}};
    drive.failBlock = 6, drive.failPage = 2, drive.failPlane = 1;
    RecordingSink sink;
    mp::PeRun run = DeviceRun(&drive, device.Path());
    mp::RunPeAnalysis(run, &sink);
    EXPECT_TRUE(sink.Listed(" <ERROR> Read fail => (FBlock, GHP, plane) = (0x0006, 0x0002, 1) "));
    // Page index 2 is stream bytes 2048..3071; plane 1 their second half.
    EXPECT_TRUE(sink.Listed(mp::PeAnalyzer::LostRangeText(drive.g, 2048 + 512, 2048 + 1024)));
    // The run asks for two loops but the drive holds loop 0 alone, so the missing one is reported
    // and does not end the analysis.
    EXPECT_TRUE(sink.Listed(" <ERROR> => Can't find corresponding FBlock index"));  // loop 1
    const std::string raw = device.Read("DEV1_PE_LOOP0.bin");
    // The failed plane keeps its place in the file as 512 zero bytes. Leaving it out would shift
    // every later byte to a wrong block and page.
    ASSERT_EQ(8u * 1024, raw.size());
    EXPECT_EQ(std::string(512, '\0'), raw.substr(2048 + 512, 512));
}

TEST(PeAnalysisDevice, StopDuringTheSearchEndsEverything) {
    mptest::TempFolder device;
    FakeDrive drive;
    drive.g = Geometry(2, 1, 2, 4, 16);
    drive.loopOfBlock = {{6, 0}};
    // Set before the run starts, so the search has to notice it before it reports block 6. The run
    // holds its address, so the flag must live until the run returns.
    std::atomic<bool> stop{true};
    mp::PeRun run = DeviceRun(&drive, device.Path());
    run.stop = &stop;
    RecordingSink sink;
    mp::RunPeAnalysis(run, &sink);
    EXPECT_FALSE(sink.Listed(" Loop 0 : FBlock = 0x0006"));
    EXPECT_TRUE(drive.planeReads.empty());
    // The search heading is the last line but one, so just a single line follows it and no loop
    // report was begun.
    EXPECT_EQ("<<<  Search PE test result recording FBlock index  >>>",
              sink.lines[sink.lines.size() - 2]);
}

}  // namespace

namespace {

// The expected steps equal 50 / (4 x loops) for a device run and 100 / (4 x loops) for files,
// rounded down: 50 / 8 = 6, 100 / 8 = 12. With 256 loops, 50 / 1024 leaves a step of 0.
TEST(PeAnalysisProgress, StepsAndCapsPerMode) {
    mp::PeProgress device(true, 2), bin(false, 2);
    EXPECT_EQ(6, device.step);
    EXPECT_EQ(12, bin.step);
    device.position = 49;  // the search stays within the first half
    EXPECT_EQ(49, device.Shown());
    // A position of 80 is held at 50, so the search can't run into the half kept for the stages.
    // One stage then adds its step of 6, giving 56.
    device.position = 80;
    EXPECT_EQ(50, device.Shown());
    device.StageAdvance();
    EXPECT_EQ(56, device.Shown());
    // File runs have no search, so the position does not count, and two stages of 12 give 24.
    bin.position = 30;
    EXPECT_EQ(0, bin.Shown());
    bin.StageAdvance();
    bin.StageAdvance();
    EXPECT_EQ(24, bin.Shown());
    EXPECT_EQ(25, mp::PeProgress(false, 1).step);
    EXPECT_EQ(0, mp::PeProgress(true, 256).step);
}

}  // namespace
