// The hardware address of the first network adapter, for per-drive reports.
#pragma once

#include <string>

namespace mp {
// Twelve upper-case hexadecimal digits of the first non-loopback adapter in name order that
// has a hardware address; false when there is none. sysRoot is for tests ("/sys" normally).
bool FirstAdapterMac(std::string* out, const std::string& sysRoot = "/sys");
}  // namespace mp
