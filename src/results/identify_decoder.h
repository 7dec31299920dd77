// The ID Table page's decoder: the 512-byte ID table (the ATA IDENTIFY DEVICE layout, 256
// little-endian words) as the rows of the page's two-column list. A label row carries a word's
// name and its raw value; the rows after it, with an empty first column, spell out its bits
// and fields. The walk is fixed: every call gives the same rows for the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IdTableRow {
    std::string item;         // "Item" column: the word's label, empty for a detail row
    std::string description;  // "Description" column
};

// The rows for a 512-byte ID table, in list order.
std::vector<IdTableRow> ShowIdTable(const uint8_t* idTable512);
