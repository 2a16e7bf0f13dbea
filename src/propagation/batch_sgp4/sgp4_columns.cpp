#include "propagation/batch_sgp4/sgp4_columns.hpp"

#include <cassert>

#include "propagation/sgp4/sgp4_constants.hpp"

namespace velunor::propagation {

SGP4ColumnSet SGP4ColumnSet::build(std::span<const Satrec* const> sets) {
    const std::size_t n = sets.size();
    SGP4ColumnSet c;
#define VELUNOR_SGP4_RESERVE(name, expr) c.name.reserve(n);
    c.isimp.reserve(n);
    VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_RESERVE)
    c.irez.reserve(n);
    VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_RESERVE)
#undef VELUNOR_SGP4_RESERVE
    for (const Satrec* record : sets) {
        const Satrec& s = *record;
#define VELUNOR_SGP4_APPEND(name, expr) c.name.push_back(expr);
        c.isimp.push_back(s.isimp);
        VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_APPEND)
        c.irez.push_back(s.irez);
        VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_APPEND)
#undef VELUNOR_SGP4_APPEND
    }
#define VELUNOR_SGP4_ZERO(name) c.name.assign(n, 0.0);
    VELUNOR_SGP4_OUTPUT_COLUMNS(VELUNOR_SGP4_ZERO)
#undef VELUNOR_SGP4_ZERO
    c.error.assign(n, 0);
    c.count = n;
    return c;
}

SGP4ColumnSet SGP4ColumnSet::slice(std::size_t start, std::size_t end) const {
    assert(start <= end && end <= count);
    SGP4ColumnSet c;
    const auto first = static_cast<std::ptrdiff_t>(start);
    const auto last = static_cast<std::ptrdiff_t>(end);
#define VELUNOR_SGP4_COPY(name, expr) c.name.assign(name.begin() + first, name.begin() + last);
    c.isimp.assign(isimp.begin() + first, isimp.begin() + last);
    VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_COPY)
    c.irez.assign(irez.begin() + first, irez.begin() + last);
    VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_COPY)
#undef VELUNOR_SGP4_COPY
    const std::size_t n = end - start;
#define VELUNOR_SGP4_ZERO(name) c.name.assign(n, 0.0);
    VELUNOR_SGP4_OUTPUT_COLUMNS(VELUNOR_SGP4_ZERO)
#undef VELUNOR_SGP4_ZERO
    c.error.assign(n, 0);
    c.count = n;
    return c;
}

}  // namespace velunor::propagation
