// The page's image operations: thin members over the composer, fed with the page's
// configuration values and keeping what composition remembers for the page.
#include <cstring>
#include <string_view>

#include "config/config_switches.h"
#include "config/css_compose.h"
#include "config/parameter_page.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/message_sink.h"

namespace {

// Every image build composes from the stored configuration as the page's reader reads it
// ([TEST] Run2Plane only under [OPTION] ShowRun2Plane), never from edits not yet saved: the
// console build, Start, "Create CSS" and the engineering window then compose one configuration
// into one image. A page without a configuration composes from what it holds.
int StoredRun2Plane(const CParameterPage& page) {
    if (page.m_ConfigPath.empty()) return page.cfg.Run2Plane;
    ConfigValues stored = DefaultConfigValues();
    LoadConfigValues(page.m_ConfigPath, CurrentConfigSwitches(), kMaxSerialLength, &stored);
    return stored.Run2Plane;
}

CssComposer ComposerFor(const CParameterPage& page) {
    CssComposer c;
    c.run2Plane = StoredRun2Plane(page);
    c.showDownloadSpi = g_ShowDownloadSPI;
    return c;
}

void KeepSataSignal(CParameterPage& page, const CssComposer& c) {
    if (!c.sataSignalKnown) return;
    memcpy(page.m_SataSignalDelivered, c.sataSignal, sizeof(page.m_SataSignalDelivered));
    page.m_SataSignalKnown = 1;
}

}  // namespace

int CParameterPage::CombineAllFWBin() {
    CssComposer c = ComposerFor(*this);
    const int ok = c.CombineAllFWBin();
    KeepSataSignal(*this, c);
    return ok;
}

int CParameterPage::CombineFWBin(int kind, uint8_t* buffer, size_t size) {
    CssComposer c = ComposerFor(*this);
    const int ok = c.CombineFWBin(kind, buffer, size);
    KeepSataSignal(*this, c);
    return ok;
}

int CParameterPage::ReadSectionLayout(uint32_t type, SectionLayout* out) {
    return ComposerFor(*this).ReadSectionLayout(type, out);
}

void CParameterPage::CopyImagesForLinuxTool() { ::CopyImagesForLinuxTool(); }

int CParameterPage::UpdateSectionDigests(uint8_t* image, size_t size) {
    return ::UpdateSectionDigests(image, size);
}

int CParameterPage::CheckFirmwareTag() const {
    return ::CheckFirmwareTag(std::string_view(m_FirmwareTag, strnlen(m_FirmwareTag, 8)),
                              m_FlashTypeCode);
}

void CParameterPage::OnButtonCreateCSS() {
    if (g_MpRunActive.load() == 1) {
        mp::ShowMessage("Thread is running", "");
        return;
    }
    if (g_Fennix) {
        if (GenerateRSABin())
            mp::ShowMessage(
                "All RSA bin file already created on .\\File For Linux Tool\\RSABin folder.", "");
        return;
    }
    if (!CheckFlashPartForBuild() || !CombineAllFWBin()) return;
    // Images that failed to build or to patch, or that do not suit the selected flash, are
    // not handed on to the Linux download tool: its folder keeps the last good set.
    if (!GenerateCSSBin() || !CheckFirmwareTag()) return;
    mp::ShowMessage("All CSS bin file already created on .\\CSS folder.", "");
    CopyImagesForLinuxTool();
    CopyMicroCodeForLinuxTool();
}
