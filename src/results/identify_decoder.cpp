/*
 * Turns identify data of 256 words into rows of label and description. ShowIdTable drives one
 * Decoder through the words in rising order: a label row opens each word or group, and the calls
 * after it extend that row or add detail rows with an empty label. The order of the calls is
 * therefore the order of the rows, and an Append has to come before the details of its word. The
 * Decoder holds a pointer to the caller's buffer and the rows so far, which Rows hands over at the
 * end.
 */
#include "results/identify_decoder.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace {

// Bits count from 0 at the low end of the word.
struct BitText {
    int bit;
    const char* text;
};

// Nothing here checks bounds. The highest word used is 255, so the buffer must hold 512 bytes, and
// it must stay alive as long as the Decoder, which does not copy it.
class Decoder {
public:
    explicit Decoder(const uint8_t* id) : id_(id) {}

    // Word w lies at bytes 2w and 2w + 1, low byte first: word 83 is bytes 166 (low) and 167
    // (high). Reading bytes this way gives the same result on any host byte order.
    uint8_t Hi(int w) const { return id_[2 * w + 1]; }
    uint8_t Lo(int w) const { return id_[2 * w]; }
    unsigned Word(int w) const { return Lo(w) | Hi(w) << 8; }
    bool Bit(int w, int bit) const { return (Word(w) >> bit) & 1; }

    // Label rows in their value forms.
    void One(const char* label, int w) { Label(label, Format("0x%02X%02X", Hi(w), Lo(w))); }
    // The decimal value is padded to four digits but not cut: 3FFFh shows as 0x3FFF(16383).
    void Decimal(const char* label, int w) {
        Label(label, Format("0x%02X%02X(%04d)", Hi(w), Lo(w), Word(w)));
    }
    // 0078h shows as 0x0078(120nS).
    void Nanoseconds(const char* label, int w) {
        Label(label, Format("0x%02X%02X(%03dnS)", Hi(w), Lo(w), Word(w)));
    }
    // The word counts units of two minutes, hence the doubling: 001Eh shows as 0x001E(60min).
    void Minutes(const char* label, int w) {
        Label(label, Format("0x%02X%02X(%02dmin)", Hi(w), Lo(w), Word(w) * 2));
    }
    // Two words, the first named one first, each high byte first.
    void Pair(const char* label, int first, int second) {
        // The caller chooses the order. For a 32-bit number the upper word goes first: words 61 =
        // 0FFFh and 60 = FFFFh give 0x0FFFFFFF.
        Label(label, Format("0x%02X%02X%02X%02X", Hi(first), Lo(first), Hi(second), Lo(second)));
    }
    // Words 103 down to 100, so that the digits read as one 64-bit number.
    void MaxLba(const char* label) {
        Label(label, Format("0x%02X%02X%02X%02X%02X%02X%02X%02X", Hi(103), Lo(103), Hi(102),
                            Lo(102), Hi(101), Lo(101), Hi(100), Lo(100)));
    }
    // Four words in rising order from first, with a dash between them; unlike MaxLba the lowest
    // word leads.
    void WorldWideName(const char* label, int first) {
        Label(label, Format("0x%02X%02X-0x%02X%02X-0x%02X%02X-0x%02X%02X", Hi(first), Lo(first),
                            Hi(first + 1), Lo(first + 1), Hi(first + 2), Lo(first + 2),
                            Hi(first + 3), Lo(first + 3)));
    }
    // The dots stand for the further words of the group, whose values are not shown.
    void FirstOnly(const char* label, int w) {
        Label(label, Format("0x%02X%02X...", Hi(w), Lo(w)));
    }
    // Two characters a word, high byte first; a word with a zero high byte gives none, a zero
    // low byte none after the high byte's.
    void Text(const char* label, int first, int last) {
        // A word with 41h in its high and 42h in its low byte gives "AB". Blanks are kept, so a
        // padded serial number or model name keeps its padding.
        std::string text;
        for (int w = first; w <= last; ++w) {
            if (Hi(w) == 0) continue;
            text += static_cast<char>(Hi(w));
            if (Lo(w) != 0) text += static_cast<char>(Lo(w));
        }
        Label(label, text);
    }

    // Details.
    void Append(const std::string& text) { rows_.back().description += text; }
    // The empty label marks a row as belonging to the label row above it. Once a detail is added,
    // Append would extend the detail and not the label row.
    void Detail(const std::string& text) { rows_.push_back({"", text}); }
    // Gives one row whatever the bit is; SetBits gives no row for a clear bit.
    void EitherOr(int w, int bit, const char* set, const char* clear) {
        Detail(Bit(w, bit) ? set : clear);
    }
    // Rows come in the order of the list, not of the bits, so the lists below are kept in rising
    // order. A set bit that has no entry shows in the label row's hex value alone.
    void SetBits(int w, std::initializer_list<BitText> bits) {
        for (const BitText& b : bits)
            if (Bit(w, b.bit)) Detail(b.text);
    }
    // The arguments go on to a printf-style call, so their types must fit the format at each use.
    template <class... Args>
    void Field(const char* format, Args... args) {
        Detail(Format(format, args...));
    }

    // Moves the rows out, so it must be the last call; an Append after it would have no row to
    // extend.
    std::vector<IdTableRow> Rows() { return std::move(rows_); }

private:
    void Label(const char* label, const std::string& value) { rows_.push_back({label, value}); }
    // Longer results are cut to 159 characters. The strings built by Text and the fixed detail
    // texts do not pass through here and have no such limit.
    static std::string Format(const char* format, ...) {
        char text[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        return text;
    }

    const uint8_t* id_;
    std::vector<IdTableRow> rows_;
};

// The table starts at value 13, so the index is the value less 13: 24 picks entry 11, ATA/ATAPI-6
// revision 0, and 34 the last entry, 21. New entries at the end also need the upper limit below
// raised, or they are reported as Reserved.
const char* MinorVersionText(unsigned value) {
    static const char* const kTexts[] = {
        " ATA/ATAPI-4 X3T13 1153D revision 6",           // 13
        " ATA/ATAPI-4 T13 1153D revision 13",            // 14
        " ATA/ATAPI-4 X3T13 1153D revision 7",           // 15
        " ATA/ATAPI-4 T13 1153D revision 18",            // 16
        " ATA/ATAPI-4 T13 1153D revision 15",            // 17
        " ATA/ATAPI-4 published, ANSI INCITS 317-1998",  // 18
        " ATA/ATAPI-5 T13 1321D revision 3",             // 19
        " ATA/ATAPI-4 T13 1153D revision 14",            // 20
        " ATA/ATAPI-5 T13 1321D revision 1",             // 21
        " ATA/ATAPI-5 published, ANSI INCITS 340-2000",  // 22
        " ATA/ATAPI-4 T13 1153D revision 17",            // 23
        " ATA/ATAPI-6 T13 1410D revision 0",             // 24
        " ATA/ATAPI-6 T13 1410D revision 3a",            // 25
        " ATA/ATAPI-7 T13 1532D revision 1",             // 26
        " ATA/ATAPI-6 T13 1410D revision 2",             // 27
        " ATA/ATAPI-6 T13 1410D revision 1",             // 28
        " Reserved",                                     // 29
        " ATA/ATAPI-7 T13 1532D revision 0",             // 30
        " Reserved",                                     // 31
        " Reserved",                                     // 32
        " ATA/ATAPI-7 T13 1532D revision 4a",            // 33
        " ATA/ATAPI-6 published, ANSI INCITS 361-2002",  // 34
    };
    if (value <= 12) return " Obsolete";
    if (value <= 34) return kTexts[value - 13];
    return " Reserved";
}

}  // namespace

// Label rows do not depend on the data, so a zeroed buffer still gives the complete list of them;
// the details vary with the bits. Words that are not called for, such as 70 to 74 and 164 to 168,
// get no row.
std::vector<IdTableRow> ShowIdTable(const uint8_t* id) {
    Decoder d(id);

    d.One("Word 0: General configuration", 0);
    // The two bits are tested apart, so the row can carry both texts or neither.
    if (d.Bit(0, 6)) d.Append("  Fixed Media Device");
    if (d.Bit(0, 7)) d.Append("  Removable Media Device");
    d.Decimal("Word 1: Obsolete", 1);
    d.One("Word 2: Specific configuration", 2);
    d.Decimal("Word 3: Obsolete", 3);
    // The second word of the label is the lower half: word 5 is passed first and fills the upper
    // four digits.
    d.Pair("Words (5:4): Retired", 5, 4);
    d.Decimal("Word 6: Obsolete", 6);
    d.Pair("Words (7:8): Reserved for assignment by the CompactFlash Association", 7, 8);
    d.One("Word 9: Retired", 9);
    d.Text("Words (10:19): Serial number", 10, 19);
    d.Pair("Word (21:20): Retired", 21, 20);
    d.One("Word 22: Obsolete", 22);
    d.Text("Word (23:26): Firmware revision", 23, 26);
    d.Text("Words (27:46): Model Name", 27, 46);

    d.One("Word 47: READ/WRITE MULTIPLE support", 47);
    // The low byte alone is the count: 8010h gives 16. The high byte shows in the hex value above.
    d.Field(" Max number of sector Per Command: %02d", d.Lo(47));
    d.One("Word 48: Reserved", 48);

    d.Pair("Word (50:49): Capabilities", 50, 49);
    // The label row holds both words, but all five details come from word 49; word 50 is shown in
    // hex and not decoded.
    d.EitherOr(49, 13, " Standby Timer define by IDLE Command", " Standby Timer define by Vendor");
    d.EitherOr(49, 11, " CF card supports IORDY operation", " CF card may support IORDY operation");
    d.EitherOr(49, 10, " IORDY may be disabled", " IORDY may not be Disabled");
    d.EitherOr(49, 9, " LBA Mode Support", " LBA Mode Not Support");
    d.EitherOr(49, 8, " DMA Mode Support", " DMA Mode Not Support");

    d.Pair("Words (52:51): Obsolete", 52, 51);
    // The mode is the whole high byte of word 51: 0200h means mode 2, and 3 or more is Reserved.
    // The text joins the row of the pair, so no detail row may be added before it.
    switch (d.Hi(51)) {
        case 0:
            d.Append(" (PIO Mode 0)");
            break;
        case 1:
            d.Append(" (PIO Mode 1)");
            break;
        case 2:
            d.Append(" (PIO Mode 2)");
            break;
        default:
            d.Append(" (Reserved)");
            break;
    }

    d.One("Word 53: Field validity", 53);
    d.EitherOr(53, 0, " Words (70:64) are vaild", " Words (70:64) are not valid");
    d.EitherOr(53, 1, " Word 88 are vaild", " Word 88 are not valid");
    d.EitherOr(53, 2, " Word 88 are vaild", " Word 88 are not valid");

    d.Decimal("Word 54 Current Cylinders:", 54);
    d.Decimal("Word 55 Current Heads:", 55);
    d.Decimal("Word 56 Current SectorPerTrack:", 56);
    // The label names word 57 first, but the value has word 58 as its upper half: 58 = 0001h and
    // 57 = 0000h show as 0x00010000.
    d.Pair("Word (57:58)  Current Capacity:", 58, 57);

    d.One("Word 59: Multiple sector setting", 59);
    // Bit 8 tells whether the sector count is valid. The count from the low byte is shown in
    // either case, so the two rows must be read together.
    d.EitherOr(59, 8, " Multiple Sector Setting is Vaild", " Multiple Sector Setting is not Vaild");
    d.Field(" Current Sector Number of Multiple R/W:0x%02X", d.Lo(59));

    d.Pair("Word (61:60): Total number of user addressable sectors", 61, 60);
    d.One("Word 62: Obsolete", 62);

    d.One("Word 63: Multiword DMA transfer", 63);
    // Bits 0-2 say what is supported and bits 8-10 what is selected. 0407h gives four rows: modes
    // 0, 1 and 2 supported, mode 2 selected.
    d.SetBits(63, {{0, " Support MDMA Mode 0"},
                   {1, " Support MDMA Mode 1"},
                   {2, " Support MDMA Mode 2"},
                   {8, " MDMA Mode 0 is selected"},
                   {9, " MDMA Mode 1 is selected"},
                   {10, " MDMA Mode 2 is selected"}});

    d.One("Word 64: PIO transfer modes supported", 64);
    // These texts go on the label row itself; with 0003h it carries both of them.
    if (d.Bit(64, 0)) d.Append(" (Support PIO Mode 3)");
    if (d.Bit(64, 1)) d.Append(" (Support PIO Mode 4)");

    d.Nanoseconds("Word 65: Minimum Multiword DMA transfer cycle time per word", 65);
    d.Nanoseconds("Word 66: Device recommended Multiword DMA cycle time", 66);
    d.Nanoseconds("Word 67: Minimum PIO transfer cycle time without IORDY flow control", 67);
    d.Nanoseconds("Word 68: Minimum PIO transfer cycle time with IORDY flow control", 68);

    d.One("Word 69 Additional Supported:", 69);
    d.SetBits(69, {{2, "All write cache is non-volatile"},
                   {3, "Extended Number of User Addressable Sectors is supported"},
                   {4, "Device Encrypts All User Data on the device"},
                   {5, "Trimmed LBA range(s) returning zeroed data is supported"}});
    // Bit 6 has a text for either state, so the list of word 69 is split around it to keep the
    // rows in bit order. A set bit here means the commands are not supported, the reverse of its
    // neighbours.
    d.EitherOr(69, 6, "Optional ATA device 28-bit commands not supported",
               "Optional ATA device 28-bit commands supported");
    d.SetBits(69, {{7, "Reserved for IEEE 1667"},
                   {8, "Download Microcode DMA is supported"},
                   {9, "Set Max Set Password DMA and Set Max Unlock DMA are supported"},
                   {10, "Write Buffer DMA is supported"},
                   {11, "Read Buffer DMA is supported"},
                   {12, "Device Configuration Identify DMA and Set DMA are supported"},
                   {13, "Long Physical Sector Alignment Error Reporting Control is supported"},
                   {14, "Deterministic read after TRIM is supported"},
                   {15, "CFast Specification is supported"}});

    d.One("Word 75: Queue depth", 75);
    // The low five bits hold the depth less one, and the row shows them as stored: 001Fh gives 31,
    // a queue of 32 commands.
    d.Field("Maximum Queue Depth - 1 : %d", d.Word(75) & 0x1F);

    d.One("Word 76 Serial ATA capabilities:", 76);
    // Each speed has a bit of its own, so a drive that supports all three generations (000Eh) gets
    // three speed rows. The speed in use comes from word 77.
    d.SetBits(76, {{1, " Support Serial ATA Gen1 signaling speed (1.5 Gbps)"},
                   {2, " Support Serial ATA Gen2 signaling speed (3.0 Gbps)"},
                   {3, " Support Serial ATA Gen3 signaling speed (6.0 Gbps)"},
                   {8, " Support NCQ(Native Command Queuing)"},
                   {9, " Support receipt of host-initiated interface power management requests"},
                   {10, " Support Phy event counters"},
                   {11, " Support Unload while NCQ commands outstanding"},
                   {12, " Support Native Command Queuing priority information"},
                   {13, " Support Host Automatic Partial to Slumber transitions"},
                   {14, " Support Device Automatic Partial to Slumber transitions"},
                   {15, " Support READ LOG DMA EXT as equivalent to READ LOG EXT"}});

    d.One("Word 77 Serial ATA Additional capabilities:", 77);
    // Bits 1-3 form a number rather than flags: 0006h gives (6 >> 1) & 7 = 3, Gen3. A field of 0
    // prints Gen0.
    d.Field("Current negotiated Serial ATA signal speed : Gen%d", (d.Word(77) >> 1) & 7);
    d.SetBits(77, {{4, " Support NCQ Streaming"}, {5, " Support NCQ Queue Management Command"}});

    d.One("Word 78 Serial ATA features supported:", 78);
    d.SetBits(78, {{1, " Support non-zero buffer offsets in DMA Setup FIS"},
                   {2, " Support DMA Setup Auto-Activate optimization"},
                   {3, " Device supports initiating interface power management"},
                   {4, " Supports in-order data delivery"},
                   {5, " Hardware Feature Control is supported"},
                   {6, " Support software settings preservation"},
                   {7, " Support NCQ Autosense"},
                   {8, " Device Sleep supported"}});

    d.One("Word 79 Serial ATA features enabled:", 79);
    // The enabled state of the features in word 78, with matching positions except for bit 7,
    // which is NCQ Autosense there and Automatic Partial to Slumber here. The two lists cannot be
    // shared.
    d.SetBits(79, {{1, " Non-zero buffer offsets in DMA Setup FIS enabled"},
                   {2, " DMA Setup Auto-Activate optimization enabled"},
                   {3, " Device initiating interface power management enabled"},
                   {4, " In-order data delivery enabled"},
                   {5, " Hardware Feature Control is enabled"},
                   {6, " Software settings preservation enabled"},
                   {7, " Device Automatic Partial to Slumber transitions enabled"},
                   {8, " Device Sleep enabled"}});

    d.One("Word 80 Major revision number:", 80);
    // One bit per standard, and a drive may set several: 01F0h gives five rows, ATA/ATAPI-4 to
    // ATA/ATAPI-8. Bits below 4 have no text.
    d.SetBits(80, {{4, " Support ATA/ATAPI-4"},
                   {5, " Support ATA/ATAPI-5"},
                   {6, " Support ATA/ATAPI-6"},
                   {7, " Support ATA/ATAPI-7"},
                   {8, " Support ATA/ATAPI-8"},
                   {9, " Support ACS-2"},
                   {10, " Support ACS-3"}});

    d.One("Word 81: Minor version number", 81);
    // The whole word is passed, so 0000h reads as Obsolete and FFFFh as Reserved.
    d.Detail(MinorVersionText(d.Word(81)));

    d.One("Word 82: Features/command sets supported 0", 82);
    // Bits 11 and 15 have no entry; if set, they show in the hex value alone.
    d.SetBits(82, {{0, " Support SMART Feture Set"},
                   {1, " Support Security Mode Feture Set"},
                   {2, " Support Removable Media Feture Set"},
                   {3, " Support Power management feature set"},
                   {4, " Support PACKET Command Feture Set"},
                   {5, " Support Write Cache"},
                   {6, " Support Look-Ahead"},
                   {7, " Support Release Interrupt"},
                   {8, " Support Service Interrupt"},
                   {9, " Support DEVICE RESET Command"},
                   {10, " Support Host Protected Area Feture Set"},
                   {12, " Support WRITE BUFFER command"},
                   {13, " Support READ BUFFER command"},
                   {14, " Support NOP command"}});

    d.One("Word 83: Features/command sets supported 1", 83);
    d.SetBits(83, {{0, " Support DOWNLOAD MICROCODE Command"},
                   {1, " Support READ/WRITE DMA QUEUED"},
                   {2, " Support CFA feature set"},
                   {3, " Support Advanced Power Management feture Set"},
                   {4, " Support Removable Media Status Notification Feture Set"},
                   {5, " Support Power-Up In Standby feature Set"},
                   {6, " SET FEATURES subcommand required to spinup after power-up"},
                   {8, " SET MAX security extension supported"},
                   {10, " 48-bit Address feature set supported"},
                   {11, " Support Device Configuration Overlay feature set"},
                   {12, " Support FLUSH CACHE command"},
                   {13, " Support FLUSH CACHE EXT command"}});

    d.One("Word 84 Command Sets Support 2:", 84);
    d.SetBits(84, {{0, " Support SMART error logging"},
                   {1, " Support SMART self-test "},
                   {2, " Media Serial Number is supported "},
                   {3, " The Media Card Pass Through Command feature set is supported"},
                   {4, " The Streaming feature set is supported"},
                   {5, " The GPL feature set is supported"},
                   {6, " WRITE DMA FUA EXT and WRITE MULTIPLE FUA EXT commands are supported"},
                   {7, " The WRITE DMA QUEUED FUA EXT command is supported"},
                   {8, " The 64-bit World Wide Name is supported"},
                   {13, " The IDLE IMEEDIATE command with UNLOAD feature is supported"}});

    d.One("Word 85: Features/command sets enabled 0", 85);
    // The positions are those of word 82, but the texts for bits such as 0, 1, 5 and 6 give the
    // present state. 0021h means that SMART and the write cache are on; compare with word 82 to
    // tell a feature that is off from one that is absent.
    d.SetBits(85, {{0, " SMART feature set is enabled"},
                   {1, " Security feature set is enabled"},
                   {2, " Enable Removable Media Feture Set"},
                   {3, " Power Management feature set is supported"},
                   {4, " PACKET Command feture set is supported"},
                   {5, " Volatile write cache is enabled"},
                   {6, " Read look-ahead is enabled"},
                   {7, " Release Interrupt is enabled"},
                   {8, " Service interrupt is enabled"},
                   {9, " DEVICE RESET command is supported"},
                   {10, " Host Protected Area Feature Set is enabled"},
                   {12, " WRITE BUFFER command is supported"},
                   {13, " READ BUFFER command is supported"},
                   {14, " NOP command is supported"}});

    d.One("Word 86: Features/command sets enabled 1", 86);
    // Bits 0 to 2 give a row in either state, so this word has at least three details; the list
    // after them adds rows for set bits.
    d.EitherOr(86, 0, " Supported DOWNLOAD MICROCODE Command",
               " Download Microcode command is not supported");
    d.EitherOr(86, 1, " Supported READ/WRITE DMA QUEUED",
               " Read DMA Queue and Write DMA Queue are not supported");
    d.EitherOr(86, 2, " Enable CFA feature set",
               " Don't support Removable Media Status feature set");
    d.SetBits(86, {{3, " Enable Advanced Power Management feture Set"},
                   {4, " Enable Removable Media Status Notification Feture Set"},
                   {5, " Enable Power-Up In Standby feature Set"},
                   {6, " SET FEATURES subcommand required to spinup after power-up"},
                   {8, " SET MAX security extension Enabled by SET MAX SET PASSWORD"},
                   {10, " 48-bit Address feature set Supported"},
                   {11, " Support  Device Configuration Overlay feature set"},
                   {12, " Support FLUSH CACHE command"},
                   {13, " Support FLUSH CACHE EXT command"}});

    d.One("Word 87: Features/command sets enabled 2", 87);
    // Two bits are decoded here; the rest of word 87 is left to the hex value.
    d.SetBits(87, {{0, " Support SMART error logging"}, {1, " Support SMART self-test "}});

    d.One("Word 88: Ultra DMA modes", 88);
    // Low byte supported, high byte selected. 203Fh gives seven rows: modes 0 to 5 supported and
    // mode 5 selected.
    d.SetBits(88, {{0, " True IDE UDMA mode 0 is supported"},
                   {1, " True IDE UDMA mode 1 and below are supported"},
                   {2, " True IDE UDMA mode 2 and below are supported"},
                   {3, " True IDE UDMA mode 3 and below are supported"},
                   {4, " True IDE UDMA mode 4 and below are supported"},
                   {5, " True IDE UDMA mode 5 and below are supported"},
                   {6, " True IDE UDMA mode 6 and below are supported"},
                   {8, " True IDE UDMA mode 0 is selected"},
                   {9, " True IDE UDMA mode 1 is selected"},
                   {10, " True IDE UDMA mode 2 is selected"},
                   {11, " True IDE UDMA mode 3 is selected"},
                   {12, " True IDE UDMA mode 4 is selected"},
                   {13, " True IDE UDMA mode 5 is selected"},
                   {14, " True IDE UDMA mode 6 is selected"}});

    d.Minutes("Word 89: Time required for Security erase unit completion", 89);
    d.Minutes("Word 90: Time required for Enhanced security erase unit completion", 90);
    d.Minutes("Word 91: Advanced power management level value", 91);
    d.One("Word 92: Master Password Revision Code", 92);
    d.One("Word 93: Hardware configuration test results", 93);
    d.One("Word 94: Current automatic acoustic management value", 94);
    d.One("Word 95: Stream Minimum Request Size", 95);
    d.One("Word 96: Streaming Transfer Time -- DMA", 96);
    d.One("Word 97: Streaming Access Latency - DMA and PIO", 97);
    d.Pair("Words (99:98): Streaming Performance Granularity", 99, 98);
    d.MaxLba("Words (103:100): Maximum user LBA for 48-bit Address feature set");
    d.One("Word 104: Streaming Transfer Time - PIO", 104);
    d.One("Word 105: Reserved", 105);
    d.One("Word 106: Physical sector size / Logical Sector Size", 106);
    d.One("Word 107: Inter-seek delay for ISO 7779 standard acoustic testing", 107);
    d.WorldWideName("Words (108:111): World wide name", 108);
    d.WorldWideName("Words (112:115): Reserved for a 128-bit world wide name", 112);
    d.One("Word 116: Reserved for technical report", 116);
    d.Pair("Words 117-118: Logical Sector Size", 117, 118);
    d.FirstOnly("Words (126:119): Reserved", 119);
    d.One("Word 127: Removable Media Status Notification feature set support", 127);

    d.One("Word 128: Security Status", 128);
    // Bits 0 and 1 give a row in either state, the others when set. 0021h reads as supported,
    // disabled, and enhanced erase supported.
    d.EitherOr(128, 0, " Security Supported", " Security mode feature set not support");
    d.EitherOr(128, 1, " Security Enabled", " Security is disabled");
    d.SetBits(128, {{2, " Security locked"},
                    {3, " Security Frozen"},
                    {4, " Security count expired"},
                    {5, " Enhanced security erase supported"},
                    {8, " Maximum Security level"}});

    // The vendor words are taken as characters under the rules of Text, so words of zero add
    // nothing and a cleared area gives an empty description. Bytes that are not printable are
    // passed on as they are.
    d.Text("Words (129:159): Vendor specific", 129, 159);

    d.One("Word 160 CFA Power mode:", 160);
    // The current is in the low 12 bits and the flags in the top four, so they are masked apart:
    // 81F4h gives 500 mA and, from bit 15, the row that the word is supported. A current of 0 gets
    // no row.
    if (const unsigned current = d.Word(160) & 0x0FFF; current != 0)
        d.Field("Maximum current: %02d mA", current);
    d.SetBits(160, {{12, " CFA power mode 1 disabled"},
                    {13,
                     " CFA power mode 1 is required for one or more commands implemented by "
                     "the device"},
                    {15, " Word 160 is supported"}});

    d.One("Word 161 CFast Specific Support:", 161);
    d.EitherOr(161, 0, " The device shall support PHYSLP mode.",
               " The device may support PHYSLP mode");
    d.SetBits(161, {{1, " ACTPM is supported"}, {12, " ACTPM is enabled"}});

    d.One("Word 162 Key Management Schemes Supported:", 162);
    // There are three outcomes: bit 0 set, the low byte wholly zero, and a low byte such as 02h,
    // which gets no text. The high byte plays no part.
    if (d.Bit(162, 0))
        d.Append(" (Support CPRM Scheme)");
    else if (d.Lo(162) == 0)
        d.Append(" (Don!|t support CPRM)");

    // The fields of bits 3-5 and 5-7 share bit 5, as the table compares them.
    d.One("Word 163 CF Advanced True IDE Timing Mode Capabilities and Settings:", 163);
    const unsigned w163 = d.Word(163);
    // These fields are three-bit numbers compared by value, not flags. 0012h has 2 in bits 0-2 and
    // 2 in bits 3-5, so it gives PIO Mode 6 and Multiword DMA Mode 4. Values without a comparison
    // give no row.
    if ((w163 & 7) == 1) d.Detail(" Support PIO Mode 5");
    if ((w163 & 7) == 2) d.Detail(" Support PIO Mode 6");
    if (((w163 >> 3) & 7) == 1) d.Detail(" Support Multiword DMA Mode 3");
    if (((w163 >> 3) & 7) == 2) d.Detail(" Support Multiword DMA Mode 4");
    if (((w163 >> 5) & 7) == 2) d.Detail(" PIO Mode 5 Selected");
    if (((w163 >> 5) & 7) == 4) d.Detail(" PIO Mode 6 Selected");
    if (((w163 >> 9) & 7) == 1) d.Detail(" Multiword DMA Mode 3 Selected");
    if (((w163 >> 9) & 7) == 2) d.Detail(" Multiword DMA Mode 4 Selected");

    d.One("Word 169 Data Set Management is Supported:", 169);
    d.SetBits(169, {{0, "Trim is supported"}});

    d.Text("Words (176:205): Current media serial number", 176, 205);

    d.One("Word 206 SCT Command Transport:", 206);
    d.SetBits(206, {{0, "The SCT Command Transport is supported"},
                    {1, "The SCT Read/Write Long Command is supported"},
                    {2, "The SCT Write Same Command is supported"},
                    {3, "The SCT Error Recovery Control Command is supported"},
                    {4, "The SCT Feature Control Command is supported"},
                    {5, "The SCT Data Tables Command is supported"}});

    d.One("Word 217: Nominal media rotation rate", 217);

    d.One("Word 222 Transport Major Version Number:", 222);
    // The top four bits give the transport type, and the low bits mean different standards for
    // each type, so the type must be settled first. 1020h is type 1 with bit 5, SATA Rev 3.0. A
    // word of 0 reads as Parallel without a version, and types 2 to 15 get no detail.
    const unsigned transportType = d.Word(222) >> 12;
    if (transportType == 1) {
        d.Detail("Tansport Type: Serial");
        d.SetBits(222, {{0, "ATA8-AST"},
                        {1, "SATA 1.0a"},
                        {2, "SATA II: Extensions"},
                        {3, "SATA Rev 2.5"},
                        {4, "SATA Rev 2.6"},
                        {5, "SATA Rev 3.0"},
                        {6, "SATA Rev 3.1"}});
    } else if (transportType == 0) {
        d.Detail("Tansport Type: Parallel");
        d.SetBits(222, {{0, "ATA8-APT"}, {1, "ATA/ATAPI-7"}});
    }

    d.One("Word 234: Min number of 512-byte data blocks per Download Microcode operation", 234);
    d.One("Word 235: Max number of 512-byte data blocks per Download Microcode operation", 235);

    d.One("Word 255: Integrity word", 255);
    // A5h in the low byte and 5Ah in the high one show as Checksum 0x5A and Signature A5. The
    // checksum is displayed and not compared with the data.
    d.Field(" Checksum: 0x%02X Signature: %02X", d.Hi(255), d.Lo(255));

    return d.Rows();
}
