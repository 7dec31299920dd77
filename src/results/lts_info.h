// What the "LTS Info" tab does beneath its widgets: reads the record the drive's firmware
// keeps about its long-term self test (LTS) and turns it into the run time and the verdict.
// It never writes to the drive.
#pragma once

#include <cstdint>
#include <string>

// The page's messages (empty caption). The drive is closed before each is shown.
inline constexpr const char* kLtsOpenFailText = "Open Drive Fail !!";
inline constexpr const char* kLtsFlashIdFailText = "Read Flash ID Fail !!";
inline constexpr const char* kLtsReadFailText = "Read LTS Info Fail !!";

inline constexpr uint32_t kLtsRecordBytes = 1024;

// The verdict of one record: byte 0 the result (not 0: passed), bytes 4 to 7 the run time in
// tenths of a second (signed, little-endian), bytes 12 to 14 "LTS" when a record exists.
struct LtsVerdict {
    bool hasRunTime = false;     // the run time is at least one second (either sign)
    int32_t runTimeSeconds = 0;  // tenths / 10, truncated toward zero
    bool pass = false;           // result byte not 0 (set only with a run time)
    bool signature = false;      // "LTS" present (set only with a run time)
    std::string text;            // the verdict field's text
};
LtsVerdict DecodeLtsRecord(const uint8_t* record1024);

// Reads the LTS record of a port (0: none chosen) by the drive-id open: the transport type,
// the flash information as proof that the drive answers, then the record into the zero-filled
// buffer. Shows the page's messages after the close. 1 when the record was read.
int ReadLtsRecordOfPort(int port, uint8_t* record1024);
