// BurnDispersion: the seeded burn execution errors of `velunor.events`.
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace events_launch_burn_dispersion_local {

using events::launch::BurnDispersion;

using B = Bind<BurnDispersion>;
// Exposes the burn error settings to Python through a table whose one item is the constructor.
// That constructor is the library's own make_burn_dispersion, bound directly, so no wrapper here
// checks or converts the sigmas.
const ClassItem kItems[] = {
    B::constructor<&events::launch::make_burn_dispersion, "(magnitude_sigma, pointing_sigma, timing_sigma, seed)">(),
};

}  // namespace events_launch_burn_dispersion_local
}  // namespace

// The docstring's scale factor, worked through: a magnitude_sigma of 0.01 with a draw of 2 scales
// the delta-v by 1.02. A sigma of 0.5 with a draw of -3 would give -0.5, and there the floor of
// 1e-12 applies, so the burn is not reversed.
const ClassTypeSpec& ClassInfo<events_launch_burn_dispersion_local::BurnDispersion>::spec() {
    static const ClassTypeSpec spec = Bind<events_launch_burn_dispersion_local::BurnDispersion>::spec(
        R"doc(Seeded execution errors applied to a commanded burn.

Each dispersed burn draws four standard normals from a random stream seeded by `seed`, the burn epoch and the satellite identifier, so the same burn of the same satellite always receives the same errors: the delta-v magnitude is scaled by 1 + `magnitude_sigma` · n1 (never below 1e-12 of the commanded value), the direction is tilted by `pointing_sigma` · n2 and `pointing_sigma` · n3 along two axes perpendicular to it, and the epoch is shifted by `timing_sigma` · n4 seconds, rounded to the nanosecond. A dispersion whose three sigmas are zero changes nothing.

Raises:
    ValueError: a sigma that is NaN, infinite or negative ("magnitude_sigma must be finite and non-negative", checked in the order magnitude, pointing, timing).)doc",
        events_launch_burn_dispersion_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
