// Drives that a scan saw but that no run produced: refused by the board ("No Card !"), failed
// while the scan probed them, left without a port when a later drive took theirs, or ended by
// their worker before the engine ran. An unattended run must not report such a drive as passed:
// each sets a bit in the exit code (its port's, bit 31 when it has no port) and gets a line in
// "\Log file\NotProduced_<yyyymmdd>.txt" saying why.
#pragma once

#include <string>

// Forgets what the previous scan noted (each scan starts afresh).
void ClearUnproducedDrives();
// Notes a drive: port 1..16, or 0 for a drive that has no port; reason is the line's text.
// A port noted twice keeps its first reason.
void NoteUnproducedDrive(int port, const std::string& reason);
// The same, said on standard error at once as well: a drive an unattended station names while
// it runs, not only in the log at its end.
void NoteAndTellUnproducedDrive(int port, const std::string& reason);
// A disk the scan left alone without learning whether it is one of ours (another program holds
// it): its line in the log and on standard error, but no exit bit, so that a disk of the
// station PC that some program keeps open does not fail every run.
void NoteUnprobedDisk(const std::string& reason);
// Forgets a port's note (a drive that a later scan or start runs after all).
void ForgetUnproducedDrive(int port);
// Bit port-1 for each noted port, bit 31 when a drive without a port was noted.
int UnproducedDriveMask();
// Appends one line per noted drive to the not-produced log of the day; 1 when every line was
// written (or there was nothing to write), 0 when the file could not be written.
int WriteUnproducedDriveLog();
