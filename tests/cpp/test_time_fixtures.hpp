// Tables for the time tests, read from the excerpts in tests/data/eop/, and table sources that
// fail the way a missing data file does.
#pragma once

#include <system_error>

#include "eop/eop_tables.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::testing {

// The function-local static delays the read to the first call, after main has entered the binary's
// folder that the data path is relative to; a namespace-scope table would be read before that.
// Later calls return the same object.
inline const eop::LeapSecondTable& fixture_leap_seconds() {
    static const eop::LeapSecondTable table = eop::read_leap_second_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat").value();
    return table;
}

inline const eop::Finals2000& fixture_finals_2000() {
    static const eop::Finals2000 table = eop::read_finals_2000_file(VELUNOR_TEST_DATA_DIR "eop/finals.2000").value();
    return table;
}

// The pointer stays valid after the call because it refers to the static table, not to a local
// copy.
inline Result<const eop::LeapSecondTable*, eop::EopError> fixture_leap_source() { return &fixture_leap_seconds(); }
inline Result<const eop::Finals2000*, eop::EopError> fixture_finals_source() { return &fixture_finals_2000(); }

// Builds the error without touching the disk: "tai-utc.dat" gives the path "/missing/tai-utc.dat".
inline eop::EopError missing_file(const char* name) {
    return eop::EopError::data_file_unavailable(name, std::string("/missing/") + name,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
}
inline Result<const eop::LeapSecondTable*, eop::EopError> missing_leap_source() {
    return Err{missing_file("tai-utc.dat")};
}
inline Result<const eop::Finals2000*, eop::EopError> missing_finals_source() {
    return Err{missing_file("finals.2000")};
}

// Holds only function addresses, leap seconds first, so it can be constexpr and defining it reads
// no file.
inline constexpr time::ConversionTables kFixtureTables{&fixture_leap_source, &fixture_finals_source};
inline constexpr time::ConversionTables kNoLeapSeconds{&missing_leap_source, &fixture_finals_source};
inline constexpr time::ConversionTables kNoFinals{&fixture_leap_source, &missing_finals_source};

}  // namespace velunor::testing
