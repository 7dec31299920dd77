// The per-port engine log "Log file\TY7300_Port<n>.log": plain text lines the steps write
// while [FUNCTION] ENDEBUGLOG of the tool settings is on. One file per port, created anew for
// every run and written only by that port's engine thread.
#pragma once

#include <cstdio>
#include <string>

using PortLogHandle = std::FILE*;
constexpr PortLogHandle kInvalidPortLog = nullptr;

// Program folder + "\Log file\TY7300_Port<port>.log", as a native path.
std::string PortLogPath(const std::string& programFolder, int port);

// Creates (or replaces) the port's log; kInvalidPortLog when it cannot be created.
PortLogHandle CreatePortLog(const std::string& programFolder, int port);
void ClosePortLog(PortLogHandle log);

// With debug logging off: writes nothing and returns 1. With an invalid handle: 0. Otherwise
// writes length bytes of text at the end of the file and returns 1 (0 when the write fails).
int WritePortLog(PortLogHandle log, const char* text, size_t length);

// printf-style: formats into a 1024-byte line (longer lines are cut) and writes it.
int WritePortLogf(PortLogHandle log, const char* format, ...) __attribute__((format(printf, 2, 3)));
