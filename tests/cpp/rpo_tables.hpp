#pragma once

// A data directory of real 2026 tables for the proximity-operations tests: finals (IAU 1980 and
// 2000A), tai-utc.dat, the CelesTrak space weather and DE421 Sun/Moon slices kept in
// tests/data/rpo/tables/ (sources in tests/data/README.md). Each process links them into a
// directory of its own, since the library may write beside the tables it reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velunor::testing {

inline std::filesystem::path rpo_tables_directory() {
    return std::filesystem::path(::testing::TempDir()) / ("rpo_tables_" + std::to_string(::getpid()));
}

// Links every table into the process's directory and points the library at it (no downloads).
inline void use_rpo_tables() {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(VELUNOR_TEST_DATA_DIR) / "rpo" / "tables";
    const fs::path dir = rpo_tables_directory();
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(source)) {
        const fs::path link = dir / entry.path().filename();
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::create_symlink(fs::absolute(entry.path()), link);
    }
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.c_str(), 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
}

inline void remove_rpo_tables() {
    std::error_code ignored;
    std::filesystem::remove_all(rpo_tables_directory(), ignored);
}

// A suite whose tests read the tables; the directory goes with the suite.
class RpoTablesTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { remove_rpo_tables(); }
    void SetUp() override { use_rpo_tables(); }
};

}  // namespace velunor::testing
