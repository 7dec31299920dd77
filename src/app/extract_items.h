// Moving an unpacked delivery into place: the item list "ExtractRivtenSrc.ini" in the program
// folder names, in [SYSTEM] ITEM0 to ITEM127, a source, a destination and an overwrite flag
// ("1" replaces existing files), split at blanks, tabs and commas; both paths are relative to
// the program folder. A path that is absolute or climbs out with ".." is skipped: the list
// comes with the delivery and must not reach outside the station folder.
//
// On this system only plain entries are copied: folders and regular files that are neither
// hidden (a name starting with '.') nor read-only for their owner. Symbolic links are never
// followed or copied. Failed copies and deletions are skipped silently.
#pragma once

#include <string>

// Moves every listed item (file or folder tree), then deletes the list. *listPresent is set to
// whether the list existed. Returns 1.
int MoveExtractedItems(const std::string& programFolder, int* listPresent);
// Deletes every listed source folder tree, then the list. Returns 1.
int RemoveExtractedItems(const std::string& programFolder, int* listPresent);

// Copies the plain entries of source into destination (both folders). Nothing happens when the
// source is missing, or when the destination exists and overwrite is 0; a missing destination
// is created (one level). Existing files are replaced only with overwrite.
int CopyFolderTree(const std::string& source, const std::string& destination, int overwrite);
// Deletes the folder's files and, the same way, its sub-folders (those whose names begin with
// '.' are left alone), then the folder itself.
int RemoveFolderTree(const std::string& folder);
int PathExists(const std::string& path);
