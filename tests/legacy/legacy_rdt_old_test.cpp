// The RDT CSV writers, the RDT check on the older reply layout with its per-drive report, and
// the firmware-version check.
#include "legacy/legacy_rdt_old.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "legacy/legacy_device_test.h"
#include "legacy/legacy_golden.h"
#include "support/vendor_calls.h"

namespace {

// What the writer put into a temporary stream.
template <class Write>
std::string Written(Write write) {
    // The EXPECT macros don't stop this helper, so the null check has to return by itself before
    // the stream is used.
    std::FILE* file = std::tmpfile();
    EXPECT_NE(nullptr, file);
    if (!file) return "";
    // A writer reports success with 1. It writes from offset 0, so the stream position afterwards
    // is the length of the text; it must be taken before the rewind.
    EXPECT_EQ(1, write(file));
    std::string out(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(out.size(), std::fread(out.data(), 1, out.size(), file));
    std::fclose(file);
    return out;
}

class LegacyRdtOldTest : public legacytest::LegacyDeviceTest {
protected:
    // Every line in keys must end with a newline, because the fixed settings are appended directly
    // to it.
    void LoadOld(const std::string& keys) {
        Load(keys + "RDT=PASS\nLEGACYOLDREPLY=1\nLEGACYBLOCKS=6\n");
        std::strcpy(Job().SerialNumber, "SN01");
        // Earlier reports are removed so that Exists sees the current run's files alone. The .keep
        // files then bring back the two empty folders the reports go into.
        std::filesystem::remove_all(Home() + "/Log file");
        for (const char* d : {"RDT", "RDTINFO"}) Put(std::string("Log file/") + d + "/.keep", "");
    }
    bool Exists(const std::string& relative) {
        return std::filesystem::exists(Home() + "/" + relative);
    }
};

TEST_F(LegacyRdtOldTest, CsvHeaderAndRows) {
    EXPECT_EQ(
        "Model Name    ,Serial number       ,Error Code ,Original Bad Num1,"
        "Original Bad CH0 CE0 P0,Original Bad CH0 CE0 P1,Maximum Correctable ECC,"
        "ECC Bad TH1 CH0 CE0 P0,ECC Bad TH1 CH0 CE0 P1,ECC Bad TH2 CH0 CE0 P0,"
        "ECC Bad TH2 CH0 CE0 P1,ProgramFail Bad CH0 CE0 P0,ProgramFail Bad CH0 CE0 P1,"
        "EraseFail Bad CH0 CE0 P0,EraseFail Bad CH0 CE0 P1,\n",
        Written([](std::FILE* f) { return LegacyWriteRDTCsvHeader(f, 1, 1, 2); }));
    // A zero count leaves no cells, and the header then ends after the bad count, without even the
    // maximum ECC column.
    EXPECT_EQ("Model Name    ,Serial number       ,Error Code ,Original Bad Num1,\n",
              Written([](std::FILE* f) { return LegacyWriteRDTCsvHeader(f, 2, 0, 2); }));

    TY6395Test t;
    // The row prints the low byte alone: 1A5h becomes 0xA5.
    t.Job.ErrorReason = 0x1A5;
    int original[8][8][4] = {};
    original[0][0][0] = 1;
    original[0][0][1] = 2;
    const int th1[] = {4, 5}, program[] = {6, 7}, erase[] = {8, 9};
    // No second ECC threshold array: its two fields are 0.
    EXPECT_EQ("SSD 256GB,SN01,0xA5,3,1,2,9,4,5,0,0,6,7,8,9,\n", Written([&](std::FILE* f) {
                  // The maximum ECC count is also cut to its low byte, so 109h prints as 9.
                  return LegacyWriteRDTCsvRow(&t, f, 1, 1, 2, "SSD 256GB", "SN01", 3, original,
                                              0x109, th1, nullptr, program, erase);
              }));
    // Channels outer: the original-bad array is [CE][channel][plane], the others channel-major.
    original[0][1][0] = 7;  // CE 0, channel 1
    original[1][0][0] = 8;  // CE 1, channel 0
    const int th2[] = {10, 11, 12, 13};
    // For two channels and two CEs the original-bad fields run CH0 CE0, CH0 CE1, CH1 CE0, CH1 CE1,
    // which gives 1,8,7,0. Five zeros follow for the maximum ECC and the null first threshold
    // array, then the second array in its stored order.
    EXPECT_EQ("M,S,0xA5,0,1,8,7,0,0,0,0,0,0,10,11,12,13,0,0,0,0,0,0,0,0,\n",
              Written([&](std::FILE* f) {
                  return LegacyWriteRDTCsvRow(&t, f, 2, 2, 1, "M", "S", 0, original, 0, nullptr,
                                              th2, nullptr, nullptr);
              }));
    // With no cells the row stops after the bad count, matching the short header, and the arrays
    // may be null.
    EXPECT_EQ("M,S,0xA5,0,\n", Written([&](std::FILE* f) {
                  return LegacyWriteRDTCsvRow(&t, f, 0, 2, 1, "M", "S", 0, nullptr, 0, nullptr,
                                              nullptr, nullptr, nullptr);
              }));
}

// The S versions lose their first letter and their third character becomes two decimal digits: B
// gives 11, C gives 12 and 9 gives 09. T50AB has two zero bytes in that place, and V1.23 stays as
// it is.
TEST_F(LegacyRdtOldTest, FirmwareVersionInTheDrivesForm) {
    const struct {
        const char* version;
        const char expected[5];
    } cases[] = {
        {"S2B01   ", {'2', '1', '1', '0', '1'}}, {"T50AB   ", {'5', 0, 0, 'A', 'B'}},
        {"S3C9X   ", {'3', '1', '2', '9', 'X'}}, {"S7912   ", {'7', '0', '9', '1', '2'}},
        {"V1.23   ", {'V', '1', '.', '2', '3'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        TY6395Test t;
        std::strcpy(t.Job.FirmwareVersion, c.version);
        // Exactly five bytes with no terminator, and zero bytes may be among them, so the
        // comparison is by memcmp.
        char out[5];
        LegacyExpectedFirmwareVersion(c.version, out);
        EXPECT_EQ(0, std::memcmp(c.expected, out, 5));
        // The drive's version sits at bytes 8 to 12 of the revision text; changing byte 12 below
        // is enough to fail the check.
        std::memcpy(t.Job.FirmwareRevisionText + 8, c.expected, 5);
        EXPECT_EQ(1, LegacyCheckFirmwareVersion(&t));
        // The code is set on a passing check too, so the return value alone tells the outcome.
        EXPECT_EQ(0x0D, t.Job.ErrorCode);
        t.Job.FirmwareRevisionText[12] ^= 1;
        EXPECT_EQ(0, LegacyCheckFirmwareVersion(&t));
    }
}

TEST_F(LegacyRdtOldTest, CheckOutcomesAndReports) {
    const struct {
        const char* keys;
        int result, code;
        const char* golden;  // null: no report
    } cases[] = {
        {"RDTECC=1/4/0/9/1/0/1 2/5/7/3/0/0/0\nRDTPROGRAM=3/6\nRDTRUN=1230\n"
         "LEGACYORIBAD=2/0/10/00 3/1/02/00\n",
         1, 0x74, "rdt_old_pass.txt"},
        {"RDTECC=1/4/0/9/1/0/1 2/5\nRDTSETTINGS=445:2\n", 0, 0x7E, "rdt_old_fail.txt"},
        {"LEGACYRDTNOTAG=1\nRDTERASE=4/7\n", 0, 0x78, "rdt_old_notag.txt"},
        {"RDTRUN=0\n", 0, 0x78, nullptr},
        {"LEGACYFAILSUB=BD 1 10\n", 0, 0x73, nullptr},
        {"LEGACYFAILSUB=BC 1 10\n", 0, 0x73, nullptr},
        {"LEGACYTABLE=0 100\n", 0, 0x73, nullptr},  // an original half larger than the table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        LoadOld(c.keys);
        EXPECT_EQ(c.result, LegacyCheckRDTOld(engine_.get()));
        EXPECT_EQ(c.code, Job().ErrorCode);
        // A failed verdict or a missing tag still leaves both files. A run time of 0 ends with the
        // same code 78h as the missing tag but writes neither, and neither does a failed read.
        EXPECT_EQ(c.golden != nullptr, Exists("Log file/RDT/SN01_rdt.txt"));
        EXPECT_EQ(c.golden != nullptr, Exists("Log file/RDTINFO/SN01_EraseCnt.bin"));
        if (c.golden) legacytest::ExpectGolden(c.golden, Read("Log file/RDT/SN01_rdt.txt"));
    }
    // The commands of the older check (the last passing run).
    LoadOld("");
    EXPECT_EQ(1, LegacyCheckRDTOld(engine_.get()));
    // Each kind of command adds its own weight, so the sum covers both which commands were sent
    // and how often: 1 + 2 + 8 + 16 = 27.
    int seen = 0;
    for (const auto& call : mptest::VendorCalls(*Drive(1))) {
        const uint8_t* b = call.block.data();
        if (b[0] == 0xF1 && b[1] == 0xBD) {
            seen += 1;
            EXPECT_EQ(65536u, call.length);
        }
        if (b[0] == 0xF1 && b[1] == 0xBC) {
            seen += 2;
            EXPECT_EQ(4096u, call.length);
        }
        if (b[1] == 0x33) {
            seen += 4;
            // The older reply's table reads carry 10h here, where the newer layout's carry 11h.
            EXPECT_EQ(0x10, b[8]);
            EXPECT_EQ(33, b[11]);
        }
        if (b[1] == 0x0A && b[11] == 5) {
            seen += 16;
            EXPECT_EQ(0, b[8]);
        }
    }
    EXPECT_EQ(1 + 2 + 2 * 4 + 16, seen);  // two pages of the original half
}

TEST_F(LegacyRdtOldTest, ReportFollowsTheSerialRule) {
    LoadOld("");
    // This must follow LoadOld, which sets the serial to SN01.
    std::strcpy(Job().SerialNumber, "../SN01");
    EXPECT_EQ(0, LegacyCheckRDTOld(engine_.get()));
    // Used unchecked, the serial would lead out of the RDT folder to this path; the next line
    // rules out a report under a shortened name.
    EXPECT_FALSE(Exists("Log file/SN01_rdt.txt"));
    EXPECT_FALSE(Exists("Log file/RDT/SN01_rdt.txt"));
}

}  // namespace
