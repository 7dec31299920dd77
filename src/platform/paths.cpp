/*
 * Turns backslash-separated texts into Linux paths under a base folder. ProgramPath and
 * DriveLetterPath only choose the base and join the text to it; NativePath then does the
 * conversion, matching each component against the disk as it goes. The base comes from
 * ProgramFolder, which works it out anew on each call. The override is the one piece of shared
 * state here, and its lock guards each access to it.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace mp {
namespace {

std::mutex g_overrideLock;
std::string g_override;

std::string ExecutableFolder() {
    char buf[4096];
    // readlink adds no terminator, so one byte of the buffer is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string path(buf);
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool Exists(const std::string& p) {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as an exact match.
    return lstat(p.c_str(), &st) == 0;
}

// Finds an entry of folder whose name equals name without regard to case.
bool FindCaseInsensitive(const std::string& folder, const std::string& name, std::string* found) {
    DIR* d = opendir(folder.empty() ? "/" : folder.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            *found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

// The override wins over MPSTATION_HOME, which wins over the executable's own folder. An empty
// variable counts as unset.
std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(g_overrideLock);
        if (!g_override.empty()) return g_override;
    }
    if (const char* home = std::getenv("MPSTATION_HOME"); home && *home) {
        std::string h(home);
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        return h;
    }
    return ExecutableFolder();
}

void SetProgramFolderOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_overrideLock);
    g_override = folder;
    while (g_override.size() > 1 && g_override.back() == '/') g_override.pop_back();
}

std::string NativePath(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    // An absolute path is built up from an empty text and a relative one from ".", so "/" + part
    // fits both.
    const bool absolute = !p.empty() && p[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        // Empty pieces are skipped, which is what collapses runs of separators and drops a
        // trailing one.
        if (j > i) parts.emplace_back(p.substr(i, j - i));
        i = j + 1;
    }
    std::string out = absolute ? "" : ".";
    std::string result = absolute ? "" : "";
    bool resolving = true;
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& part = parts[k];
        std::string base = out.empty() ? "/" : out;
        std::string candidate = (out.empty() ? "" : out) + "/" + part;
        // The exact name is tried first, so the folder is listed only when it is missing. For
        // "\Config\a.ini" with "/config/A.ini" on disk, out grows to "/config" and then
        // "/config/A.ini".
        if (resolving && part != "." && part != ".." && !Exists(candidate)) {
            std::string found;
            if (FindCaseInsensitive(base, part, &found)) {
                candidate = (out.empty() ? "" : out) + "/" + found;
            } else {
                // Nothing can exist below a missing component, so the rest is appended as written
                // without touching the disk.
                resolving = false;
            }
        }
        out = candidate;
    }
    if (!absolute) {
        // Drop the "./" we started from so relative paths stay relative.
        if (out.rfind("./", 0) == 0) out = out.substr(2);
        if (out.empty() || out == ".") out = ".";
    } else if (out.empty()) {
        out = "/";
    }
    (void)result;
    return out;
}

std::string ProgramPath(std::string_view tail) {
    std::string t(tail);
    if (!t.empty() && t[0] != '\\' && t[0] != '/') t = "\\" + t;
    return NativePath(ProgramFolder() + t);
}

std::string DriveLetterPath(std::string_view path) {
    const bool lettered =
        path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!lettered) return NativePath(path);
    // Clearing bit 0x20 makes the letter upper case: 'c' (0x63) becomes 'C' (0x43).
    const char letter = static_cast<char>(path[0] & ~0x20);
    const char* drives = std::getenv("MPSTATION_DRIVES");
    std::string root = drives && *drives ? std::string(drives) : ProgramFolder() + "/Drives";
    root += '/';
    root += letter;
    // Only the two characters "C:" are cut, so "C:\a\x.set" and "C:a\x.set" both start at the
    // letter's root; NativePath collapses the doubled separator.
    return NativePath(root + "/" + std::string(path.substr(2)));
}

bool IsSafeFileComponent(std::string_view name, size_t maxLen) {
    if (name.empty() || name.size() > maxLen) return false;
    if (name == "." || name == "..") return false;
    // Read as unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they would fall
    // below 0x20 and be refused.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

}  // namespace mp
