// The production page's configuration summary and its start-up selection.
#pragma once

#include <string>

// The summary of "\Config\<name>.ini": flash name and firmware; empty for an empty name.
std::string FormatConfigSummary(const std::string& configName);
// The entry of the configuration list selected at start: the first name equal (case
// sensitive) to [OPTION] DEFAULT_INI_SELECT, or to [INITIAL] LISTNO when that is empty;
// entry 0 when none matches or the list is empty.
int InitialConfigIndex();
// When the tool settings name a configuration the list does not hold: the message that says
// so (the key and the name); else empty. The window then starts on entry 0, where the operator
// sees the name; an unattended start is refused instead.
std::string MissingInitialConfig();
