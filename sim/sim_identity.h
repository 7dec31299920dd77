// What the simulated controller keeps of a drive's identity beyond its bench settings: the
// serial, model and WWN that an ID-table update set, the PSID/MSID and PPID sectors, and the
// faults of these commands that a bench file can ask for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DriveConfig;

// One entry of the SMART attribute table: id, current and worst value, the 48-bit raw value.
struct SmartAttribute {
    uint8_t id = 0;
    uint8_t current = 0, worst = 0;
    uint64_t raw = 0;
};

// The system blocks that hold the ISP copies, as the flash information lists them; the third
// one's page 0 is the CID block.
constexpr uint16_t kIspCopyBlockNumbers[4] = {2, 3, 4, 5};
// The system block the parameter page names in bytes 32..33: its pages start with the
// super-block bad table, and page 2 also holds the MP parameter area from byte 2640 on.
constexpr uint16_t kSystemTableBlock = 0x0010;

// Bench keys of a drive's identity:
//   TCG=0            the ISP has no TCG support: CID byte 36 bit 4 clear, PSID/MSID refused
//   REJECT=37 CC     vendor sub-commands (hexadecimal) the controller refuses
//   IDFAULT=...      IGNOREUPDATE (an ID-table update is taken but never applied),
//                    IGNOREMODEL (the update's serial and WWN are applied, its model not),
//                    HALFMODEL (the model is applied up to its 20th character, blanks after),
//                    PSIDSTATUS (a PSID/MSID write leaves status byte 480 set and is not kept),
//                    KEEPOLDPSID (the write is acknowledged, the old sector stays),
//                    PPIDCORRUPT (the PPID read back has one byte changed)
//   LASTSYSBLOCK=n   the last system block the flash information names (byte 571, default 9)
//   IDWORDS=w:hhhh ...  IDENTIFY words 76-79, 82-88, 128 and 222 (decimal word, hexadecimal
//                    value) over the defaults of a SATA SSD
//   SMART=id:cur:worst:raw ...  the SMART attribute table (decimal id, current and worst value,
//                    hexadecimal 48-bit raw value), at most 30 entries
// false with *error set when a key is malformed.
bool ParseIdentityKeys(const std::string& file, const std::string& section, DriveConfig* config,
                       std::string* error);

// The IDENTIFY words a bench drive reports without IDWORDS, and the SMART table without SMART.
uint16_t DefaultIdentifyWord(int word);
std::vector<SmartAttribute> DefaultSmartTable();
// The SMART data page of a table (at most 30 entries of 12 bytes from offset 2, the checksum in
// byte 511) written over the first 512 bytes of page.
void FillSmartDataPage(const std::vector<SmartAttribute>& table, uint8_t* page);
// Sets word 255: signature A5h in the low byte, in the high byte the checksum that makes the
// 512 bytes sum to 0 modulo 256.
void SealIdentify(uint8_t* identify512);
// Sets byte 511 of a 512-byte structure so that its bytes sum to 0 modulo 256.
void SetSectorChecksum(uint8_t* sector512);

// The 1024-byte ID-table update block: bit 0 serial, bit 1 model, bit 4 WWN in byte 0; the
// SHA-256 of bytes 0..991 in bytes 992..1023.
constexpr int kIdUpdateSize = 1024;
constexpr int kIdUpdateDigestOffset = 992;
// Fills bytes 992..1023 of an update block with the digest of bytes 0..991.
void SealIdUpdate(uint8_t* block1024);

struct IdentityState {
    std::vector<uint8_t> pendingUpdate;  // taken, applied at the next reset
    bool haveSerial = false, haveModel = false, haveWwn = false;
    uint8_t serial[20] = {};
    uint8_t model[40] = {};
    uint8_t wwn[16] = {};
    bool havePsid = false;
    uint8_t psid[512] = {};
    bool havePpid = false;
    uint8_t ppid[512] = {};
    bool smartCleared = false;
    std::vector<uint16_t> erasedBlocks;  // since power-on, in order
};

}  // namespace sim
