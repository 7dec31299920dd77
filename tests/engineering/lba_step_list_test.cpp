// The LBA step log: which lines become steps, and the list and caption the replay walks.
#include "engineering/lba_step_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A keyword needs some text before it, and two numbers must follow it. A number too large for an
// int is held at 2147483647 and does not wrap.
TEST(LbaLogFile, LinesThatAreSteps) {
    struct Case {
        const char* line;
        int ok, isWrite, lba, count;
    } cases[] = {
        {"12 Write 5000 16", 1, 1, 5000, 16},
        {"Write 5000 16", 0, 0, 0, 0},  // keyword at the first character
        {"7 Read LBA:100 Len:8", 0, 0, 0, 0},
        {"3 Read   100   8 sectors", 1, 0, 100, 8},
        {"3 ReadWrite 1 2", 1, 1, 1, 2},  // "Write" is tried first: its field 1 is "1"
        {"4 Write 77", 0, 0, 0, 0},       // no second field
        {"5 Write 77 x", 0, 0, 0, 0},
        {"6 Read 99999999999 1", 1, 0, 2147483647, 1},
    };
    for (const Case& c : cases) {
        LbaStep step;
        ASSERT_EQ(c.ok, ParseLbaLogLine(c.line, &step)) << c.line;
        // A rejected line has no expected fields, so the zeros in its row are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(c.isWrite, step.IsWrite) << c.line;
        EXPECT_EQ(c.lba, step.Lba) << c.line;
        EXPECT_EQ(c.count, step.Count) << c.line;
    }
}

TEST(LbaLogFile, OnlyCrLfLinesOfBoundedLengthCount) {
    std::string text =
        "1 Write 5000 16\r\n"
        "2 Write 6000 1\n"  // LF only: ignored
        "3 Read " +
        std::string(2000, '1') +
        " 4\r\n"  // too long: ignored
        "4 Read 7000 8\r\n"
        "5 Read 8000 2";  // no line end
    std::vector<int> progress;
    // Two of the five lines pass and are numbered by their place in the list, so the line marked 4
    // becomes step 2. The head in front of them is step 0.
    LbaStep* head = BuildStepList(text, [&](int p) { progress.push_back(p); });
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(0, head->StepNo);
    LbaStep* s1 = FindStep(head, 1);
    LbaStep* s2 = FindStep(head, 2);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(nullptr, FindStep(head, 3));
    EXPECT_EQ(5000, s1->Lba);
    EXPECT_EQ(7000, s2->Lba);
    EXPECT_EQ(s1, s2->pPrev);
    EXPECT_EQ(100, progress.back());
    // The caption belongs to the step after the given number: 1 shows step 2. Nothing follows step
    // 2, so 2 gives the idle text, as does 3, which is not in the list.
    EXPECT_EQ("Read  LBA:0007000 Len:00008 ", StepCaption(head, 1));
    EXPECT_EQ("Write LBA:0005000 Len:00016 ", StepCaption(head, 0));
    EXPECT_EQ(kLbaReplayIdleCaption, StepCaption(head, 2));
    EXPECT_EQ(kLbaReplayIdleCaption, StepCaption(head, 3));
    FreeStepList(head);
    FreeStepList(nullptr);

    // Empty text still yields a head that has to be freed, and the progress callback may be null.
    LbaStep* empty = BuildStepList("", nullptr);
    EXPECT_EQ(nullptr, empty->pNext);
    FreeStepList(empty);
}
