// Whole-file reads and writes and folder creation on system-style paths (see paths.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mp {

enum class ReadResult { kOk, kMissing, kTooLarge, kError };

// Reads a whole file, refusing files longer than maxBytes (nothing is read then).
ReadResult ReadFileBytes(std::string_view path, std::vector<uint8_t>* out, size_t maxBytes);
ReadResult ReadFileText(std::string_view path, std::string* out, size_t maxBytes);

// Creates or truncates the file and writes the bytes. False when it cannot be written.
bool WriteFileBytes(std::string_view path, const void* data, size_t len);

// Writes to a temporary file beside the target and renames it over the target, so readers and
// other writers never see a half-written file. Mode applies to a new file (0600 for secrets).
bool WriteFileAtomic(std::string_view path, const void* data, size_t len, unsigned mode = 0644);

// The atomic write of a file whose bytes come in pieces, so a large file never needs a copy in
// memory: `produce` is handed a writer and returns false to give up, which leaves the target as
// it was.
using ChunkWriter = std::function<bool(const void* data, size_t len)>;
bool WriteFileAtomicStreamed(std::string_view path,
                             const std::function<bool(const ChunkWriter& write)>& produce,
                             unsigned mode = 0644);

// Reads a file as records of recordSize bytes, handing each whole record to `each` in order; a
// partial record at the end is ignored.
ReadResult ReadFileRecords(std::string_view path, size_t recordSize,
                           const std::function<void(const uint8_t* record)>& each);

// Appends the bytes; creates the file when missing.
bool AppendFileBytes(std::string_view path, const void* data, size_t len);

// Creates the folder and every missing parent. True when it exists afterwards.
bool MakeFolders(std::string_view path);
// Creates the folder itself only (a missing parent is not created). True when it exists
// afterwards.
bool MakeFolder(std::string_view path);

// A text as a file opened in text mode receives it: every line feed becomes CR LF, so a "\r\n"
// in the text reaches the file as CR CR LF.
std::string ToTextMode(std::string_view text);

bool FileExists(std::string_view path);
bool FolderExists(std::string_view path);
// Size of a file, or -1.
long long FileSize(std::string_view path);
bool CopyFileReplace(std::string_view from, std::string_view to);
bool RemoveFile(std::string_view path);

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};
// Lists a folder in name order (the order Windows' file search returns on NTFS).
bool ListFolder(std::string_view path, std::vector<FolderEntry>* out);

}  // namespace mp
