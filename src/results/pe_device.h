// The drive side of the PE Test Result page's device mode: the port open of the page (lock 1,
// kept open while the analysis runs), the flash information and serial number reads, the
// device information saved as "RDT File/<serial>.cfg", and the F0 33 reads of the loop tags and
// result pages. Commands are older-generation blocks on the bare handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/drive_use.h"
#include "device/transport.h"
#include "results/pe_analysis.h"
#include "results/result_access.h"

// F0 33 with byte 13 = 2: byte 8 = 05h + 10h x strong-page flag (+ plane x 40h for a plane
// page), bytes 9-10 the page index, byte 11 sectors per page + 1.
class PortPeReader : public mp::PeDeviceReader {
public:
    PortPeReader(DriveHandle handle, const mp::PeDeviceInfo& info);
    int ReadLoopTag(int block, uint8_t* tag512) override;
    int ReadPlanePage(int block, int pageIndex, int plane, uint8_t* out) override;

private:
    int Read(int block, int pageIndex, int plane, uint8_t* out);
    DriveHandle handle_;
    int sectors_;
    bool strong_;
    std::vector<uint8_t> buffer_;
};

// The serial number of block 0 page 1 (bytes 5,932 to 5,951, each 16-bit pair swapped) made
// safe for a file name; "SerialNumber__Port%02d" when the read fails or leaves nothing.
std::string ReadPeSerial(DriveHandle handle, int port);

// The device mode's start on the UI thread, before the worker: the run check, the port open,
// the flash information, the serial number and the saved ".cfg". On failure the message
// (caption "ERROR") is in *message, the drive is closed again and 0 is returned.
struct PeDeviceStart {
    int port = 0;
    DriveHandle handle = kInvalidDriveHandle;
    // Holds the port and its disk while the handle is open (from the start to the page's close).
    std::shared_ptr<DriveActionHold> hold;
    std::string serial;
    std::vector<uint8_t> reply;  // kPeInfoBytes
};
int StartPeDevice(int port, PeDeviceStart* start, std::string* message,
                  ResultDriveAccess& access = StationDriveAccess());

// "<program folder>/RDT File", where device mode keeps its files.
std::string PeDeviceFolder();
