// Golden files of the older engine's byte-exact outputs (tests/legacy/golden). With
// MP_WRITE_GOLDEN=1 a missing golden file is written from the output instead of compared.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace legacytest {

inline void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::string path = mptest::SourceFolder() + "/tests/legacy/golden/" + name;
    std::string golden;
    if (mp::ReadFileText(path, &golden, 1 << 20) != mp::ReadResult::kOk) {
        const char* write = getenv("MP_WRITE_GOLDEN");
        ASSERT_TRUE(write && *write == '1') << "golden file missing: " << path;
        ASSERT_TRUE(mp::WriteFileBytes(path, actual.data(), actual.size()));
        return;
    }
    EXPECT_EQ(golden, actual) << "differs from " << path;
}

}  // namespace legacytest
