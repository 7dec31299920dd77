// The Parameter page's "Create CSS File with All Parameter" on a copy of the sample station: the
// images are built only with the flash record of the configuration's flash part, and without it
// nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/parameter_page.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/station_fixture.h"

namespace {

// The switch block and the configuration selection are globals that outlive a test, so both ends
// of the fixture reset them; otherwise a choice made here would carry into the next test in the
// same process.
class CreateCssTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
    }
    void TearDown() override {
        g_ConfigCurrentIndex = 0;
        g_ConfigNameCount = 0;
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    // Joins caption and text of the logged messages into one string, so a search finds a phrase in
    // either part and a failed check can print the whole log.
    std::string All() const {
        std::string all;
        for (const auto& e : messages_.Entries()) all += e.caption + ": " + e.text + "\n";
        return all;
    }
};

TEST_F(CreateCssTest, BuildsOnlyWithTheFlashRecordOfTheConfigurationsPart) {
    const std::string db = "FlashDB/4810/Flash.SET";
    // Each case names one way to damage a fresh station copy and whether the build must still
    // succeed. The callback receives the home folder because it runs after the copy is made.
    struct Case {
        const char* name;
        std::function<void(mptest::StationTest*, const std::string& home)> spoil;
        bool built;
    } cases[] = {
        {"intact database", [](mptest::StationTest*, const std::string&) {}, true},
        {"missing database",
         [&](mptest::StationTest*, const std::string& home) {
             std::filesystem::remove(home + "/" + db);
         },
         false},
        {"database cut before the part's info line",
         [&](mptest::StationTest*, const std::string& home) {
             std::string text;
             mp::ReadFileText(home + "/" + db, &text, 1 << 20);
             // If the info line were absent from the sample, find would return npos and resize
             // would throw, so the case cannot pass without having cut anything.
             text.resize(text.find("KIOXIA BiCS4 TLC 256Gb="));
             mp::WriteFileBytes(home + "/" + db, text.data(), text.size());
         },
         false},
        {"database of another controller",
         [&](mptest::StationTest*, const std::string& home) {
             // The part name is still listed here, as A0, but under another controller's section
             // and without an info line, so a matching name alone must not be enough.
             const std::string text = "[TY7300-DataBase]\r\nA0=KIOXIA BiCS4 TLC 256Gb\r\n";
             mp::WriteFileBytes(home + "/" + db, text.data(), text.size());
         },
         false},
        {"part the database does not list",
         [](mptest::StationTest*, const std::string& home) {
             // This case leaves the database intact and changes the configuration instead.
             mp::WriteProfileString(home + "/Config/SSD256_25inch.ini", "TEST", "FLASHNAME",
                                    "NOT_A_PART");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves built images behind. Without a fresh folder the later cases would
        // find those files and fail their check that nothing was written.
        std::filesystem::remove_all(Home());
        CopySampleStation();
        c.spoil(this, Home());
        ASSERT_EQ(1, LoadConfigNameList());
        // The order of the name list is not assumed: if slot 0 is not the wanted configuration,
        // slot 1 is taken. The index has to be set before the page is built and asked for its
        // paths.
        g_ConfigCurrentIndex = std::string(g_ConfigNames[0]) == "SSD256_25inch" ? 0 : 1;
        messages_.Clear();
        CParameterPage page(false);
        page.BuildFilePaths();
        // The saved mark is set directly here rather than by going through a save.
        page.m_Saved = 1;
        page.OnButtonCreateCSS();
        const std::string all = All();
        // That message comes from patching with an unknown maker byte. It must be absent in the
        // failing cases too, which shows that the build stops before an unusable record reaches
        // the patcher.
        EXPECT_EQ(std::string::npos, all.find("New Flash Vendor")) << all;
        EXPECT_EQ(c.built, all.find("All CSS bin file already created") != std::string::npos)
            << all;
        // The check works both ways: after a success the four copies must exist, and after a
        // refusal none of them may.
        for (const char* image : {"CSS/MP4810.bin", "CSS/ISP4810.bin", "Firmware/4810/MP4810.bin",
                                  "File For Linux Tool/MP4810.bin"})
            EXPECT_EQ(c.built, mp::FileExists(Home() + "/" + image)) << image;
        if (c.built) {
            // Looks for the raw record bytes anywhere in the MP image; their exact position is not
            // checked here.
            const std::string mp = Read("CSS/MP4810.bin");
            EXPECT_NE(std::string::npos,
                      mp.find(std::string("\x98\x3C\x98\xB3\x76\xF2\x02\x02", 8)));
        } else {
            EXPECT_NE(std::string::npos, all.find("no image is built")) << all;
            // A path shown to the operator is the path the station opened.
            for (const auto& e : messages_.Entries())
                if (e.text.find("Flash.SET") != std::string::npos) {
                    EXPECT_NE(std::string::npos, e.text.find(Home() + "/FlashDB/4810/Flash.SET"))
                        << e.text;
                    EXPECT_EQ(std::string::npos, e.text.find('\\')) << e.text;
                }
        }
    }
}

}  // namespace
