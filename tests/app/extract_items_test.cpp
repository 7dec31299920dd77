// Moving an unpacked delivery into place from the item list, and removing it.
#include "app/extract_items.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace {

class ExtractItemsTest : public mptest::StationTest {
protected:
    bool Exists(const std::string& rel) { return PathExists(Home() + "/" + rel) != 0; }
};

TEST_F(ExtractItemsTest, MovesFilesAndTreesAsTheListSays) {
    Put("new/app.bin", "NEW");
    Put("new/tree/a.txt", "A");
    Put("new/tree/sub/b.txt", "B");
    Put("new/tree/.hidden", "H");
    Put("new/tree/ro.txt", "RO");
    // Read-only files are left out of the copy, yet they go when the source tree is removed.
    chmod((Home() + "/new/tree/ro.txt").c_str(), 0444);
    // A walk that followed this link would copy from, or delete in, a folder outside the station.
    symlink("/etc", (Home() + "/new/tree/link").c_str());
    Put("new/keep/c.txt", "C-new");
    Put("keep/c.txt", "C-old");
    Put("new/over/d.txt", "D-new");
    Put("over/d.txt", "D-old");
    Put("bin/app.bin", "OLD");
    Put("new/lost.bin", "L");
    Put("outside.txt", "X");
    // Each entry is source, destination and overwrite flag, parted by a comma, spaces or tabs. A
    // trailing backslash marks a folder.
    Put("ExtractRivtenSrc.ini",
        "[SYSTEM]\r\n"
        "ITEM0=new\\app.bin,bin\\app.bin 1\r\n"
        "ITEM1=new\\tree\\ tree\\ 0\r\n"
        "ITEM2=new\\keep\\\tkeep\\\t0\r\n"  // destination exists, no overwrite: not copied
        "ITEM3=new\\over\\ over\\ 1\r\n"
        "ITEM5=new\\lost.bin nofolder\\lost.bin 1\r\n"  // copy fails: the source stays
        "ITEM6=..\\outside.txt stolen.txt 1\r\n"        // leaves the station folder: skipped
        "ITEM7=outside.txt ..\\stolen.txt 1\r\n");
    int present = 0;
    // The result is 1 although one copy fails and two items are skipped, so it does not tell that
    // every item was moved.
    EXPECT_EQ(1, MoveExtractedItems(Home(), &present));
    EXPECT_EQ(1, present);
    EXPECT_EQ("NEW", Read("bin/app.bin"));
    EXPECT_FALSE(Exists("new/app.bin"));
    EXPECT_EQ("A", Read("tree/a.txt"));
    EXPECT_EQ("B", Read("tree/sub/b.txt"));
    EXPECT_FALSE(Exists("tree/.hidden"));  // hidden, read-only and links are not copied
    EXPECT_FALSE(Exists("tree/ro.txt"));
    EXPECT_FALSE(Exists("tree/link"));
    // The whole source tree goes, including the hidden file, the read-only file and the link that
    // were never copied.
    EXPECT_FALSE(Exists("new/tree"));
    EXPECT_EQ("C-old", Read("keep/c.txt"));
    EXPECT_FALSE(Exists("new/keep"));  // still removed
    EXPECT_EQ("D-new", Read("over/d.txt"));
    EXPECT_TRUE(Exists("new/lost.bin"));
    EXPECT_TRUE(Exists("outside.txt"));
    EXPECT_FALSE(Exists("stolen.txt"));
    // The list is deleted even though ITEM5 failed, so a second call does not retry it.
    EXPECT_FALSE(Exists("ExtractRivtenSrc.ini"));

    // Without a list nothing happens.
    EXPECT_EQ(1, MoveExtractedItems(Home(), &present));
    // Only this flag separates "no list" from "list handled", since both return 1. It was 1 before
    // the call, so the function must write the 0 itself.
    EXPECT_EQ(0, present);
}

TEST_F(ExtractItemsTest, RemoveDeletesTheListedSourcesAndTheList) {
    Put("src1/x/y.txt", "Y");
    Put("src1/.svn/entries", "E");
    Put("src2/z.txt", "Z");
    // Only the source half of an entry counts here. src2 has no trailing backslash and is still
    // removed as a folder.
    Put("ExtractRivtenSrc.ini", "[SYSTEM]\r\nITEM0=src1\\ dst\\ 1\r\nITEM1=src2 dst2 0\r\n");
    int present = 0;
    EXPECT_EQ(1, RemoveExtractedItems(Home(), &present));
    EXPECT_EQ(1, present);
    EXPECT_FALSE(Exists("src1/x"));
    // Because .svn stays, its parent src1 stays too; src2 holds nothing of the kind and disappears
    // completely.
    EXPECT_TRUE(Exists("src1/.svn/entries"));  // dot folders are left alone
    EXPECT_FALSE(Exists("src2"));
    EXPECT_FALSE(Exists("ExtractRivtenSrc.ini"));
}

}  // namespace
