// WGS 72 gravity model (DMA, World Geodetic System 1972): unnormalised C(n, m), S(n, m).
// Source: the published normalised values C20 = -0.4841605e-3, C22 = 2.4423e-6, S22 = -1.4036e-6 and
// C30 = 0.95958e-6, each multiplied by N(n, m) as in scripts/gen_gravity_tables.py.
// No machine-readable file of the full degree-28 WGS 72 coefficient set was available to this
// library, so only these rows (with C(0, 0) = 1, set by the table builder) are carried. Nothing
// evaluates a field from this table: the WGS 72 Earth model is used for its constants.
#include "environment/gravity_tables_data.hpp"

namespace velunor::bodies::gravity_data {

// clang-format off
const std::array<CoefficientEntry, kWgs72EntryCount> kWgs72 = {{
    {2, 0, -1.082615790020287e-03, 0.0},
    {2, 2, 1.576497871073729e-06, -9.060199041227884e-07},
    {3, 0, 2.53881004307136e-06, 0.0},
}};
// clang-format on

}  // namespace velunor::bodies::gravity_data
