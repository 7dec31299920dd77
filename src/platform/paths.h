// Program folder and the station's file paths.
//
// The station builds every path as the program folder followed by a text that starts with a
// backslash ("\Config\Line1.ini"). On Linux the backslashes become '/', and a component that
// does not exist under its exact name is looked up without regard to letter case, so
// "Flash.SET" and "flash.set" name one file as they do on the drives the files come from.
#pragma once

#include <string>
#include <string_view>

namespace mp {

// The folder of the running program without a trailing separator, or MPSTATION_HOME when set.
std::string ProgramFolder();

// Overrides the program folder for this process (tests); an empty text restores the default.
void SetProgramFolderOverride(const std::string& folder);

// Turns a system path ("C:\x" style separators allowed) into a Linux path: '\' becomes '/',
// runs of separators collapse, and each existing component is matched case-insensitively
// when the exact name is missing. Components that do not exist are kept as written.
std::string NativePath(std::string_view path);

// Joins the program folder and a system-style tail such as "\RAR_UD\Setting.set".
std::string ProgramPath(std::string_view tail);

// A path on a lettered drive ("C:\TYX_Port_Info\x.set"): the letter's root is the folder
// MPSTATION_DRIVES/<letter> when that variable is set, else <program folder>/Drives/<letter>.
// Paths without a drive letter are handled as NativePath does.
std::string DriveLetterPath(std::string_view path);

// True when a name is safe to use as one path component: not empty, no separator, not "." or
// "..", no control characters, at most maxLen bytes. Text from outside (serials, bar codes,
// configuration names) must pass this before it names a file.
bool IsSafeFileComponent(std::string_view name, size_t maxLen = 200);

}  // namespace mp
