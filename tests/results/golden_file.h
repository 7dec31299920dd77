// Golden files of the result-page tests (tests/results/golden). MP_UPDATE_GOLDEN=1 rewrites
// them with what the code produces; review the difference before committing it.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace mptest {

inline std::string ResultsGolden(const std::string& name, const std::string& actual) {
    const std::string path = SourceFolder() + "/tests/results/golden/" + name;
    if (std::getenv("MP_UPDATE_GOLDEN")) mp::WriteFileBytes(path, actual.data(), actual.size());
    std::string text;
    mp::ReadFileText(path, &text, 1 << 20);
    return text;
}

}  // namespace mptest
