// The production page's window-less layout rules and the fixed-port map at start-up.
#include "app/page_layout.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/station_fixture.h"

namespace {

TEST(PageLayout, StatusBarPartsFollowThePageWidth) {
    int edges[4];
    StatusBarEdges(1000, edges);  // a = 200, 8a/10 = 160
    EXPECT_EQ(200, edges[0]);
    EXPECT_EQ(360, edges[1]);
    EXPECT_EQ(520, edges[2]);
    EXPECT_EQ(720, edges[3]);
    StatusBarEdges(1167, edges);  // a = 233, 8a/10 = 186 (integer division)
    EXPECT_EQ(233, edges[0]);
    EXPECT_EQ(419, edges[1]);
    EXPECT_EQ(605, edges[2]);
    EXPECT_EQ(838, edges[3]);
}

TEST(PageLayout, CaptionKeepsItsLengthAndEndsInTheFileName) {
    const std::string first = IniNameCaption("", "/station\\default.ini");
    EXPECT_EQ(std::string(33, ' ') + "___default.ini___", first);
    const std::string second = IniNameCaption(first, "/station/Line_A.ini");
    EXPECT_EQ(50u, second.size());
    EXPECT_EQ(std::string(34, ' ') + "___Line_A.ini___", second);
    // A text with its own underscore loses everything from it on.
    EXPECT_EQ("Title" + std::string(31, ' ') + "___a.ini___",
              IniNameCaption("Title_old" + std::string(38, 'x'), "x\\a.ini"));
    // No separator past the first character: unchanged.
    EXPECT_EQ("Keep", IniNameCaption("Keep", "default.ini"));
    EXPECT_EQ("Keep", IniNameCaption("Keep", "\\default.ini"));
    // A name too long for the text gives the form alone.
    const std::string longName(45, 'n');
    EXPECT_EQ("___" + longName + "___", IniNameCaption("", "/x/" + longName));
}

class LayoutFileTest : public mptest::StationTest {};

TEST_F(LayoutFileTest, ColumnKeysAndPortCountDefaults) {
    const std::string file = Put("default.ini", "[TEST]\nENSN=0\nCAPWIDTH=90\nNUMOFBUTTON=40\n");
    EXPECT_EQ(0, ColumnShown(file, 1));  // Progress is off unless asked for
    EXPECT_EQ(1, ColumnShown(file, 2));
    EXPECT_EQ(0, ColumnShown(file, 4));
    EXPECT_EQ(90, ColumnWidth(file, 3));
    EXPECT_EQ(58, ColumnWidth(file, 9));
    EXPECT_STREQ("FLASHIDWIDTH", ColumnWidthKey(6));
    EXPECT_EQ(16, ReadNumOfButton(file));
    Put("default.ini", "[TEST]\nNUMOFBUTTON=0\n");
    EXPECT_EQ(1, ReadNumOfButton(file));
}

// A port count the page cannot show is said with its key and file, not taken as 1 or 16.
TEST_F(LayoutFileTest, PortCountOutsideThePageIsRefusedByKeyAndFile) {
    const std::string file = Home() + "/default.ini";
    const std::string refused =
        "Please Check [TEST] NUMOFBUTTON Value(Only support 1 ~ 16) in " + file + " !!\n";
    const struct {
        const char* text;
        bool usable;
    } cases[] = {{"[TEST]\n", true},
                 {"[TEST]\nNUMOFBUTTON=1\n", true},
                 {"[TEST]\nNUMOFBUTTON=16\n", true},
                 {"[TEST]\nNUMOFBUTTON=0\n", false},
                 {"[TEST]\nNUMOFBUTTON=17\n", false},
                 {"[TEST]\nNUMOFBUTTON=-2\n", false},
                 {"[TEST]\nNUMOFBUTTON=eight\n", false},
                 {"[TEST]\nNUMOFBUTTON=\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Put("default.ini", c.text);
        EXPECT_EQ(c.usable ? "" : refused, NumOfButtonProblem(mp::ProgramPath("\\default.ini")));
    }
}

}  // namespace
