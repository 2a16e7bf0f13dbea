/*
 * Keeps a table of rows in one flat vector, reached by signed row number, and moves windows of
 * rows between tables. A run starts from seedintegdata, appends with saveintegdata and reads
 * through integdata_row or retrieveintegdata; packintegdata_slot then renumbers the newest rows
 * from 1. They share the mapping index = row + offset, so lo, hi, offset and values must change
 * together.
 */
#include "propagation/xp/core.hpp"

#include <algorithm>
#include <cstring>

namespace velunor::propagation::xp {

Result<Unit, std::string_view> saveintegdata(std::span<const double> row_values, std::int64_t row, XpIntegData& t) {
    if (t.empty() || row < t.lo || row > t.hi) {
        if (t.stride > kRowWidth) return Err{std::string_view("saveintegdata state width < stride")};
        // Roughly doubling the room keeps regrowth rare. An empty table saving row 1 gets margin
        // 500, so lo = 1, hi = 501 and 501 rows; saving row 502 then gives hi = 502 + 501 = 1003.
        const std::int64_t margin = t.rows >= 501 ? static_cast<std::int64_t>(t.rows) : 500;
        const bool was_empty = t.empty();
        const std::int64_t new_lo = was_empty ? row : std::min(t.lo, row);
        const std::int64_t new_hi = (was_empty ? row : std::max(t.hi, row)) + margin;
        const std::size_t new_rows = static_cast<std::size_t>(new_hi - new_lo + 1);
        std::vector<double> grown(new_rows * t.stride, 0.0);
        if (!was_empty) {
            for (std::int64_t r = t.lo; r <= t.hi; ++r) {
                const std::size_t from = static_cast<std::size_t>(r + t.offset) * t.stride;
                // Stops the copy at the end of the storage, whatever range lo and hi claim.
                if (from + t.stride > t.values.size()) break;
                std::memcpy(&grown[static_cast<std::size_t>(r - new_lo) * t.stride], &t.values[from],
                            t.stride * sizeof(double));
            }
        }
        t.values = std::move(grown);
        t.rows = new_rows;
        t.lo = new_lo;
        t.hi = new_hi;
        t.offset = -new_lo;
    }
    if (row_values.size() < t.stride) return Err{std::string_view("saveintegdata state width < stride")};
    const std::int64_t index = row + t.offset;
    if (index < 0 || static_cast<std::size_t>(index + 1) * t.stride > t.values.size()) {
        return Err{std::string_view("saveintegdata row out of range")};
    }
    std::memcpy(&t.values[static_cast<std::size_t>(index) * t.stride], row_values.data(), t.stride * sizeof(double));
    return Unit{};
}

// The bound is the storage size, not lo and hi, so a reserved row counts as present. The pointer
// lasts only until the vector's buffer is replaced, as growth in saveintegdata does.
const double* integdata_row(std::int64_t row, const XpIntegData& t) noexcept {
    const std::int64_t index = row + t.offset;
    if (index < 0 || static_cast<std::size_t>(index + 1) * t.stride > t.values.size()) return nullptr;
    return &t.values[static_cast<std::size_t>(index) * t.stride];
}

Result<XpRow, std::string_view> retrieveintegdata(std::int64_t row, const XpIntegData& t) {
    const double* p = integdata_row(row, t);
    if (!p) return Err{std::string_view("retrieveintegdata row out of range")};
    XpRow out{};
    std::memcpy(out.data(), p, std::min<std::size_t>(t.stride, kRowWidth) * sizeof(double));
    return out;
}

std::optional<SeededTable> seedintegdata(const XpIntegData& stored, std::span<const double> seed) {
    // After packintegdata_slot the range is 1..kept, so this count equals the rows kept.
    if (!stored.empty()) return SeededTable{stored, stored.hi - stored.lo + 1};
    SeededTable out;
    XpRow row{};
    std::copy_n(seed.begin(), std::min(seed.size(), kRowWidth), row.begin());
    if (!saveintegdata(row, 1, out.table)) return std::nullopt;
    // count is the rows saved so far, while the margin has already put the table's hi at 501.
    out.count = 1;
    return out;
}

void packintegdata_slot(std::int64_t limit, XpIntegData& dst, std::int64_t count, const XpIntegData& src) {
    const std::int64_t c = std::max<std::int64_t>(count, 0);
    // With count 700 and limit 500, skip is 200 and source rows 201..700 become 1..500; with count
    // 300 all are kept. limit must not be negative, since kept can take its value.
    const std::int64_t skip = c >= limit ? c - limit : 0;
    const std::int64_t kept = c - skip;
    const std::size_t need = static_cast<std::size_t>(kept) * dst.stride;
    if (dst.values.size() < need) {
        dst.values.resize(need, 0.0);
        dst.rows = dst.values.size() / dst.stride;
    }
    if (kept == 0) {
        // Makes empty() true, so the next save starts a fresh range and ignores the old storage.
        dst.lo = std::numeric_limits<std::int64_t>::max();
        dst.hi = std::numeric_limits<std::int64_t>::min();
        dst.offset = -1;
        return;
    }
    for (std::int64_t k = 0; k < kept; ++k) {
        // A source row outside its storage becomes zeros, so old data in a reused destination does
        // not show through. Both tables need the same stride, as dst.stride values are copied.
        const double* row = integdata_row(skip + 1 + k, src);
        double* to = &dst.values[static_cast<std::size_t>(k) * dst.stride];
        if (row) {
            std::memcpy(to, row, dst.stride * sizeof(double));
        } else {
            std::fill_n(to, dst.stride, 0.0);
        }
    }
    dst.lo = 1;
    dst.hi = kept;
    dst.offset = -1;
}

}  // namespace velunor::propagation::xp
