// Serial-number and WWN text rules: how a configuration's serial template and counter become
// each drive's serial number, and how a serial number becomes a customer's WWN text.
//
// Serial numbers are 10 to 20 characters held in 21-byte buffers; none of these rules makes a
// serial longer. A serial template is read position for position: '#' is a counting position,
// Y M D W H N (either case) inside the date window are the year, month, day, week, hour and
// minute, anything else is copied as it stands. Counting is decimal, or upper-case
// hexadecimal with the [OPTION] SN16 switch.
#pragma once

#include <cstdint>

constexpr int kSerialMaxLength = 20;  // serial buffers are kSerialMaxLength + 1 bytes
constexpr int kWwnTextLength = 16;

// The parts of a configuration that describe its serial numbers ([TEST] SERIALMASK,
// STARTMASKCHAR, ENDMASKCHAR, AUTODATEMASK and HEXCHAR).
struct SerialTemplate {
    const char* text = "";        // '#' counts, date letters, literals
    int windowStart = 0;          // 1-based, inclusive
    int windowEnd = 0;            // 1-based, inclusive
    int dateCodes = 0;            // date letters are expanded only when on
    const char* hexLetters = "";  // date letters (as written) that are expanded in hexadecimal
    int hexLetterCount = 0;
};

// Lays the template over the serial: date codes, literal characters, and fillChar in counting
// positions that do not hold a digit of the radix. Writes a NUL after length characters.
// Returns 1.
int ApplySerialTemplate(char* serial, const char* serialTemplate, int length, int windowStart,
                        int windowEnd, int dateCodes, int hexRadix, char fillChar,
                        int hexLetterCount, const char* hexLetters);
int ApplySerialTemplate(char* serial, int length, const SerialTemplate& t, int hexRadix,
                        char fillChar);

// 1 when c equals one of the first count characters of set.
int IsCharInSet(const char* set, char c, int count);

// Adds one to the counter formed by the serial's characters at the template's '#' positions;
// the counter wraps to all zeros. Other positions never change.
void IncrementSerialNumber(int hexRadix, char* serial, const char* serialTemplate);
void IncrementSerialDecimal(char* serial, const char* serialTemplate);
void IncrementSerialHex(char* serial, const char* serialTemplate);

// 0 at the first position where current is below end, 1 when it is above there or the first
// length characters are equal (signed compare). Stops where both texts end.
int IsSerialAtOrPastEnd(const char* current, const char* end, int length);

// length random characters from 'A'..'Z' and '0'..'9' and a NUL; the generator is the
// station's rand seeded with seed + the clock's seconds. Lengths above kSerialMaxLength are
// cut to it. Returns 1.
int MakeRandomSerial(char* out, int length, int seed);

// The customer WWN prefixes. They are station settings without built-in values, kept in the
// tool settings file "\RAR_UD\Setting.set", section [WWNRULE]:
//   GestoWwnPrefix  7 hexadecimal digits (NAA 5 and the company identifier)
//   RxbWwnPrefix    8 hexadecimal digits (NAA 5 and the company identifier)
//   TrelbyWwnHigh   8 hexadecimal digits, the upper half of the 64-bit WWN
// and the older engine's ID-table rules, 7 hexadecimal digits each (NAA 5 and the company
// identifier):
//   WWNPrefixSerial9       the last 9 characters of the serial
//   WWNPrefixSerialDigits  nine decimal digits of the serial, and the date rule
//   WWNPrefixSerialTail    the serial's tail, right-aligned
constexpr const char* kWwnRuleSection = "WWNRULE";
struct WwnRuleSettings {
    char gestoPrefix[8] = {};  // empty when not set or not 7 hexadecimal digits
    char rxbPrefix[9] = {};    // empty when not set or not 8 hexadecimal digits
    uint32_t trelbyHigh = 0;
    int trelbyHighSet = 0;
    char prefixSerial9[8] = {};  // each empty when not set or not 7 hexadecimal digits
    char prefixSerialDigits[8] = {};
    char prefixSerialTail[8] = {};
};
// Reads the settings; a value that is missing or malformed stays empty (unset).
void LoadWwnRuleSettings(WwnRuleSettings* out);

// The WWN builders take the port's serial and its length and write the WWN text to out.
// Gesto and RXB write exactly 16 characters and no NUL; the Trelby rules write 16 characters
// and a NUL (out holds 17 bytes). Each returns 1, or 0 without touching out when its prefix is
// not configured or the serial is too short for the rule.
int MakeGestoWWN(const char* serial, int length, char* out);  // prefix + last 9 characters
int MakeRXBWWN(const char* serial, int length, char* out);    // prefix + last 8 characters
// high × 2^32 + the serial's leading decimal digits (mod 2^32).
int MakeTrelbyWWNFromDecimal(const char* serial, int length, char* out);
// high × 2^32 + the serial's first 8 characters as four HexPairToInt pairs.
int MakeTrelbyWWNFromHex(const char* serial, int length, char* out);

// The WWN list file "\WWN.ini", [WWN] WWN16: 16 byte values of two upper-case hexadecimal
// digits separated by commas. Returns 1 and fills g_WWN16Table when the value has that form;
// 0 when the file or key is missing, the value is empty or it is malformed (the pages read the
// same value themselves, so a malformed list must stop the run rather than reach a drive).
extern uint8_t g_WWN16Table[16];
int LoadWWNIni();
