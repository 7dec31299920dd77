#include "config/password_rules.h"

#include <gtest/gtest.h>

#include "support/station_fixture.h"

namespace {

class PasswordRulesTest : public mptest::StationTest {
protected:
    std::string Settings(const std::string& body) { return Put("RAR_UD/Setting.set", body); }
};

TEST_F(PasswordRulesTest, MaskDecidesBeforeTheNewPasswordAndTheFallback) {
    struct Case {
        const char* mask;
        int enableNew;
        const char* text;
        int accepted;
    } cases[] = {
        // Bits 0 and 2: list codes 0 and 2 only.
        {"5", 1, "587", 1},
        {"5", 1, "wirplon", 1},
        {"5", 1, "3310", 0},
        {"5", 1, "6294", 0},
        // Bit 3 alone selects no code: everything is refused.
        {"8", 0, "587", 0},
        {"8", 0, "3310", 0},
        // -1 sets every bit.
        {"-1", 0, "587", 1},
        {"-1", 0, "3310", 1},
        {"-1", 0, "wirplon", 1},
        // Letters read as 0: the new password or the fallback decide.
        {"abc", 1, "6294", 1},
        {"abc", 1, "3310", 0},
        {"abc", 0, "3310", 1},
        {"abc", 0, "6294", 0},
        // No trimming, no case folding.
        {"5", 0, "5870", 0},
        {"5", 0, "WIRPLON", 0},
        {"0", 0, "3310 ", 0},
    };
    for (const Case& c : cases) {
        const std::string file = Settings(std::string("[SECURITY]\nGORLUNDMODE=") + c.mask + "\n");
        EXPECT_EQ(c.accepted, PasswordAccepted(c.text, 0, c.enableNew, file))
            << c.mask << " " << c.text;
    }
}

TEST_F(PasswordRulesTest, EngineeringModeTakesOnlyItsTwoCodes) {
    const std::string file =
        Settings("[SECURITY]\nGORLUNDMODE=7\n[FUNCTION]\nNEWPASSWORDSTR=1111\n");
    for (const char* code : {"7052", "8126"}) EXPECT_EQ(1, PasswordAccepted(code, 1, 1, file));
    for (const char* code : {"587", "3310", "wirplon", "1111", "6294"})
        EXPECT_EQ(0, PasswordAccepted(code, 1, 1, file)) << code;
}

TEST_F(PasswordRulesTest, CodesAreSettingsWithDefaults) {
    // A station that sets its own codes: the defaults no longer open anything.
    const std::string file = Settings(
        "[ACCESSCODES]\nListCode1=abc123\nEngineeringCodeA=eng\n[FUNCTION]\nNEWPASSWORDSTR=99\n");
    EXPECT_EQ(1, PasswordAccepted("abc123", 0, 0, file));  // the fallback follows list code 1
    EXPECT_EQ(0, PasswordAccepted("3310", 0, 0, file));
    EXPECT_EQ(1, PasswordAccepted("99", 0, 1, file));
    EXPECT_EQ(1, PasswordAccepted("eng", 1, 0, file));
    EXPECT_EQ(0, PasswordAccepted("7052", 1, 0, file));
    // A missing file falls back to every default.
    EXPECT_EQ(1, PasswordAccepted("6294", 0, 1, Home() + "/none.set"));
}

TEST_F(PasswordRulesTest, SkipKeyWord) {
    EXPECT_EQ(1, PasswordPromptSkipped(Settings("[SECURITY]\nPWDMODE=PLAVERQUINT\n")));
    EXPECT_EQ(0, PasswordPromptSkipped(Settings("[SECURITY]\nPWDMODE=plaverquint\n")));
    EXPECT_EQ(0, PasswordPromptSkipped(Settings("")));
    // An empty key word must not let an empty PWDMODE through.
    EXPECT_EQ(
        0, PasswordPromptSkipped(Settings("[SECURITY]\nPWDMODE=\n[ACCESSCODES]\nSkipKeyWord=\n")));
}

}  // namespace
