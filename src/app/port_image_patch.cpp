#include "app/port_image_patch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/port_job.h"
#include "config/css_image.h"
#include "config/parameter_page.h"
#include "device/switch_block.h"
#include "engine/rdt_check.h"
#include "platform/message_sink.h"

static_assert(kPretestHeaderBytes == CParameterPage::kPretestHeaderSize);

namespace {

// The image's last 1024 bytes keep the run's; the drive's firmware ends before them.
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

namespace {

// Where the drive's CID page and firmware go in this ISP image, from its section table. 0 when
// the image has no room for them: its CID section cannot hold the whole page, or its ISP
// section starts too late to keep the image's tail.
int DriveIspPlaces(const uint8_t* isp, size_t size, size_t* cidAt, size_t* firmwareAt) {
    if (size < kCssHeadSize) return 0;
    size_t cidLength = 0, ispLength = 0;
    if (!CSSImage::SectionBody(isp, size, kCssCid, cidAt, &cidLength) ||
        !CSSImage::SectionBody(isp, size, kCssIsp, firmwareAt, &ispLength))
        return 0;
    const size_t head = kIspReadBackHead;
    if (cidLength < head || *cidAt > size - head) return 0;
    return *firmwareAt < size - kImageTailKept && *firmwareAt >= *cidAt + head;
}

}  // namespace

int TakeDriveIsp(DriveHandle drive, uint8_t* isp, uint8_t* readBack, size_t size) {
    size_t cidAt = 0, firmwareAt = 0;
    if (!DriveIspPlaces(isp, size, &cidAt, &firmwareAt)) {
        mp::DebugOutput(
            "[TakeDriveIsp] : the ISP image has no room for the drive's CID page "
            "and firmware, the ISP image is kept");
        return 0;
    }
    // The reader fills a head and 768 KiB of data whatever the image's length.
    const size_t head = kIspReadBackHead;
    std::vector<uint8_t> back(head + kIspReadBackData, 0);
    const int ok = ReadISPFromDevice(drive, back.data(), 1);
    memcpy(readBack, back.data(), std::min(size, back.size()));
    if (!ok) return 0;
    memcpy(isp + cidAt, back.data(), head);
    const size_t n = std::min(size - kImageTailKept - firmwareAt, back.size() - head);
    memcpy(isp + firmwareAt, back.data() + head, n);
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
