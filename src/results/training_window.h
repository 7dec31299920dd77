// What the training-window dialog does beneath its widgets: reads the flash-interface training
// window values the controller recorded for each channel and CE (page 2 of the info block) and
// lays them out as a 4 x 8 table of text. It only reads the drive.
#pragma once

#include <cstdint>
#include <string>

// The dialog's messages: the first two with the application's caption, the read failures with
// an empty one, shown while the drive is still open.
inline constexpr const char* kTrainingNoDeviceText = "No device, please scan device first";
inline constexpr const char* kTrainingOpenFailText = "Open device handle fail";
inline constexpr const char* kTrainingInfoFailText = "Read disk information fail";
inline constexpr const char* kTrainingReadFailText = "Read training window information fail";

// Where the record lies: the page of the info block, its read, and the record's bytes in it.
inline constexpr uint16_t kTrainingPage = 2;
inline constexpr uint8_t kTrainingReadMode = 0x11;
inline constexpr uint32_t kTrainingPageBytes = 32768;
inline constexpr uint32_t kTrainingRecordOffset = 2304;
inline constexpr uint32_t kTrainingRecordBytes = 32;

// The table of a 32-byte record, channel-major (channel ch, CE ce at ch * 8 + ce): a title, an
// empty line, the channel line and one line per CE 0 to 7, each ending in CR LF.
std::string TrainingWindowText(const uint8_t* record32);

// Reads the record of a port (0: none chosen) by the port open and gives its table. Shows the
// dialog's messages. 1 when read.
int ReadTrainingWindowOfPort(int port, std::string* text);
