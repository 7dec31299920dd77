/*
 * Reads and changes device state through sysfs, exchanges short byte messages over two local Unix
 * sockets, polls a drive until it answers, and classifies a mounted file system. The device
 * functions share one walk: sysfs attributes are read as hexadecimal, built into Windows-style
 * hardware-ID strings, and matched by prefix; a removal then writes to the attribute folder
 * remembered with the ID. Both socket directions get their address from the same folder check, so
 * an unusable folder stops them before a socket is made. Failures come back as small integers or
 * empty strings, and no state is kept between calls.
 */
#include "device/maintenance_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device/drive_handle.h"
#include "device/storage_backend.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

// Hardware-ID patterns of the controller's factory-driver devices. None is shipped, so the
// removal walk matches nothing until a pattern is added here.
constexpr std::array<const char*, 0> kFactoryDriverIds{};

// A sysfs attribute as a number (hexadecimal with or without 0x); -1 when unreadable.
long ReadHexAttribute(const std::string& path) {
    std::string text;
    if (mp::ReadFileText(path, &text, 64) != mp::ReadResult::kOk) return -1;
    // strtol stops at the newline that ends a sysfs value. If it consumed nothing, end still
    // equals the start of the text, which tells unreadable content apart from a real 0.
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 16);
    return end == text.c_str() ? -1 : v;
}

// c and d may be left out when the pattern has fewer conversions, since printf-style calls ignore
// surplus arguments. The values are long, so every conversion in fmt needs the l modifier.
std::string Format(const char* fmt, long a, long b, long c = 0, long d = 0) {
    char buf[96];
    snprintf(buf, sizeof(buf), fmt, a, b, c, d);
    return buf;
}

// Appends to out without clearing it, which lets the caller gather several buses in one list. A
// bus folder that cannot be listed adds nothing and reports no error.
void ListBus(const std::string& sysRoot, const char* bus, std::vector<PresentDevice>* out) {
    std::vector<mp::FolderEntry> entries;
    const std::string folder = sysRoot + "/bus/" + bus + "/devices/";
    if (!mp::ListFolder(folder, &entries)) return;
    for (const auto& e : entries) {
        const std::string dev = folder + e.name;
        PresentDevice d;
        d.sysPath = dev;
        if (strcmp(bus, "usb") == 0) {
            long vid = ReadHexAttribute(dev + "/idVendor");
            long pid = ReadHexAttribute(dev + "/idProduct");
            long rev = ReadHexAttribute(dev + "/bcdDevice");
            if (vid < 0 || pid < 0) continue;  // interfaces and hubs' ports carry no IDs
            d.hardwareId =
                Format("USB\\VID_%04lX&PID_%04lX&REV_%04lX", vid, pid, rev < 0 ? 0 : rev);
        } else {
            // The subsystem field puts the device before the vendor: subsystem_device 0x5678 and
            // subsystem_vendor 0x1234 give SUBSYS_56781234. Only vendor and device are required; a
            // missing subsystem or revision value becomes 0.
            long ven = ReadHexAttribute(dev + "/vendor");
            long id = ReadHexAttribute(dev + "/device");
            if (ven < 0 || id < 0) continue;
            long subVen = ReadHexAttribute(dev + "/subsystem_vendor");
            long subDev = ReadHexAttribute(dev + "/subsystem_device");
            long rev = ReadHexAttribute(dev + "/revision");
            d.hardwareId =
                Format("PCI\\VEN_%04lX&DEV_%04lX&SUBSYS_%04lX", ven, id, subDev < 0 ? 0 : subDev) +
                Format("%04lX&REV_%02lX", subVen < 0 ? 0 : subVen, rev < 0 ? 0 : rev);
        }
        out->push_back(d);
    }
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 7Fh can be.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

bool WriteAttribute(const std::string& path, const char* value) {
    if (!mp::FileExists(path)) return false;  // sysfs attributes are never created
    return mp::WriteFileBytes(path, value, strlen(value));
}

// Binds a Unix-domain address in the link folder; false when the path does not fit.
bool LinkAddress(const char* name, sockaddr_un* addr, std::string* path) {
    const std::string folder = PipeFolder();
    if (folder.empty()) return false;
    *path = folder + "/" + name;
    // Zeroing the whole address supplies the terminator after the copied path. This is why a path
    // exactly as long as sun_path is refused: it would leave no room for that zero byte.
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (path->size() >= sizeof(addr->sun_path)) return false;
    memcpy(addr->sun_path, path->c_str(), path->size());
    return true;
}

// Mount tables write blanks and other separators in a field as \ooo octal escapes.
std::string UnescapeMountField(const char* field) {
    std::string out;
    for (const char* p = field; *p; ++p) {
        // The first digit stops at 3 so the value fits one byte (\377 is 255). The tests run left
        // to right and a terminating zero fails its digit test, so a backslash near the end never
        // causes a read past the string.
        if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' &&
            p[3] >= '0' && p[3] <= '7') {
            // For \040 this gives 0*64 + 4*8 + 0 = 32, a blank. The loop's own ++p steps over the
            // backslash, so only the three digits are added here.
            out += static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

// Works depth first, because a directory can be removed only once it is empty. The result says
// only that the folder could be listed; errors while deleting single entries are not reported.
int RemoveTree(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    for (const auto& entry : it) {
        // symlink_status: a link to a folder is removed as a link, never followed.
        if (entry.symlink_status(ec).type() == std::filesystem::file_type::directory)
            RemoveTree(entry.path());
        else
            std::filesystem::remove(entry.path(), ec);
    }
    std::filesystem::remove(folder, ec);
    return 1;
}

}  // namespace

std::vector<PresentDevice> ListPresentDevices(const std::string& sysRoot) {
    std::vector<PresentDevice> out;
    ListBus(sysRoot, "usb", &out);
    ListBus(sysRoot, "pci", &out);
    return out;
}

int ReenumerateDeviceTree(const std::string& sysRoot) {
    std::vector<mp::FolderEntry> hosts;
    const std::string folder = sysRoot + "/class/scsi_host/";
    if (!mp::ListFolder(folder, &hosts)) return 0;
    int ok = 1;
    for (const auto& h : hosts) {
        // The three dashes are wildcards for channel, target and LUN. A refusing host lowers the
        // result, but the remaining hosts are still asked.
        if (!WriteAttribute(folder + h.name + "/scan", "- - -")) ok = 0;
    }
    return ok;
}

int FindDeviceById(const char* id, const std::string& sysRoot) {
    if (!id) return 0;
    printf("Search for Device ID: [%s]\n", id);
    const size_t n = strlen(id);
    for (const auto& d : ListPresentDevices(sysRoot)) {
        std::string hw = Upper(d.hardwareId);
        printf("Compare device ID: [%s]\n", hw.c_str());
        // id is compared as given with an upper-case string, so callers must pass it in upper
        // case. An empty id matches the first device listed.
        if (hw.compare(0, n, id) == 0) {
            printf("Found! [%s]\n", hw.c_str());
            fflush(stdout);
            return 1;
        }
    }
    fflush(stdout);
    return 0;
}

int RemoveDevicesMatching(const std::vector<std::string>& ids, int removeDevice,
                          const std::string& sysRoot) {
    int result = 0;
    // The device list is complete before the first removal, so removing entries does not disturb
    // the walk.
    for (const auto& d : ListPresentDevices(sysRoot)) {
        const std::string hw = Upper(d.hardwareId);
        bool match = false;
        // Empty patterns are skipped because an empty prefix would match every device. rfind with
        // position 0 looks only at the start of the string, making it a prefix test.
        for (const auto& id : ids) match = match || (!id.empty() && hw.rfind(Upper(id), 0) == 0);
        if (!match || !removeDevice) continue;
        result = WriteAttribute(d.sysPath + "/remove", "1") ? 1 : 0;
    }
    return result;
}

int RemoveFactoryDriverDevices(int removeDevice, const std::string& sysRoot) {
    return RemoveDevicesMatching(
        std::vector<std::string>(kFactoryDriverIds.begin(), kFactoryDriverIds.end()), removeDevice,
        sysRoot);
}

void ReportLastError(const char* functionName, int show) {
    // errno is saved first, since later library calls may overwrite it. Callers must likewise call
    // this directly after the failing function.
    const int e = errno;
    char line[512];
    snprintf(line, sizeof(line), "Func:%s || Error : %s\r\n", functionName ? functionName : "",
             strerror(e));
    if (show)
        mp::ShowMessage(line, "Error", mp::MB_ICONINFORMATION);
    else
        mp::DebugOutput(line);
}

std::string PipeFolder() {
    std::string folder;
    if (const char* dir = getenv("MPSTATION_PIPE_DIR"); dir && *dir) {
        folder = dir;
    } else if (const char* run = getenv("XDG_RUNTIME_DIR"); run && *run) {
        folder = std::string(run) + "/mpstation";
    } else {
        folder = "/tmp/mpstation-" + std::to_string(geteuid());
    }
    // Only the last path component is created, so a missing parent gives an empty result. An
    // existing entry is accepted here and judged by the checks below; mode 0755, for example,
    // fails because 0755 & 077 is 055.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    // Only a folder of our own that nobody else can enter carries the links, so no other user
    // can plant a listener or connect to ours.
    struct stat st;
    // lstat examines the entry itself, so a symbolic link under this name is refused even when it
    // points to a suitable folder.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return std::string();
    return folder;
}

int ReceiveFromMpPipe(uint8_t* buffer, size_t size, int waitForever,
                      const std::atomic<int>* stopWord) {
    sockaddr_un addr;
    std::string path;
    if (!buffer || !LinkAddress("MP", &addr, &path)) return 4;
    // The listener is non-blocking so that accept4 returns at once when nobody is connecting, and
    // the loop can get to its stop and retry checks.
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server < 0) return 4;
    // bind fails with an address-in-use error while the socket file exists, even if no process
    // listens on it any more.
    unlink(path.c_str());  // a link left by an earlier run
    if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(server, 1) != 0) {
        close(server);
        return 4;
    }
    int result = 5;
    for (int failures = 0;;) {
        ssize_t got = -1;
        int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            pollfd p{client, POLLIN, 0};
            // A client gets one second to send something; one that connects and stays silent, or
            // closes without data, counts as a failed try. A single recv takes the message, so
            // bytes beyond size or arriving later are dropped with the connection.
            if (poll(&p, 1, 1000) > 0) got = recv(client, buffer, size, 0);
            close(client);
        }
        if (got > 0) {
            std::string text = std::to_string(got) + "\n";
            for (ssize_t i = 0; i < got; ++i) text += std::to_string(buffer[i]) + " ";
            mp::DebugOutput(text + "\n");
            result = 6;
            break;
        }
        ++failures;
        // Checked only after a failed try, so a message that has arrived wins over a stop request.
        // A stop may go unnoticed for about two seconds: the sleep plus the wait for a silent
        // client.
        if (stopWord && stopWord->load() == 1) {
            mp::DebugOutput("Server2: Stop waiting, maybe not find any device\n:");
            break;
        }
        if (!waitForever && failures >= 2) {
            mp::DebugOutput("Server2: Can't receive ACK from client.\n:");
            break;
        }
        mp::SleepMs(1000);
    }
    close(server);
    unlink(path.c_str());
    return result;
}

int SendToTsClientPipe(const uint8_t* data, size_t size) {
    sockaddr_un addr;
    std::string path;
    if (!LinkAddress("TSClient", &addr, &path)) return 1;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 1;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(s);
        return 1;
    }
    size_t sent = 0;
    while (data && sent < size) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; without it SIGPIPE would by default end the process.
        ssize_t n = send(s, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(s);
    return sent == size ? 3 : 2;
}

int TestUnitReadyByHandle(DriveHandle handle) {
    TransportStatus status;
    const uint8_t cdb[6] = {};
    return SPTISSD_ReadCMD(&status, cdb, sizeof(cdb), 0, nullptr, 5, handle);
}

int WaitDriveReady(int number, int letterFlag) {
    char path[64];
    if (letterFlag)
        snprintf(path, sizeof(path), "\\\\.\\%c:", 'C' + number);
    else
        snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%d", number);
    const DriveHandle handle = OpenDrivePath(path);
    if (handle == kInvalidDriveHandle) return 0;
    int ready = 0;
    // The handle is opened once and kept for all tries. The pause comes before every try but the
    // first, so ten failures cost nine seconds of sleeping plus the commands' own time.
    for (int i = 0; i < 10 && !ready; ++i) {
        if (i) mp::SleepMs(1000);
        ready = TestUnitReadyByHandle(handle);
    }
    CloseDriveHandle(handle);
    return ready;
}

int IsKnownFileSystem(char letter, const std::string& mountsFile) {
    std::string mounts;
    if (mp::ReadFileText(mountsFile, &mounts, 1 << 20) != mp::ReadResult::kOk) return 0;
    size_t at = 0;
    while (at < mounts.size()) {
        size_t end = mounts.find('\n', at);
        if (end == std::string::npos) end = mounts.size();
        char source[256], folder[512], type[64];
        const std::string line = mounts.substr(at, end - at);
        // Advanced before any continue below, so a skipped line cannot stall the loop.
        at = end + 1;
        // Each width is one less than its buffer, leaving room for the terminator. Blanks inside a
        // folder name are still escaped at this point, so splitting on white space keeps the
        // fields intact.
        if (sscanf(line.c_str(), "%255s %511s %63s", source, folder, type) != 3) continue;
        if (strncmp(source, "/dev/", 5) != 0) continue;
        if (DeviceStorage().LetterOfFolder(UnescapeMountField(folder)) !=
            toupper(static_cast<unsigned char>(letter)))
            continue;
        // The names Windows reports for these: vfat is FAT or FAT32, ntfs-3g mounts as fuseblk.
        static const char* const kKnown[] = {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk"};
        for (const char* k : kKnown)
            if (strcmp(type, k) == 0) return 1;
        return 0;
    }
    return 0;
}

int DeleteFolderTree(const char* folder) {
    if (!folder || !*folder) return 0;
    return RemoveTree(std::filesystem::path(mp::NativePath(folder)));
}

int BytesDiffer(const uint8_t* a, const uint8_t* b, size_t count) {
    // memcmp must not be given null pointers even for zero bytes, so an empty range is answered
    // here and both pointers may then be null.
    if (count == 0) return 0;
    return memcmp(a, b, count) != 0 ? 1 : 0;
}

int GetWindowsGeneration() { return 2; }
