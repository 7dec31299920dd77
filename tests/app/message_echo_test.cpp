// Messages echoed to standard error as one line each, and never waiting unattended.
#include "app/message_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/switch_block.h"

namespace {

TEST(MessageEchoTest, EveryMessageIsOneLineAndUnattendedNoneWaits) {
    ResetSwitchBlock();
    mp::RecordingMessageSink boxes;
    boxes.SetAnswer(mp::IDYES);
    std::vector<std::string> lines;
    EchoingMessageSink echo(&boxes, [&](const std::string& line) { lines.push_back(line); });

    // Attended: the box is shown and its answer counts.
    EXPECT_EQ(mp::IDYES,
              echo.ShowMessage("Format the drive?\r\nAll data goes", "Warn", mp::MB_YESNO));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Warn: Format the drive?  All data goes", lines[0]);
    EXPECT_EQ(1u, boxes.Entries().size());

    // Unattended: nothing is shown; a question is declined, a notice taken.
    g_OpenMP = 1;
    g_FinishClose = 1;
    const struct {
        unsigned style;
        int answer;
    } cases[] = {{mp::MB_OK, mp::IDOK},
                 {mp::MB_OK | mp::MB_ICONERROR, mp::IDOK},
                 {mp::MB_YESNO | mp::MB_ICONQUESTION, mp::IDNO},
                 {mp::MB_OKCANCEL, mp::IDCANCEL}};
    for (const auto& c : cases) EXPECT_EQ(c.answer, echo.ShowMessage("text", "", c.style));
    EXPECT_EQ(1u, boxes.Entries().size());
    EXPECT_EQ(5u, lines.size());
    EXPECT_EQ("text", lines.back());
    ResetSwitchBlock();
}

}  // namespace
