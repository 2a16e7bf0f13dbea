// CartesianVector and CartesianState: the Python faces of the Cartesian records.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/enums/relative_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"
#include "core/value_checks.hpp"
#include "eop/calendar.hpp"

namespace velunor::bindings {
namespace {
namespace elements_cartesian_local {

using elements::CartesianState;
using elements::CartesianVector;

// A component has no meaning as NaN or an infinity: each is refused naming it.
Result<CartesianVector, std::string> make_vector(double x, double y, double z) {
    // The components are tried in the order x, y, z and the first failure is the one reported: (1,
    // inf, NaN) names y.
    const std::pair<const char*, double> components[] = {{"x", x}, {"y", y}, {"z", z}};
    for (const auto& [name, value] : components) {
        if (auto ok = check_value<ValueRule::Finite>(name, value); !ok) return Err{std::move(ok).error()};
    }
    // The inner braces fill the three-element array inside the vector. This check guards
    // construction from Python only; the operators bound below build their results without passing
    // through here, so code that receives a vector can't assume finite components.
    return CartesianVector{{x, y, z}};
}

// A shadow test has no yes-or-no answer for a NaN component, in the position or in the Sun's: the
// comparisons would read it as "lit". An infinite Sun vector keeps its documented answer.
Result<bool, std::string> in_earth_shadow(const CartesianVector& position, const CartesianVector& sun_position) {
    // Pointers are paired with the names to avoid copying the vectors. The position comes first,
    // so when both vectors hold a NaN the error names position. The braced list lives until the
    // loop ends.
    for (const auto& [name, vector] : {std::pair<const char*, const CartesianVector*>{"position", &position},
                                       std::pair<const char*, const CartesianVector*>{"sun_position", &sun_position}}) {
        for (const double component : vector->inner) {
            // The test is isnan rather than check_finite on its own because infinities have to
            // pass through to the shadow test. check_finite is called just to obtain its error
            // text; a NaN is never finite, so the result surely holds an error and reading it is
            // valid.
            if (std::isnan(component)) return Err{core::check_finite(name, component).error()};
        }
    }
    // The namespace qualifier is needed: it selects the geometric test and not this wrapper, which
    // has the same name and parameters.
    return elements::in_earth_shadow(position, sun_position);
}

// The three components in parentheses, as the state's text writes its vectors.
void append_components(std::string& out, const CartesianVector& v) {
    // Appends to the caller's string instead of returning one, so state_repr can write the
    // position and the velocity into the text it is building.
    out += '(';
    core::append_float_display(out, v.x());
    out += ", ";
    core::append_float_display(out, v.y());
    out += ", ";
    core::append_float_display(out, v.z());
    out += ')';
}

// Bound as both repr and str, so the two give the same text in Python.
std::string vector_repr(const CartesianVector& v) {
    std::string out = "CartesianVector(x=";
    core::append_float_display(out, v.x());
    out += ", y=";
    core::append_float_display(out, v.y());
    out += ", z=";
    core::append_float_display(out, v.z());
    out += ')';
    return out;
}

// Any integer indexes: one outside −3..2, however large, is out of range rather than an overflow.
PyObject* vector_item(const CartesianVector& v, PyObject* key) {
    std::int64_t index = 0;
    // A failed extraction leaves a Python exception pending. Both branches below end with an
    // exception set, which the null return requires.
    if (!FromPython<std::int64_t>::extract(key, index)) {
        // An int key fails only by its range (a ValueError of the integer conversion).
        if (PyLong_Check(key) && PyErr_ExceptionMatches(PyExc_ValueError)) {
            // A key such as 10**30 does not fit in 64 bits and arrives here, so v[10**30] raises
            // the same IndexError as v[3]. The pending ValueError is dropped first. The type test
            // above keeps a ValueError raised for a key that is not an int out of this branch.
            PyErr_Clear();
            PyErr_SetString(PyExc_IndexError, "index out of range");
        } else {
            // A key of the wrong type, for example v["x"], is not a range problem: its own
            // exception stays the basis of the report, tied to the argument name index.
            name_argument_error("index");
        }
        return nullptr;
    }
    // The result is empty for an index outside -3..2, so v[3] and v[-4] both take the error path
    // below, while -3 and 2 are the last accepted values at either end.
    const auto value = elements::component(v, index);
    if (!value) {
        PyErr_SetString(PyExc_IndexError, "index out of range");
        return nullptr;
    }
    return IntoPython<double>::convert(*value);
}

PyObject* vector_iter(const CartesianVector& v) {
    // The iterator runs over a converted copy of the components, not over the vector itself. PyRef
    // owns that copy and gives up its reference on return; the iterator holds a reference of its
    // own, so the copy lives as long as the iteration needs it.
    PyRef items = PyRef::steal(IntoPython<std::array<double, 3>>::convert(v.inner));
    return PyObject_GetIter(items.get());
}

using BV = Bind<CartesianVector>;
// The entries for len, getitem and iter have to agree: a fixed length of 3, indexes up to 2 and
// three iterated values. The operators are wrapped in lambdas to give the binder one exact
// function for each, and they return new vectors. Their results are not checked: adding x = 1e308
// to x = 1e308 exceeds the range of a double and gives infinity.
const ClassItem kVectorItems[] = {
    BV::constructor<&make_vector, "(x, y, z)">(),
    BV::attribute<&CartesianVector::x>("x", "First component [km, km/s or km/s², by use]."),
    BV::attribute<&CartesianVector::y>("y", "Second component, in the unit of x."),
    BV::attribute<&CartesianVector::z>("z", "Third component, in the unit of x."),
    BV::attribute<&elements::magnitude>("magnitude", "Euclidean norm √(x² + y² + z²), in the unit of x."),
    BV::method<&elements::dot, "dot($self, other)">(
        R"doc(Returns the scalar product with another vector.

Args:
    other (CartesianVector): the other vector.)doc"),
    BV::method<&elements::angle_to, "get_angle($self, other)">(
        R"doc(Returns the angle between this vector and another.

Args:
    other (CartesianVector): the other vector.

Returns:
    float: the angle in [0, π] [rad]; NaN when either vector is zero.)doc"),
    BV::method<[](const CartesianVector& v) { return v.inner; }, "as_tuple($self)">(
        "Returns the components as a tuple (x, y, z)."),
    BV::method<&elements::distance, "distance($self, other)">(
        R"doc(Returns the Euclidean distance to another vector.

Args:
    other (CartesianVector): the other vector.)doc"),
    BV::method<&in_earth_shadow, "in_earth_shadow($self, sun_position)">(
        R"doc(Tells whether this position lies in the Earth's cylindrical shadow.

The position is in shadow when it is behind the Earth as seen from the Sun and closer to the Earth-Sun line than the WGS-84 equatorial radius. A zero or infinite Sun vector casts no shadow.

Args:
    sun_position (CartesianVector): the Sun's position from the Earth's centre [km].

Raises:
    ValueError: if a component of this position ("position") or of sun_position is NaN.)doc"),
    BV::repr<&vector_repr>(),
    BV::str<&vector_repr>(),
    BV::len<[](const CartesianVector&) { return 3; }>(),
    BV::getitem<&vector_item>(),
    BV::iter<&vector_iter>(),
    BV::add<[](const CartesianVector& a, const CartesianVector& b) { return a + b; }>(),
    BV::subtract<[](const CartesianVector& a, const CartesianVector& b) { return a - b; }>(),
    BV::negative<[](const CartesianVector& a) { return -a; }>(),
};

// velocity is a pointer because it is optional: null stands for a state without one, while the
// other three arguments are references and have to be present. The arguments are copied into the
// state, so it does not depend on the vectors it was built from.
CartesianState make_state(const time::ModifiedJulianDate& epoch, core::ReferenceFrame reference_frame,
                          const CartesianVector& position, const CartesianVector* velocity) {
    CartesianState state;
    state.epoch = epoch;
    state.reference_frame = reference_frame;
    state.position = position;
    // With a null pointer the optional velocity stays empty. Such a state is still usable for its
    // position, but relative_to, to_keplerian and get_period refuse it with a ValueError.
    if (velocity != nullptr) state.velocity = *velocity;
    return state;
}

// The acceleration does not appear in the text, so a state and its copy from with_acceleration
// print alike. Don't use the text to compare states.
std::string state_repr(const CartesianState& s) {
    std::string out = "CartesianState(epoch=" + time::to_iso(s.epoch) + ", reference_frame=";
    // Writes the frame's variant name, not its numeric value.
    out += core::variant_name(s.reference_frame);
    out += ", position=";
    append_components(out, s.position);
    out += ", velocity=";
    // The optional has to be tested before it is dereferenced; a state without velocity prints
    // None in its place.
    if (s.velocity) {
        append_components(out, *s.velocity);
    } else {
        out += "None";
    }
    out += ')';
    return out;
}

// A gravitational parameter that is not finite and > 0 describes no central body: refused naming
// mu before the conversion (a NaN would otherwise leave the inclination finite).
Result<elements::KeplerianElements, std::string> keplerian_of(const CartesianState& s, double mu) {
    // Since mu is tested first, a call with a bad mu on a state without velocity reports mu; the
    // missing velocity shows up only once mu is acceptable.
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    return elements::to_keplerian(s, mu);
}

// Applies the same rule to mu as keplerian_of and in the same order, so both methods refuse the
// same values. The conversion's own refusals, such as a missing velocity or an orbit that is not
// elliptic, are passed on through the returned Result.
Result<double, std::string> period_of(const CartesianState& s, double mu) {
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    return elements::get_period(s, mu);
}

using BS = Bind<CartesianState>;
// Methods that need mu are bound through the local wrappers, not directly to the elements
// functions, so that the check on mu is not bypassed; keep it that way for a new method that takes
// mu. The lambda for to_cartesian_vector returns by value, so Python gets a copy and the state's
// own position is untouched.
const ClassItem kStateItems[] = {
    BS::constructor<&make_state, "(epoch, reference_frame, position, velocity)">(),
    BS::method<&elements::with_acceleration, "with_acceleration($self, acceleration)">(
        R"doc(Returns a copy of the state carrying an acceleration.

Args:
    acceleration (CartesianVector): the acceleration in the state's frame [km/s²].)doc"),
    BS::method<&elements::to_reference_frame, "to_reference_frame($self, target, priority)">(
        R"doc(Returns the state expressed in another reference frame.

The epoch is kept; the acceleration is dropped, since it only means something in the frame it was computed in. The same frame returns an exact copy.

Args:
    target (ReferenceFrame): the frame to express the state in.
    priority (PerformancePriority): the fidelity of the frame models.

Raises:
    ValueError: if the frame pair is unsupported or a time or frame conversion fails.)doc"),
    BS::method<[](const CartesianState& s) { return s.position; }, "to_cartesian_vector($self)">(
        "Returns the position as a new CartesianVector [km]."),
    BS::method<&elements::relative_to, "relative_to($self, origin_state, frame)">(
        R"doc(Returns the state relative to an origin state, labelled RIC.

Args:
    origin_state (CartesianState): the origin, at the same epoch and in the same frame.
    frame (RelativeFrame): Rotating puts the differences on the origin's RIC axes; Inertial keeps them as they are.

Raises:
    ValueError: if the epochs or frames differ or either state has no velocity.)doc"),
    BS::method<&keplerian_of, "to_keplerian($self, mu)">(
        R"doc(Returns the osculating Keplerian elements of the state.

Args:
    mu (float): the gravitational parameter [km³/s²], finite and > 0.

Raises:
    ValueError: if mu is not finite and > 0, or the state has no velocity, a zero position or angular momentum, or is not elliptic.)doc"),
    BS::method<&period_of, "get_period($self, mu)">(
        R"doc(Returns the two-body period of the state's orbit [s].

Args:
    mu (float): the gravitational parameter [km³/s²], finite and > 0.

Raises:
    ValueError: if mu is not finite and > 0, or the state has no velocity or its orbit is not elliptic.)doc"),
    BS::repr<&state_repr>(),
    BS::str<&state_repr>(),
};

}  // namespace elements_cartesian_local
}  // namespace

// Built once on first use and then shared. The docstring's promise about refused components rests
// on make_vector, so the two have to change together.
const ClassTypeSpec& ClassInfo<elements::CartesianVector>::spec() {
    static const ClassTypeSpec spec = Bind<elements::CartesianVector>::spec(
        R"doc(A three-component vector: a position [km], velocity [km/s], acceleration [km/s²] or direction.

The constructor refuses a component that is not finite (ValueError naming x, y or z). Arithmetic on vectors carries what it computes: a sum that overflows is infinite, a difference of infinities NaN.)doc",
        elements_cartesian_local::kVectorItems);
    return spec;
}

// The docstring says that nothing is validated, which matches make_state: it assigns fields and
// has no error path. A check added there would need a Result return type and a new docstring.
const ClassTypeSpec& ClassInfo<elements::CartesianState>::spec() {
    static const ClassTypeSpec spec = Bind<elements::CartesianState>::spec(
        R"doc(A position with optional velocity and acceleration in a reference frame at an epoch.

Nothing is validated; a state built here has no acceleration.)doc",
        elements_cartesian_local::kStateItems);
    return spec;
}

}  // namespace velunor::bindings
