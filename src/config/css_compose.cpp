#include "config/css_compose.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

constexpr const char* kFirmwareFolder = "\\Firmware\\4810\\";
constexpr const char* kPieceFolder = "\\Firmware\\4810\\OriginalFW\\";
constexpr const char* kLayoutFile = "\\Firmware\\4810\\CSSDef.SET";
constexpr const char* kCssFolder = "\\CSS\\";
constexpr const char* kLinuxToolFolder = "\\File For Linux Tool\\";

// The images a patch run takes from "\Firmware\4810\" into "\CSS\", in copy order.
constexpr const char* kCssImages[] = {"Shim4810.bin", "MP4810.bin", "ISP4810.bin",
                                      "SelfTest4810.bin", "MPISP4810_Debug.bin"};
constexpr const char* kSpiImage = "SPI4810.bin";

void ShowF(const char* caption, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ShowF(const char* caption, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    mp::ShowMessage(text, caption, mp::MB_OK);
}

// The system error code a failed copy reports, as the station's operators know them.
int CopyErrorCode(int err) {
    switch (err) {
        case 0:
        case EIO:
            return 1117;  // I/O device error
        case ENOENT:
            return 2;  // file not found
        case ENOTDIR:
            return 3;  // path not found
        case EACCES:
        case EPERM:
        case EROFS:
            return 5;  // access denied
        case ENOSPC:
            return 112;  // disk full
        default:
            return err;
    }
}

// The output image. It is written to a temporary file beside its final name and renamed over
// it only when the whole image is written; a failed build removes both, so neither a half
// image nor the image of an older build remains under the name.
class ImageFile {
public:
    ~ImageFile() { Discard(); }

    int Create(const std::string& path) {
        const std::string temp = mp::NativePath(path) + ".part";
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            ShowF("ERROR", "Can't create %s, please check.", path.c_str());
            return 0;
        }
        path_ = path;
        temp_ = temp;
        return 1;
    }

    int Write(const void* data, size_t len) {
        const char* p = static_cast<const char*>(data);
        while (len > 0) {
            ssize_t n = ::write(fd_, p, len);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ShowF("ERROR", "Can't write %s, please check.", path_.c_str());
                return 0;
            }
            p += n;
            len -= static_cast<size_t>(n);
        }
        return 1;
    }

    int Commit() {
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!closed || ::rename(temp_.c_str(), mp::NativePath(path_).c_str()) != 0) {
            ShowF("ERROR", "Can't write %s, please check.", path_.c_str());
            Discard();
            return 0;
        }
        temp_.clear();
        return 1;
    }

private:
    void Discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) {
            ::unlink(temp_.c_str());
            mp::RemoveFile(path_);
            temp_.clear();
        }
    }

    std::string path_, temp_;
    int fd_ = -1;
};

// One piece file read into the work buffer.
struct Piece {
    std::string path;
    size_t length = 0;
};

// Reads the first of names that can be read from the piece folder into buffer + at. A choice
// that cannot be read is passed over silently unless it is the last, which is reported. A
// piece that does not fit the buffer is reported at once rather than cut.
int ReadPiece(std::initializer_list<const char*> names, uint8_t* buffer, size_t size, size_t at,
              Piece* out) {
    const size_t room = size > at ? size - at : 0;
    size_t left = names.size();
    for (const char* name : names) {
        const bool last = --left == 0;
        const std::string path = mp::ProgramPath(std::string(kPieceFolder) + name);
        const long long length = mp::FileSize(path);
        if (length >= 0 && static_cast<unsigned long long>(length) > room) {
            ShowF("ERROR", "%s is too large (%lld bytes, at most %zu), please check.", path.c_str(),
                  length, room);
            return 0;
        }
        if (!ReadWholeFile(path.c_str(), buffer + at, last ? 1 : 0, room)) {
            if (last) return 0;
            continue;
        }
        out->path = path;
        out->length = static_cast<size_t>(std::max(length, 0LL));
        return 1;
    }
    return 0;
}

// Clears the buffer over size bytes and reads a piece from its start.
int LoadPiece(std::initializer_list<const char*> names, uint8_t* buffer, size_t size, Piece* out) {
    memset(buffer, 0, size);
    return ReadPiece(names, buffer, size, 0, out);
}

// The layout takes count bytes from offset from of the piece: they must be in the file.
int RequireBytes(const Piece& piece, uint64_t from, uint64_t count, const char* section) {
    if (from + count <= piece.length) return 1;
    ShowF("ERROR", "%s is too short for [%s]: it needs 0x%llX bytes and has 0x%zX, please check.",
          piece.path.c_str(), section, static_cast<unsigned long long>(from + count), piece.length);
    return 0;
}

// Writes a section header: HeaderLen bytes of a zeroed 1024-byte buffer that starts with the
// layout record.
int WriteHeader(ImageFile& out, const SectionLayout& layout) {
    uint8_t header[kCssMaxHeaderLen] = {};
    PutSectionLayout(layout, header);
    return out.Write(header, layout.headerLen);
}

int CopyInto(const char* fromFolder, const char* toFolder, const char* fromName, const char* toName,
             int* code) {
    const std::string to = mp::ProgramPath(toFolder);
    mp::MakeFolders(to);
    errno = 0;
    if (mp::CopyFileReplace(mp::ProgramPath(std::string(fromFolder) + fromName),
                            mp::ProgramPath(std::string(toFolder) + toName)))
        return 1;
    *code = CopyErrorCode(errno);
    return 0;
}

}  // namespace

const char* CssImageFileName(int kind) {
    switch (kind) {
        case kCssKindShim:
            return "Shim4810.bin";
        case kCssKindMp:
            return "MP4810.bin";
        case kCssKindIsp:
            return "ISP4810.bin";
        case kCssKindSelfTest:
            return "SelfTest4810.bin";
        case kCssKindMpDebug:
            return "MPISP4810_Debug.bin";
        case kCssKindSpi:
            return kSpiImage;
        default:
            return nullptr;
    }
}

const char* CssSectionName(uint32_t type) {
    switch (type) {
        case kCssDramSet:
            return "DRAMSET";
        case kCssMpIsp:
            return "MPISP";
        case kCssCid:
            return "CID";
        case kCssIsp:
            return "ISP";
        case kCssRdt:
            return "RDT";
        case kCssShim:
            return "SHIM";
        default:
            return nullptr;
    }
}

int CssComposer::ReadSectionLayout(uint32_t type, SectionLayout* out) const {
    const char* section = CssSectionName(type);
    if (!section || !out) return 0;
    *out = SectionLayout{};
    const std::string file = mp::ProgramPath(kLayoutFile);

    bool number = true;  // the last value read was "0x" and hexadecimal digits
    char text[64] = {};
    auto read = [&](const char* key, const char* fallback, uint32_t* value) {
        memset(text, 0, sizeof text);
        GetPrivateProfileString(section, key, fallback, text, sizeof(text), file.c_str());
        if (!text[0]) {
            ShowF("ERROR", "Can't find [%s] : %s, please check.", section, key);
            return 0;
        }
        // A value without the "0x" prefix (MPISPSize's default "0") gives no number: 0.
        // A number is "0x" and hexadecimal digits to the end of the value.
        unsigned parsed = 0;
        int used = 0;
        const bool scanned = sscanf(text, "0x%x%n", &parsed, &used) == 1;
        number = scanned && text[used] == '\0';
        if (!scanned) parsed = 0;
        *value = parsed;
        return 1;
    };

    if (!read("HeaderLen", "", &out->headerLen)) return 0;
    // Said as the file holds it: a text that is no number is not a header of length 0.
    if (!number) {
        ShowF("ERROR", "[%s] : HeaderLen %s of %s is no hexadecimal number (0x...), please check.",
              section, text, mp::NativePath(file).c_str());
        return 0;
    }
    // Every section header starts with the 32-byte layout record the controller reads: a
    // shorter header would cut it, and the image would only fail later, or not at all.
    if (out->headerLen < kCssLayoutRecordSize) {
        ShowF("ERROR",
              "[%s] : HeaderLen 0x%X of %s is shorter than the 0x%X-byte section record, "
              "please check.",
              section, out->headerLen, mp::NativePath(file).c_str(),
              static_cast<unsigned>(kCssLayoutRecordSize));
        return 0;
    }
    if (out->headerLen > kCssMaxHeaderLen) {
        ShowF("ERROR", "[%s] : HeaderLen 0x%X is longer than 0x%X, please check.", section,
              out->headerLen, kCssMaxHeaderLen);
        return 0;
    }
    if (!read("ImageSize", "", &out->imageSize)) return 0;
    if (type != kCssIsp && !read("Addr", "", &out->addr)) return 0;
    if (type == kCssMpIsp) {
        if (!read("MPISPSize", "0", &out->mpispSize)) return 0;
        if (!read("PRETSize", "", &out->pretSize)) return 0;
    }
    return 1;
}

int CssComposer::CombineFWBin(int kind, uint8_t* buffer, size_t size) {
    const char* name = CssImageFileName(kind);
    if (!name || !buffer) return 0;
    ImageFile out;
    if (!out.Create(mp::ProgramPath(std::string(kFirmwareFolder) + name))) return 0;

    uint8_t head[kCssHeadSize];
    CSSImage::InitHead(head);
    Piece piece;
    // Table entries (the second section follows the first), the head, the first header.
    auto start = [&](uint32_t type0, SectionLayout* first, uint32_t type1, SectionLayout* second) {
        CSSImage::SetEntry(head, 0, type0, kCssHeadSize);
        if (!ReadSectionLayout(type0, first)) return 0;
        if (second) {
            CSSImage::SetEntry(
                head, 1, type1,
                static_cast<uint32_t>(kCssHeadSize + first->headerLen + first->imageSize));
            if (!ReadSectionLayout(type1, second)) return 0;
        }
        return out.Write(head, sizeof(head)) && WriteHeader(out, *first) ? 1 : 0;
    };

    switch (kind) {
        case kCssKindShim: {
            SectionLayout s;
            if (!start(kCssShim, &s, 0, nullptr)) return 0;
            if (!LoadPiece({"Shim7300.bin", "Shim4810.bin"}, buffer, size, &piece)) return 0;
            if (!RequireBytes(piece, 0, s.imageSize, "SHIM")) return 0;
            if (!out.Write(buffer, s.imageSize)) return 0;
            break;
        }
        case kCssKindMp:
        case kCssKindMpDebug: {
            SectionLayout d, m;
            if (!start(kCssDramSet, &d, kCssMpIsp, &m)) return 0;
            if (!LoadPiece({"DRAMSET7300.bin", "DRAMSET4810.bin"}, buffer, size, &piece)) return 0;
            if (!RequireBytes(piece, 32, d.imageSize, "DRAMSET")) return 0;
            if (!out.Write(buffer + 32, d.imageSize) || !WriteHeader(out, m)) return 0;
            if (!LoadPiece({kind == kCssKindMp ? "MPISP4810.bin" : "MPISP_Debug.bin"}, buffer, size,
                           &piece))
                return 0;
            if (!RequireBytes(piece, 32, m.mpispSize, "MPISP")) return 0;
            if (!out.Write(buffer + 32, m.mpispSize)) return 0;

            // The pretest part: the pretest piece from its byte 32, with the boot ISP piece laid
            // over it at 0x1D800 (the buffer is not cleared in between).
            Piece pretest, boot;
            if (!LoadPiece({run2Plane ? "PTEST4810_2P.bin" : "PTEST4810.bin"}, buffer, size,
                           &pretest))
                return 0;
            if (!ReadPiece({"BootISP4810.bin"}, buffer, size, kCssBootIspBufferOffset, &boot))
                return 0;
            const size_t end = std::max(pretest.length, kCssBootIspBufferOffset + boot.length);
            if (uint64_t(32) + m.pretSize > end) {
                ShowF("ERROR",
                      "[MPISP] : PRETSize 0x%X is longer than the pretest part (0x%zX bytes of "
                      "%s and %s), please check.",
                      m.pretSize, end - 32, pretest.path.c_str(), boot.path.c_str());
                return 0;
            }
            if (!out.Write(buffer + 32, m.pretSize)) return 0;
            break;
        }
        case kCssKindIsp:
        case kCssKindSelfTest: {
            SectionLayout c, i;
            if (!start(kCssCid, &c, kCssIsp, &i)) return 0;
            if (!LoadPiece({kind == kCssKindIsp ? "ISP4810.bin" : "ISP_SelfTest.bin"}, buffer, size,
                           &piece))
                return 0;
            if (!RequireBytes(piece, 0, c.imageSize, "CID")) return 0;
            if (!RequireBytes(piece, 1024, i.imageSize, "ISP")) return 0;
            if (!out.Write(buffer, c.imageSize)) return 0;
            if (kind == kCssKindIsp) {
                memcpy(sataSignal, buffer + 464, 6);
                sataSignal[6] = buffer[479];
                sataSignalKnown = 1;
            }
            // The ISP header carries the piece's own bytes 8..15, whatever the layout says.
            i.addr = GetLe32(buffer + 8);
            i.word3 = GetLe32(buffer + 12);
            if (!WriteHeader(out, i) || !out.Write(buffer + 1024, i.imageSize)) return 0;
            static const uint8_t trailer[kCssIspTrailer] = {};
            if (!out.Write(trailer, sizeof(trailer))) return 0;
            break;
        }
        case kCssKindSpi:
            if (!LoadPiece({"SPI4810.bin", "SPI7300.bin"}, buffer, size, &piece)) return 0;
            if (!out.Write(buffer, size)) return 0;
            break;
    }
    // The digest fields stay zero here: they are filled when the copy in "\CSS\" is patched.
    return out.Commit();
}

int CssComposer::CombineAllFWBin() {
    const size_t bytes = showDownloadSpi ? kCssSpiImageSize : kCssWorkBufferSize;
    std::unique_ptr<uint8_t, decltype(&free)> buffer(static_cast<uint8_t*>(calloc(bytes, 1)),
                                                     &free);
    if (!buffer) {
        mp::ShowMessage("Can't allocate memory to combine binary file", "ERROR", mp::MB_OK);
        return 0;
    }
    for (int kind : {kCssKindShim, kCssKindMp, kCssKindMpDebug, kCssKindIsp, kCssKindSelfTest})
        if (!CombineFWBin(kind, buffer.get(), kCssWorkBufferSize)) return 0;
    if (showDownloadSpi && !CombineFWBin(kCssKindSpi, buffer.get(), kCssSpiImageSize)) return 0;
    return 1;
}

int CopyImagesToCss(int step, int withSpi) {
    int code = 0;
    auto copy = [&](const char* name) {
        if (CopyInto(kFirmwareFolder, kCssFolder, name, name, &code)) return 1;
        ShowF("ERROR", "%d.Can't copy file from .%s%s to .\\CSS\\%s, errorcode = %d", step,
              kFirmwareFolder, name, name, code);
        return 0;
    };
    for (const char* name : kCssImages)
        if (!copy(name)) return 0;
    if (withSpi && !copy(kSpiImage)) return 0;
    return 1;
}

void CopyImagesForLinuxTool() {
    int code = 0;
    for (const char* name : kCssImages) {
        if (!CopyInto(kCssFolder, kLinuxToolFolder, name, name, &code)) {
            ShowF("", "Can't copy file [ %s ] from <%s> to <%s>, errorcode = %d", name, "CSS",
                  "File For Linux Tool", code);
            return;
        }
    }
    if (!CopyInto(kCssFolder, kLinuxToolFolder, "SelfTest4810.bin", "RDT4810.bin", &code))
        ShowF("", "Can't copy file from .\\%s\\%s to .\\%s\\%s, errorcode = %d", "CSS",
              "SelfTest4810.bin", "File For Linux Tool", "RDT4810.bin", code);
}

int CheckFirmwareTag(std::string_view tag, int flashType) {
    auto has = [&](const char* word) { return tag.find(word) != std::string_view::npos; };
    const bool nonIm = has("NonIMTLC"), im = has("IMTLC"), ray = has("3DTLCRay");
    if (!im && !ray) {
        mp::ShowMessage("Not support this FW Tag", "", mp::MB_OK);
        return 0;
    }
    if (IsImFlashType(flashType) && nonIm) {
        mp::ShowMessage("This package just support Non-IM flash", "", mp::MB_OK);
        return 0;
    }
    if (!IsImFlashType(flashType) && ((im && !nonIm) || ray)) {
        mp::ShowMessage("This package just support IM flash", "", mp::MB_OK);
        return 0;
    }
    return 1;
}
