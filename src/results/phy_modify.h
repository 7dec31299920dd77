// What the "Phy Modify" tab does beneath its widgets: reads and writes one 16-bit register of
// the controller's SATA PHY through a small register window in the controller's memory, which
// the older generation's memory-read (F0 2A) and memory-write (F1 2B) commands reach on the
// drive-id handle. One of the two places of the result pages that write to a drive.
//
// The window (controller addresses): 1024 bytes at 0x50000000; 0x68-0x69 the register address
// or data, least significant byte first; 0x6A the control byte (18h with an address, 14h with
// data, 12h ends a read, 11h ends a write). After 12h, 0x68-0x69 hold the register's value.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kPhyWindowBase = 0x50000000;
inline constexpr uint32_t kPhyWindowBytes = 1024;
inline constexpr uint32_t kPhyDataAddress = kPhyWindowBase + 0x68;
inline constexpr uint32_t kPhyControlAddress = kPhyWindowBase + 0x6A;

// The page's messages (empty caption).
inline constexpr const char* kPhyNoAddressText = "Please input Address!!";
inline constexpr const char* kPhyOpenFailText = "Open Drive Fail !!";
inline constexpr const char* kPhyAccessFailText = "Access DRAM Fail!";
inline constexpr const char* kPhyReadDoneText = "Read DRAM Success!";
inline constexpr const char* kPhyWriteDoneText = "Access DRAM Success!";

// A field's text as a 16-bit value: at most four hexadecimal digits, letters in either case, a
// shorter entry right-aligned ("A5" is 00A5h), empty is 0. false for anything else.
bool ParsePhyField(const std::string& text, uint16_t* value);

// The command sectors (512 bytes, zero-filled): the memory read of 1024 bytes and the memory
// write of `payload` bytes (1 to 1024) in a 1024-byte data phase; the address most significant
// byte first in bytes 2 to 5, the payload length minus one most significant first in 6 and 7,
// byte 11 the two sectors of the data phase.
void BuildPhyMemoryRead(uint32_t address, uint8_t* sector512);
void BuildPhyMemoryWrite(uint32_t address, uint16_t payload, uint8_t* sector512);

// Read: the register named by addressText on the drive of port (0: none chosen). Every step's
// failure shows "Access DRAM Fail!" before the close; success closes, then shows
// "Read DRAM Success!". 1 with *value set when read. An empty address sends nothing.
int ReadPhyRegister(int port, const std::string& addressText, uint16_t* value);
// Write: the value (empty: 0) to the register (an empty address is refused with
// "Please input Address!!" and sends nothing; a value that is not hexadecimal sends nothing).
// Success closes, then shows "Access DRAM Success!". 1 when written.
int WritePhyRegister(int port, const std::string& addressText, const std::string& valueText);
