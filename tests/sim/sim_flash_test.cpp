// The simulated flash array: erased pages read FFh, a page is programmed once between erases,
// an erase clears one block only, and the array survives its state file form.
#include <gtest/gtest.h>

#include <vector>

#include "sim/sim_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SimFlash, ProgramOnceEraseAndKeep) {
    sim::SimFlash flash;
    const Bytes data(4096, 0x3C), spare = {0xE4, 7};
    Bytes out(16);
    EXPECT_FALSE(flash.Read({2, 5, 8}, 0, out.data(), out.size()));
    EXPECT_EQ(Bytes(16, 0xFF), out);

    ASSERT_TRUE(flash.Program({2, 5, 8}, data.data(), data.size(), spare.data(), spare.size()));
    EXPECT_FALSE(flash.Program({2, 5, 8}, data.data(), data.size(), nullptr, 0));
    ASSERT_TRUE(flash.Program({3, 5, 8}, data.data(), 100, nullptr, 0));
    // Another unit of the same page is a page of its own.
    EXPECT_FALSE(flash.Programmed({2, 5, 0}));
    // Reads past the programmed bytes give FFh.
    EXPECT_TRUE(flash.Read({3, 5, 8}, 96, out.data(), out.size()));
    EXPECT_EQ((Bytes{0x3C, 0x3C, 0x3C, 0x3C}), Bytes(out.begin(), out.begin() + 4));
    EXPECT_EQ(Bytes(12, 0xFF), Bytes(out.begin() + 4, out.end()));

    sim::SimFlash copy;
    ASSERT_TRUE(copy.Deserialize(flash.Serialize()));
    ASSERT_NE(nullptr, copy.Find({2, 5, 8}));
    EXPECT_EQ(data, copy.Find({2, 5, 8})->data);
    EXPECT_EQ(spare, copy.Find({2, 5, 8})->spare);

    flash.Erase(2);
    EXPECT_FALSE(flash.Programmed({2, 5, 8}));
    EXPECT_TRUE(flash.Programmed({3, 5, 8}));
    EXPECT_TRUE(flash.Program({2, 5, 8}, data.data(), data.size(), nullptr, 0));

    // A cut state file loads as an empty array.
    Bytes blob = flash.Serialize();
    blob.resize(blob.size() - 1);
    EXPECT_FALSE(copy.Deserialize(blob));
    EXPECT_EQ(0u, copy.ProgrammedPages());
}

}  // namespace
