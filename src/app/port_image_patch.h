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
// The SN changer works on a drive that already carries its ISP: copy 1 of the drive's own ISP is
// read back (into readBack, size bytes) and its CID page and firmware replace the run's in the
// ISP copy (the page at the CID section's body, the firmware from the ISP section's body to
// 1024 bytes before the end; both places from the image's section table), so that the drive
// keeps what it holds and only the job's fields change afterwards. 0 when the image has no room
// for them (nothing is read or changed: a page across a section header would corrupt the
// image) or the drive could not give its copy whole: the ISP copy is then left as it was, since
// a half-read or zeroed copy would pass for the drive's firmware and identity.
int TakeDriveIsp(DriveHandle drive, uint8_t* isp, uint8_t* readBack, size_t size);
// The drive's RDT settings into the MP copy, digests renewed.
void PatchMpFromDevice(CParameterPage* page, DriveHandle drive, uint8_t* mp, size_t size);
void BuildDramSetHeader(CParameterPage* page, uint8_t* header);
// The port's pretest header (kPretestHeaderBytes). In signed mode the ISP is not patched per
// drive and the header is what gives the drive its serial, so the job's serial replaces the
// page's first serial of the run (20 bytes, not swapped, zero padded); a job without a serial
// keeps the page's.
void BuildPortPretestHeader(CParameterPage* page, const PortJob* job, uint8_t* header);
