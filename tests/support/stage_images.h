// Small firmware images that the simulated controller accepts, for tests that drive the
// stage downloads without composing the sample station's images: a Shim image whose code
// carries its piece header, an MP package (DRAM-setting and MPISP sections, the parameter area
// with a capacity) and an ISP image (CID and ISP sections with an IDENTIFY block), each with
// its section digests set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ImagePatcher;
struct PortTestSetting;

namespace mptest {

constexpr uint32_t kStageShimAddress = 0x00010000;
constexpr uint32_t kStageShimHeaderLen = 0x200;

struct StageImages {
    std::vector<uint8_t> shim, mp, isp;
    // Points a port's setting at these images (they must outlive the engine's run).
    void UseIn(PortTestSetting* setting);
    // Where the Shim's code starts in its image (what the download skips).
    size_t ShimCodeOffset() const { return 1024 + kStageShimHeaderLen; }
};

// shimCode: bytes of Shim code; capacity: sectors the MP package configures (0 none);
// serial: the serial number in the ISP's IDENTIFY block.
StageImages MakeStageImages(size_t shimCode = 0x2000, uint64_t capacity = 0,
                            const std::string& serial = "STAGE0001");

// The station folder's own images as a run prepares them: composed from the firmware pieces
// under home, then the Shim, MP and ISP images patched by patcher (whose configuration, switches
// and serial the caller set). false when a step fails.
bool ComposePatchedImages(const std::string& home, ImagePatcher* patcher, StageImages* out);

}  // namespace mptest
