// Writing a saved bad-block file (.Bad) back into a drive: the drive's ISP blocks are erased,
// the MP ISP image of the firmware folder runs in the controller's RAM, and the file replaces
// the drive's bad-block table. Everything that can be refused (the file, the image) is checked,
// and the operator confirms, before the first command that changes the drive; after that a
// failure leaves the drive as the last command made it (no undo, no retry).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "results/result_access.h"

inline constexpr size_t kRestoreFileBytes = 262144;
inline constexpr size_t kMpIspBodyMax = 262144;
inline constexpr uint32_t kRestoreChunk = 65536;
// Under the program folder.
inline constexpr const char* kMpIspImagePath = "Firmware/6395AA/MPISP6395.bin";

// The page's side of the restore: the file chooser (false: cancelled), the question before
// the drive is changed (true: Yes) and the progress bar.
struct RestoreBadHooks {
    std::function<bool(std::string* path)> chooseFile;
    std::function<bool(const std::string& question)> confirm;
    std::function<void(int percent)> progress;
};

// The MP ISP image: the 32-byte header (the download command sector's start) and the body.
struct MpIspImage {
    uint8_t header[32] = {};
    std::vector<uint8_t> body;
    uint32_t LoadAddress() const;
};
// Reads and checks the image; false with the message to show (nothing is shown here) and, for
// a file that does not open, the empty caption.
bool ReadMpIspImage(const std::string& path, MpIspImage* image, std::string* message,
                    std::string* caption);

// The download writes of a body of m bytes: address and length of each.
struct DownloadWrite {
    uint32_t address = 0, offset = 0, length = 0;
};
std::vector<DownloadWrite> DownloadPlan(uint32_t loadAddress, size_t bodyBytes);

// The restore on the drive of `port`. true after "Restore Original Bad Success\n"; false after
// a message, a cancel, a No or a silent end. Waits run on the platform clock.
bool RestoreBadFromBin(int port, AccessTrigger trigger, const std::string& programFolder,
                       uint8_t flashParameter, const RestoreBadHooks& hooks,
                       ResultDriveAccess& access = StationDriveAccess());
