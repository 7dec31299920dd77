/*
 * Runs the command-line image build in a copy of the sample station and checks its images, console
 * text and exit status. Run() performs one build and leaves its text in out_, while message boxes
 * gather in messages_. The images are checked against stored golden text and, byte for byte,
 * against what the Parameter page builds from the same folder; between the two, a table of broken
 * stations checks the refusals. The switch block and the selected configuration are process-wide,
 * so they have to be reset between builds that must not influence each other.
 */
#include "app/console_build.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_globals.h"
#include "config/css_image.h"
#include "config/image_patch.h"
#include "config/parameter_page.h"
#include "config/sha256.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/profile.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ConsoleBuildTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();  // the console build reads no tool settings
        CopySampleStation();
    }
    void TearDown() override {
        // These globals outlive the test, so a later one in the same process would otherwise start
        // in command-line mode or with this station's configuration list.
        g_CommandLineBuild = 0;
        g_ConfigCurrentIndex = 0;
        g_ConfigNameCount = 0;
        StationTest::TearDown();
    }
    // The console build as the application object runs it; the exit status it ends with.
    int Run(const std::vector<std::string>& words) {
        // Only the console text starts afresh with each run. Message boxes keep adding up, so a
        // caller that wants those of one run clears messages_ first.
        out_.str("");
        g_CommandLineBuild = 1;
        return GenerateFwBinFromCommandLine(words, out_) ? 0 : 1;
    }
    Bytes File(const std::string& rel) {
        // A file that cannot be opened reads as empty instead of failing here, so a missing image
        // shows up later as size 0 in the compared text.
        std::ifstream f(Home() + "/" + rel, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    std::string Messages() {
        std::string all;
        for (const auto& e : messages_.Entries()) all += e.text + "\n";
        return all;
    }

    std::ostringstream out_;
};

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
        // A line ends after 32 bytes and after the last one, so 307 bytes give nine full lines and
        // a tenth with 19 bytes.
        if (i % 32 == 31 || i + 1 == n) s += "\n";
    }
    return s;
}

std::string Sha(const Bytes& b) {
    uint8_t d[32];
    SHA256Digest(b.data(), static_cast<uint32_t>(b.size()), d);
    // The digest fills exactly one line of Hex, whose line break also ends the heading that
    // PatchedFields puts it in.
    return Hex(d, 32);
}

// The patched fields of the four images handed out: every image's size and digest, and the
// blocks the configuration fills, in hexadecimal.
std::string PatchedFields(const std::vector<std::pair<std::string, Bytes>>& images) {
    std::string text;
    for (const auto& [name, img] : images) {
        text += "== " + name + " " + std::to_string(img.size()) + " " + Sha(img);
        // An image shorter than its head has no complete section table to read, so it contributes
        // only its size and digest.
        if (img.size() < kCssHeadSize) continue;
        for (int i = 0; i < kCssTableEntries; ++i) {
            const uint32_t type = CSSImage::EntryType(img.data(), i);
            const size_t off = CSSImage::EntryOffset(img.data(), i);
            // Unused entries are passed over, as are those whose offset leaves fewer than 32 bytes
            // in the file, so the section header is not read past the end of the image.
            if (type == kCssUnused || off + 32 > img.size()) continue;
            const SectionLayout l = GetSectionLayout(img.data() + off);
            if (type == kCssDramSet) text += "DRAMSET 12..13\n" + Hex(img.data() + off + 12, 2);
            // The offsets have different bases. The DRAM bytes and this area count from the start
            // of the section, the CID block and the IDENTIFY data from the end of its header, and
            // the CID page from the start of the file.
            if (type == kCssMpIsp)
                text += "MP area 0..306\n" + Hex(img.data() + off + kMpAreaSectionOffset, 307);
            if (type == kCssCid) {
                text += "CID block\n" + Hex(img.data() + off + l.headerLen, kCidBlockBytes);
                text += "CID page\n" + Hex(img.data() + kCidPageFileOffset, kCidPageBytes);
            }
            if (type == kCssIsp)
                text += "IDENTIFY\n" +
                        Hex(img.data() + off + l.headerLen + kIdentifyIspOffset, kIdentifyBytes);
        }
    }
    return text;
}

TEST_F(ConsoleBuildTest, BuildsEachSampleConfigurationIntoTheFolder) {
    // The lists select the other configuration: the command line's one is built all the same.
    ASSERT_EQ(1, LoadConfigNameList());
    ASSERT_EQ(2, g_ConfigNameCount);
    for (const char* config : {"SSD256_25inch", "SSD512_M2_Secure"}) {
        SCOPED_TRACE(config);
        // Selects whichever of the two names is not being built. A build that followed the
        // selection instead of its words would give the other configuration's images and miss the
        // golden text.
        g_ConfigCurrentIndex = strcmp(g_ConfigNames[0], config) == 0 ? 1 : 0;
        const std::string folder = std::string("out_") + config;
        ASSERT_EQ(0, Run({folder, std::string(config) + ".ini"})) << out_.str() << Messages();
        EXPECT_EQ("Gnerate TYX FW bin file success.\r\n", out_.str());
        std::vector<std::pair<std::string, Bytes>> images;
        for (const char* name : kConsoleBuildImages) {
            const Bytes img = File(folder + "/" + name);
            // The build works in CSS and copies from there, so the image handed out has to equal
            // the one left behind.
            EXPECT_EQ(File(std::string("CSS/") + name), img) << name;
            images.emplace_back(name, img);
        }
        const std::string actual = PatchedFields(images);
        const std::string golden =
            mptest::SourceFolder() + "/tests/app/golden/console_" + config + ".txt";
        // With MP_UPDATE_GOLDEN set, the golden file is rewritten from this run and the comparison
        // below then passes by itself. The unnamed stream is closed at the end of this statement,
        // so the new text is complete before it is read back.
        if (getenv("MP_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
        std::ifstream f(golden, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), actual);
    }
    EXPECT_TRUE(messages_.Entries().empty()) << Messages();
}

TEST_F(ConsoleBuildTest, FailuresSayWhyAndExitNonZero) {
    // Each case breaks a good station in one way and then builds. The words are the output folder
    // and the configuration's file name.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> words;
        std::string console;  // expected in the console text
        std::string message;  // expected among the message boxes ("" none)
    };
    // The configuration name is used as given: SSD256_25inch without its .ini is reported as
    // missing although the file with the ending exists.
    const Case cases[] = {
        {"too few words", [] {}, {"out"}, "Usage: mpstation", ""},
        {"missing configuration",
         [] {},
         {"out", "SSD256_25inch"},
         "Error!There is no SSD256_25inch file in ./Config",
         ""},
        {"configuration name leaving Config",
         [] {},
         {"out", "../default.ini"},
         "Error!There is no ../default.ini file in ./Config",
         ""},
        {"output folder leaving the station",
         [] {},
         {"..", "SSD256_25inch.ini"},
         "Error!.. is not a folder name",
         ""},
        {"flash part not in the database",
         [this] {
             Put("Config/Odd.ini", "[TEST]\r\nFLASHNAME=NOT_A_PART\r\nFLASHDBINFO=2C 00 00\r\n");
         },
         {"out", "Odd.ini"},
         "Error!The flash part NOT_A_PART of Odd.ini has no flash record in ",
         ""},
        {"missing flash database",
         [this] { std::filesystem::remove(Home() + "/FlashDB/4810/Flash.SET"); },
         {"out", "SSD256_25inch.ini"},
         "Error!The flash part KIOXIA BiCS4 TLC 256Gb of SSD256_25inch.ini has no flash record",
         "Can't find "},
        {"flash database of another controller",
         [this] {
             // The part is listed here under the right name, so what refuses this database is its
             // heading for another controller.
             Put("FlashDB/4810/Flash.SET", "[TY7300-DataBase]\r\nA0=KIOXIA BiCS4 TLC 256Gb\r\n");
         },
         {"out", "SSD256_25inch.ini"},
         "Error!The flash part KIOXIA BiCS4 TLC 256Gb of SSD256_25inch.ini has no flash record",
         "It's not TY4810 flash database."},
        {"missing firmware piece",
         [this] { std::filesystem::remove(Home() + "/Firmware/4810/OriginalFW/ISP4810.bin"); },
         {"out", "SSD256_25inch.ini"},
         "Error!Generate FW bin fail, nothing copied to ./out\r\n",
         "ISP4810.bin, please check."},
        // Without the line's image switches the images would differ from the window's.
        {"missing tool settings",
         [this] { std::filesystem::remove(Home() + "/RAR_UD/Setting.set"); },
         {"out", "SSD256_25inch.ini"},
         "Error!" + Home() + "/RAR_UD/Setting.set is missing in the station folder ",
         ""},
        {"tool settings cut inside a key name",
         [this] {
             const std::string text = Read("RAR_UD/Setting.set");
             // Twelve characters of the last key are kept, which leaves WWNPrefixSer without an
             // equals sign or value. That is the cut line the expected text quotes.
             Put("RAR_UD/Setting.set", text.substr(0, text.rfind("WWNPrefixSerialTail=") + 12));
         },
         {"out", "SSD256_25inch.ini"},
         "Error!" + Home() +
             "/RAR_UD/Setting.set ends short of what the station reads; its last line is cut: "
             "\"WWNPrefixSer\": its image switches would take their built-in values, so no image "
             "is built\r\n",
         ""},
        {"unwritable output folder",
         [this] { Put("blocked", "a file, not a folder"); },
         {"blocked", "SSD256_25inch.ini"},
         "Can't copy file from ./CSS/Shim4810.bin to ./blocked/Shim4810.bin",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.Clear();
        c.prepare();
        EXPECT_EQ(1, Run(c.words));
        // The expected text is only searched for, so a case may give just the beginning of a
        // message that goes on with more detail.
        EXPECT_NE(std::string::npos, out_.str().find(c.console)) << out_.str();
        EXPECT_EQ(std::string::npos, out_.str().find("success")) << out_.str();
        if (!c.message.empty()) {
            EXPECT_NE(std::string::npos, Messages().find(c.message)) << Messages();
        }
        // Every refusal comes before the output folder is made.
        if (c.words[0] == "out") {
            // The cases that name .. or blocked are left out of this check because those paths
            // exist before the build starts.
            EXPECT_FALSE(std::filesystem::exists(Home() + "/out"));
        }
        CopySampleStation();  // undo what the case broke
    }
    // The parent folder is what the case with .. as its output folder would have written to.
    EXPECT_FALSE(std::filesystem::exists(Home() + "/../Shim4810.bin"));
}

// One configuration gives one set of images: the console build hands out what the Parameter
// page's "Create CSS" builds, for every sample configuration, under the sample switches and with
// the two-plane pretest shown. (The console's self-test image differs by design in CID byte
// 458, bits 2 and 3, and so in its digests.)
TEST_F(ConsoleBuildTest, ReproducesCreateCssForEverySampleConfiguration) {
    for (const char* showRun2Plane : {"0", "1"}) {
        // The switch goes into the settings file and not into a variable, because both builds
        // below load their switches from that file.
        mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", "ShowRun2Plane",
                               showRun2Plane);
        ASSERT_EQ(1, LoadConfigNameList());
        for (int index = 0; index < g_ConfigNameCount; ++index) {
            const std::string config = g_ConfigNames[index];
            SCOPED_TRACE(config + " ShowRun2Plane=" + showRun2Plane);
            // The window: the production page's switches, the page on the configuration.
            ResetSwitchBlock();
            // The window's build needs its switches loaded beforehand, while the console build
            // further down is started from a reset block and has to read the same file itself.
            ASSERT_EQ(1, LoadSwitchBlock(nullptr, nullptr));
            g_CommandLineBuild = 0;
            g_ConfigCurrentIndex = index;
            std::vector<Bytes> window;
            {
                // The page is gone before the console build starts, and its images are already in
                // memory. They have to be, since both builds write to the same files in CSS.
                CParameterPage page(false);
                page.BuildFilePaths();
                page.m_Saved = 1;
                page.OnButtonCreateCSS();
                for (const char* name : kConsoleBuildImages)
                    window.push_back(File(std::string("CSS/") + name));
            }
            // The console build of the same station folder.
            ResetSwitchBlock();
            ASSERT_EQ(0, Run({"out", config + ".ini"})) << out_.str() << Messages();
            // The window's images were gathered in the order of kConsoleBuildImages, so the same
            // index names the same image on both sides.
            for (size_t i = 0; i < 4; ++i) {
                const std::string name = kConsoleBuildImages[i];
                SCOPED_TRACE(name);
                Bytes console = File("out/" + name);
                ASSERT_EQ(window[i].size(), console.size());
                if (name == "SelfTest4810.bin") {
                    // Past the head with its digests, the CID block's byte 458 without bits 2, 3.
                    const size_t cid = CSSImage::EntryOffset(console.data(), 0);
                    // The byte is found from the file's start: the offset of section 0, plus the
                    // length of its header, plus 458. The position comes from the console image
                    // and serves for both, whose sizes were just found equal.
                    const size_t byte =
                        cid + GetSectionLayout(console.data() + cid).headerLen + 458;
                    // The mask 0x0C covers bits 2 and 3, so a byte of 0x5F would become 0x53 and
                    // the other six bits are still compared. This has to come before the head is
                    // erased, because the position counts from the start of the file.
                    console[byte] &= static_cast<uint8_t>(~0x0C);
                    window[i][byte] &= static_cast<uint8_t>(~0x0C);
                    // The head goes from both images because its digests cover the byte that
                    // differs, so they cannot agree even when the rest does.
                    console.erase(console.begin(), console.begin() + kCssHeadSize);
                    window[i].erase(window[i].begin(), window[i].begin() + kCssHeadSize);
                }
                // Where they differ, and by how many bytes.
                size_t first = console.size(), differing = 0;
                // Differences are counted and reported once with the first position, so an image
                // that differs throughout gives one failure instead of one for each byte.
                for (size_t b = 0; b < console.size(); ++b)
                    if (console[b] != window[i][b]) {
                        first = std::min(first, b);
                        ++differing;
                    }
                EXPECT_EQ(0u, differing) << "first at " << first;
            }
        }
    }
}

}  // namespace
