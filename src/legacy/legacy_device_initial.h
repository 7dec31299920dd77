// What every step of the older engine first learns of its drive: the vendor reads of the
// information page, the IDENTIFY page and the flash information reply, the plausibility check
// of the reply's flash-ID table, the device initial that fills the run state from the drive,
// the flash-maker check, and the two dump files written when flash IDs do not agree. The reads
// are members of TY6395Test (device/legacy_engine_record.h).
#pragma once

#include <cstdint>
#include <string>

#include "device/flash_info.h"
#include "device/legacy_engine_record.h"

// The flash ID configured for the QC, one for all ports: zeros until a QC setting loads it.
extern uint8_t g_QCFlashIdSetting[6];
// The engine threads store and read it through these, under one lock (every QC run reloads it
// while other ports' device initials compare with it).
void LegacyStoreQcFlashId(const uint8_t* id6);
void LegacyCopyQcFlashId(uint8_t* out6);
// The flash-maker check's settings: the CE mask first (-1: no mask check), the flash type index
// second (0: no type check). Nothing sets them, so they read 0.
extern int g_FlashCheckMask[2];

// Byte offsets of the flash information reply the older engine reads.
constexpr int kReplyFirmwareMode = 4;
constexpr int kReplyCapacity = 20;  // 4 bytes, big-endian
constexpr int kReplyIdTable = 48;   // 32 entries of 8 bytes
constexpr int kReplyInfoBlock = 560;
constexpr int kReplySystemBlocks = 564;

// Entry e of the flash-ID table (channel c, CE n at e = 4 n + c).
inline const uint8_t* FlashIdEntry(const uint8_t* reply, int channel, int ce) {
    return ReplyFlashIdEntry(reply, ce, channel);
}
uint32_t ReplyBE32(const uint8_t* p);

// SystemBlockAddr holds the reply's two system blocks (bytes 564..565 and 566..567) in the run
// state's order: bytes 0 and 2 the first block (high, low), bytes 1 and 3 the second. Every step
// that takes or addresses them goes through these two.
void LegacyTakeSystemBlocks(TY6395Job& j, const uint8_t* reply);
uint16_t LegacySystemBlock(const TY6395Job& j, int k);

// Asks the test board up to 10 times, 1 s apart, whether it is ready (F8h 00h, reply byte 7
// bit 0). 1 when it was, 0 after the last try.
int LegacyWaitBoardReady(TY6395Test* t);

// The text of "CompareFailFlashID.txt" (CR LF line ends as the file holds them).
std::string CompareFailFlashIDText(const uint8_t* reply1024, const uint8_t* flashId6,
                                   const uint8_t* referenceId6);

// The older engine's steps built here, as the step table calls them.
int LegacyDeviceInitialStep(TY6395Test* t);
int LegacyCheckFlashMakerStep(TY6395Test* t);
