/*
 * Moves or deletes the items of an unpacked delivery, as told by a list file in the program
 * folder. Both entry points read the whole list into token vectors first, then handle the items in
 * key order, and delete the list last. Every listed path is checked to stay below the program
 * folder before it is joined to it. The folder work is done by two recursive helpers that inspect
 * entries with lstat, so a link inside a tree is seen as a link and not as its target. Failures of
 * single items do not reach the caller: the return value is 1 either way, and only the presence
 * flag varies.
 */
#include "app/extract_items.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

constexpr int kMaxItems = 128;

// Runs of separators collapse, so no token is ever empty: "a.bin, b.bin 1" gives "a.bin", "b.bin"
// and "1". A value made only of separators gives an empty vector, which is why callers check the
// size before indexing. A path containing a blank cannot be expressed.
std::vector<std::string> SplitItem(const std::string& value) {
    std::vector<std::string> tokens;
    std::string current;
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) tokens.push_back(current);
    return tokens;
}

// A path of the list, relative to the program folder, with every component a plain name.
bool IsInsideRelative(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        // The extra pass at i == size supplies a closing separator, so the last component is
        // checked like the others. Empty components pass, which lets "data\bin\" keep the trailing
        // separator that marks a folder.
        const char c = i < path.size() ? path[i] : '\\';
        if (c == '\\' || c == '/') {
            if (!part.empty() && !mp::IsSafeFileComponent(part)) return false;
            part.clear();
        } else {
            part += c;
        }
    }
    return true;
}

bool EndsWithSeparator(const std::string& s) {
    return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

std::string WithSeparator(const std::string& s) { return EndsWithSeparator(s) ? s : s + "/"; }

// Neither hidden nor read-only for the owner: the entries a delivery copies.
bool IsPlain(const std::string& name, const struct stat& st) {
    return name[0] != '.' && (st.st_mode & S_IWUSR) != 0;
}

bool ReadItems(const std::string& list, std::vector<std::vector<std::string>>* items) {
    if (!mp::FileExists(list)) return false;
    for (int i = 0; i < kMaxItems; ++i) {
        const std::string key = "ITEM" + std::to_string(i);
        // A missing or empty key is skipped rather than ending the list, so the numbering may have
        // gaps.
        const std::string value = mp::ProfileString(list, "SYSTEM", key.c_str(), "", 255);
        if (!value.empty()) items->push_back(SplitItem(value));
    }
    return true;
}

}  // namespace

int PathExists(const std::string& path) {
    struct stat st {};
    // lstat makes a dangling link count as existing, so it also blocks a copy without overwrite.
    return lstat(mp::NativePath(path).c_str(), &st) == 0 ? 1 : 0;
}

int CopyFolderTree(const std::string& source, const std::string& destination, int overwrite) {
    const std::string from = mp::NativePath(source);
    const std::string to = mp::NativePath(destination);
    if (!mp::FolderExists(from)) return 1;
    if (mp::FolderExists(to)) {
        if (!overwrite) return 1;
    } else if (mkdir(to.c_str(), 0755) != 0) {
        return 1;
    }
    std::vector<mp::FolderEntry> entries;
    if (!mp::ListFolder(from, &entries)) return 1;
    for (const auto& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        const std::string src = WithSeparator(from) + e.name;
        const std::string dst = WithSeparator(to) + e.name;
        struct stat st {};
        if (lstat(src.c_str(), &st) != 0 || !IsPlain(e.name, st)) continue;
        if (S_ISDIR(st.st_mode)) {
            // The same overwrite rule applies at each level: with overwrite, existing sub-folders
            // are merged into.
            CopyFolderTree(WithSeparator(src), WithSeparator(dst), overwrite);
        } else if (S_ISREG(st.st_mode)) {
            if (overwrite || !PathExists(dst)) mp::CopyFileReplace(src, dst);
        }
    }
    return 1;
}

int RemoveFolderTree(const std::string& folder) {
    const std::string path = mp::NativePath(folder);
    std::vector<mp::FolderEntry> entries;
    if (!mp::ListFolder(path, &entries)) return 1;
    for (const auto& e : entries) {
        const std::string child = WithSeparator(path) + e.name;
        struct stat st {};
        if (lstat(child.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The dot test also keeps the recursion out of "." and "..", which would otherwise
            // lead back into this folder or up to its parent.
            if (e.name[0] != '.') RemoveFolderTree(child);
        } else {
            unlink(child.c_str());  // a link is removed, never followed
        }
    }
    // rmdir removes only an empty folder, so one that still holds a dot-named sub-folder stays.
    rmdir(path.c_str());
    return 1;
}

int MoveExtractedItems(const std::string& programFolder, int* listPresent) {
    const std::string list = mp::NativePath(programFolder + "\\ExtractRivtenSrc.ini");
    std::vector<std::vector<std::string>> items;
    *listPresent = ReadItems(list, &items) ? 1 : 0;
    if (!*listPresent) return 1;
    for (const auto& item : items) {
        if (item.size() < 2 || !IsInsideRelative(item[0]) || !IsInsideRelative(item[1])) continue;
        const int overwrite = item.size() > 2 && item[2] == "1";
        const std::string source = programFolder + "\\" + item[0];
        const std::string destination = programFolder + "\\" + item[1];
        // The trailing separator of the source alone decides the kind of item: "fw\" is moved as a
        // tree, "fw" as a single file.
        if (!EndsWithSeparator(item[0])) {
            const std::string from = mp::NativePath(source);
            const std::string to = mp::NativePath(destination);
            struct stat st {};
            // Starts true so that a source needing no copy, because the destination exists and
            // overwrite is off, is still removed.
            bool copied = true;
            if (lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                (overwrite || !PathExists(to)))
                copied = mp::CopyFileReplace(from, to);
            // A file whose copy failed is the only one left of it: it stays where it is.
            if (copied) mp::RemoveFile(from);
        } else {
            CopyFolderTree(WithSeparator(source), WithSeparator(destination), overwrite);
            // Without a destination folder nothing was copied; the source is kept.
            if (mp::FolderExists(mp::NativePath(destination))) RemoveFolderTree(source);
        }
    }
    mp::RemoveFile(list);
    return 1;
}

int RemoveExtractedItems(const std::string& programFolder, int* listPresent) {
    const std::string list = mp::NativePath(programFolder + "\\ExtractRivtenSrc.ini");
    std::vector<std::vector<std::string>> items;
    *listPresent = ReadItems(list, &items) ? 1 : 0;
    if (!*listPresent) return 1;
    for (const auto& item : items) {
        // Only the source token matters here, so an item without a destination is accepted, unlike
        // in MoveExtractedItems.
        if (item.empty() || !IsInsideRelative(item[0])) continue;
        RemoveFolderTree(programFolder + "\\" + item[0]);
    }
    mp::RemoveFile(list);
    return 1;
}
