/*
 * Gathers element-set records scattered in memory into one array per quantity, and packs a
 * selection of those arrays into floats for the GPU kernels. Both builders size every column first
 * and then write entry i from record i, one on the worker pool, the other on the calling thread.
 * Sizing and filling expand the header's column lists, so a double column added there is picked up
 * here, while the two integer columns are written out by hand.
 */
#include "propagation/batch_sgp4/sgp4_columns.hpp"

#include <cassert>

#include "core/thread_pool.hpp"
#include "gpu/ds_host.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"

namespace velunor::propagation {

namespace {

// The set of n members with every column sized, copied columns unset and outputs zero.
SGP4ColumnSet sized(std::size_t n) {
    SGP4ColumnSet c;
#define VELUNOR_SGP4_SIZE(name, expr) c.name.resize(n);
    c.isimp.resize(n);
    VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_SIZE)
    c.irez.resize(n);
    VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_SIZE)
#undef VELUNOR_SGP4_SIZE
#define VELUNOR_SGP4_ZERO(name) c.name.assign(n, 0.0);
    VELUNOR_SGP4_OUTPUT_COLUMNS(VELUNOR_SGP4_ZERO)
#undef VELUNOR_SGP4_ZERO
    c.error.assign(n, 0);
    c.count = n;
    return c;
}

// Entry i of every copied column from the record s.
void fill(SGP4ColumnSet& c, std::size_t i, const Satrec& s) {
// The list expressions read from a record called `s`, so the parameter of this function must keep
// that name.
#define VELUNOR_SGP4_FILL(name, expr) c.name[i] = expr;
    c.isimp[i] = s.isimp;
    VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_FILL)
    c.irez[i] = s.irez;
    VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_FILL)
#undef VELUNOR_SGP4_FILL
}

}  // namespace

SGP4ColumnSet SGP4ColumnSet::build(std::span<const Satrec* const> sets) {
    // Sizing comes before the parallel loop: no column reallocates under the workers, and each
    // index writes its own entries, so no lock is needed.
    SGP4ColumnSet c = sized(sets.size());
    // Member by member on the pool: the records lie scattered in memory.
    core::parallel_for(sets.size(), [&](std::size_t i) { fill(c, i, *sets[i]); });
    return c;
}

SGP4ColumnSet SGP4ColumnSet::gather(std::span<const Satrec* const> sets) {
    SGP4ColumnSet c = sized(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) fill(c, i, *sets[i]);
    return c;
}

std::vector<float> SGP4ColumnSet::pack_gpu_constants(bool deep_space) const {
    // The kernels' field order: fields 30 to 34 and 35 (isimp) sit elsewhere among the columns,
    // and zmos comes before zmol.
    const std::vector<double>* const near_fields[] = {
        &mo,     &argpo,   &inclo,  &nodeo,  &ecco,  &no_unkozai, &bstar, &mdot,  &argpdot,       &nodedot,
        &nodecf, &cc1,     &cc4,    &cc5,    &d2,    &d3,         &d4,    &omgcof, &xmcof,        &delmo,
        &sinmao, &eta,     &t2cof,  &t3cof,  &t4cof, &t5cof,      &radiusearthkm, &xke, &j2,      &j3oj2,
        &aycof,  &xlcof,   &con41,  &x1mth2, &x7thm1};
    const std::vector<double>* const deep_fields[] = {
        &dedt, &didt, &dmdt, &dnodt, &domdt, &zmos, &zmol, &se2,  &se3,  &si2,  &si3,  &sl2,
        &sl3,  &sl4,  &sgh2, &sgh3,  &sgh4,  &sh2,  &sh3,  &ee2,  &e3,   &xi2,  &xi3,  &xl2,
        &xl3,  &xl4,  &xgh2, &xgh3,  &xgh4,  &xh2,  &xh3,  &peo,  &pgho, &pho,  &pinco, &plo};
    // 35 near fields plus isimp make 36; the 36 deep fields bring it to 72. The writes below are
    // unchecked, so these totals must follow the lists.
    const std::size_t fields = deep_space ? 72 : 36;
    std::vector<float> packed(2 * fields * count);
    float* out = packed.data();
    const auto put = [&out](double value) {
        const gpu::DsPair pair = gpu::ds_split(value);
        *out++ = pair.hi;
        *out++ = pair.lo;
    };
    // Fields outside, members inside: with 3 members, field 35 of member 1 is pair 35 × 3 + 1 =
    // 106, floats 212 and 213.
    for (const std::vector<double>* column : near_fields) {
        for (std::size_t s = 0; s < count; ++s) put((*column)[s]);
    }
    for (std::size_t s = 0; s < count; ++s) put(static_cast<double>(isimp[s]));
    if (deep_space) {
        for (const std::vector<double>* column : deep_fields) {
            for (std::size_t s = 0; s < count; ++s) put((*column)[s]);
        }
    }
    return packed;
}

}  // namespace velunor::propagation
