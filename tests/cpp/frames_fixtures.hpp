// Shared pieces of the frame tests: the process-wide Earth-orientation tables read from the
// excerpts in tests/data/eop (MJD 57730..57780, around the 2016-12-31 leap second), and vector
// comparisons that report the component that failed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "eop/eop_tables.hpp"
#include "frames/matrix3.hpp"

namespace velunor::testing {

// Loads the leap-second, finals.1980 and finals.2000 tables from tests/data/eop, the data
// directory every test that needs the process-wide tables uses; the variable is restored after.
// A table stays loaded for the rest of the process.
inline ::testing::AssertionResult load_fixture_tables() {
    const char* saved = std::getenv("VELUNOR_ASSET_DIRECTORY");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "eop", 1);
    const auto leap = eop::leap_second_table();
    const auto finals_1980 = eop::finals_1980_table();
    const auto finals_2000 = eop::finals_2000_table();
    if (previous) {
        ::setenv("VELUNOR_ASSET_DIRECTORY", previous->c_str(), 1);
    } else {
        ::unsetenv("VELUNOR_ASSET_DIRECTORY");
    }
    for (const auto* error : {leap.ok() ? nullptr : &leap.error(), finals_1980.ok() ? nullptr : &finals_1980.error(),
                              finals_2000.ok() ? nullptr : &finals_2000.error()}) {
        if (error) return ::testing::AssertionFailure() << error->display();
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult vectors_near(const frames::Vector3& actual, const frames::Vector3& expected,
                                               double tolerance) {
    for (int i = 0; i < 3; ++i) {
        const double difference = actual[i] - expected[i];
        if (!(std::abs(difference) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "component " << i << ": " << actual[i] << " vs " << expected[i] << " (difference "
                   << difference << ", tolerance " << tolerance << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult matrices_near(const frames::Matrix3& actual, const frames::Matrix3& expected,
                                                double tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (auto row = vectors_near(actual[i], expected[i], tolerance); !row) return row << " in row " << i;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velunor::testing
