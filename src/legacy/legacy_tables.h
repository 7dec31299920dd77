// Small tables and helpers of the older engine's steps: the TLC tables of the older controller's
// firmware folder, the SATA transmitter settings of a configuration, the WWN head built from the
// company identifier, the two user-capacity tables and a byte lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The company identifier (6 hexadecimal digits) and the switch that lets the ID-table steps take
// the WWN head in place of their rule prefix. Nothing in the station fills them: a station that
// wants the head sets both.
extern char g_WWNCompanyIdText[7];
extern int g_UseWWNCompanyId;

// Where a step tells the operator that one of its table files is missing ("<path> not found!").
using LegacyMissingFileReport = std::function<void(const std::string& text)>;

// The record of a table file: index * 1024 .. + 1023 of "\Firmware\<folder>\<name>" into out
// (1024 bytes, zero-filled first). 1 when the record was read; 0 (after report) when the file
// cannot be read ("<path> not found!") or does not hold the whole record ("<path> has no
// record <index>!").
int LegacyReadTableRecord(const char* tail, int64_t index, uint8_t* out,
                          const LegacyMissingFileReport& report);

// The three TLC tables of "\Firmware\7296AA\" ("ProgOrder2WordLine.bin", "ProgOrder2WLOrder.bin",
// "TLCSeedTable.bin"), record index (from 1) of each. 1 when all three were read; 0 at the first
// file that cannot be read, after a message box naming it (the later files are not read).
int LoadTLCTables(int index, uint8_t* a1024, uint8_t* b1024, uint8_t* c1024);
int LoadTLCTables(int index, uint8_t* a1024, uint8_t* b1024, uint8_t* c1024,
                  const LegacyMissingFileReport& report);

// [CID] TX_PREEPS_GEN1..3 (defaults 21, 21, 8) and TX_AMP_GEN1..3 (84, 84, 88; the low byte) of
// a configuration file.
void ReadSataTxSettings(int* preEmphasis3, uint8_t* amplitude3, const char* configPath);

// "5", the company identifier and "0" as four bytes, first pair first.
void BuildWWNHead(uint8_t* out4);

// The byte lookup of the older firmware's codes.
uint8_t LegacyCodeLookup(uint8_t input);

// User capacities in sectors: the nominal table by index 0..13 and the IDEMA table by 0..15;
// any other index gives 0.
uint32_t LegacyNominalCapacity(int index);
uint32_t LegacyIdemaCapacity(int index);
