// HermiteEndpoint: the state at one end of an interpolation step.
#include <string>
#include <utility>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/math/math_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace math_hermite_endpoint_local {

using math::HermiteEndpoint;
using math::Vector3;

void append_vector(std::string& out, const Vector3& v) {
    out += '(';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        core::append_float_debug(out, v[i]);
    }
    out += ')';
}

// repr and str alike; the debug float form keeps "1.0" distinguishable from an integer and
// shows tiny accelerations as 1e-5 rather than a run of zeros.
std::string hermite_endpoint_text(const HermiteEndpoint& endpoint) {
    std::string out = "HermiteEndpoint(position=";
    append_vector(out, endpoint.position);
    out += ", velocity=";
    append_vector(out, endpoint.velocity);
    out += ", acceleration=";
    append_vector(out, endpoint.acceleration);
    out += ')';
    return out;
}

// Every component finite: an interpolant through a NaN or an infinity has no value anywhere.
Result<HermiteEndpoint, std::string> make(Vector3 position, Vector3 velocity, Vector3 acceleration) {
    const std::pair<const char*, const Vector3*> vectors[] = {
        {"position", &position}, {"velocity", &velocity}, {"acceleration", &acceleration}};
    for (const auto& [name, vector] : vectors) {
        if (auto ok = check_value<ValueRule::Finite>(name, *vector); !ok) return Err{std::move(ok).error()};
    }
    return HermiteEndpoint{position, velocity, acceleration};
}

// The getters come from the record's field list.
using B = Bind<HermiteEndpoint>;
const ClassItem kItems[] = {
    B::constructor<&make, "(position, velocity, acceleration)">(),
    B::setter<&checked_set<&HermiteEndpoint::position, "position", ValueRule::Finite>>(
        "position", R"doc(Sets the position at the endpoint.

Takes a tuple of three finite floats [any spatial unit].)doc"),
    B::setter<&checked_set<&HermiteEndpoint::velocity, "velocity", ValueRule::Finite>>(
        "velocity", R"doc(Sets the velocity at the endpoint.

Takes a tuple of three finite floats [position unit / s].)doc"),
    B::setter<&checked_set<&HermiteEndpoint::acceleration, "acceleration", ValueRule::Finite>>(
        "acceleration", R"doc(Sets the acceleration at the endpoint.

Takes a tuple of three finite floats [position unit / s²].)doc"),
    B::repr<&hermite_endpoint_text>(),
    B::str<&hermite_endpoint_text>(),
};

}  // namespace math_hermite_endpoint_local
}  // namespace

const ClassTypeSpec& ClassInfo<math::HermiteEndpoint>::spec() {
    static const ClassTypeSpec spec = Bind<math::HermiteEndpoint>::spec(
        R"doc(Position, velocity and acceleration at a single grid endpoint, the input to ``quintic_hermite``.

The three vectors form a time-derivative chain: velocity is the rate of change of position and
acceleration that of velocity. Their units are not enforced. The constructor and the setters refuse a
component that is not finite (ValueError naming the vector).)doc",
        math_hermite_endpoint_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
