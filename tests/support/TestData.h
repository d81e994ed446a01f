#pragma once
// Samples the project cannot make itself (real-encoder WMA files) live outside the repository:
// KORVEL_TEST_DATA names their folder, by default ../shared/data beside the source tree. A test
// that needs one skips with a one-line reason when it is absent, or fails when
// KORVEL_REQUIRE_TEST_DATA=1 (as CI sets).

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvel::test {

inline std::filesystem::path TestDataDir() {
    const char* dir = std::getenv("KORVEL_TEST_DATA");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir)
                                          : std::filesystem::path(KORVEL_DEFAULT_TEST_DATA);
}

// The sample's path, or empty when it is not there.
inline std::string TestDataFile(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path path = TestDataDir() / name;
    return std::filesystem::is_regular_file(path, ec) ? path.string() : std::string();
}

inline bool TestDataRequired() {
    const char* required = std::getenv("KORVEL_REQUIRE_TEST_DATA");
    return required != nullptr && std::string(required) == "1";
}

} // namespace korvel::test

// In a GoogleTest test: declares `var` as the path of the sample `name` under the test-data
// folder, or ends the test, skipped or, when the data is required, failed.
#define KORVEL_TEST_DATA_FILE(var, name)                                                           \
    const std::string var = ::korvel::test::TestDataFile(name);                                    \
    if (var.empty()) {                                                                             \
        if (::korvel::test::TestDataRequired()) {                                                  \
            FAIL() << "test data missing: " << (::korvel::test::TestDataDir() / (name)).string();  \
        }                                                                                          \
        GTEST_SKIP() << "no " << (name) << " under " << ::korvel::test::TestDataDir().string()     \
                     << " (set KORVEL_TEST_DATA)";                                                 \
    }
