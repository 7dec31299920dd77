// The drive's identity in the older controller's ISP image: Keep ID Table takes the identity of
// a drive that already runs its ISP, Write ID Table writes the job's identity and WWN into the
// image's IDENTIFY page and CID page, Check ID Table compares what the new firmware reports.
// The steps are members of TY6395Test (device/legacy_engine_record.h).
#pragma once

#include <cstdint>
#include <string>

#include "device/legacy_engine_record.h"

// Where the WWN sits in the IDENTIFY page (words 108..111, and 108..115 for the 16-byte form).
constexpr int kLegacyIdWwnOffset = 216;
constexpr int kLegacyIdPageSize = 512;
constexpr int kLegacyCidGeneralConfigOffset = 352;
constexpr int kLegacyCidSecondFirmwareOffset = 512;

// The date the date rule puts into the WWN: week of the year as "%U" counts it (weeks start on
// Sunday) and the year.
struct LegacyWwnDate {
    int week = 0;
    int year = 0;
};
LegacyWwnDate LegacyWwnDateNow();

enum class LegacyWwnResult {
    kNone,           // no rule switch that this use looks at is set
    kBuilt,          // out holds IDENTIFY bytes 216..223
    kBadSerial,      // the digits rule met a character that is not a decimal digit
    kPrefixMissing,  // the rule's prefix setting is missing or malformed (named in *key)
};

// The WWN of the first set rule among WWNRuleSerial9, WWNRuleSerialDigits, WWNRuleDate,
// WWNRuleSerialTail, WWNFromText and (withBytes) WWNFromBytes, as IDENTIFY bytes 216..223.
// checkDigits: the digits rule refuses characters that are not decimal digits (the writer);
// the checker takes each character's code minus 30h.
LegacyWwnResult LegacyBuildWWN(const TY6395Job& job, const LegacyWwnDate& date, bool withBytes,
                               bool checkDigits, uint8_t* out8, std::string* key);

// General configuration word (IDENTIFY bytes 0..1) by GeneralConfigMode.
void LegacyGeneralConfig(int mode, uint8_t* out2);

// The step table's entries.
int LegacyKeepIDTableStep(TY6395Test* t);
int LegacyWriteIDTableStep(TY6395Test* t);
int LegacyCheckIDTableStep(TY6395Test* t);
// Writes the job's serial number into the row's serial cell when that column is shown.
void LegacyShowSerialColumn(TY6395Test* t);
