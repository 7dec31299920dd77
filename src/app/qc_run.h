// The runs that write no identity into their drives (a QC station's run, a QC-only run, the
// Clear SMART and erase-system-block runs) and the serial number such a run works with. They
// draw no serial: the configuration's next serial (SERIALBEGIN) is left as it was. The QC's
// CheckSN then compares the drive with the serial it should hold, where the station can know
// it: the bar code scanned for its port, the serial-number indicator, the one serial every
// drive gets (SNRULE 1) or the serial the drive reported at the scan (SNRULE 2). A range
// (SNRULE 0) or random serials (SNRULE 3) do not say which serial a given drive got, so a QC
// run with CheckSN on is refused at its start rather than failing every drive.
#pragma once

#include <string>

#include "app/run_settings.h"

// True when the run about to start writes no identity into its drives.
bool RunWritesNoIdentity();

// The serial the port's drive should hold in such a run, by the configuration's rule, into out
// (21 bytes): SNRULE 1 the range's first serial, SNRULE 2 the serial read at the scan
// (serialCell); empty for every other rule. Nothing is drawn or written back.
void SerialWithoutDrawing(const SerialRuleSettings& rule, const std::string& serialCell,
                          char out[21]);

// The serial such a run's record names its port's drive by: the one the drive reported, its
// scanned bar code where there is one, else the serial read at the scan; into out (21 bytes).
void ReportedDriveSerial(int port, char out[21]);

// Start's preparation of a production-page start (OnButtonStart) in a QC-only run: the QC
// settings are read though [TEST] QC (the production run's QC step) is off, since the run is
// its QC; then the CheckSN check below. 0 when the start ends (an ID-table file that cannot
// be read, or after the refusal's message).
int PrepareQcOnlyStart(const std::string& configPath, RunSettingBlocks* blocks);

// The text of the refusal below.
inline constexpr const char* kCheckSnUnknownText =
    "QC CheckSN is on, but SNRULE %d of this configuration does not tell which serial number "
    "each drive was given, and a QC run gives none.\nScan the drives' bar codes, or turn "
    "CheckSN off in the QC settings.";
// Start's check for a QC-only run: true, after its message, when CheckSN is on but nothing
// tells the serial each drive should hold (no bar code, no indicator, SNRULE not 1 or 2).
bool RefuseCheckSnWithoutSerials(const std::string& configPath, const QcSettings& qc);
