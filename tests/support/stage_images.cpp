/*
 * Builds the three images in memory, or composes and patches the station's own. MakeStageImages
 * lays out patterned sections with Image, overwrites the fields the tests depend on, and sets the
 * digests last. ComposePatchedImages instead reads the composed files back and patches the copies
 * in memory. Either way the result is a StageImages, whose UseIn hands plain pointers to a port's
 * setting.
 */
#include "support/stage_images.h"

#include <cstring>

#include "config/css_compose.h"
#include "config/css_image.h"
#include "config/image_patch.h"
#include "engine/mp_engine.h"
#include "platform/file_io.h"

namespace mptest {

namespace {

// A one- or two-section image: head, then each section's header and body.
std::vector<uint8_t> Image(const std::vector<std::pair<uint32_t, SectionLayout>>& sections) {
    // The size is summed first so that the buffer never moves while sections are written into it.
    size_t size = kCssHeadSize;
    for (const auto& s : sections) size += s.second.headerLen + s.second.imageSize;
    std::vector<uint8_t> img(size);
    CSSImage::InitHead(img.data());
    size_t off = kCssHeadSize;
    for (size_t i = 0; i < sections.size(); ++i) {
        const SectionLayout& l = sections[i].second;
        CSSImage::SetEntry(img.data(), static_cast<int>(i), sections[i].first,
                           static_cast<uint32_t>(off));
        PutSectionLayout(l, img.data() + off);
        // Adding the section index makes equal offsets differ between sections: the first body
        // byte is 0 in section 0 and 1 in section 1.
        for (size_t b = 0; b < l.imageSize; ++b)
            img[off + l.headerLen + b] = static_cast<uint8_t>(b * 7 + i);
        off += l.headerLen + l.imageSize;
    }
    return img;
}

SectionLayout Layout(uint32_t headerLen, uint32_t imageSize, uint32_t addr) {
    SectionLayout l;
    l.headerLen = headerLen;
    l.imageSize = imageSize;
    l.addr = addr;
    return l;
}

}  // namespace

StageImages MakeStageImages(size_t shimCode, uint64_t capacity, const std::string& serial) {
    StageImages out;
    out.shim = Image({{kCssShim, Layout(kStageShimHeaderLen, static_cast<uint32_t>(shimCode),
                                        kStageShimAddress)}});
    // Code shorter than 32 bytes keeps the plain pattern and gets no piece header.
    if (shimCode >= 32) {
        uint8_t* code = out.shim.data() + out.ShimCodeOffset();
        std::memcpy(code, "MPFWSHIM", 8);
        PutLe32(code + 12, static_cast<uint32_t>(shimCode));
        PutLe32(code + 16, kStageShimAddress);
    }

    out.mp = Image({{kCssDramSet, Layout(0x20, 0x1000, 0x00020000)},
                    {kCssMpIsp, Layout(0x20, 0x2000, 0x00080000)}});
    // This offset counts from the start of the section, header included, so no header length is
    // added as it is for the ISP body below.
    const size_t area = CSSImage::EntryOffset(out.mp.data(), 1) + kMpAreaSectionOffset;
    out.mp[area + 1] = capacity ? 0x02 : 0;
    // Five bytes, lowest first: a capacity of 0x12345678 is stored as 78 56 34 12 00.
    for (int i = 0; i < 5; ++i) out.mp[area + 8 + i] = static_cast<uint8_t>(capacity >> (8 * i));

    out.isp = Image({{kCssCid, Layout(0x200, 0x400, 0)},
                     {kCssIsp, Layout(0x200, kIdentifyIspOffset + 0x1000, 0)}});
    const size_t body = CSSImage::EntryOffset(out.isp.data(), 1) + 0x200;
    uint8_t* identify = out.isp.data() + body + kIdentifyIspOffset;
    // Clears the pattern first, so fields not set below read as zero. Byte 20 is word 10, where
    // ATA keeps the serial number; the firmware revision starts at word 23 and the model at word
    // 27.
    std::memset(identify, 0, kIdentifyBytes);
    PutAtaString(identify + 20, 20, serial.c_str());
    PutAtaString(identify + 46, 8, "FW000001");
    PutAtaString(identify + 54, 40, "STAGE TEST SSD");

    // Must come after the last change to the images, or the digests would no longer match the
    // contents.
    UpdateSectionDigests(out.shim.data(), out.shim.size());
    UpdateSectionDigests(out.mp.data(), out.mp.size());
    UpdateSectionDigests(out.isp.data(), out.isp.size());
    return out;
}

// Takes the addresses and sizes as they are now; if a vector is resized later, call this again.
void StageImages::UseIn(PortTestSetting* s) {
    s->shimImage = shim.data();
    s->shimSize = static_cast<int>(shim.size());
    s->mpImage = mp.data();
    s->mpSize = static_cast<int>(mp.size());
    s->ispImage = isp.data();
    s->ispSize = static_cast<int>(isp.size());
}

// Composing must come first, as it makes the files read below. On false, out may already hold some
// of the images.
bool ComposePatchedImages(const std::string& home, ImagePatcher* patcher, StageImages* out) {
    CssComposer composer;
    if (composer.CombineAllFWBin() != 1) return false;
    std::vector<uint8_t>* images[] = {&out->shim, &out->mp, &out->isp};
    const int kinds[] = {kCssKindShim, kCssKindMp, kCssKindIsp};
    for (int i = 0; i < 3; ++i) {
        const std::string path = home + "/Firmware/4810/" + CssImageFileName(kinds[i]);
        if (mp::ReadFileBytes(path, images[i], kCssWorkBufferSize) != mp::ReadResult::kOk ||
            patcher->PatchImage(kinds[i], images[i]->data(), images[i]->size()) != 1)
            return false;
    }
    return true;
}

}  // namespace mptest
