// The simulated pretest-interface library. It checks what the station hands it, sends one
// TEST UNIT READY to the drive through the handle it was given, and answers per port as its
// control file "PretestIF_SIM.cfg" in the folder given to InitApi says: lines "PORT<n>=PASS",
// "PORT<n>=CRASH" or "PORT<n>=<status word in hex>". Built in variants without the optional
// GetPretestVersion (PRETEST_SIM_NO_VERSION) or without InitApi (PRETEST_SIM_NO_INITAPI).
//
// Tests read what it saw through PretestIFSim_Trace and PretestIFSim_LastParameters.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/pretest_if.h"
#include "platform/storage.h"

#define PRETEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace pretest_if;

std::mutex g_lock;
std::string g_trace;
std::string g_folder;
std::atomic<int> g_channelOpen{0};
uint8_t g_lastParams[16][kParameterRecordSize];
uint8_t g_lastBlock[16][kScriptBlockSize];

void Trace(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_trace += line;
    g_trace += '\n';
}

uint32_t Get32(const uint8_t* p, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | p[offset + i];
    return v;
}
void* GetAddress(const uint8_t* p, size_t offset) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[offset + i];
    return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

// "PASS", "CRASH" or a hex status word for the port; PASS when the file or line is missing.
std::string PortMode(const std::string& folder, int port) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "PretestIF_SIM.cfg";
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return "PASS";
    char line[128];
    const std::string key = "PORT" + std::to_string(port) + "=";
    std::string mode = "PASS";
    while (fgets(line, sizeof line, f) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.compare(0, key.size(), key) == 0) mode = text.substr(key.size());
    }
    fclose(f);
    return mode;
}

// The answer the control file gives a port: true for a crash, else the status word.
bool PortAnswer(int port, uint32_t* status) {
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        folder = g_folder;
    }
    const std::string mode = PortMode(folder, port);
    if (mode == "CRASH") return true;
    *status = mode == "PASS" ? 0 : uint32_t(strtoul(mode.c_str(), nullptr, 16));
    return false;
}

}  // namespace

PRETEST_EXPORT int InitialUSBChannel(int channel, uint32_t handshake, void*) {
    const int ok = channel == kChannelSelect && HandshakeValid(handshake);
    Trace("InitialUSBChannel " + std::to_string(channel) + (ok ? " ok" : " refused"));
    if (ok) g_channelOpen = 1;
    return ok;
}

PRETEST_EXPORT int GetUSBStatus() {
    Trace("GetUSBStatus");
    return g_channelOpen;
}

#ifndef PRETEST_SIM_NO_VERSION
PRETEST_EXPORT void GetPretestVersion(char* version) {
    Trace("GetPretestVersion");
    strncpy(version, "SIM 1.0", 19);
}
#endif

#ifndef PRETEST_SIM_NO_INITAPI
PRETEST_EXPORT void InitApi(int open, const char* folder) {
    Trace("InitApi " + std::to_string(open) + " " + folder);
    std::lock_guard<std::mutex> hold(g_lock);
    g_folder = folder;
}
#endif

PRETEST_EXPORT uint32_t RunMyScript(uint32_t code, const uint8_t* driveRecord,
                                    const uint8_t* params, uint8_t* block, uint32_t length) {
    const uint32_t row = Get32(params, kParamRow);
    Trace("RunMyScript row " + std::to_string(row));
    if (code != kScriptCode || length != kScriptBlockSize || row >= 16) return 0x80000001u;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        memcpy(g_lastParams[row], params, kParameterRecordSize);
        memcpy(g_lastBlock[row], block, kScriptBlockSize);
    }
    const volatile int* busy = static_cast<const volatile int*>(GetAddress(params, kParamBusyWord));
    if (busy == nullptr || *busy != 1) return 0x80000002u;
    // The station owns the three buffers; the script may write them.
    for (size_t offset : {kBlockBuffer1024, kBlockBuffer512A, kBlockBuffer512B})
        if (GetAddress(block, offset) == nullptr) return 0x80000003u;
    memset(GetAddress(block, kBlockBuffer1024), 0xA5, 1024);

    auto* drive = static_cast<mp::StorageDevice*>(GetAddress(driveRecord, kDriveHandleOffset));
    if (drive == nullptr) return 0x80000004u;
    const uint8_t testUnitReady[6] = {};
    mp::ScsiRequest request;
    request.cdb = testUnitReady;
    request.cdbLength = 6;
    mp::ScsiResult result;
    drive->Scsi(request, &result);
    if (!result.callOk || result.scsiStatus != 0) return 0x80000005u;

    uint32_t status = 0;
    if (PortAnswer(int(row) + 1, &status)) {
        // A script that faults; nothing of ours is left on the heap, since the station
        // jumps past this frame.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    return status;
}

// Test access: the calls seen so far (one line each), and the records of a row's last script.
PRETEST_EXPORT int PretestIFSim_Trace(char* out, int size) {
    std::lock_guard<std::mutex> hold(g_lock);
    snprintf(out, size_t(size), "%s", g_trace.c_str());
    g_trace.clear();
    return 1;
}

PRETEST_EXPORT int PretestIFSim_LastParameters(int row, uint8_t* params, uint8_t* block) {
    if (row < 0 || row >= 16) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    memcpy(params, g_lastParams[row], kParameterRecordSize);
    memcpy(block, g_lastBlock[row], kScriptBlockSize);
    return 1;
}
