/*
 * Checks the INI calls that read and write single values, together with the snapshot reader and
 * the batch writer, which must give the same results as the single calls. Each test works on a
 * file below the fixture's home folder and compares either the values returned or the exact bytes
 * left in the file. Several tests share one sample text, and the write test locates its edits by
 * searching for lines of it, so a change to the sample has to be carried into the expected
 * results.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/station_fixture.h"

namespace {

using mptest::StationTest;

class ProfileTest : public StationTest {};

// The second section differs from the first only in case. Its NUMOFBUTTON=99 exposes a reader that
// merges the two or lets the last one win, since the right answer is 8.
const char kSample[] =
    "; station settings\r\n"
    "[TEST]\r\n"
    "NUMOFBUTTON=8\r\n"
    "Negative=-42\r\n"
    "Trailing=12abc\r\n"
    "Junk=abc\r\n"
    "Empty=\r\n"
    "Spaced =  hello world  \r\n"
    "Quoted=\"quoted value\"\r\n"
    "\r\n"
    "[test]\r\n"
    "NUMOFBUTTON=99\r\n"
    "Other=1\r\n";

TEST_F(ProfileTest, ReadsValuesLikeTheWindowsProfileApi) {
    std::string f = Put("a.ini", kSample);
    struct Case {
        const char *section, *key, *def;
        int defInt;
        std::string text;
        int number;
    } cases[] = {
        {"TEST", "NUMOFBUTTON", "x", 16, "8", 8},
        {"test", "numofbutton", "x", 16, "8", 8},      // case-insensitive
        {"TEST", "Negative", "", 0, "-42", -42},       // negatives
        {"TEST", "Trailing", "", 7, "12abc", 12},      // leading integer
        {"TEST", "Junk", "", 7, "abc", 0},             // no number: 0, not the default
        {"TEST", "Empty", "dflt", 7, "", 7},           // empty value: default for ints
        {"TEST", "Spaced", "", 0, "hello world", 0},   // blanks around key and value dropped
        {"TEST", "Quoted", "", 0, "quoted value", 0},  // surrounding quotes removed
        {"TEST", "Missing", "dflt", 5, "dflt", 5},     // missing key
        {"NOPE", "NUMOFBUTTON", "d", -3, "d", -3},     // missing section
        {"TEST", "Other", "d", 9, "d", 9},             // only the first duplicate section
    };
    // A snapshot of the file answers every case exactly as the per-call readers do.
    const mp::ProfileSnapshot snapshot(f);
    // The two defaults apply under different conditions: for Empty the string read gives "" and
    // not "dflt", while the integer read does fall back to 7.
    for (const auto& c : cases) {
        char buf[64];
        GetPrivateProfileString(c.section, c.key, c.def, buf, sizeof(buf), f.c_str());
        EXPECT_EQ(c.text, buf) << c.section << "/" << c.key;
        EXPECT_EQ(c.number, GetPrivateProfileInt(c.section, c.key, c.defInt, f.c_str()))
            << c.section << "/" << c.key;
        snapshot.GetString(c.section, c.key, c.def, buf, sizeof(buf));
        EXPECT_EQ(c.text, buf) << "snapshot " << c.section << "/" << c.key;
        EXPECT_EQ(c.number, snapshot.GetInt(c.section, c.key, c.defInt))
            << "snapshot " << c.section << "/" << c.key;
    }
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
    std::string f = Home() + "/none.ini";
    char buf[16];
    // The return value counts the characters copied without the terminating NUL, so "def" gives 3,
    // for a default as for a stored value.
    EXPECT_EQ(3u, GetPrivateProfileString("A", "B", "def", buf, sizeof(buf), f.c_str()));
    EXPECT_STREQ("def", buf);
    EXPECT_EQ(-1, GetPrivateProfileInt("A", "B", -1, f.c_str()));
}

TEST_F(ProfileTest, TruncatesToTheBuffer) {
    std::string f = Put("a.ini", "[S]\nK=abcdefghij\n");
    // Filled with x so that the terminator can only come from the call. Five bytes hold four
    // characters and the NUL.
    char buf[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(4u, GetPrivateProfileString("S", "K", "", buf, sizeof(buf), f.c_str()));
    EXPECT_STREQ("abcd", buf);
}

TEST_F(ProfileTest, ListsKeysAndSections) {
    std::string f = Put("a.ini", "[A]\nx=1\ny=2\n[B]\nz=3\n");
    char buf[64];
    // A null key lists the section's key names, each ended by a NUL. The embedded NULs are why
    // both strings here are built with an explicit length.
    uint32_t n = GetPrivateProfileString("A", nullptr, "", buf, sizeof(buf), f.c_str());
    EXPECT_EQ(std::string("x\0y\0", 4), std::string(buf, n));
    // With the section null as well, the section names are listed in the same form.
    n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof(buf), f.c_str());
    EXPECT_EQ(std::string("A\0B\0", 4), std::string(buf, n));
}

TEST_F(ProfileTest, WriteKeepsCommentsBlankLinesAndCrlf) {
    std::string f = Put("a.ini", kSample);
    ASSERT_EQ(1, WritePrivateProfileString("test", "numofbutton", "12", f.c_str()));
    ASSERT_EQ(1, WritePrivateProfileString("TEST", "NewKey", "v", f.c_str()));
    ASSERT_EQ(1, WritePrivateProfileString("NEW", "K", "1", f.c_str()));
    std::string out = Read("a.ini");
    std::string expected = std::string(kSample);
    // An existing key keeps its spelling; only its value changes.
    expected.replace(expected.find("NUMOFBUTTON=8"), 13, "NUMOFBUTTON=12");
    // Quoted= is 7 characters, the quoted value 14 and the line end 2, so 23 is the start of the
    // next line. The new key thus goes before the blank line that closes the section, not after
    // it.
    expected.replace(expected.find("Quoted=\"quoted value\"\r\n") + 23, 0, "NewKey=v\r\n");
    // A new section is appended at the end with a blank line before it.
    expected += "\r\n[NEW]\r\nK=1\r\n";
    EXPECT_EQ(expected, out);
    EXPECT_EQ(12, GetPrivateProfileInt("TEST", "NUMOFBUTTON", 0, f.c_str()));
}

TEST_F(ProfileTest, BatchWriteEqualsSingleWrites) {
    std::string a = Put("a.ini", kSample);
    std::string b = Put("b.ini", kSample);
    const std::vector<mp::ProfileWrite> writes = {
        {"test", "numofbutton", "12"}, {"TEST", "NewKey", "v"}, {"NEW", "K", "1"},
        {"TEST", "Junk", "", true},    {"test", nullptr, ""},  // the second [test] section goes
    };
    // A null value deletes the key. In a batch entry the value is a string and cannot be null, so
    // deleteKey tells a deletion from writing an empty value.
    for (const auto& w : writes)
        WritePrivateProfileString(w.section, w.key, w.deleteKey ? nullptr : w.value.c_str(),
                                  a.c_str());
    ASSERT_EQ(1, mp::WriteProfileBatch(b, writes));
    EXPECT_EQ(Read("a.ini"), Read("b.ini"));
    // The parent folder does not exist: the batch reports 0 and does not count as written.
    EXPECT_EQ(0, mp::WriteProfileBatch(Home() + "/no/such/folder/x.ini", writes));
}

TEST_F(ProfileTest, WriteCreatesFileAndDeletesKeysAndSections) {
    std::string f = Home() + "/new.ini";
    ASSERT_EQ(1, WritePrivateProfileString("S", "A", "1", f.c_str()));
    ASSERT_EQ(1, WritePrivateProfileString("S", "B", "2", f.c_str()));
    // A file created by a write gets CRLF line ends.
    EXPECT_EQ("[S]\r\nA=1\r\nB=2\r\n", Read("new.ini"));
    ASSERT_EQ(1, WritePrivateProfileString("S", "A", nullptr, f.c_str()));
    EXPECT_EQ("[S]\r\nB=2\r\n", Read("new.ini"));
    // A null key removes the section with its header and its remaining key B.
    ASSERT_EQ(1, WritePrivateProfileString("S", nullptr, nullptr, f.c_str()));
    EXPECT_EQ("", Read("new.ini"));
}

TEST_F(ProfileTest, LfFilesStayLf) {
    std::string f = Put("lf.ini", "[S]\nA=1\n");
    WritePrivateProfileString("S", "A", "2", f.c_str());
    // The line end follows the existing file, unlike the CRLF of a newly created one.
    EXPECT_EQ("[S]\nA=2\n", Read("lf.ini"));
}

TEST_F(ProfileTest, BinaryJunkAndLongLinesAreHarmless) {
    // The length of 8 is needed because the text starts with a NUL and would otherwise be taken as
    // empty.
    std::string junk("\x00\x01\xff[\x00]=\n", 8);
    junk += std::string(100000, 'x') + "\n[S]\nK=" + std::string(5000, 'y') + "\n";
    std::string f = Put("junk.ini", junk);
    char buf[32];
    // The reader has to get past the line of 100000 characters to find [S], then cuts the value of
    // 5000 to 31 characters and the NUL.
    EXPECT_EQ(31u, GetPrivateProfileString("S", "K", "", buf, sizeof(buf), f.c_str()));
    EXPECT_EQ(7, GetPrivateProfileInt("X", "K", 7, f.c_str()));
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
    std::string f = Home() + "/c.ini";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; f outlives
        // them through the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
                // Writers share one file and one section but no key. If two of them started from
                // the same old contents, the later one would drop the other's key.
                WritePrivateProfileString("S", key.c_str(), "1", f.c_str());
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 20; ++i) {
            std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
            // The default of 0 makes a lost key differ from a stored 1. All 160 keys, 8 threads
            // times 20, have to be there.
            EXPECT_EQ(1, GetPrivateProfileInt("S", key.c_str(), 0, f.c_str())) << key;
        }
}

}  // namespace
