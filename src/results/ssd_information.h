// What the SSD Information dialog does beneath its widgets: the drive summary read when it
// opens, the two reports of its buttons and the read behind "Display All". Each opens the
// port's drive (lock 1), reads, shows its message while the drive is open, and closes it.
// Nothing is written to the drive. The texts are the station's 8-bit text (ssd_info_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/result_access.h"

inline constexpr const char* kSsdOpenFailText = "Open disk fail";

// What the summary learned of the drive; the report buttons run with it.
struct SsdDriveState {
    bool ispMode = true;
    bool infoBlockKnown = true;
    bool ispBlockKnown = true;
    uint16_t ispBlock = 0;
    uint16_t infoBlock = 0;
};

// The boxes of the summary: a box without a value keeps what it showed.
struct SsdDriveSummary {
    std::optional<std::string> testerVersion, icVersion, totalLba, serial, model, firmware,
        realIspVersion, currentSata, originalBad, totalBad, pretestBad, runtimeBad, cidSata,
        dieNumber, pureSpare, runningSpare, cellType, flashName;
    bool flashIdsRead = false;
    uint8_t flashIds[8][8][6] = {};   // [CE][channel][ID byte]; channels 0..3 filled
    bool readButtonsEnabled = false;  // the read reached the cell type
};

// The summary, in the order the dialog fills it; state is updated from the drive.
SsdDriveSummary ReadSsdDriveSummary(int port, SsdDriveState* state);

// The tester version of the open drive by the attach kind: " - " for a direct drive or a
// failed command.
std::string ReadTesterVersion(const ResultDrive& drive);

// The two report boxes after a button: a box without a value keeps its text.
struct SsdReportTexts {
    std::optional<std::string> cardMode, cidSetting;
};
SsdReportTexts ReadCardModeReport(int port, const SsdDriveState& state);
SsdReportTexts ReadCidSettingReport(int port, const SsdDriveState& state);

// The flash information reply for "Display All"; empty when the open or the read failed (the
// message has been shown).
std::vector<uint8_t> ReadFlashIdsForDisplay(int port);
