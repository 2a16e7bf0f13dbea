#include "environment/gravity_tables.hpp"

#include <mutex>
#include <new>
#include <span>

#include "environment/gravity_tables_data.hpp"

namespace velunor::bodies {
namespace {

// A table that is built by the first caller, waited for by concurrent first callers, and never
// destroyed, so that readers running during process exit still find it.
template <class Build>
const GravityCoefficientTable& build_table_once(std::once_flag& once, Build build) {
    alignas(GravityCoefficientTable) static unsigned char storage[sizeof(GravityCoefficientTable)];
    std::call_once(once, [&] { ::new (static_cast<void*>(storage)) GravityCoefficientTable(build()); });
    return *std::launder(reinterpret_cast<const GravityCoefficientTable*>(storage));
}

GravityCoefficientTable make_table(std::uint32_t max_degree, double mu, double radius,
                                   std::span<const gravity_data::CoefficientEntry> entries) {
    GravityCoefficientTable table;
    table.stride = max_degree + 1;
    table.max_degree = max_degree;
    table.mu = mu;
    table.radius = radius;
    table.c.assign(table.stride * table.stride, 0.0);
    table.s.assign(table.stride * table.stride, 0.0);
    table.c[0] = 1.0;
    for (const auto& entry : entries) {
        const std::size_t index = entry.n * table.stride + entry.m;
        table.c[index] = entry.c;
        table.s[index] = entry.s;
    }
    return table;
}

}  // namespace

// Each accessor has its own storage (build_table_once is instantiated per lambda type).
const GravityCoefficientTable& egm96_table() {
    static std::once_flag once;
    return build_table_once(once, [] { return make_table(36, 398600.4415, 6378.1363, gravity_data::kEgm96); });
}

const GravityCoefficientTable& egm2008_table() {
    static std::once_flag once;
    return build_table_once(once, [] { return make_table(36, 398600.4415, 6378.136, gravity_data::kEgm2008); });
}

const GravityCoefficientTable& wgs72_table() {
    static std::once_flag once;
    return build_table_once(once, [] { return make_table(28, 398600.8, 6378.135, gravity_data::kWgs72); });
}

}  // namespace velunor::bodies
