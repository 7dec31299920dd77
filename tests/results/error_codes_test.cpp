// The four code tables of the error-code reference, as the operator sees them row by row.
#include "results/error_codes.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorCodes, RowsShowEveryByteWithItsText) {
    struct Case {
        ErrorCodeTable table;
        int code;
        const char* text;
    } cases[] = {
        {ErrorCodeTable::kMain, 0x00, ""},
        {ErrorCodeTable::kMain, 0x01, "Create Debug Log File Fail"},
        {ErrorCodeTable::kMain, 0x08, ""},
        {ErrorCodeTable::kMain, 0x0F, ""},
        {ErrorCodeTable::kMain, 0x21, "Download MPISP Fail"},
        {ErrorCodeTable::kMain, 0x42, "Download MPISP Fail"},  // listed twice
        {ErrorCodeTable::kMain, 0xF0, "Rivten Fail Timeout Fail"},
        {ErrorCodeTable::kMain, 0xFF, ""},
        {ErrorCodeTable::kPretestSub, 0x24, ""},
        {ErrorCodeTable::kPretestSub, 0x25, "PP Capacitor Fail"},
        {ErrorCodeTable::kPretestSub, 0x44, "Test Write Performance not achieved"},
        {ErrorCodeTable::kOtherSub, 0xA0, "Read Flash ID CMD Fail"},
        {ErrorCodeTable::kOtherSub, 0xA7, ""},
        {ErrorCodeTable::kOtherSub, 0xAA, "Read Flash ID CMD Fail"},
        {ErrorCodeTable::kOtherSub, 0xC2, "Get Backup Cap Test Result CMD Fail"},
        {ErrorCodeTable::kCheckCidSub, 0x00, ""},
        {ErrorCodeTable::kCheckCidSub, 0xCD, "Adjust Tempeature Value"},
        {ErrorCodeTable::kCheckCidSub, 0xD1, "Flash Interface Setting"},
        {ErrorCodeTable::kCheckCidSub, 0xDD, "Flash Interface Setting"},
    };
    for (const auto& c : cases) {
        // The position of a row is its code, so the text can be fetched with rows[c.code]. Each
        // row pairs the printed code with its description, and a code without one keeps its row
        // with an empty text.
        const auto rows = ErrorCodeRows(c.table);
        // The fatal check comes before the indexing, because a shorter list would make
        // rows[c.code] read past its end.
        ASSERT_EQ(256u, rows.size());
        EXPECT_EQ(c.text, rows[c.code].second) << ErrorCodeTitle(c.table) << " " << c.code;
    }
    const auto sub = ErrorCodeRows(ErrorCodeTable::kOtherSub);
    // A whole gap in the table is checked, both ends included, so an entry that slipped by one
    // position at either edge would be noticed.
    for (int code = 0x4A; code <= 0x6F; ++code) EXPECT_EQ("", sub[code].second) << code;
    const auto main = ErrorCodeRows(ErrorCodeTable::kMain);
    for (int n = 0; n < 256; ++n) {
        char code[8];
        // Two digits with a leading zero are expected, so 7 reads 0x07 and the column keeps one
        // width.
        std::snprintf(code, sizeof code, "0x%02X", n);
        EXPECT_EQ(code, main[n].first);
    }
    EXPECT_EQ("0xAB", main[0xAB].first);  // upper-case hex
}

TEST(ErrorCodes, TablesHoldTheListedCountsAndHeadings) {
    struct Case {
        ErrorCodeTable table;
        size_t texts;
        const char* title;
        const char* column;
    } cases[] = {
        {ErrorCodeTable::kMain, 33, "Main Error Code", "Error Code"},
        {ErrorCodeTable::kOtherSub, 91, "Other Sub Error Code", "Sub Error Code"},
        {ErrorCodeTable::kPretestSub, 43, "Pretest Sub Error Code", "Sub Error Code"},
        {ErrorCodeTable::kCheckCidSub, 72, "QC Check CID Sub Error Code", "Sub Error Code"},
    };
    for (const auto& c : cases) {
        // ErrorCodeTexts holds just the codes that have a description, unlike the 256 rows built
        // for display. A changed count points to an entry that was added, lost or merged.
        EXPECT_EQ(c.texts, ErrorCodeTexts(c.table).size()) << c.title;
        EXPECT_STREQ(c.title, ErrorCodeTitle(c.table));
        // The main table heads its column with Error Code, the three others with Sub Error Code.
        EXPECT_STREQ(c.column, ErrorCodeColumn(c.table));
    }
}

}  // namespace
