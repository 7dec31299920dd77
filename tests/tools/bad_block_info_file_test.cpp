// Bad-block information files made up for tests: how the new blocks spread over the banks,
// which plane fields they get, what a source keeps, and the exact files of both buttons in
// both layouts. The draw is seeded from the test clock, so every run gives the same files.
#include "tools/bad_block_info_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/station_fixture.h"

namespace {

// Ten entries, five in each of two banks, in the Non-AGAND layout.
constexpr const char* kTenEntries =
    "[BADBLOCK]\r\nBANKNUMBER=2\r\nFlashMakerID=98\r\nTOTALBADBLOCK=10\r\n"
    "Bad0=0001\r\nBad1=0010\r\nBad2=0100\r\nBad3=0200\r\nBad4=03FF\r\n"
    "Bad5=1002\r\nBad6=1003\r\nbad7=1004\r\nBAD8=13fe\r\nBad9=13FF\r\n";

// Marks in the order they are made: Pump sees the map after each draw and each mark.
class MarkRecorder : public BadBlockProgress {
public:
    // The first copy of the map is taken here, so blocks already marked at this point are never
    // reported. Build the recorder after ReadSource and before Draw, or the source blocks count as
    // new marks.
    explicit MarkRecorder(const BadBlockGenerator& gen) : gen_(gen) { Take(); }
    // Finds marks by comparing the whole map with the last copy. A call that finds no change adds
    // nothing. Two cells changed between calls would be listed in bank and block order, so the
    // order of marks is exact only with a call after each one.
    void Pump() override {
        for (int bank = 0; bank < kBadBlockBanks; ++bank)
            for (int block = 0; block < kBadBlocksPerBank; ++block)
                if (gen_.Map().Cell(bank, block) != last_.Cell(bank, block))
                    marks.push_back({bank, block, gen_.Map().Cell(bank, block)});
        // Moves the baseline forward; without it the same mark would be added again on every later
        // call.
        Take();
    }
    // cell is the map's value after the change, not the difference. The AGAND test below expects 1
    // for the first plane field and 2 for the second.
    struct Mark {
        int bank, block, cell;
    };
    std::vector<Mark> marks;

private:
    void Take() { last_ = gen_.Map(); }
    // Held by reference, so the generator must outlive the recorder.
    const BadBlockGenerator& gen_;
    BadBlockMap last_;
};

class BadBlockInfoFileTest : public mptest::StationTest {
protected:
    // One button press without choosers: source "" is "Create New BadBlock". Returns the
    // generator's message, empty when the file was written.
    std::string Generate(const BadBlockFields& fields, const std::string& source,
                         const std::string& dest, BadBlockProgress* progress = nullptr) {
        BadBlockProgress quiet;
        if (!progress) progress = &quiet;
        std::string error;
        // The steps build on each other: the fields set the target, the source takes its part of
        // it, and only then can CheckFits judge what is left to draw. The first step that fails
        // ends the press with its message, before anything is written.
        if (!gen_.CheckFields(fields, &error)) return error;
        if (source.empty())
            gen_.NoSource();
        else if (!gen_.ReadSource(source, &error))
            return error;
        if (!gen_.CheckFits(&error)) return error;
        // When the generator has nothing to list, the destination is still written, as an empty
        // file, and no draw takes place.
        if (!gen_.WritesFile()) return WriteEmptyBadBlockFile(dest, &error) ? "" : error;
        gen_.Draw(progress);
        return WriteBadBlockFile(dest, gen_.Writes(progress), &error) ? "" : error;
    }
    // A missing golden file is a non-fatal failure, because gtest's ASSERT macros cannot be used
    // in a function that returns a value. The caller then compares against whatever text was read.
    std::string Golden(const std::string& name) {
        std::string text;
        EXPECT_EQ(mp::ReadResult::kOk,
                  mp::ReadFileText(mptest::SourceFolder() + "/tests/tools/golden/" + name, &text,
                                   1 << 20))
            << name;
        return text;
    }
    // Marked blocks of a bank, source and new ones together, worked out from what is still free.
    int Cells(int bank) { return kBadBlocksPerBank - gen_.Map().FreeBlocks(bank); }

    // The golden test makes four presses on this one object, so marks left over from one press
    // would show up in the next file.
    BadBlockGenerator gen_;
};

}  // namespace

TEST(BadBlockInfoFileShares, NewBlocksFillTheBanksInShares) {
    // The expected shares fit wanted / banks rounded up, handed out from bank 0 until nothing is
    // left: 5 over 4 banks is 2 each, so 2, 2, 1, 0 and not 2, 1, 1, 1.
    struct Case {
        int banks, wanted;
        std::vector<int> shares;
    } cases[] = {
        {2, 15, {8, 7}},
        {4, 5, {2, 2, 1, 0}},  // the last banks may get nothing
        {16, 16000, std::vector<int>(16, 1000)},
        {3, 1, {1, 0, 0}},
        {1, 1024, {1024}},
        {2, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        BadBlockGenerator gen;
        std::string error;
        // The fields are, in order, the AGAND flag, the bank count, the plane count (empty in the
        // other layout) and the target total. Without a source the whole target is new blocks.
        ASSERT_TRUE(gen.CheckFields({false, std::to_string(c.banks), "", std::to_string(c.wanted)},
                                    &error));
        gen.NoSource();
        EXPECT_EQ(c.shares, gen.BankShares()) << c.banks << " banks, " << c.wanted;
        EXPECT_TRUE(gen.CheckFits(&error)) << error;
    }
}

TEST_F(BadBlockInfoFileTest, TenSourceEntriesAndATargetOf25GiveEightAndSevenNewBlocks) {
    const std::string source = Put("ten.bad", kTenEntries);
    // The target of 25 includes the source: 25 - 10 = 15 new blocks, shared as 8 and 7.
    ASSERT_EQ("", Generate({false, "2", "", "25"}, source, Home() + "/out.bad"));
    EXPECT_EQ(15, gen_.NewBlocks());
    // The count comes out at 13 only if no draw lands on one of the five source blocks, since a
    // block marked twice is one cell.
    EXPECT_EQ(5 + 8, Cells(0));
    EXPECT_EQ(5 + 7, Cells(1));

    const std::string out = Home() + "/out.bad";
    EXPECT_EQ(25, mp::ProfileInt(out, "BADBLOCK", "TOTALBADBLOCK", -1));
    EXPECT_EQ("2", mp::ProfileString(out, "BADBLOCK", "BANKNUMBER"));
    EXPECT_EQ("98", mp::ProfileString(out, "BADBLOCK", "FlashMakerID"));
    // Every source block is still listed, in bank and block order (the lower-case source
    // entry comes out in upper case).
    std::vector<std::string> entries;
    for (int i = 0; i < 25; ++i)
        entries.push_back(mp::ProfileString(out, "BADBLOCK", ("Bad" + std::to_string(i)).c_str()));
    for (const char* kept : {"0001", "0010", "0100", "0200", "03FF", "1002", "13FE", "13FF"})
        EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), kept)) << kept;
    // Comparing as text works because an entry is one bank digit and three block digits in
    // upper-case hex, and in ASCII the digits sort before A to F.
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    EXPECT_EQ("", mp::ProfileString(out, "BADBLOCK", "Bad25"));
}

TEST_F(BadBlockInfoFileTest, AgandNewBlocksAlternateTheirPlanesAndSourceFlagsStay) {
    const std::string source =
        Put("agand.bad",
            "[BADBLOCK]\r\nBANKNUMBER=1\r\nFlashMakerID=2C\r\nTOTALBADBLOCK=3\r\n"
            "Bad0=0003000F0000\r\n"    // plane 1 only
            "Bad1=00070F0F0F0F\r\n"    // planes 2 and 3 lie beyond a count of 2
            "Bad2=000900000000\r\n");  // no bad plane: not listed again
    std::string error;
    // The steps are called one by one instead of through Generate, because the recorder has to be
    // built between ReadSource and Draw.
    ASSERT_TRUE(gen_.CheckFields({true, "1", "2", "9"}, &error)) << error;
    ASSERT_TRUE(gen_.ReadSource(source, &error)) << error;
    ASSERT_TRUE(gen_.CheckFits(&error)) << error;
    MarkRecorder recorder(gen_);
    gen_.Draw(&recorder);
    // All three source entries count against the target, even the one without a bad plane: 9 - 3 =
    // 6 new blocks.
    ASSERT_EQ(6u, recorder.marks.size());
    // The planes alternate in the order the blocks were drawn, not in block order, which is why
    // the recorder is needed.
    for (size_t i = 0; i < recorder.marks.size(); ++i)
        EXPECT_EQ(i % 2 ? 2 : 1, recorder.marks[i].cell) << i;

    const std::string out = Home() + "/agand_out.bad";
    ASSERT_TRUE(WriteBadBlockFile(out, gen_.Writes(&recorder), &error)) << error;
    std::vector<std::string> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back(mp::ProfileString(out, "BADBLOCK", ("Bad" + std::to_string(i)).c_str()));
    // Two source entries with a bad plane and six new ones make 8, one less than the target of 9.
    EXPECT_EQ(8, mp::ProfileInt(out, "BADBLOCK", "TOTALBADBLOCK", -1));
    EXPECT_EQ("", mp::ProfileString(out, "BADBLOCK", "Bad8"));
    for (const auto& m : recorder.marks) {
        char entry[16];
        // Bank digit, three block digits, then four plane fields of two digits. Block 5 of bank 0
        // with cell 2 gives 0005000F0000: 12 characters and the terminator, which fit in 16.
        snprintf(entry, sizeof entry, "%X%.3X%s", m.bank, m.block,
                 m.cell == 1 ? "0F000000" : "000F0000");
        EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), entry)) << entry;
    }
    EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), "0003000F0000"));
    // The source had 0F in all four fields; with a plane count of 2 the last two are written as
    // 00.
    EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), "00070F0F0000"));
}

TEST_F(BadBlockInfoFileTest, AgandKeepsEveryBlockOfASourceWithoutPlaneFieldsOnAllPlanes) {
    const std::string source = Put("ten.bad", kTenEntries);
    const std::string out = Home() + "/out.bad";
    // The target equals the ten source entries, so nothing is drawn and the file shows only how
    // the source was converted.
    ASSERT_EQ("", Generate({true, "2", "2", "10"}, source, out));
    EXPECT_EQ(10, mp::ProfileInt(out, "BADBLOCK", "TOTALBADBLOCK", -1));
    std::vector<std::string> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back(mp::ProfileString(out, "BADBLOCK", ("Bad" + std::to_string(i)).c_str()));
    EXPECT_EQ((std::vector<std::string>{
                  "00010F0F0000", "00100F0F0000", "01000F0F0000", "02000F0F0000", "03FF0F0F0000",
                  "10020F0F0000", "10030F0F0000", "10040F0F0000", "13FE0F0F0000", "13FF0F0F0000"}),
              entries);
}

TEST_F(BadBlockInfoFileTest, BothButtonsInBothLayoutsGiveTheGoldenFiles) {
    Put("nonagand.bad",
        "[BADBLOCK]\r\nBANKNUMBER=2\r\nFlashMakerID=98\r\nTOTALBADBLOCK=3\r\n"
        "Bad0=0001\r\nBad1=1200\r\nBad2=13FF\r\n");
    Put("agand.bad",
        "[BADBLOCK]\r\nBANKNUMBER=3\r\nTOTALBADBLOCK=3\r\n"
        "Bad0=00040F000000\r\nBad1=1100000F0F00\r\nBad2=23FF0F0F0F0F\r\n");
    struct Case {
        BadBlockFields fields;
        const char* source;
        const char* golden;
    } cases[] = {
        {{false, "2", "", "8"}, "nonagand.bad", "bad_block_add_nonagand.bad"},
        {{true, "3", "4", "10"}, "agand.bad", "bad_block_add_agand.bad"},
        {{false, "3", "", "7"}, "", "bad_block_new_nonagand.bad"},
        {{true, "2", "2", "6"}, "", "bad_block_new_agand.bad"},
    };
    for (const Case& c : cases) {
        // The output carries the golden file's name, but Read looks in the test's home folder and
        // Golden in the source tree.
        const std::string out = Home() + "/" + c.golden;
        const std::string source = *c.source ? Home() + "/" + c.source : "";
        ASSERT_EQ("", Generate(c.fields, source, out)) << c.golden;
        EXPECT_EQ(Golden(c.golden), Read(c.golden)) << c.golden;

        // The same writes made one key at a time on an emptied file give the same bytes.
        const std::string keyByKey = Put(std::string("keys_") + c.golden, "");
        // Writes lists the map that Generate has drawn and draws nothing itself, so both files
        // must hold the same blocks.
        for (const mp::ProfileWrite& w : gen_.Writes(nullptr))
            ASSERT_TRUE(
                WritePrivateProfileString(w.section, w.key, w.value.c_str(), keyByKey.c_str()));
        EXPECT_EQ(Read(c.golden), Read(std::string("keys_") + c.golden)) << c.golden;
    }
}

TEST_F(BadBlockInfoFileTest, AFullFileIsWrittenInOneReplaceOverAnyOldContent) {
    // Bad1600 is one past the last new key (Bad0 to Bad1599), so it would survive if the writer
    // merged its keys into the old file.
    const std::string out =
        Put("old.bad", "; notes\r\n[OTHER]\r\nKEY=1\r\n[BADBLOCK]\r\nBad1600=1\r\n");
    ASSERT_EQ("", Generate({false, "16", "", "1600"}, "", out));
    EXPECT_EQ(1600, mp::ProfileInt(out, "BADBLOCK", "TOTALBADBLOCK", -1));
    for (int bank = 0; bank < 16; ++bank) EXPECT_EQ(100, Cells(bank)) << bank;
    EXPECT_EQ("", mp::ProfileString(out, "OTHER", "KEY"));
    EXPECT_EQ("", mp::ProfileString(out, "BADBLOCK", "Bad1600"));
    // Entries are in bank order, so the last one belongs to bank 15, whose digit is F.
    EXPECT_EQ('F', mp::ProfileString(out, "BADBLOCK", "Bad1599")[0]);
    std::vector<mp::FolderEntry> files;
    mp::ListFolder(Home(), &files);
    EXPECT_EQ(1u, files.size()) << "no temporary file is left";
}

TEST_F(BadBlockInfoFileTest, AnUnwritableDestinationIsReportedAndLeftAsItWas) {
    std::string error;
    ASSERT_TRUE(gen_.CheckFields({false, "1", "", "3"}, &error));
    gen_.NoSource();
    gen_.Draw(nullptr);
    // The writes are prepared before any destination is touched, so the failures below come from
    // writing alone.
    const auto writes = gen_.Writes(nullptr);

    const std::string missingFolder = Home() + "/no such folder/x.bad";
    EXPECT_FALSE(WriteBadBlockFile(missingFolder, writes, &error));
    EXPECT_EQ("Can't write file = " + missingFolder, error);
    EXPECT_FALSE(WriteEmptyBadBlockFile(missingFolder, &error));
    EXPECT_EQ("Can't write file = " + missingFolder, error);

    // A folder in the destination's place cannot be replaced: it keeps its content.
    const std::string inside = Put("taken.bad/keep.txt", "kept");
    EXPECT_FALSE(WriteBadBlockFile(Home() + "/taken.bad", writes, &error));
    EXPECT_EQ("kept", Read("taken.bad/keep.txt"));
    std::vector<mp::FolderEntry> files;
    mp::ListFolder(Home(), &files);
    // The one entry is the folder taken.bad itself; a temporary file left beside it would make
    // two.
    EXPECT_EQ(1u, files.size()) << "no temporary file is left";
}
