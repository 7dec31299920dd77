// Bytes as lower-case hexadecimal text, 32 bytes a line: the form of the golden files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mptest {

std::string HexLines(const uint8_t* bytes, size_t count);

}  // namespace mptest
