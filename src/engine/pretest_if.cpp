// The station's side of the pretest-interface library: find, load, bind, call in order and
// always release. The library is code that runs inside the station, so it is only ever taken
// from the station's own two library folders, never from a path that outside input names.
#include "engine/pretest_if.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "config/flash_database.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

constexpr const char* kLibraryPrefix = "PretestIF_";
constexpr const char* kLibrarySuffix = ".so";
constexpr int kLookupTries = 4;
constexpr uint32_t kLookupPauseMs = 200;

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return out;
}

bool IsKnownMaker(uint8_t maker) {
    static const uint8_t kMakers[] = {0xEC, 0x98, 0xAD, 0x20, 0x2C, 0x89, 0x45, 0x01, 0x50, 0x9B};
    for (uint8_t m : kMakers)
        if (m == maker) return true;
    return false;
}

const uint8_t* FlashIdEntry(const TYXTest* e, int ce, int channel) {
    return e->savedFlashInfo + 48 + ce * 32 + channel * 8;
}

void Put16(uint8_t* p, size_t offset, uint32_t v) {
    p[offset] = uint8_t(v);
    p[offset + 1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[offset + i] = uint8_t(v >> (8 * i));
}
void PutAddress(uint8_t* p, size_t offset, const void* address) {
    const uint64_t v = reinterpret_cast<uintptr_t>(address);
    for (int i = 0; i < 8; ++i) p[offset + i] = uint8_t(v >> (8 * i));
}

// Looks an entry up, up to four times with a pause after every failed try.
void* LookupEntry(const mp::DynLib& lib, const char* name) {
    for (int i = 0; i < kLookupTries; ++i) {
        if (void* p = lib.Symbol(name)) return p;
        mp::SleepMs(kLookupPauseMs);
    }
    return nullptr;
}

// A fault inside the library's script must end this port's step, not the station. The fault
// signals jump back to the guarded call of the faulting thread; a fault on any other thread
// goes to the handler that was there before.
thread_local sigjmp_buf* t_scriptGuard = nullptr;
constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction g_previousAction[NSIG];

void ScriptFaultHandler(int sig, siginfo_t*, void*) {
    if (t_scriptGuard != nullptr) siglongjmp(*t_scriptGuard, sig);
    // Not a guarded call: restore the previous handling; the faulting instruction runs again
    // and meets it.
    sigaction(sig, &g_previousAction[sig], nullptr);
}

void InstallFaultHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = ScriptFaultHandler;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int sig : kGuardedSignals) sigaction(sig, &action, &g_previousAction[sig]);
    });
}

// Runs the script under the guard; *faulted is set when it raised a fault.
uint32_t GuardedRunScript(pretest_if::RunMyScriptFn run, const uint8_t* drive,
                          const uint8_t* params, uint8_t* block, bool* faulted) {
    InstallFaultHandler();
    sigjmp_buf guard;
    *faulted = false;
    if (sigsetjmp(guard, 1) != 0) {
        t_scriptGuard = nullptr;
        *faulted = true;
        return pretest_if::kCrashStatus;
    }
    t_scriptGuard = &guard;
    uint32_t status = pretest_if::kCrashStatus;
    try {
        status = run(pretest_if::kScriptCode, drive, params, block, pretest_if::kScriptBlockSize);
    } catch (...) {
        *faulted = true;
    }
    t_scriptGuard = nullptr;
    return *faulted ? pretest_if::kCrashStatus : status;
}

}  // namespace

const char* GetCardModeFolder() { return "\\Firmware\\7300\\CardMode\\"; }

size_t FindLibraryFile(const std::string& folder, const char* prefix, const char* suffix,
                       std::string* out) {
    out->clear();
    std::vector<mp::FolderEntry> entries;
    if (!mp::ListFolder(folder, &entries)) return 0;
    const std::string upperPrefix = Upper(prefix), upperSuffix = Upper(suffix);
    for (const mp::FolderEntry& entry : entries) {
        if (entry.isFolder || !mp::IsSafeFileComponent(entry.name)) continue;
        const std::string name = Upper(entry.name);
        // "<prefix>*<suffix>", letter case ignored, as the folder search matches.
        if (name.size() < upperPrefix.size() + upperSuffix.size() ||
            name.compare(0, upperPrefix.size(), upperPrefix) != 0 ||
            name.compare(name.size() - upperSuffix.size(), upperSuffix.size(), upperSuffix) != 0)
            continue;
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
        path += entry.name;
        // A link could lead out of the station folder: only plain files are loaded.
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        *out = path;
    }
    return out->size();
}

int GetCePerChannel(TYXTest* e, int* channels, int* chips) {
    const uint8_t* reference = nullptr;
    bool counts[4] = {};
    int channelCount = 0;
    for (int h = 0; h < 4; ++h) {
        const uint8_t* id = FlashIdEntry(e, 0, h);
        if (!IsKnownMaker(id[0])) continue;
        if (reference == nullptr) reference = id;
        if (memcmp(id, reference, 6) == 0) {
            counts[h] = true;
            ++channelCount;
        }
    }
    int chipCount = 0;
    for (int h = 0; h < 4; ++h) {
        if (!counts[h]) continue;
        for (int ce = 0; ce < 8; ++ce) {
            const uint8_t* id = FlashIdEntry(e, ce, h);
            if (IsKnownMaker(id[0]) && memcmp(id, reference, 6) == 0) ++chipCount;
        }
    }
    if (channels != nullptr) *channels = channelCount;
    if (chips != nullptr) *chips = chipCount;
    return channelCount == 0 ? 0 : chipCount / channelCount;
}

int CountFlashChannels(TYXTest* e) {
    int channels = 0;
    GetCePerChannel(e, &channels, nullptr);
    return channels;
}

int RunPretestIFDll(TYXTest* e, int) {
    using namespace pretest_if;
    e->stepCode = STEP_CONVERT_INFO;
    e->dllResult = 0;
    ShowStepStatus(e, "Run PretestIF DLL");
    volatile int busy = 1;

    // The buffers are the step's own and go when it returns, whatever happened.
    std::vector<uint8_t> driveRecord(kDriveRecordSize), params(kParameterRecordSize),
        block(kScriptBlockSize), buffer1024(1024), bufferA(512), bufferB(512);
    mp::DynLib lib;
    int passed = 0;
    [&] {
        std::string folder = mp::ProgramPath(GetCardModeFolder());
        std::string path;
        if (FindLibraryFile(folder, kLibraryPrefix, kLibrarySuffix, &path) == 0) {
            folder = mp::ProgramPath("\\DLLLIB\\");
            FindLibraryFile(folder, kLibraryPrefix, kLibrarySuffix, &path);
        }
        if (path.empty() || !lib.Load(path)) return;
        // The library gets the folder as the station names it, with its closing separator.
        if (folder.back() != '/') folder += '/';

        const mp::LocalDateTime now = mp::LocalNow();
        const uint32_t handshake =
            MakeHandshake(now.year, now.month, now.day, now.hour, now.minute, now.second);

        auto initialChannel =
            reinterpret_cast<InitialUSBChannelFn>(LookupEntry(lib, "InitialUSBChannel"));
        if (initialChannel == nullptr) return;
        auto usbStatus = reinterpret_cast<GetUSBStatusFn>(LookupEntry(lib, "GetUSBStatus"));
        if (usbStatus == nullptr) return;
        if (initialChannel(kChannelSelect, handshake, g_MainDlgPtr) == 0) return;
        if (usbStatus() == 0) return;

        if (auto version =
                reinterpret_cast<GetPretestVersionFn>(LookupEntry(lib, "GetPretestVersion"))) {
            char text[20] = {};
            version(text);
        }
        auto runScript = reinterpret_cast<RunMyScriptFn>(LookupEntry(lib, "RunMyScript"));
        if (runScript == nullptr) return;
        auto initApi = reinterpret_cast<InitApiFn>(LookupEntry(lib, "InitApi"));
        if (initApi == nullptr) return;

        PutAddress(driveRecord.data(), kDriveHandleOffset, e->setting.drive);

        const FlashGeometry& g = g_FlashGeometry;
        int channels = 0;
        const int chipsPerChannel = GetCePerChannel(e, &channels, nullptr);
        uint8_t* p = params.data();
        Put32(p, kParamATimesB, g.aTimesB);
        Put32(p, kParamDTimesC, g.dTimesC);
        Put16(p, kParamA, g.valueA);
        Put16(p, kParamB, g.valueB);
        Put32(p, kParamC, g.valueC);
        Put32(p, kParamChipsPerCh, uint32_t(chipsPerChannel));
        Put32(p, kParamF, g.valueF);
        Put32(p, kParamE, g.valueE);
        Put32(p, kParamChannels, uint32_t(channels));
        Put32(p, kParamRow, uint32_t(e->setting.row));
        PutAddress(p, kParamBusyWord, const_cast<int*>(&busy));
        memcpy(p + kParamFlashId, FlashIdEntry(e, 0, 0), 6);

        uint8_t* b = block.data();
        b[kBlockConvertValue] = uint8_t(g_ENABLECONVERTUFDINFO);
        if (e->setting.mpImage != nullptr && e->setting.mpSize > int(kMpImageByteOffset))
            b[kBlockMpByte] = e->setting.mpImage[kMpImageByteOffset];
        PutAddress(b, kBlockBuffer1024, buffer1024.data());
        PutAddress(b, kBlockBuffer512A, bufferA.data());
        PutAddress(b, kBlockBuffer512B, bufferB.data());

        initApi(1, folder.c_str());
        uint32_t status;
        if (g_ENDBGMODE == 2) {
            status = runScript(kScriptCode, driveRecord.data(), p, b, kScriptBlockSize);
        } else {
            bool faulted = false;
            status = GuardedRunScript(runScript, driveRecord.data(), p, b, &faulted);
            if (faulted) e->stepCode = STEP_CONVERT_INFO_C;
        }
        passed = (status & 0x80008000u) == 0 && e->stepCode != STEP_CONVERT_INFO_C;
        if (status != 0) e->dllResult = int(status);
        initApi(0, folder.c_str());
    }();
    lib.Unload();
    busy = 0;
    return passed;
}
