/*
 * Reads the lock codes from the settings file and decides whether a prompt is needed and whether a
 * typed text is accepted. Both decisions load the codes again on each call, so no copy is kept
 * between prompts. Acceptance uses one mode per call, tried in a fixed order: engineering, list
 * bits, new password, fallback.
 */
#include "config/password_rules.h"

#include <cstdlib>
#include <vector>

#include "platform/profile.h"

namespace {

std::string ReadSetting(const char* section, const char* key, const char* def, size_t width,
                        const std::string& file) {
    // The width counts characters; the extra byte holds the terminator. A longer value is cut to
    // fit.
    std::vector<char> buffer(width + 1);
    GetPrivateProfileString(section, key, def, buffer.data(), static_cast<uint32_t>(buffer.size()),
                            file.c_str());
    return buffer.data();
}

}  // namespace

AccessCodes LoadAccessCodes(const std::string& settingFile) {
    auto code = [&](const char* key, const char* def) {
        return ReadSetting(kAccessCodeSection, key, def, 255, settingFile);
    };
    AccessCodes codes;
    codes.listCode[0] = code("ListCode0", "587");
    codes.listCode[1] = code("ListCode1", "3310");
    codes.listCode[2] = code("ListCode2", "wirplon");
    // The fallback is list code 1 unless the station sets it apart.
    codes.fallbackCode = code("FallbackCode", codes.listCode[1].c_str());
    codes.engineeringCodeA = code("EngineeringCodeA", "7052");
    codes.engineeringCodeB = code("EngineeringCodeB", "8126");
    codes.skipKeyWord = code("SkipKeyWord", "PLAVERQUINT");
    return codes;
}

int PasswordPromptSkipped(const std::string& settingFile) {
    const std::string mode = ReadSetting("SECURITY", "PWDMODE", "0", 15, settingFile);
    // An empty key word would let every station without the key skip the prompt.
    const std::string skip = LoadAccessCodes(settingFile).skipKeyWord;
    return !skip.empty() && mode == skip ? 1 : 0;
}

int PasswordAccepted(const std::string& text, int engineeringMode, int enableNewPassword,
                     const std::string& settingFile) {
    const AccessCodes codes = LoadAccessCodes(settingFile);
    if (engineeringMode) return text == codes.engineeringCodeA || text == codes.engineeringCodeB;

    const std::string mask = ReadSetting("SECURITY", "GORLUNDMODE", "0", 15, settingFile);
    // Each of the low three bits enables one list code: 5 (binary 101) accepts codes 0 and 2. Zero
    // or non-numeric text leaves this mode off, while any other value settles the answer here
    // without trying the later modes.
    const int bits = atoi(mask.c_str());
    if (bits != 0) {
        for (int i = 0; i < 3; ++i)
            if ((bits >> i) & 1 && text == codes.listCode[i]) return 1;
        return 0;
    }
    if (enableNewPassword) {
        const std::string fresh =
            ReadSetting("FUNCTION", "NEWPASSWORDSTR", "6294", 255, settingFile);
        return text == fresh ? 1 : 0;
    }
    return text == codes.fallbackCode ? 1 : 0;
}
