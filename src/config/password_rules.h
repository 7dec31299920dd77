// The station's access lock: which typed codes open a protected action (configuration editing,
// the Clear SMART tool's edit mode, the engineering window).
//
// The codes compared against are station settings, section [ACCESSCODES] of the tool settings
// file "\RAR_UD\Setting.set"; a missing key keeps the station's default. They are never
// logged or shown. What mode applies is decided by [SECURITY] PWDMODE and GORLUNDMODE,
// [FUNCTION] NEWPASSWORDSTR of the same file and the ENABLENEWPSD switch.
#pragma once

#include <string>

constexpr const char* kAccessCodeSection = "ACCESSCODES";

struct AccessCodes {
    std::string listCode[3];  // GORLUNDMODE bits 0..2
    std::string fallbackCode;
    std::string engineeringCodeA;
    std::string engineeringCodeB;
    std::string skipKeyWord;  // PWDMODE equal to it skips the prompt
};

// The codes of the settings file at settingFile (defaults for what it does not hold).
AccessCodes LoadAccessCodes(const std::string& settingFile);

// 1 when [SECURITY] PWDMODE names the skip key word: the prompt is not shown and the action
// is allowed.
int PasswordPromptSkipped(const std::string& settingFile);

// 1 when text opens the action. engineeringMode: the engineering window is being opened.
// enableNewPassword: the ENABLENEWPSD switch. Exact, case-sensitive comparisons.
int PasswordAccepted(const std::string& text, int engineeringMode, int enableNewPassword,
                     const std::string& settingFile);
