/*
 * Keeps a lock-guarded list of notes about drives, which some functions fill and others turn into
 * an exit-code mask and a dated text log. Each function takes the lock itself and lets it go
 * before writing to standard error or a file, so none may be called with the lock held. Reading
 * the list does not empty it: notes leave through a clear, or a forget for one port.
 */
#include "app/unproduced_drives.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

struct Note {
    int port;
    std::string reason;
    // False keeps the note out of the mask; its log line stays.
    bool exitBit = true;
};

// The scan thread notes, workers note, the exit reads.
std::mutex g_NoteLock;
std::vector<Note> g_Notes;

}  // namespace

void ClearUnproducedDrives() {
    std::lock_guard<std::mutex> hold(g_NoteLock);
    g_Notes.clear();
}

void NoteUnproducedDrive(int port, const std::string& reason) {
    // Keeps the mask's shift within bits 0 to 15 for real ports.
    if (port < 0 || port > 16) port = 0;
    std::lock_guard<std::mutex> hold(g_NoteLock);
    // Notes without a port skip the duplicate check, so each gets its own line.
    if (port != 0) {
        for (const Note& n : g_Notes) {
            if (n.port == port) return;
        }
    }
    g_Notes.push_back({port, reason});
}

void NoteAndTellUnproducedDrive(int port, const std::string& reason) {
    NoteUnproducedDrive(port, reason);
    if (port >= 1 && port <= 16)
        std::fprintf(stderr, "Port %d: %s\n", port, reason.c_str());
    else
        std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
}

void NoteUnprobedDisk(const std::string& reason) {
    {
        std::lock_guard<std::mutex> hold(g_NoteLock);
        g_Notes.push_back({0, reason, false});
    }
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
}

void ForgetUnproducedDrive(int port) {
    std::lock_guard<std::mutex> hold(g_NoteLock);
    std::erase_if(g_Notes, [port](const Note& n) { return port != 0 && n.port == port; });
}

int UnproducedDriveMask() {
    std::lock_guard<std::mutex> hold(g_NoteLock);
    unsigned mask = 0;
    // Port 3 gives 1 << 2 = 4.
    for (const Note& n : g_Notes)
        if (n.exitBit) mask |= n.port ? 1u << (n.port - 1) : 1u << 31;
    return static_cast<int>(mask);
}

int WriteUnproducedDriveLog() {
    std::vector<Note> notes;
    {
        // Copied so that the file work below runs without the lock.
        std::lock_guard<std::mutex> hold(g_NoteLock);
        notes = g_Notes;
    }
    if (notes.empty()) return 1;
    const mp::LocalDateTime t = mp::LocalNow();
    char name[64];
    std::snprintf(name, sizeof name, "\\Log file\\NotProduced_%04d%02d%02d.txt", t.year, t.month,
                  t.day);
    std::string text;
    for (const Note& n : notes) {
        char head[64];
        if (n.port) {
            std::snprintf(head, sizeof head, "%04d/%02d/%02d %02d:%02d:%02d  Port %02d  ", t.year,
                          t.month, t.day, t.hour, t.minute, t.second, n.port);
        } else {
            std::snprintf(head, sizeof head, "%04d/%02d/%02d %02d:%02d:%02d  Port --  ", t.year,
                          t.month, t.day, t.hour, t.minute, t.second);
        }
        text += head + n.reason + "\r\n";
    }
    const std::string folder = mp::ProgramPath("\\Log file");
    if (!mp::FolderExists(folder) && !mp::MakeFolders(folder)) return 0;
    return mp::AppendFileBytes(mp::ProgramPath(name), text.data(), text.size()) ? 1 : 0;
}
