/*
 * Builds the firmware images from a copied sample station and compares them with the pieces and
 * the layout file they came from. A typical test takes a fresh station, changes a piece, a layout
 * line or a composer option, calls CombineFWBin for one kind or CombineAllFWBin for the whole set,
 * then reads the result back from Firmware/4810 and compares byte ranges. Failures are judged by
 * the return value, the recorded message boxes and the files left behind. Later tests follow the
 * finished images into the CSS and Linux tool folders and through CParameterPage. The last one
 * checks the firmware tag against the flash type and needs no station.
 */
#include "config/css_compose.h"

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

#include "config/parameter_page.h"
#include "config/sha256.h"
#include "device/switch_block.h"
#include "sim/firmware_pieces.h"
#include "support/station_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Relative to the station's home folder. The trailing slash matters, because piece names are
// appended directly.
const char* const kPieces = "Firmware/4810/OriginalFW/";
const char* const kLayout = "Firmware/4810/CSSDef.SET";

// Gives each test its own station copy and its own composer, so spoiled files and changed options
// do not carry over to the next test.
class CssComposeTest : public mptest::StationTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the sample station is copied into the home
        // folder it provides.
        StationTest::SetUp();
        CopySampleStation();
    }
    Bytes Load(const std::string& rel) {
        // Goes through the fixture's text reader; copying the chars into uint8_t keeps values
        // above 0x7F comparable with unsigned constants.
        const std::string s = Read(rel);
        return Bytes(s.begin(), s.end());
    }
    Bytes Image(const char* name) { return Load(std::string("Firmware/4810/") + name); }
    Bytes Piece(const char* name) { return Load(std::string(kPieces) + name); }
    bool Exists(const std::string& rel) { return fs::exists(fs::path(Home()) / rel); }
    void Remove(const std::string& rel) { fs::remove(fs::path(Home()) / rel); }
    void Truncate(const std::string& rel, size_t size) {
        fs::resize_file(fs::path(Home()) / rel, size);
    }
    // Replaces one key's line of the layout file ("" removes the line).
    void SetLayoutLine(const std::string& section, const std::string& key,
                       const std::string& line) {
        // Rebuilds the whole text line by line and writes it back. A key that is not found leaves
        // the settings as they were; the line is not added.
        std::string text = Read(kLayout), out, current;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            // The section name is taken before the key is compared, so a key that occurs in
            // several sections, such as HeaderLen, is changed only in the one asked for.
            if (!l.empty() && l[0] == '[') current = l.substr(1, l.find(']') - 1);
            // Matching the key together with its "=" at the start of the line keeps a longer key
            // with the same beginning from being hit.
            if (current == section && l.rfind(key + "=", 0) == 0) {
                if (!line.empty()) out += line + "\r\n";
                continue;
            }
            // getline removes only the "\n", so an untouched CRLF line still ends in "\r" here.
            // The replacement line above has to bring its own "\r\n".
            out += l + "\n";
        }
        Put(kLayout, out);
    }
    // Returns the message texts in the order they were shown. Comparing the result with a
    // one-element vector therefore also proves that there was exactly one box.
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const auto& e : messages_.Entries()) t.push_back(e.text);
        return t;
    }

    CssComposer composer_;
};

std::string Sha(const Bytes& b) {
    uint8_t d[32];
    SHA256Digest(b.data(), static_cast<uint32_t>(b.size()), d);
    // 64 digits and a terminator. Each snprintf writes two digits and a null, which the next pair
    // overwrites; the last null lands in hex[64].
    char hex[65];
    for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// The range is not checked: from + n must not exceed b.size(), so a test should settle the image
// size before it slices.
Bytes Slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// The committed sample pieces are exactly what the generator makes, so the golden images below
// always rest on pieces anyone can rebuild.
TEST(FirmwarePieces, SampleStationHoldsTheGeneratedPieces) {
    // Reads the committed files in the source tree, not the copy a fixture would make.
    const std::string base = mptest::SourceFolder() + "/station/Firmware/4810/";
    auto file = [](const std::string& p) {
        // A file that cannot be opened reads as an empty string and so fails the comparison.
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    EXPECT_EQ(file(base + "CSSDef.SET"), mpsim::MakeFirmwareLayout());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary pieces; the message
    // names the piece instead.
    for (const auto& piece : mpsim::MakeFirmwarePieces())
        EXPECT_TRUE(file(base + "OriginalFW/" + piece.name) ==
                    std::string(piece.bytes.begin(), piece.bytes.end()))
            << piece.name << " differs from the generator: run build/mp_make_firmware";
}

// Golden file: name, size and SHA-256 of every composed image. MP_UPDATE_GOLDEN=1 rewrites it.
TEST_F(CssComposeTest, ComposedImagesMatchTheGoldenFile) {
    // Switched on so that the SPI image is built with the others and all six names in the loop
    // below can be read.
    composer_.showDownloadSpi = 1;
    ASSERT_EQ(composer_.CombineAllFWBin(), 1) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(messages_.Entries().empty());
    std::string actual;
    // This order is the line order of the golden file. The two are compared as one text, so
    // reordering the kinds means rewriting the file.
    for (int kind : {0, 1, 4, 2, 3, 5}) {
        const Bytes img = Image(CssImageFileName(kind));
        actual += std::string(CssImageFileName(kind)) + " " + std::to_string(img.size()) + " " +
                  Sha(img) + "\n";
    }
    const std::string golden = mptest::SourceFolder() + "/tests/config/golden/css_images.txt";
    // The temporary stream is closed at the end of this statement, so the read below already sees
    // the new content and an update run compares the file with itself.
    if (getenv("MP_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
    std::ifstream f(golden, std::ios::binary);
    EXPECT_EQ(actual, std::string(std::istreambuf_iterator<char>(f), {}));
    // The ".part" name belongs to an image still being written; none may remain after a successful
    // build.
    EXPECT_FALSE(Exists("Firmware/4810/ISP4810.bin.part"));
}

TEST_F(CssComposeTest, IspImageLayout) {
    // The temporary work buffer lives until the call has returned, which is long enough because
    // the result is read from disk.
    ASSERT_EQ(composer_.CombineFWBin(kCssKindIsp, std::vector<uint8_t>(kCssWorkBufferSize).data(),
                                     kCssWorkBufferSize),
              1);
    const Bytes img = Image("ISP4810.bin"), piece = Piece("ISP4810.bin");
    // The CID section follows the 1024-byte head: 1024 + 0x200 + 0x400 puts the ISP section at
    // 2560, and its 0x200-byte header puts the body at 3072.
    const size_t cid = 1024, isp = 1024 + 0x200 + 0x400, body = isp + 0x200;
    ASSERT_EQ(img.size(), body + 0x94000 + kCssIspTrailer);
    EXPECT_EQ(CSSImage::EntryType(img.data(), 0), kCssCid);
    EXPECT_EQ(CSSImage::EntryOffset(img.data(), 0), cid);
    EXPECT_EQ(CSSImage::EntryType(img.data(), 1), kCssIsp);
    EXPECT_EQ(CSSImage::EntryOffset(img.data(), 1), isp);
    EXPECT_EQ(CSSImage::EntryType(img.data(), 2), kCssUnused);
    // 672 is where the digest of table entry 0 starts; composing alone does not fill it.
    EXPECT_EQ(Slice(img, 656 + 16, 32), Bytes(32, 0));  // digests stay zero until patched

    const SectionLayout c = GetSectionLayout(img.data() + cid);
    EXPECT_EQ(c.headerLen, 0x200u);
    EXPECT_EQ(c.imageSize, 0x400u);
    // The piece supplies both sections: its first 0x400 bytes become the CID body and the next
    // 0x94000 the ISP body. It must therefore hold at least 0x94400 bytes.
    EXPECT_EQ(Slice(img, cid + 0x200, 0x400), Slice(piece, 0, 0x400));
    // The ISP header carries the piece's own bytes 8..15, whatever the layout says.
    EXPECT_EQ(Slice(img, isp + 8, 8), Slice(piece, 8, 8));
    // Apart from its first 16 bytes the ISP header is zero, so the later words of a section record
    // are not to be expected there.
    EXPECT_EQ(Slice(img, isp + 16, 0x200 - 16), Bytes(0x200 - 16, 0));
    EXPECT_EQ(Slice(img, body, 0x94000), Slice(piece, 1024, 0x94000));
    EXPECT_EQ(Slice(img, img.size() - kCssIspTrailer, kCssIspTrailer), Bytes(kCssIspTrailer, 0));

    // Composing the ISP image also delivers seven SATA signal values; they are compared only once
    // the flag says they are known.
    ASSERT_EQ(composer_.sataSignalKnown, 1);
    const uint8_t sata[7] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x3F};
    EXPECT_EQ(Bytes(composer_.sataSignal, composer_.sataSignal + 7), Bytes(sata, sata + 7));
}

TEST_F(CssComposeTest, MpImageLayoutWithPretestGapAndBootIsp) {
    // One buffer serves all three builds and is not cleared in between, so bytes left from an
    // earlier build would show up in the zero gap.
    Bytes buffer(kCssWorkBufferSize);
    // The setting selects the pretest piece. The loop ends with 0, which is also what the debug
    // build below runs with.
    for (int twoPlane : {0, 1}) {
        composer_.run2Plane = twoPlane;
        ASSERT_EQ(composer_.CombineFWBin(kCssKindMp, buffer.data(), buffer.size()), 1);
        const Bytes img = Image("MP4810.bin");
        const Bytes pretest = Piece(twoPlane ? "PTEST4810_2P.bin" : "PTEST4810.bin");
        const Bytes boot = Piece("BootISP4810.bin");
        // Both headers are 0x20 bytes long: the MPISP section starts at 1024 + 0x1020 = 5152, and
        // the pretest part at 5152 + 0x10020 = 70720.
        const size_t dram = 1024, mp = dram + 0x20 + 0x1000, part = mp + 0x20 + 0x10000;
        ASSERT_EQ(img.size(), part + 0x20E00);
        EXPECT_EQ(CSSImage::EntryOffset(img.data(), 1), mp);
        EXPECT_EQ(CSSImage::EntryType(img.data(), 1), kCssMpIsp);
        const SectionLayout m = GetSectionLayout(img.data() + mp);
        EXPECT_EQ(m.addr, 0x80000u);
        EXPECT_EQ(m.mpispSize, 0x10000u);
        EXPECT_EQ(m.pretSize, 0x20E00u);
        // These pieces are used from their byte 32 on, so 0x1000 bytes of body need a piece of
        // 0x1020 bytes.
        EXPECT_EQ(Slice(img, dram + 0x20, 0x1000), Slice(Piece("DRAMSET7300.bin"), 32, 0x1000));
        EXPECT_EQ(Slice(img, mp + 0x20, 0x10000), Slice(Piece("MPISP4810.bin"), 32, 0x10000));
        // Pretest from its byte 32, zeros up to 0x1D800, then the boot ISP piece.
        EXPECT_EQ(Slice(img, part, pretest.size() - 32), Slice(pretest, 32, pretest.size() - 32));
        EXPECT_EQ(Slice(img, part + pretest.size() - 32, 0x1D800 - (pretest.size() - 32)),
                  Bytes(0x1D800 - (pretest.size() - 32), 0));
        // Unlike the other pieces, the boot ISP goes in whole. With the sample's 0x3600 bytes
        // behind 0x1D800 the part comes to 0x20E00, the PRETSize checked above.
        EXPECT_EQ(Slice(img, part + 0x1D800, boot.size()), boot);
    }
    // The debug image differs only in its MPISP piece.
    ASSERT_EQ(composer_.CombineFWBin(kCssKindMpDebug, buffer.data(), buffer.size()), 1);
    const Bytes dbg = Image("MPISP4810_Debug.bin");
    EXPECT_EQ(Slice(dbg, 1024 + 0x1020 + 0x20, 0x10000),
              Slice(Piece("MPISP_Debug.bin"), 32, 0x10000));
}

TEST_F(CssComposeTest, ShimAndSpiImagesAndPieceChoice) {
    // Sized for the SPI image, which is built last; the shim builds are told only the smaller work
    // size.
    Bytes buffer(kCssSpiImageSize);
    ASSERT_EQ(composer_.CombineFWBin(kCssKindShim, buffer.data(), kCssWorkBufferSize), 1);
    Bytes img = Image("Shim4810.bin");
    ASSERT_EQ(img.size(), 1024 + 0x200 + 0x2000u);
    EXPECT_EQ(CSSImage::EntryType(img.data(), 0), kCssShim);
    EXPECT_EQ(GetSectionLayout(img.data() + 1024).addr, 0x10000u);
    // The shim piece is used from its first byte, with nothing skipped.
    EXPECT_EQ(Slice(img, 1024 + 0x200, 0x2000), Piece("Shim4810.bin"));

    // The 7300 piece is the first choice when it is there.
    Bytes other = Piece("Shim4810.bin");
    // One flipped byte keeps the size equal but lets the result show which of the two pieces was
    // used.
    other[100] ^= 0xFF;
    Put(std::string(kPieces) + "Shim7300.bin", std::string(other.begin(), other.end()));
    ASSERT_EQ(composer_.CombineFWBin(kCssKindShim, buffer.data(), kCssWorkBufferSize), 1);
    EXPECT_EQ(Slice(Image("Shim4810.bin"), 1024 + 0x200, 0x2000), other);
    EXPECT_TRUE(messages_.Entries().empty());

    ASSERT_EQ(composer_.CombineFWBin(kCssKindSpi, buffer.data(), kCssSpiImageSize), 1);
    img = Image("SPI4810.bin");
    const Bytes spi = Piece("SPI4810.bin");
    // The SPI image has no head or section table: the piece starts at offset 0 and zeros fill the
    // rest up to the fixed size.
    ASSERT_EQ(img.size(), kCssSpiImageSize);
    EXPECT_EQ(Slice(img, 0, spi.size()), spi);
    EXPECT_EQ(Slice(img, spi.size(), img.size() - spi.size()), Bytes(img.size() - spi.size(), 0));
}

// Every bad input gives a clear message, CombineAllFWBin fails, and the image it was building
// is gone: neither a half-written file nor an older build is left under its name.
TEST_F(CssComposeTest, BadLayoutsAndPiecesFailCleanly) {
    struct Case {
        const char* what;
        // Run after the station has been restored and built once, so it changes only the input of
        // the second build.
        std::function<void()> spoil;
        const char* failedImage;
        std::string message;  // text of the one message box, with {P} for the piece folder
    };
    // The lengths sit just past their limits where possible: DRAMSET asks for 0x20 + 0x1001 =
    // 0x1021 bytes of a 0x1020-byte piece, and PRETSize 0x20E01 is one more than the part holds.
    const std::vector<Case> cases = {
        {"layout without [SHIM] HeaderLen", [this] { SetLayoutLine("SHIM", "HeaderLen", ""); },
         "Shim4810.bin", "Can't find [SHIM] : HeaderLen, please check."},
        {"empty [MPISP] PRETSize", [this] { SetLayoutLine("MPISP", "PRETSize", "PRETSize="); },
         "MP4810.bin", "Can't find [MPISP] : PRETSize, please check."},
        {"[CID] without Addr", [this] { SetLayoutLine("CID", "Addr", ""); }, "ISP4810.bin",
         "Can't find [CID] : Addr, please check."},
        {"over-long header length",
         [this] { SetLayoutLine("ISP", "HeaderLen", "HeaderLen=0x401"); }, "ISP4810.bin",
         "[ISP] : HeaderLen 0x401 is longer than 0x400, please check."},
        // A header that cannot hold the section record is refused where it is read, for the
        // sections whose images are otherwise built without a word too.
        {"header shorter than the section record",
         [this] { SetLayoutLine("CID", "HeaderLen", "HeaderLen=0x10"); }, "ISP4810.bin",
         "[CID] : HeaderLen 0x10 of {H}/Firmware/4810/CSSDef.SET is shorter than the 0x20-byte "
         "section record, please check."},
        {"empty header", [this] { SetLayoutLine("SHIM", "HeaderLen", "HeaderLen=0x0"); },
         "Shim4810.bin",
         "[SHIM] : HeaderLen 0x0 of {H}/Firmware/4810/CSSDef.SET is shorter than the 0x20-byte "
         "section record, please check."},
        {"header length that is no number",
         [this] { SetLayoutLine("SHIM", "HeaderLen", "HeaderLen=zz"); }, "Shim4810.bin",
         "[SHIM] : HeaderLen zz of {H}/Firmware/4810/CSSDef.SET is no hexadecimal number "
         "(0x...), please check."},
        {"header length with junk after its digits",
         [this] { SetLayoutLine("SHIM", "HeaderLen", "HeaderLen=0x20zz"); }, "Shim4810.bin",
         "[SHIM] : HeaderLen 0x20zz of {H}/Firmware/4810/CSSDef.SET is no hexadecimal number "
         "(0x...), please check."},
        {"missing piece", [this] { Remove(std::string(kPieces) + "Shim4810.bin"); }, "Shim4810.bin",
         "Can't open {P}Shim4810.bin, please check."},
        {"truncated piece", [this] { Truncate(std::string(kPieces) + "ISP4810.bin", 0x80000); },
         "ISP4810.bin",
         "{P}ISP4810.bin is too short for [ISP]: it needs 0x94400 bytes and has 0x80000, please "
         "check."},
        {"layout line past the end of a piece",
         [this] { SetLayoutLine("DRAMSET", "ImageSize", "ImageSize=0x1001"); }, "MP4810.bin",
         "{P}DRAMSET7300.bin is too short for [DRAMSET]: it needs 0x1021 bytes and has 0x1020, "
         "please check."},
        {"MPISPSize past the MPISP piece",
         [this] { SetLayoutLine("MPISP", "MPISPSize", "MPISPSize=0x20000"); }, "MP4810.bin",
         "{P}MPISP4810.bin is too short for [MPISP]: it needs 0x20020 bytes and has 0x10020, "
         "please check."},
        {"PRETSize past the pretest part",
         [this] { SetLayoutLine("MPISP", "PRETSize", "PRETSize=0x20E01"); }, "MP4810.bin",
         "[MPISP] : PRETSize 0x20E01 is longer than the pretest part (0x20E00 bytes of "
         "{P}PTEST4810.bin and {P}BootISP4810.bin), please check."},
        {"piece larger than the work buffer",
         [this] {
             // One byte over the limit: 1048577 against 1048576.
             Put(std::string(kPieces) + "ISP_SelfTest.bin", std::string((1 << 20) + 1, 'x'));
         },
         "SelfTest4810.bin",
         "{P}ISP_SelfTest.bin is too large (1048577 bytes, at most 1048576), please check."},
        {"boot ISP piece that does not fit behind the pretest",
         [this] {
             // The room left is 1048576 - 0x1D820 = 927712 bytes, where 0x1D820 is the 0x1D800
             // offset plus 32; the extra byte makes the piece just too long.
             Put(std::string(kPieces) + "BootISP4810.bin",
                 std::string((1 << 20) - 0x1D820 + 1, 'b'));
         },
         "MP4810.bin",
         "{P}BootISP4810.bin is too large (927713 bytes, at most 927712), please check."},
    };
    const std::string pieceFolder = Home() + "/Firmware/4810/OriginalFW/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopySampleStation();  // undo the previous case
        CssComposer fresh;
        // Without an earlier image under the same name, the check that the failed build removes it
        // would pass for nothing.
        ASSERT_EQ(fresh.CombineAllFWBin(), 1);  // a good build of every image first
        messages_.Clear();
        c.spoil();
        EXPECT_EQ(fresh.CombineAllFWBin(), 0);
        std::string expected = c.message;
        // Loops because a message can name the piece folder more than once, as the PRETSize case
        // does.
        for (size_t at; (at = expected.find("{P}")) != std::string::npos;)
            expected.replace(at, 3, pieceFolder);
        for (size_t at; (at = expected.find("{H}")) != std::string::npos;)
            expected.replace(at, 3, Home());
        EXPECT_EQ(Texts(), std::vector<std::string>{expected});
        // Stops the test before Entries()[0] is read from an empty list; the EXPECT above would
        // let it run on.
        ASSERT_FALSE(messages_.Entries().empty());
        EXPECT_EQ(messages_.Entries()[0].caption, "ERROR");
        const std::string failed = std::string("Firmware/4810/") + c.failedImage;
        EXPECT_FALSE(Exists(failed));
        EXPECT_FALSE(Exists(failed + ".part"));
    }
}

TEST_F(CssComposeTest, TwoPlanePretestIsReportedUnderItsOwnName) {
    // The one-plane PTEST4810.bin stays in place, so falling back to it would make the build
    // succeed and fail this test.
    Remove(std::string(kPieces) + "PTEST4810_2P.bin");
    composer_.run2Plane = 1;
    Bytes buffer(kCssWorkBufferSize);
    EXPECT_EQ(composer_.CombineFWBin(kCssKindMp, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Can't open " + Home() +
                                                "/Firmware/4810/OriginalFW/PTEST4810_2P.bin, "
                                                "please check."});
}

TEST_F(CssComposeTest, NeitherShimPieceGivesOneBoxForTheLastChoice) {
    // The sample has no Shim7300.bin, so both choices are now missing. The first miss must stay
    // silent.
    Remove(std::string(kPieces) + "Shim4810.bin");
    Bytes buffer(kCssWorkBufferSize);
    EXPECT_EQ(composer_.CombineFWBin(kCssKindShim, buffer.data(), buffer.size()), 0);
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_NE(messages_.Entries()[0].text.find("Shim4810.bin"), std::string::npos);
}

TEST_F(CssComposeTest, CopiesToCssAndToTheLinuxToolFolder) {
    ASSERT_EQ(composer_.CombineAllFWBin(), 1);
    ASSERT_EQ(CopyImagesToCss(1, 0), 1);
    for (const char* name :
         {"Shim4810.bin", "MP4810.bin", "ISP4810.bin", "SelfTest4810.bin", "MPISP4810_Debug.bin"})
        EXPECT_EQ(Load(std::string("CSS/") + name), Image(name)) << name;
    EXPECT_FALSE(Exists("CSS/SPI4810.bin"));

    // Takes its files from the CSS folder, so CopyImagesToCss has to come first.
    CopyImagesForLinuxTool();
    EXPECT_TRUE(messages_.Entries().empty());
    EXPECT_EQ(Load("File For Linux Tool/MP4810.bin"), Image("MP4810.bin"));
    // The self-test image gets another name in this folder.
    EXPECT_EQ(Load("File For Linux Tool/RDT4810.bin"), Image("SelfTest4810.bin"));

    // A missing image stops the copy with the system's error code for "file not found".
    Remove("Firmware/4810/MP4810.bin");
    // The first argument comes back as the number in front of the message.
    EXPECT_EQ(CopyImagesToCss(2, 0), 0);
    EXPECT_EQ(Texts(),
              std::vector<std::string>{"2.Can't copy file from .\\Firmware\\4810\\MP4810.bin "
                                       "to .\\CSS\\MP4810.bin, errorcode = 2"});
    messages_.Clear();
    // Removed from CSS this time, since that is the source of the second copy.
    Remove("CSS/ISP4810.bin");
    CopyImagesForLinuxTool();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Can't copy file [ ISP4810.bin ] from <CSS> to "
                                                "<File For Linux Tool>, errorcode = 2"});
}

// The page's members take Run2Plane from the loaded configuration and the SPI switch from the
// tool settings, and keep the delivered SATA signal values.
TEST_F(CssComposeTest, PageComposesWithItsConfiguration) {
    CParameterPage page(false);
    page.cfg.Run2Plane = 1;
    g_ShowDownloadSPI = 1;
    const int ok = page.CombineAllFWBin();
    // Reset before the assertion, which would otherwise leave the global switch on for later tests
    // when the build fails.
    g_ShowDownloadSPI = 0;
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(Exists("Firmware/4810/SPI4810.bin"));
    const Bytes pretest = Piece("PTEST4810_2P.bin");
    // The same offset as the pretest part above, 70720, compared with the two-plane piece from its
    // byte 32.
    EXPECT_EQ(Slice(Image("MP4810.bin"), 1024 + 0x1020 + 0x20 + 0x10000, 64),
              Slice(pretest, 32, 64));
    EXPECT_EQ(page.m_SataSignalKnown, 1);
    EXPECT_EQ(page.m_SataSignalDelivered[6], 0x3F);
}

TEST(FirmwareTag, TagMustSuitTheSelectedFlash) {
    struct Case {
        const char* tag;
        const char* flash;
        const char* message;  // nullptr: accepted
    };
    // Tags are copied as exactly 8 bytes, so the shorter "IMTLC" is padded with explicit nulls to
    // keep the copy inside the literal.
    const Case cases[] = {
        {"NonIMTLC", "TSB_BICS4_256G", nullptr},
        {"NonIMTLC", "MT29F_B27A_512G", "This package just support Non-IM flash"},
        {"NonIMTLC", "MT29F_B27B_1T", "This package just support Non-IM flash"},
        {"IMTLC\0\0\0", "MT29F_B27A_512G", nullptr},
        {"IMTLC\0\0\0", "BICS5_512G", "This package just support IM flash"},
        {"3DTLCRay", "MT29F_B27B_1T", nullptr},
        {"3DTLCRay", "H27QEG_TLC", "This package just support IM flash"},
        {"SLCONLY1", "MT29F_B27A_512G", "Not support this FW Tag"},
    };
    for (const Case& c : cases) {
        mp::RecordingMessageSink sink;
        // Declared after the sink it points to, so it is destroyed first and never refers to a
        // dead sink.
        mp::ScopedMessageSink scoped(&sink);
        CParameterPage page(false);
        memcpy(page.m_FirmwareTag, c.tag, 8);
        // The type code is derived from the flash name as the drive strength list does it; a name
        // containing B27A gives 1, for example.
        page.m_FlashTypeCode = CParameterPage::DriveStrengthListFor(c.flash).flashTypeCode;
        const int ok = page.CheckFirmwareTag();
        EXPECT_EQ(ok, c.message ? 0 : 1) << c.tag << " " << c.flash;
        if (c.message) {
            ASSERT_EQ(sink.Entries().size(), 1u);
            EXPECT_EQ(sink.Entries()[0].text, c.message);
        } else {
            EXPECT_TRUE(sink.Entries().empty());
        }
    }
}

}  // namespace
