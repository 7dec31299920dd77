#include "device/serial_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "support/station_fixture.h"

namespace {

using mptest::StationTest;

// Unix time of a local date, so the fast clock shows exactly that date.
int64_t LocalUnix(int year, int month, int day, int hour, int minute) {
    std::tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

std::string Increment(int hex, const char* serial, const char* tmpl) {
    char buf[kSerialMaxLength + 1] = {};
    strncpy(buf, serial, kSerialMaxLength);
    IncrementSerialNumber(hex, buf, tmpl);
    return buf;
}

TEST(SerialIncrementTest, CountsOnlyTemplatePositions) {
    struct Case {
        int hex;
        const char *serial, *tmpl, *expected;
    } cases[] = {
        {0, "AA0099", "AA####", "AA0100"},
        {0, "AA9999", "AA####", "AA0000"},  // wraps, literals untouched
        {1, "AA00F9", "AA####", "AA00FA"},
        {1, "AA00FF", "AA####", "AA0100"},
        {1, "AA009F", "AA####", "AA00A0"},
        {0, "AB1X9", "AB#X#", "AB2X0"},  // the carry passes over the X
        {1, "AA00f", "AA###", "AA010"},  // lower case counts as above F
        {0, "AB", "##", "00"},           // letters overflow in decimal
        {0, "12345", "##", "13345"},     // positions past a short template never count
        {0, "ABCD", "", "ABCD"},         // no counting position: nothing changes
        {0, "X123456789012345678Z", "X##################Z", "X123456789012345679Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Increment(c.hex, c.serial, c.tmpl)) << c.serial << " " << c.tmpl;

    char buf[kSerialMaxLength + 1] = "A9";
    IncrementSerialHex(buf, "##");
    EXPECT_STREQ("AA", buf);
    IncrementSerialDecimal(buf, "##");
    EXPECT_STREQ("00", buf);
}

TEST(SerialIncrementTest, AtOrPastEnd) {
    EXPECT_EQ(0, IsSerialAtOrPastEnd("AB12", "AB13", 4));
    EXPECT_EQ(1, IsSerialAtOrPastEnd("AB14", "AB13", 4));
    EXPECT_EQ(1, IsSerialAtOrPastEnd("AB13", "AB13", 4));
    EXPECT_EQ(1, IsSerialAtOrPastEnd("AC00", "AB99", 4));  // the first difference decides
    // The run control compares 21 characters: a shorter current serial is below, and equal
    // texts stop at their end instead of reading on.
    EXPECT_EQ(0, IsSerialAtOrPastEnd("AB1", "AB13", 21));
    EXPECT_EQ(1, IsSerialAtOrPastEnd("AB13", "AB13", 21));
}

class SerialTemplateTest : public StationTest {
protected:
    std::string Apply(const char* serial, const char* tmpl, int length, int start, int end,
                      int dateCodes, int hex, char fill, const char* hexLetters = "") {
        char buf[kSerialMaxLength + 1] = {};
        strncpy(buf, serial, kSerialMaxLength);
        EXPECT_EQ(1, ApplySerialTemplate(buf, tmpl, length, start, end, dateCodes, hex, fill,
                                         static_cast<int>(strlen(hexLetters)), hexLetters));
        return buf;
    }
};

TEST_F(SerialTemplateTest, DateCodesOff) {
    EXPECT_EQ("AA70", Apply("XY7Z", "AA##", 4, 0, 0, 0, 0, '0'));
    EXPECT_EQ("AA79", Apply("XY7Z", "AA##", 4, 0, 0, 0, 0, '9'));
    EXPECT_EQ("AA7F", Apply("XY7Z", "AA##", 4, 0, 0, 0, 1, 'F'));
    EXPECT_EQ("AAB0", Apply("XYBZ", "AA##", 4, 0, 0, 0, 1, '0'));  // B is a hex digit
    // Date letters are literals when date codes are off.
    EXPECT_EQ("YM12", Apply("0012", "YM##", 4, 1, 2, 0, 0, '0'));
    // A serial shorter than the length is filled up; the NUL goes at the length.
    EXPECT_EQ("AB00", Apply("AB", "AB######", 4, 0, 0, 0, 0, '0'));
    // A template shorter than the serial leaves the rest of the serial as it is.
    EXPECT_EQ("AB12", Apply("XY12", "AB", 4, 0, 0, 0, 0, '0'));
}

TEST_F(SerialTemplateTest, DateCodesOn) {
    clock_.SetUnixSeconds(LocalUnix(2023, 5, 9, 14, 5));
    struct Case {
        const char *serial, *tmpl;
        int start, end;
        const char* hexLetters;
        const char* expected;
    } cases[] = {
        // Year, month and day in the window; the counter outside it keeps its digits or
        // takes the fill character.
        {"QQQQQQQQ12Q4", "ABYYMMDD####", 3, 8, "", "AB2305091204"},
        {"QQQQ", "YYY#", 1, 3, "Y", "7E70"},  // hexadecimal year
        {"QQQQ", "yyy#", 1, 3, "Y", "0230"},  // the hex letter's case must match
        {"QQQQ", "MMMM", 1, 4, "", "0005"},   // right-aligned, zeros on the left
        {"QQQQQQ", "WWHHNN", 1, 6, "", "191405"},
        // The year's run is contiguous (positions 1-2) and the month's run overwrites its
        // second position; the Y at position 3 only counted, so the serial keeps its own
        // character there.
        {"QQQ7", "YMY#", 1, 4, "", "25Q7"},
        // Date letters outside the window are literals.
        {"QQ00", "YYMM", 3, 4, "", "YY05"},
    };
    for (const auto& c : cases) {
        int length = static_cast<int>(strlen(c.serial));
        EXPECT_EQ(c.expected,
                  Apply(c.serial, c.tmpl, length, c.start, c.end, 1, 0, '0', c.hexLetters))
            << c.tmpl;
    }
    clock_.SetUnixSeconds(LocalUnix(2023, 11, 20, 8, 0));
    EXPECT_EQ("1", Apply("Q", "M", 1, 1, 1, 1, 0, '0'));  // the last digit of 11
    EXPECT_EQ("B", Apply("Q", "M", 1, 1, 1, 1, 0, '0', "M"));

    SerialTemplate t;
    t.text = "SN##MM";
    t.windowStart = 5;
    t.windowEnd = 6;
    t.dateCodes = 1;
    EXPECT_EQ("SN0011", Apply("SNxx11", t.text, 6, 5, 6, 1, 0, '0'));
    char buf[kSerialMaxLength + 1] = "SNxx11";
    ApplySerialTemplate(buf, 6, t, 0, '9');
    EXPECT_STREQ("SN9911", buf);
}

TEST_F(SerialTemplateTest, RandomSerialIsSeededByPortAndTime) {
    clock_.SetUnixSeconds(1781000000);
    char a[kSerialMaxLength + 1], b[kSerialMaxLength + 1];
    ASSERT_EQ(1, MakeRandomSerial(a, 10, 3));
    EXPECT_STREQ("D39IMTWFL1", a);  // the station's rand sequence
    MakeRandomSerial(b, 10, 4);
    EXPECT_STREQ("MEZCM8JEUX", b);  // the next port in the same second differs
    clock_.SetUnixSeconds(1781000001);
    MakeRandomSerial(a, 10, 3);
    EXPECT_STREQ("Q80PW008SS", a);

    char big[64];
    memset(big, 'x', sizeof(big));
    MakeRandomSerial(big, 40, 1);  // never past a serial buffer
    EXPECT_EQ(20u, strlen(big));
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(isupper(big[i]) || isdigit(big[i]));
    EXPECT_EQ('x', big[21]);
}

class WwnRuleTest : public StationTest {
protected:
    void Prefixes(const std::string& gesto, const std::string& rxb, const std::string& high) {
        Put("RAR_UD/Setting.set", "[OPTION]\r\nSN16=0\r\n[WWNRULE]\r\nGestoWwnPrefix=" + gesto +
                                      "\r\nRxbWwnPrefix=" + rxb + "\r\nTrelbyWwnHigh=" + high +
                                      "\r\n");
    }
};

TEST_F(WwnRuleTest, BuildsTextsFromPrefixAndSerial) {
    Prefixes("5001a2b", "5001A2B3", "5001A2B3");
    char out[32];
    memset(out, '#', sizeof(out));
    ASSERT_EQ(1, MakeGestoWWN("ABCDEFGHIJK123456789", 20, out));
    EXPECT_EQ("5001A2B123456789#", std::string(out, 17));  // 16 characters, no NUL
    memset(out, '#', sizeof(out));
    ASSERT_EQ(1, MakeRXBWWN("SN0012345678", 12, out));
    EXPECT_EQ("5001A2B312345678#", std::string(out, 17));

    struct Case {
        int hex;
        const char *serial, *expected;
    } cases[] = {
        {0, "305419896", "5001A2B312345678"},   {0, "4023233417", "5001A2B3EFCDAB89"},
        {0, "99999999999", "5001A2B34876E7FF"},  // modulo 2^32
        {0, "123AB", "5001A2B30000007B"},        // digits up to the first other character
        {0, "AB123", "5001A2B300000000"},       {1, "12AB34CD99", "5001A2B312AB34CD"},
        {1, "12", "5001A2B312000000"},  // a short serial reads as zeros after its end
    };
    for (const auto& c : cases) {
        memset(out, '#', sizeof(out));
        int r = c.hex ? MakeTrelbyWWNFromHex(c.serial, 20, out)
                      : MakeTrelbyWWNFromDecimal(c.serial, 20, out);
        ASSERT_EQ(1, r) << c.serial;
        EXPECT_STREQ(c.expected, out) << c.serial;
    }
}

TEST_F(WwnRuleTest, MissingPrefixOrShortSerialFails) {
    char out[17];
    memset(out, '#', sizeof(out));
    // No settings file: no prefix is built in, so every rule refuses.
    EXPECT_EQ(0, MakeGestoWWN("ABCDEFGHIJK123456789", 20, out));
    EXPECT_EQ(0, MakeRXBWWN("ABCDEFGHIJK123456789", 20, out));
    EXPECT_EQ(0, MakeTrelbyWWNFromDecimal("305419896", 9, out));
    EXPECT_EQ(0, MakeTrelbyWWNFromHex("12AB34CD", 8, out));
    Prefixes("5001A2", "5001A2BG", "1234567");  // 6 digits, not hex, 7 digits
    EXPECT_EQ(0, MakeGestoWWN("ABCDEFGHIJK123456789", 20, out));
    EXPECT_EQ(0, MakeRXBWWN("ABCDEFGHIJK123456789", 20, out));
    EXPECT_EQ(0, MakeTrelbyWWNFromDecimal("305419896", 9, out));
    EXPECT_EQ(std::string(17, '#'), std::string(out, 17));

    Prefixes("5001A2B", "5001A2B3", "5001A2B3");
    EXPECT_EQ(0, MakeGestoWWN("12345678", 8, out));  // needs 9 characters
    EXPECT_EQ(0, MakeRXBWWN("1234567", 20, out));    // stated length beyond the text
    EXPECT_EQ(std::string(17, '#'), std::string(out, 17));
    EXPECT_EQ(1, MakeRXBWWN("1234567890", 20, out));  // the text's own end counts
    EXPECT_EQ("5001A2B334567890", std::string(out, 16));
}

TEST_F(WwnRuleTest, WwnListFile) {
    const std::string good = "00,11,22,33,44,55,66,77,88,99,AA,BB,CC,DD,EE,FF";
    EXPECT_EQ(0, LoadWWNIni());  // no file
    Put("WWN.ini", "[WWN]\r\nOther=1\r\n");
    EXPECT_EQ(0, LoadWWNIni());  // no key
    Put("WWN.ini", "[WWN]\r\nWWN16=\r\n");
    EXPECT_EQ(0, LoadWWNIni());  // empty
    Put("WWN.ini", "[wwn]\r\nwwn16=" + good + "\r\n");
    ASSERT_EQ(1, LoadWWNIni());
    EXPECT_EQ(0x00, g_WWN16Table[0]);
    EXPECT_EQ(0xAA, g_WWN16Table[10]);
    EXPECT_EQ(0xFF, g_WWN16Table[15]);

    const char* malformed[] = {
        "00,11,22,33,44,55,66,77,88,99,AA,BB,CC,DD,EE",        // 15 values
        "00,11,22,33,44,55,66,77,88,99,AA,BB,CC,DD,EE,FF,",    // trailing comma
        "00,11,22,33,44,55,66,77,88,99,AA,BB,CC,DD,EE,FF,12",  // 17 values
        "00,11,22,33,44,55,66,77,88,99,aa,BB,CC,DD,EE,FF",     // lower case
        "00,11,22,33,44,55,66,77,88,99,A,BB,CC,DD,EE,FF",      // one digit
        "00,11,22,33,44,55,66,77,88,99,AG,BB,CC,DD,EE,FF",     // not hexadecimal
        // Longer than the 63 characters that are read: cut, so it cannot be complete.
        "00,  11,  22,  33,  44,  55,  66,  77,  88,  99,  AA,  BB,  CC,  DD,  EE,  FF",
        "garbage",
    };
    for (const char* value : malformed) {
        Put("WWN.ini", std::string("[WWN]\r\nWWN16=") + value + "\r\n");
        EXPECT_EQ(0, LoadWWNIni()) << value;
        EXPECT_EQ(0xAA, g_WWN16Table[10]);  // a rejected list leaves the table as it was
    }
    Put("WWN.ini",
        "[WWN]\r\nWWN16=01, 02, 03, 04, 05, 06, 07, 08, 09, 0A, 0B, 0C, 0D, 0E, 0F, 10\r\n");
    ASSERT_EQ(1, LoadWWNIni());
    EXPECT_EQ(0x10, g_WWN16Table[15]);
}

}  // namespace
