#include "propagation/batch_sgp4/sgp4_columns.hpp"

#include <cassert>

#include "core/thread_pool.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"

namespace velunor::propagation {

SGP4ColumnSet SGP4ColumnSet::build(std::span<const Satrec* const> sets) {
    const std::size_t n = sets.size();
    SGP4ColumnSet c;
#define VELUNOR_SGP4_SIZE(name, expr) c.name.resize(n);
    c.isimp.resize(n);
    VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_SIZE)
    c.irez.resize(n);
    VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_SIZE)
#undef VELUNOR_SGP4_SIZE
    // Member by member on the pool: the records lie scattered in memory, and a constellation
    // builds its columns at every cache request, where a serial copy would hold up the workers.
    core::parallel_for(n, [&](std::size_t i) {
        const Satrec& s = *sets[i];
#define VELUNOR_SGP4_FILL(name, expr) c.name[i] = expr;
        c.isimp[i] = s.isimp;
        VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_FILL)
        c.irez[i] = s.irez;
        VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_FILL)
#undef VELUNOR_SGP4_FILL
    });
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
