// Integration-data storage of SGP4-XP: a table of fixed-width rows (41 f64) addressed by a signed
// row number that grows on demand, with the operations the integration driver uses to start a
// run from its stored window (`seedintegdata`) and to keep the newest rows after it
// (`packintegdata`).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace velunor::propagation::xp {

inline constexpr std::size_t kRowWidth = 41;
using XpRow = std::array<double, kRowWidth>;

struct XpIntegData {
    std::vector<double> values;  // the rows, `stride` values each
    std::uint64_t stride = kRowWidth;
    std::int64_t lo = std::numeric_limits<std::int64_t>::max();  // lowest row covered by values
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();  // highest row covered by values
    std::uint64_t rows = 0;      // rows `values` has room for
    std::int64_t offset = 0;     // −lo: storage index of row r is r + offset

    [[nodiscard]] bool empty() const noexcept { return hi < lo; }
};

// Writes one row (at least `stride` values), growing the table when `row` lies outside [lo, hi]:
// the new top is the old top (or the row) plus a margin of max(rows, 500) rows above it.
[[nodiscard]] Result<Unit, std::string_view> saveintegdata(std::span<const double> row_values, std::int64_t row,
                                                          XpIntegData& table);
// The 41 values of a row; a row inside the room that was never saved reads as zeros.
[[nodiscard]] Result<XpRow, std::string_view> retrieveintegdata(std::int64_t row, const XpIntegData& table);
// Reads a row in place (no copy); null when out of range.
[[nodiscard]] const double* integdata_row(std::int64_t row, const XpIntegData& table) noexcept;

struct SeededTable {
    XpIntegData table;
    std::int64_t count = 0;
};
// A run's working copy: an exact copy of a non-empty stored table with count hi − lo + 1, or a new
// table holding the zero-padded seed as row 1 with count 1.
[[nodiscard]] std::optional<SeededTable> seedintegdata(const XpIntegData& stored, std::span<const double> seed);

// Copies the last `limit` rows (of `count` saved, rows 1..count) of `source` into `destination`
// as rows 1..kept; `destination` never shrinks its storage.
void packintegdata_slot(std::int64_t limit, XpIntegData& destination, std::int64_t count, const XpIntegData& source);

}  // namespace velunor::propagation::xp
