// The firmware update of the test board or bridge behind a port, run in place of the engine
// while "Update Tester" is set. The images come from the owner's set-up only; the boards'
// protocol carries no signature, so an update is checked by reading it back.
//
// Every image size is checked and every buffer taken before the first command, so an update
// that cannot run leaves the board untouched. A board whose write failed half way keeps what
// was written; the next update starts again from the beginning (the bridge's chip erase).
#pragma once

#include <cstddef>
#include <cstdint>

class TY6395Test;

constexpr int kLegacySdImageSize = 128 * 1024;
constexpr int kLegacySdHalf = 65536;
constexpr int kLegacyBridgeImageSize = 0xE000;
constexpr int kLegacyBridgeConfigOffset = 0xDF00;
constexpr int kLegacyBridgePiece = 64;
constexpr int kLegacyBridgePieces = kLegacyBridgeImageSize / kLegacyBridgePiece;  // 896

// CRC-16/USB: polynomial 8005h reflected, initial FFFFh, final XOR FFFFh.
uint16_t LegacyCrc16Usb(const uint8_t* data, size_t length);
// The last two bytes of an EEPROM image become the 16-bit sum of the bytes before them, low byte
// first. size must be at least 2.
void LegacyEepromSumTrailer(uint8_t* image, int size);
// Stores the CRC of bytes 0..DEFFh at DFFDh (high) and DFFEh (low) and their 8-bit sum at DFFFh.
void LegacyBridgeImageTrailer(uint8_t* image);

// The firmware version texts (10 characters in a 16-byte field).
void LegacyEepromVersionText(const uint8_t* eeprom, char* text);
void LegacySdVersionText(const uint8_t* sd, char* text);
void LegacyBridgeVersionText(const uint8_t* sd, char* text);

// The step table's entry: the whole update of one port; ends the run like the engine thread.
int UpdateTesterThread(TY6395Test* t);
