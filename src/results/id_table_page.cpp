/*
 * Reads the 512-byte ID or SMART block of a port, showing a message for each failure, and builds
 * the rows, texts and paths for viewing and saving. Both reads go through ReadOfPort and differ in
 * the command and failure text passed in. The text and path functions write no file themselves.
 */
#include "results/id_table_page.h"

#include <cctype>
#include <cstdio>

#include "device/vendor_commands.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "results/result_access.h"

namespace {

using VendorRead = int (*)(TransportStatus*, DriveHandle, uint8_t*, uint8_t);

// The result is 1 when the drive was opened and the read succeeded. The buffer is cleared first,
// so a failed read does not leave an earlier port's data in it.
int ReadOfPort(int port, VendorRead read, const char* failText, uint8_t* out512,
               uint8_t* transport) {
    int ok = 0;
    const AccessResult r = WithPortDrive(port, AccessTrigger::kButton, [&](const ResultDrive& d) {
        *transport = d.transport;
        for (int i = 0; i < 512; ++i) out512[i] = 0;
        TransportStatus status{};
        ok = read(&status, d.handle, out512, d.transport);
        // Acknowledged while the drive is still open; the close follows.
        if (!ok) mp::ShowMessage(failText, mp::kApplicationName);
    });
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed)
        mp::ShowMessage(kIdOpenFailText, mp::kApplicationName);
    return r == AccessResult::kDone && ok;
}

std::string Format(const char* format, unsigned a, unsigned b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

int ReadIdTableOfPort(int port, uint8_t* table512, uint8_t* transport) {
    return ReadOfPort(port, ReadIDTable, kIdReadFailText, table512, transport);
}

int ReadSmartOfPort(int port, uint8_t* smart512, uint8_t* transport) {
    return ReadOfPort(port, ReadSmartData, kSmartReadFailText, smart512, transport);
}

std::vector<SmartRow> SmartRows(const uint8_t* smart) {
    // 30 entries of 12 bytes from byte 2: id, two flag bytes, current, worst, raw bytes.
    std::vector<SmartRow> rows;
    for (int i = 0; i < 30; ++i) {
        const uint8_t* e = smart + 2 + 12 * i;
        if (e[0] == 0) continue;
        // Little-endian: 10 27 00 00 gives 0x00002710 (10000). The top byte is cast so that its
        // shift stays unsigned.
        const unsigned raw = e[5] | e[6] << 8 | e[7] << 16 | static_cast<unsigned>(e[8]) << 24;
        char id[8];
        std::snprintf(id, sizeof id, "%.2X", e[0]);
        rows.push_back({id, Format("0x%.2X (%d)", e[3], e[3]), Format("0x%.2X (%d)", e[4], e[4]),
                        Format("0x%.8X (%u)", raw, raw)});
    }
    return rows;
}

namespace {
// A missing column reads as empty, so short rows are accepted.
std::string Cell(const std::vector<std::string>& row, size_t column) {
    return column < row.size() ? row[column] : std::string();
}
}  // namespace

std::string IdTableText(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (const auto& row : rows) {
        std::string item = Cell(row, 0);
        // A longer first column is not cut; the second then follows without a gap.
        if (item.size() < 79) item.resize(79, ' ');
        text += item + Cell(row, 1) + "\r\n";
    }
    return text;
}

std::string SmartText(const std::vector<std::vector<std::string>>& rows) {
    std::string text = "ID        Current           Worst             Data\r\n";
    for (const auto& row : rows) {
        for (size_t c = 0; c < 4; ++c) text += Cell(row, c) + "        ";
        text += "\r\n";
    }
    return text;
}

std::string TextTargetPath(const std::string& chosen) {
    const size_t slash = chosen.find_last_of('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    // Names under four characters have no tail to compare: "txt" becomes "txt.txt", while "a.TXT"
    // stays.
    std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".txt" ? chosen : chosen + ".txt";
}

std::string QcFolder() { return mp::ProgramPath("\\QC"); }

// The chosen folder is dropped: "/tmp/disk.v2.img" gives "disk.bin" in the QC folder, and ".bin"
// gives an empty path.
std::string BinaryTargetPath(const std::string& qcFolder, const std::string& chosen) {
    const size_t slash = chosen.find_last_of('/');
    std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    if (name.empty()) return {};
    return qcFolder + "/" + name + ".bin";
}
