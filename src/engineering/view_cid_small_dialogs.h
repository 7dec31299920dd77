// What the engineering window's small dialogs do, without their widgets: "Change Smart Data" and
// "Dump Chunk ECC status" borrow the window's drive and send over the older transport
// generation; "FW Authentication" keeps 32 offsets in an INI file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/transport.h"

class ViewCidCore;

// The window's drive, borrowed while a command runs.
class OwnerDeviceUser {
public:
    ViewCidCore* m_pOwner = nullptr;
    DriveHandle m_nOwnerHandle = kInvalidDriveHandle;
    // The owner's OpenDevice; on 1 its handle is copied.
    int OpenOwnerDevice();
    // The owner's CloseDevice; the handle is forgotten.
    int CloseOwnerDevice();
};

class ChangeSmartDataCore : public OwnerDeviceUser {
public:
    // "Run": sends the attribute update; 1 when the drive took it.
    int RunSmartUpdate(const std::string& idText, const std::string& valueText);
};

class DumpChunkEccCore : public OwnerDeviceUser {
public:
    // The four edits: start block, end block, start page, end page (hexadecimal).
    // chooseSave answers the save dialog (false: Cancel). 1 when the report was written whole.
    int RunChunkReport(int channel, int ce, const std::string (&range)[4],
                       const std::function<bool(std::string*)>& chooseSave);
};
// The save dialog's filter of the chunk report.
inline constexpr const char* kChunkReportFilter = "TXT Files (*.txt)|*.txt|All Files(*.*)|*.*||";

// "FW Authentication": the 32 offset texts and the each-device-random flag of [FWAuth].
struct FwAuthSettings {
    std::vector<std::string> offsets = std::vector<std::string>(32, "0");
    int eachRandom = 0;
};
FwAuthSettings LoadFwAuth(const std::string& iniPath);
// "Save": refuses (0, after the "Digit Repetition" warning, nothing written) when two offsets
// are equal; else writes all 33 keys.
int SaveFwAuth(const std::string& iniPath, const FwAuthSettings& s);
// "Generate Random": 32 distinct bytes as "%.2X".
std::vector<std::string> GenerateFwAuthOffsets();
