#include "app/port_image_patch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/port_job.h"
#include "config/parameter_page.h"
#include "device/switch_block.h"
#include "engine/rdt_check.h"

static_assert(kPretestHeaderBytes == CParameterPage::kPretestHeaderSize);

namespace {

// Where the read-back lands in an ISP image: the CID page after the head and the CID section's
// header, the firmware after the ISP section's header; the image's last 1024 bytes stay.
constexpr size_t kDriveCidOffset = 1040;
constexpr size_t kDriveFirmwareOffset = 2080;
constexpr size_t kImageTailKept = 1024;
// The serial number in the pretest header.
constexpr size_t kHeaderSerial = 576;
constexpr size_t kHeaderSerialBytes = 20;

}  // namespace

void PatchPortIdentity(CParameterPage* page, const PortJob* job, uint8_t* isp, size_t size) {
    CParameterPage::PatchSerialNumber(isp, size, job->serial);
    CParameterPage::UpdateSectionDigests(isp, size);
    if ((job->wwnFromBarcode || job->wwnFromIndicator || job->wwnGiven) && !g_SkipWWN) {
        CParameterPage::PatchWWN(isp, size, job->wwn);
        CParameterPage::UpdateSectionDigests(isp, size);
    }
    if (job->modelGiven) {
        CParameterPage::PatchModelName(isp, size, job->model);
        CParameterPage::UpdateSectionDigests(isp, size);
    }
    if (job->psidGiven) {
        CParameterPage::PatchPSID(isp, size, job->psid);
        CParameterPage::UpdateSectionDigests(isp, size);
        if (page) page->SaveCSSISPBin(isp, size);
    }
    if (job->msidGiven) {
        char msid[33] = {};  // the job keeps 32 characters without an end
        memcpy(msid, job->msid, sizeof(job->msid));
        CParameterPage::PatchMSID(isp, size, msid);
        CParameterPage::UpdateSectionDigests(isp, size);
        if (page) page->SaveCSSISPBin(isp, size);
    }
}

int TakeDriveIsp(DriveHandle drive, uint8_t* isp, uint8_t* readBack, size_t size) {
    // The reader fills a head and 768 KiB of data whatever the image's length.
    const size_t head = kIspReadBackHead;
    std::vector<uint8_t> back(head + kIspReadBackData, 0);
    const int ok = ReadISPFromDevice(drive, back.data(), 1);
    memcpy(readBack, back.data(), std::min(size, back.size()));
    if (!ok) return 0;
    if (size > kDriveCidOffset)
        memcpy(isp + kDriveCidOffset, back.data(), std::min(head, size - kDriveCidOffset));
    if (size > kDriveFirmwareOffset + kImageTailKept) {
        const size_t n = std::min(size - kDriveFirmwareOffset - kImageTailKept, back.size() - head);
        memcpy(isp + kDriveFirmwareOffset, back.data() + head, n);
    }
    return 1;
}

void PatchMpFromDevice(CParameterPage* page, DriveHandle drive, uint8_t* mp, size_t size) {
    page->PatchMPISPFromDevice(drive, mp, size);
    CParameterPage::UpdateSectionDigests(mp, size);
}

void BuildDramSetHeader(CParameterPage* page, uint8_t* header) { page->BuildDramSetHeader(header); }

void BuildPortPretestHeader(CParameterPage* page, const PortJob* job, uint8_t* header) {
    page->BuildPretestHeader(header);
    const size_t length = strnlen(job->serial, kHeaderSerialBytes);
    if (length == 0) return;
    memset(header + kHeaderSerial, 0, kHeaderSerialBytes);
    memcpy(header + kHeaderSerial, job->serial, length);
}
