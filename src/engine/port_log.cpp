/*
 * Builds a port's log path, creates the file in binary mode and writes text to it. Formatted lines
 * go through WritePortLog too, so one rule covers both: the debug switch is tested before the
 * handle, and a null handle is no error while logging is off.
 */
#include "engine/port_log.h"

#include <cstdarg>

#include "device/switch_block.h"
#include "platform/paths.h"

std::string PortLogPath(const std::string& programFolder, int port) {
    char name[600];
    snprintf(name, sizeof name, "%s\\Log file\\TY7300_Port%d.log", programFolder.c_str(), port);
    return mp::NativePath(name);
}

PortLogHandle CreatePortLog(const std::string& programFolder, int port) {
    return std::fopen(PortLogPath(programFolder, port).c_str(), "wb");
}

void ClosePortLog(PortLogHandle log) {
    if (log != kInvalidPortLog) std::fclose(log);
}

int WritePortLog(PortLogHandle log, const char* text, size_t length) {
    if (!g_ENDEBUGLOG) return 1;
    if (log == kInvalidPortLog) return 0;
    // Flushed at once: the log is what is left to read when a run hangs or the station dies.
    if (std::fwrite(text, 1, length, log) != length || std::fflush(log) != 0) return 0;
    return 1;
}

int WritePortLogf(PortLogHandle log, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return 0;
    // vsnprintf returns the uncut length: for 1500 characters n is 1500, but the buffer holds 1023
    // and a terminator, so 1023 are written.
    size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    return WritePortLog(log, line, length);
}
