// TrackletAssociationConfig, TrackletResidual and TrackletAssociation: the whole-arc gates, the
// aggregate offsets of one arc against one satellite, and one gate-passing pairing.
#include <array>
#include <initializer_list>
#include <optional>
#include <string>

#include "bindings/enums/association_confidence.hpp"
#include "bindings/estimation/tracklet_association_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

// One family's (high, medium, low) cutoffs: a tuple of exactly three floats. A tuple of another
// length is an argument of the wrong kind, so it fails as a TypeError naming the argument.
struct CutoffTriple {
    // Held in the order high, medium, low. Nothing in the type marks which is which, so code that
    // reads it must keep to these positions.
    std::array<double, 3> values{};
};

// A type of its own lets the cutoff arguments have their own failure behaviour and signature text,
// while other uses of a plain array of three doubles keep the general conversion.
template <>
struct FromPython<CutoffTriple> {
    // Returns true with the three values stored in out. On false a Python exception is pending and
    // out should not be read.
    static bool extract(PyObject* object, CutoffTriple& out) {
        // The array conversion does the real work; what follows only changes the kind of error it
        // leaves behind.
        if (FromPython<std::array<double, 3>>::extract(object, out.values)) return true;
        // Only a ValueError is turned into a TypeError. Another exception, such as one already of
        // type TypeError, stays pending untouched. The test needs an exception to be set, so it
        // relies on the array conversion setting one whenever it returns false.
        if (PyErr_ExceptionMatches(PyExc_ValueError) != 0) {
            PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
            // Fetching clears the pending exception and hands over owned references, which may be
            // null. It has to happen before PyObject_Str, which must not be called while an
            // exception is set.
            PyErr_Fetch(&type, &value, &traceback);
            // The text is taken while value is still held. A missing value gives a null message,
            // which leads to the fallback text below.
            PyRef message = PyRef::steal(value != nullptr ? PyObject_Str(value) : nullptr);
            // The fetched references belong to this function and are released here. The X forms
            // accept null, which the traceback often is. The message is a separate reference and
            // is unaffected.
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
            std::string text;
            // Covers both ways of having no text: there was no string object, or it could not be
            // turned into UTF-8.
            if (!message || !str_to_utf8(message.get(), text)) {
                // A failed string conversion may have set an exception of its own, which is
                // dropped so that it does not mix with the one raised next. With nothing pending
                // the call does nothing.
                PyErr_Clear();
                text = "expected tuple of length 3";
            }
            // Raises the original wording under the new type, so the caller still reads what was
            // wrong with the tuple.
            raise(PyExc_TypeError, text);
        }
        return false;
    }
};

// Supplies the type as Python signatures should spell it. It has to agree with what the conversion
// above accepts, three floats in a tuple.
template <>
struct TypeText<CutoffTriple> {
    static void append(std::string& out) { out += "tuple[float, float, float]"; }
};

namespace {
namespace estimation_tracklet_association_local {

using estimation::TrackletAssociation;
using estimation::TrackletAssociationConfig;
using estimation::TrackletResidual;

// A cutoff bounds an offset's magnitude: >= 0, +inf accepting every offset.
constexpr ValueRule kCutoff = ValueRule::NonNegativeOrInfinite;

// Builds a configuration from five triples. The families that are not arguments, TDOA and FDOA
// with their slopes, keep what a default-constructed configuration holds.
Result<TrackletAssociationConfig, std::string> make_config(CutoffTriple angle, CutoffTriple angle_rate,
                                                           CutoffTriple range, CutoffTriple range_slope,
                                                           CutoffTriple range_rate) {
    // The braced list evaluates all five checks before the loop starts, and the loop then reports
    // the first failure in argument order. A call with a negative angle and a NaN range therefore
    // gets the error about angle.
    for (auto ok : {check_value<kCutoff>("angle", angle.values), check_value<kCutoff>("angle_rate", angle_rate.values),
                    check_value<kCutoff>("range", range.values),
                    check_value<kCutoff>("range_slope", range_slope.values),
                    check_value<kCutoff>("range_rate", range_rate.values)}) {
        // Elements of an initializer list are const, so the loop variable is a copy, and its error
        // can be moved out.
        if (!ok) return Err{std::move(ok).error()};
    }
    // Starts from the built-in cutoffs, so a family not set below still has its default.
    TrackletAssociationConfig c;
    // Spreads one triple over three fields passed by reference. All three have the same type, so
    // swapped arguments at a call would compile and silently exchange the grades; the calls must
    // keep the order high, medium, low.
    const auto set = [](const CutoffTriple& t, double& high, double& medium, double& low) {
        // For range=(5, 50, 500) this stores 5 as the high cutoff, 50 as the medium and 500 as the
        // low one: the tightest bound belongs to the best grade.
        high = t.values[0];
        medium = t.values[1];
        low = t.values[2];
    };
    set(angle, c.high_angle, c.medium_angle, c.low_angle);
    set(angle_rate, c.high_angle_rate, c.medium_angle_rate, c.low_angle_rate);
    set(range, c.high_range, c.medium_range, c.low_range);
    set(range_slope, c.high_range_slope, c.medium_range_slope, c.low_range_slope);
    set(range_rate, c.high_range_rate, c.medium_range_rate, c.low_range_rate);
    return c;
}

// Gives default() the same starting values make_config builds on, so both draw their TDOA and FDOA
// cutoffs from one place.
TrackletAssociationConfig builtin() { return TrackletAssociationConfig{}; }

// Expands to two table entries, a getter and a checked setter. The property name and the name in
// the setter's error both come from the field's own spelling, so they cannot drift apart. The
// setter applies the same kCutoff rule as the constructor. The alias C is looked up where the
// macro is used, so it may be declared after this definition.
#define VELUNOR_CUTOFF(field, doc) C::getter<&TrackletAssociationConfig::field>(#field, doc), \
                                   C::setter<&checked_set<&TrackletAssociationConfig::field, #field, kCutoff>>(#field)

using C = Bind<TrackletAssociationConfig>;
// Every cutoff can be read and assigned one by one, including the TDOA and FDOA ones that the
// constructor does not take. A setter checks only its own value and does not compare it with the
// other two of the family.
const ClassItem kConfigItems[] = {
    C::constructor<&make_config, "(angle, angle_rate, range, range_slope, range_rate)">(),
    C::static_method<&builtin, "default()">(R"doc(Returns a configuration holding every built-in cutoff.

Angle 1e-4 / 1e-3 / 1e-2 rad, angle rate 1e-7 / 1e-6 / 1e-5 rad/s, range 5 / 50 / 500 km, range slope and range rate 1e-3 / 1e-2 / 0.1 km/s, TDOA 1.7e-5 / 1.7e-4 / 1.7e-3 s, TDOA slope 3.3e-9 / 3.3e-8 / 3.3e-7 s/s (high / medium / low); both FDOA families unset.)doc"),
    VELUNOR_CUTOFF(high_angle, "Largest angular offset graded High [rad]."),
    VELUNOR_CUTOFF(medium_angle, "Largest angular offset graded Medium [rad]."),
    VELUNOR_CUTOFF(low_angle, "Largest angular offset accepted [rad]."),
    VELUNOR_CUTOFF(high_angle_rate, "Largest angular-rate offset graded High [rad/s]."),
    VELUNOR_CUTOFF(medium_angle_rate, "Largest angular-rate offset graded Medium [rad/s]."),
    VELUNOR_CUTOFF(low_angle_rate, "Largest angular-rate offset accepted [rad/s]."),
    VELUNOR_CUTOFF(high_range, "Largest range offset graded High [km]."),
    VELUNOR_CUTOFF(medium_range, "Largest range offset graded Medium [km]."),
    VELUNOR_CUTOFF(low_range, "Largest range offset accepted [km]."),
    VELUNOR_CUTOFF(high_range_slope, "Largest range-slope offset graded High [km/s]."),
    VELUNOR_CUTOFF(medium_range_slope, "Largest range-slope offset graded Medium [km/s]."),
    VELUNOR_CUTOFF(low_range_slope, "Largest range-slope offset accepted [km/s]."),
    VELUNOR_CUTOFF(high_range_rate, "Largest range-rate offset graded High [km/s]."),
    VELUNOR_CUTOFF(medium_range_rate, "Largest range-rate offset graded Medium [km/s]."),
    VELUNOR_CUTOFF(low_range_rate, "Largest range-rate offset accepted [km/s]."),
    VELUNOR_CUTOFF(high_tdoa, "Largest TDOA offset graded High [s]."),
    VELUNOR_CUTOFF(medium_tdoa, "Largest TDOA offset graded Medium [s]."),
    VELUNOR_CUTOFF(low_tdoa, "Largest TDOA offset accepted [s]."),
    VELUNOR_CUTOFF(high_tdoa_slope, "Largest TDOA-slope offset graded High [s/s]."),
    VELUNOR_CUTOFF(medium_tdoa_slope, "Largest TDOA-slope offset graded Medium [s/s]."),
    VELUNOR_CUTOFF(low_tdoa_slope, "Largest TDOA-slope offset accepted [s/s]."),
    VELUNOR_CUTOFF(high_fdoa, "Largest FDOA offset graded High [Hz], or None (unset)."),
    VELUNOR_CUTOFF(medium_fdoa, "Largest FDOA offset graded Medium [Hz], or None (unset)."),
    VELUNOR_CUTOFF(low_fdoa, "Largest FDOA offset accepted [Hz], or None (unset)."),
    VELUNOR_CUTOFF(high_fdoa_slope, "Largest FDOA-slope offset graded High [Hz/s], or None (unset)."),
    VELUNOR_CUTOFF(medium_fdoa_slope, "Largest FDOA-slope offset graded Medium [Hz/s], or None (unset)."),
    VELUNOR_CUTOFF(low_fdoa_slope, "Largest FDOA-slope offset accepted [Hz/s], or None (unset)."),
};

#undef VELUNOR_CUTOFF

using R = Bind<TrackletResidual>;
// Getters only: a residual is a result to be read, with no constructor or setter entry. Signs
// differ between the fields: the two angular magnitudes cannot show a direction, while the
// right-ascension and declination components they summarise keep their signs.
const ClassItem kResidualItems[] = {
    R::getter<&TrackletResidual::mid_epoch>("mid_epoch", "The arc's first epoch plus half its span."),
    R::getter<&TrackletResidual::observation_count>("observation_count", "Number of observations reduced."),
    R::getter<&TrackletResidual::angular_position>(
        "angular_position", "Magnitude of the mean angular offset, right ascension cos-scaled [rad], or None."),
    R::getter<&TrackletResidual::angular_rate>("angular_rate",
                                               "Magnitude of the angular offset slopes [rad/s], or None."),
    R::getter<&TrackletResidual::right_ascension>("right_ascension",
                                                  "Mean right-ascension offset times cos(mean declination) [rad]."),
    R::getter<&TrackletResidual::declination>("declination", "Mean declination offset [rad]."),
    R::getter<&TrackletResidual::right_ascension_slope>(
        "right_ascension_slope", "Slope of the right-ascension offset times cos(mean declination) [rad/s]."),
    R::getter<&TrackletResidual::declination_slope>("declination_slope", "Slope of the declination offset [rad/s]."),
    R::getter<&TrackletResidual::range>("range", "Mean range offset [km], or None."),
    R::getter<&TrackletResidual::range_slope>("range_slope", "Slope of the range offset [km/s], or None."),
    R::getter<&TrackletResidual::range_rate>("range_rate", "Mean range-rate offset [km/s], or None."),
    R::getter<&TrackletResidual::tdoa>("tdoa", "Mean TDOA offset [s], or None."),
    R::getter<&TrackletResidual::tdoa_slope>("tdoa_slope", "Slope of the TDOA offset [s/s], or None."),
    R::getter<&TrackletResidual::fdoa>("fdoa", "Mean FDOA offset [Hz], or None."),
    R::getter<&TrackletResidual::fdoa_slope>("fdoa_slope", "Slope of the FDOA offset [Hz/s], or None."),
};

using A = Bind<TrackletAssociation>;
// Also read-only. The confidence follows the worst component, so a pairing with its angle graded
// High and its range graded Medium is Medium as a whole.
const ClassItem kAssociationItems[] = {
    A::getter<&TrackletAssociation::satellite_id>("satellite_id", "The satellite's id."),
    A::getter<&TrackletAssociation::residual>("residual", "The arc's aggregate offsets against the satellite."),
    A::getter<&TrackletAssociation::confidence>("confidence", "The grade of the worst gated component."),
};

}  // namespace estimation_tracklet_association_local
}  // namespace

// Grading with the default range cutoffs of 5, 50 and 500 km: an offset of 20 km fails high and
// passes medium, so it is Medium; exactly 50 km is still Medium because the cutoffs are inclusive;
// 600 km rejects the pairing. The local namespace in the type's name only reaches a
// using-declaration, so this is the ClassInfo of the estimation type itself.
const ClassTypeSpec& ClassInfo<estimation_tracklet_association_local::TrackletAssociationConfig>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_association_local::TrackletAssociationConfig>::spec(
        R"doc(The nested cutoffs that grade a tracklet's whole-arc offsets against a satellite.

Each family has three inclusive cutoffs, tested in the order high, medium, low: up to high a High-confidence match, up to medium a Medium one, up to low a Low one; above low the pairing is rejected. Every cutoff bounds the offset's magnitude and must be >= 0, float('inf') accepting any offset: the constructor and the setters refuse NaN, -inf and negative values with a ValueError naming the argument or property (the nesting is not checked). The constructor sets five families and takes the defaults for TDOA and its slope; the FDOA families start unset and are gated only once all three of their cutoffs are set.

Args:
    angle (tuple[float, float, float]): high, medium, low angular cutoffs [rad].
    angle_rate (tuple[float, float, float]): high, medium, low angular-rate cutoffs [rad/s].
    range (tuple[float, float, float]): high, medium, low range cutoffs [km].
    range_slope (tuple[float, float, float]): high, medium, low range-slope cutoffs [km/s].
    range_rate (tuple[float, float, float]): high, medium, low range-rate cutoffs [km/s].)doc",
        estimation_tracklet_association_local::kConfigItems);
    return spec;
}

// Because families come and go as a whole, a reader can test one field for None to learn about its
// partner: a missing range means a missing range slope too. Range rate is a family of its own and
// says nothing about either.
const ClassTypeSpec& ClassInfo<estimation_tracklet_association_local::TrackletResidual>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_association_local::TrackletResidual>::spec(
        R"doc(Observed minus predicted over a whole tracklet: per measured component the arc mean and its slope against time.

Families are present or absent as a whole: the six angular fields, range with its slope, range rate, TDOA with its slope, FDOA with its slope.)doc",
        estimation_tracklet_association_local::kResidualItems);
    return spec;
}

// Defined outside the unnamed namespace, like the two above, since other files reach the class
// through ClassInfo; only the item tables stay private to this file.
const ClassTypeSpec& ClassInfo<estimation_tracklet_association_local::TrackletAssociation>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_association_local::TrackletAssociation>::spec(
        "A tracklet paired with one satellite whose whole-arc offsets pass every gate, with the confidence of its "
        "worst component.",
        estimation_tracklet_association_local::kAssociationItems);
    return spec;
}

}  // namespace velunor::bindings
