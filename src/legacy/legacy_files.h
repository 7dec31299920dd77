// Files of the older engine's steps: names built from drive and job texts, files that several
// ports write, and records appended whole.
#pragma once

#include <cstddef>
#include <string>

// The text of a name field (serial number, configuration name ...) read no further than the
// field, into *out. 1 when it is usable as one file-name component; 0 (and *out empty) when it
// is empty, climbs out ("..") or holds a separator or control character: the step then fails as
// for a file that cannot be created.
int LegacyFileName(const char* field, size_t fieldSize, std::string* out);

// Replaces a file that other ports may be writing at the same time: one writer per file, and
// readers never see it half written. mode applies to a new file. 1 when written.
int WriteLegacySharedFile(const std::string& path, const void* data, size_t length,
                          unsigned mode = 0644);

// Appends one record in text mode (every LF as CR LF) in one write, one writer per file, so
// records of ports ending together never mix. The file is created when missing. 1 when written.
int AppendLegacyTextRecord(const std::string& path, const std::string& record);

// As AppendLegacyTextRecord, but a file that does not exist yet receives firstRecord in place of
// record (decided under the same lock, so only one port ever writes the first record).
int AppendLegacyTextRecord(const std::string& path, const std::string& record,
                           const std::string& firstRecord);
