// The Parameter page's per-drive image work as the port worker uses it. Kept apart from the
// worker so that the run-settings blocks and the configuration holder's own records never
// meet in one translation unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/transport.h"

class CParameterPage;
struct PortJob;

constexpr size_t kPretestHeaderBytes = 665;

// The job's serial, WWN (when given and [OPTION] SkipWWN is off), model, PSID and MSID into the
// port's ISP copy, the section digests renewed after each patch; the CSS ISP image is saved
// after a PSID or MSID patch when a page is given.
void PatchPortIdentity(CParameterPage* page, const PortJob* job, uint8_t* isp, size_t size);
// The drive's RDT settings into the MP copy, digests renewed.
void PatchMpFromDevice(CParameterPage* page, DriveHandle drive, uint8_t* mp, size_t size);
void BuildDramSetHeader(CParameterPage* page, uint8_t* header);
void BuildPretestHeader(CParameterPage* page, uint8_t* header);
