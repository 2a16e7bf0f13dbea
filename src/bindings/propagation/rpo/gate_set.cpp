// RPOConstraints and RPOWindow: the gate set of one phase and one span in which all its gates
// hold, in `velunor.propagation`.
#include <array>
#include <cstdint>
#include <string>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/sip_hash.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_gate_set_local {

using propagation::rpo::RPOConstraints;
using propagation::rpo::RPOWindow;

// Exposes a mutable gate set and a read-only window to Python. A gate set is built with no
// arguments and then changed one gate at a time, the numeric gates passing a range check before
// they are stored. A window takes both epochs at construction and keeps no length of its own: its
// duration getter and its repr derive it through one helper, so both fail when the epochs cannot
// be subtracted. The conversion, comparison and hash functions are gathered into two item tables,
// which the spec functions at the end join to the class text.
RPOConstraints make_constraints() { return RPOConstraints{}; }

// Builds the text gate by gate. The constructor takes no arguments, so this is a display form and
// not an expression that rebuilds the set. Only the duration, converted from a span to seconds,
// carries its unit.
std::string constraints_repr(const RPOConstraints& c) {
    std::string out = "RPOConstraints(minimum_range=";
    core::append_float_display(out, c.minimum_range);
    out += ", maximum_range=";
    core::append_float_display(out, c.maximum_range);
    out += ", maximum_range_rate=";
    core::append_float_display(out, c.maximum_range_rate);
    out += ", minimum_sun_angle=";
    core::append_float_display(out, c.minimum_sun_angle);
    out += ", allow_target_eclipse=";
    out += rpo_text::boolean(c.allow_target_eclipse);
    out += ", allow_sensor_eclipse=";
    out += rpo_text::boolean(c.allow_sensor_eclipse);
    out += ", allow_v_bar_crossing=";
    out += rpo_text::boolean(c.allow_v_bar_crossing);
    out += ", allow_r_bar_crossing=";
    out += rpo_text::boolean(c.allow_r_bar_crossing);
    out += ", minimum_duration=";
    core::append_float_display(out, rpo_text::span_seconds(c.minimum_duration));
    out += " s)";
    return out;
}

// Floats by IEEE equality (a NaN gate makes the sets unequal), the span by its two fields.
bool constraints_equal(const RPOConstraints& a, const RPOConstraints& b) {
    // Two infinite caps compare equal, so two fresh sets are equal. The span matches only when
    // days and nanoseconds both match as stored. No hash is registered for this class, unlike the
    // window: the setters change the very values compared here, so a hash taken earlier could go
    // stale.
    return a.minimum_range == b.minimum_range && a.maximum_range == b.maximum_range &&
           a.maximum_range_rate == b.maximum_range_rate && a.minimum_sun_angle == b.minimum_sun_angle &&
           a.allow_target_eclipse == b.allow_target_eclipse && a.allow_sensor_eclipse == b.allow_sensor_eclipse &&
           a.allow_v_bar_crossing == b.allow_v_bar_crossing && a.allow_r_bar_crossing == b.allow_r_bar_crossing &&
           a.minimum_duration.days == b.minimum_duration.days &&
           a.minimum_duration.nanoseconds == b.minimum_duration.nanoseconds;
}

// Neither the order of the epochs nor their time systems are checked here. A pair that cannot be
// subtracted is accepted, and the failure surfaces only when the duration or the repr is asked
// for.
RPOWindow make_window(const time::ModifiedJulianDate& start_epoch, const time::ModifiedJulianDate& end_epoch) {
    return RPOWindow{start_epoch, end_epoch};
}

// end - start, the start converted into the end's time system; mixed systems without the
// conversion tables fail with the epoch subtraction's own text.
Result<time::TimeSpan, std::string> window_duration(const RPOWindow& w) {
    // The end goes first because it is the minuend and sets the time system of the subtraction;
    // swapping the arguments would flip the sign of the result.
    return rpo_text::epoch_span(w.end_epoch, w.start_epoch);
}

// Fallible, unlike the repr of the gate set, because the text needs the duration. A failed
// subtraction is passed on as the error, so no partial text is returned.
Result<std::string, std::string> window_repr(const RPOWindow& w) {
    auto span = window_duration(w);
    if (!span) return Err{std::move(span).error()};
    std::string out = "RPOWindow(duration=";
    core::append_float_display(out, rpo_text::span_seconds(*span));
    out += " s)";
    return out;
}

// Python requires equal objects to hash equal, so a change to the type's equality must be matched
// by the fields that window_hash feeds in.
bool window_equal(const RPOWindow& a, const RPOWindow& b) { return a == b; }

// SipHash-1-3 (zero keys) of 34 bytes: each epoch as its day and nanosecond counts (8 bytes
// little-endian each) and its time-system code (1 byte), start first.
std::int64_t window_hash(const RPOWindow& w) {
    // 34 = 2 * (8 + 8 + 1). The writes below are not bounds-checked, so another field in the hash
    // needs a larger array as well.
    std::array<unsigned char, 34> bytes{};
    std::size_t at = 0;
    auto put_word = [&](std::int64_t value) {
        // The unsigned copy keeps the two's-complement bits, so a negative count has well-defined
        // bytes: -1 becomes eight bytes of 0xFF.
        const auto bits = static_cast<std::uint64_t>(value);
        // Taking the low byte first by shifting makes the result independent of the host's byte
        // order: 258 is written as 2, 1 and then six zeros.
        for (int i = 0; i < 8; ++i) bytes[at++] = static_cast<unsigned char>(bits >> (8 * i));
    };
    // The start fills bytes 0 to 16 and the end bytes 17 to 33. The fixed positions make a window
    // and its reversal feed different input to the hash.
    for (const time::ModifiedJulianDate* epoch : {&w.start_epoch, &w.end_epoch}) {
        put_word(epoch->days);
        put_word(epoch->nanoseconds);
        // Without the system code, windows with the same counts in different time systems would
        // feed identical bytes.
        bytes[at++] = static_cast<unsigned char>(epoch->time_system);
    }
    core::SipHasher13 hasher;
    hasher.write_bytes(bytes.data(), bytes.size());
    return hasher.finish_signed();
}

using C = Bind<RPOConstraints>;

// A numeric gate's setter: a value outside the gate's meaning is refused naming it.
template <double RPOConstraints::*Field, FixedString Name, ValueRule Rule>
ClassItem gate_setter() {
    // The field, name and rule are template arguments, so each gate gets its own setter function
    // with no run-time state. The same Name labels the attribute and the error text, which keeps
    // the two from drifting apart.
    return C::setter<&checked_set<Field, Name, Rule>>(Name.c_str());
}
// The three numeric rules differ because the disabling value differs. A minimum_range of 0 is
// accepted and switches the keep-out off, while a maximum_range of 0 is refused and inf is what
// switches that gate off. The flags and the span bind their members directly, since gate_setter
// handles only double members. A getter and its setter must use the same attribute name to form
// one property.
const ClassItem kConstraintItems[] = {
    C::constructor<&make_constraints, "()">(),
    C::getter<&RPOConstraints::minimum_range>("minimum_range",
                                              "Radius of the keep-out sphere about the target [km]; 0 disables it."),
    gate_setter<&RPOConstraints::minimum_range, "minimum_range", ValueRule::NonNegative>(),
    C::getter<&RPOConstraints::maximum_range>("maximum_range", "Stay-inside range [km]; inf disables it."),
    gate_setter<&RPOConstraints::maximum_range, "maximum_range", ValueRule::PositiveOrInfinite>(),
    C::getter<&RPOConstraints::maximum_range_rate>(
        "maximum_range_rate", "Cap on the magnitude of the range rate, closing and opening [km/s]; inf disables it."),
    gate_setter<&RPOConstraints::maximum_range_rate, "maximum_range_rate", ValueRule::PositiveOrInfinite>(),
    C::getter<&RPOConstraints::minimum_sun_angle>(
        "minimum_sun_angle",
        "Least angle at the chaser between the line of sight to the target and the Sun direction [rad]; 0 disables "
        "it."),
    gate_setter<&RPOConstraints::minimum_sun_angle, "minimum_sun_angle", ValueRule::Pi>(),
    C::getter<&RPOConstraints::allow_target_eclipse>("allow_target_eclipse",
                                                     "Whether the target may be in the Earth's shadow."),
    C::setter<&RPOConstraints::allow_target_eclipse>("allow_target_eclipse"),
    C::getter<&RPOConstraints::allow_sensor_eclipse>("allow_sensor_eclipse",
                                                     "Whether the chaser may be in the Earth's shadow."),
    C::setter<&RPOConstraints::allow_sensor_eclipse>("allow_sensor_eclipse"),
    C::getter<&RPOConstraints::allow_v_bar_crossing>(
        "allow_v_bar_crossing", "Whether the radial component may change sign or be zero (crossing the v-bar)."),
    C::setter<&RPOConstraints::allow_v_bar_crossing>("allow_v_bar_crossing"),
    C::getter<&RPOConstraints::allow_r_bar_crossing>(
        "allow_r_bar_crossing", "Whether the in-track component may change sign or be zero (crossing the r-bar)."),
    C::setter<&RPOConstraints::allow_r_bar_crossing>("allow_r_bar_crossing"),
    C::getter<&RPOConstraints::minimum_duration>("minimum_duration",
                                                 "The shortest reportable window, a copy; a zero span disables it."),
    C::setter<&RPOConstraints::minimum_duration>("minimum_duration"),
    C::repr<&constraints_repr>(),
    C::richcompare<&constraints_equal>(),
};

using W = Bind<RPOWindow>;
// Getters only: the hash is computed from the epochs, so a window used as a dictionary key must
// not change afterwards. The duration is bound to a function and not to a member, so it is
// recomputed at each access and may raise.
const ClassItem kWindowItems[] = {
    W::constructor<&make_window, "(start_epoch, end_epoch)">(),
    W::getter<&RPOWindow::start_epoch>("start_epoch", "The epoch at which every gate first holds (ingress)."),
    W::getter<&RPOWindow::end_epoch>("end_epoch", "The epoch at which every gate last holds (egress)."),
    W::getter<&window_duration>("duration",
                                "end_epoch - start_epoch as a TimeSpan, the start converted into the end's time "
                                "system."),
    W::repr<&window_repr>(),
    W::richcompare<&window_equal>(),
    W::hash<&window_hash>(),
};

}  // namespace propagation_rpo_gate_set_local
}  // namespace

// The static local is built on the first call, once even when threads race, and the returned
// reference stays valid from then on. The definition sits outside the unnamed namespace because a
// member of a ClassInfo specialisation must be defined in a namespace that encloses it.
const ClassTypeSpec& ClassInfo<propagation_rpo_gate_set_local::RPOConstraints>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_gate_set_local::RPOConstraints>::spec(
        R"doc(The gate set of one proximity-operations phase: geometry, lighting, crossing and dwell-time gates.

A fresh set gates nothing: every gate starts at its permissive value (0, inf, True, a zero span). The setters refuse a value outside its gate's meaning with a ValueError naming it: minimum_range finite and >= 0, maximum_range and maximum_range_rate > 0 (inf allowed), minimum_sun_angle within [0, pi]. Callers that take a set copy it when they are called.)doc",
        propagation_rpo_gate_set_local::kConstraintItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_gate_set_local::RPOWindow>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_gate_set_local::RPOWindow>::spec(
        R"doc(One condition window: a span in which every gate of a set holds, closed at both ends.

Args:
    start_epoch (ModifiedJulianDate): ingress.
    end_epoch (ModifiedJulianDate): egress; not checked against the start.)doc",
        propagation_rpo_gate_set_local::kWindowItems);
    return spec;
}

}  // namespace velunor::bindings
