#include "app/port_image_patch.h"

#include <cstring>

#include "app/port_job.h"
#include "config/parameter_page.h"
#include "device/switch_block.h"

static_assert(kPretestHeaderBytes == CParameterPage::kPretestHeaderSize);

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

void PatchMpFromDevice(CParameterPage* page, DriveHandle drive, uint8_t* mp, size_t size) {
    page->PatchMPISPFromDevice(drive, mp, size);
    CParameterPage::UpdateSectionDigests(mp, size);
}

void BuildDramSetHeader(CParameterPage* page, uint8_t* header) { page->BuildDramSetHeader(header); }

void BuildPretestHeader(CParameterPage* page, uint8_t* header) { page->BuildPretestHeader(header); }
