/*
 * Reads flash information, serial and result pages from one drive with 16-byte command blocks on
 * its open handle. StartPeDevice secures the port, opens the drive, saves the information reply,
 * and hands handle and hold to the caller on success alone. A PortPeReader built on that handle
 * then does the page reads, with one transfer size fixed in its constructor.
 */
#include "results/pe_device.h"

#include <algorithm>
#include <cstring>

#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "engine/rdt_check.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "results/text_format.h"

namespace {

constexpr uint32_t kSerialPageBytes = 8192, kSerialAt = 5932, kSerialBytes = 20;

int ReadOlder(DriveHandle handle, const uint8_t* block16, void* buffer, uint32_t length) {
    return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length, block16);
}

}  // namespace

PortPeReader::PortPeReader(DriveHandle handle, const mp::PeDeviceInfo& info)
    : handle_(handle),
      sectors_(info.geometry.sectorsPerPage),
      strong_(info.strongPage),
      buffer_((size_t(sectors_) + 1) * 512) {}

// out must hold (sectors_ + 1) * 512 bytes, since that is the length requested whatever the caller
// wants from it; 32 sectors make 16,896 bytes. Byte 8 for a strong page on plane 1 is 05h + 10h +
// 40h = 55h.
int PortPeReader::Read(int block, int pageIndex, int plane, uint8_t* out) {
    uint8_t b[16] = {0xF0, 0x33};
    b[2] = static_cast<uint8_t>(block >> 8);
    b[3] = static_cast<uint8_t>(block);
    b[8] = static_cast<uint8_t>(0x05 + (strong_ ? 0x10 : 0) + plane * 0x40);
    b[9] = static_cast<uint8_t>(pageIndex >> 8);
    b[10] = static_cast<uint8_t>(pageIndex);
    b[11] = static_cast<uint8_t>(sectors_ + 1);
    b[13] = 2;
    return ReadOlder(handle_, b, out, static_cast<uint32_t>(buffer_.size()));
}

// Reads page 0 of plane 0 into buffer_ and keeps the extra sector behind the page data, at offset
// 16,384 for 32 sectors. The shared buffer_ means two calls on one reader must not overlap.
int PortPeReader::ReadLoopTag(int block, uint8_t* tag512) {
    if (!Read(block, 0, 0, buffer_.data())) return 0;
    std::memcpy(tag512, buffer_.data() + buffer_.size() - 512, 512);
    return 1;
}

int PortPeReader::ReadPlanePage(int block, int pageIndex, int plane, uint8_t* out) {
    return Read(block, pageIndex, plane, out);
}

std::string ReadPeSerial(DriveHandle handle, int port) {
    std::vector<uint8_t> page(kSerialPageBytes, 0);
    std::string serial;
    if (LegacyReadFlashPage(handle, 0, 1, page.data(), kSerialPageBytes)) {
        char raw[kSerialBytes + 1] = {};
        // Stored bytes "BA" become "AB". The extra zero byte of raw ends the text even when all 20
        // are filled.
        for (uint32_t k = 0; k < kSerialBytes; k += 2) {
            raw[k] = static_cast<char>(page[kSerialAt + k + 1]);
            raw[k + 1] = static_cast<char>(page[kSerialAt + k]);
        }
        serial = RdtFileSerial(raw);
    }
    return serial.empty() ? FormatText("SerialNumber__Port%02d", port) : serial;
}

std::string PeDeviceFolder() { return mp::ProgramPath("\\RDT File"); }

int StartPeDevice(int port, PeDeviceStart* start, std::string* message, ResultDriveAccess& access) {
    if (port < 1 || port > kMaxPorts) {
        *message = "Not selected any device, please check.";
        return 0;
    }
    // A production run's workers talk to the same drives.
    if (g_MpRunActive.load() != 0) {
        *message = kThreadRunningText;
        return 0;
    }
    auto hold = std::make_shared<DriveActionHold>();
    if (!hold->TryHoldPort(port, kResultPageHolder)) {
        *message = kThreadRunningText;
        return 0;
    }
    DriveHandle h = kInvalidDriveHandle;
    if (!access.OpenPortDrive(port, &h)) {
        *message = "Open disk handle fail";
        return 0;
    }
    // The drive stays open while the analysis runs: the hold names the disk it has open, so no
    // scan probes that disk under its number and gives it a second port meanwhile.
    if (const std::string disk = access.DiskOf(h); !disk.empty() && !hold->AddDisk(disk)) {
        // An empty disk name skips this branch and goes on with the port hold alone.
        access.ClosePortDrive(port, h);
        *message = kThreadRunningText;
        return 0;
    }
    // Failures after this point must return through here, or the drive stays open; the local hold
    // is destroyed after the close.
    auto fail = [&](std::string text) {
        access.ClosePortDrive(port, h);
        *message = std::move(text);
        return 0;
    };
    start->reply.assign(mp::kPeInfoBytes, 0);
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 2;
    if (!ReadOlder(h, block, start->reply.data(), mp::kPeInfoBytes))
        return fail("Can't get FlashID information");
    start->serial = ReadPeSerial(h, port);
    const std::string folder = PeDeviceFolder();
    const std::string path = folder + "/" + start->serial + ".cfg";
    if (!mp::MakeFolders(folder) ||
        !mp::WriteFileBytes(path, start->reply.data(), start->reply.size()))
        return fail(FormatText("Can't create <%s> to save device informaiton.", path.c_str()));
    // Handing over last means a failed start leaves these three fields untouched, though reply and
    // serial may have changed.
    start->port = port;
    start->handle = h;
    start->hold = std::move(hold);
    return 1;
}
