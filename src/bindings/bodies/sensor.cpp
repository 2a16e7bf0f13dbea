// Sensor and SensorSteeringConstraints: a measurement sensor with its noises, gates and agility.
// Every field of a sensor is settable; a noise must be finite and >= 0 (or None), the gates and the
// steering budget are validated on construction and on set. The getters come from the records' field lists.
#include <optional>
#include <string>

#include "bindings/bodies/sensor_class.hpp"
#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "elements/sensor_checks.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_sensor_local {

using bodies::Sensor;
using bodies::SensorSteeringConstraints;

// Everything except the identifier is carried over, the noises and gates included, and the sensor
// it is called on stays as it was. The new text is not compared with other sensors' identifiers,
// so uniqueness is the caller's concern.
Sensor with_id(const Sensor& sensor, std::string id) {
    Sensor copy = sensor;
    copy.id = std::move(id);
    return copy;
}

// A noise setter: None clears the noise, a value must be a usable sigma (finite, >= 0).
template <std::optional<double> Sensor::*Field, FixedString Name>
Status<std::string> set_noise(Sensor& sensor, std::optional<double> sigma) {
    // The field name is a template argument, so one function serves all the noises and the message
    // still names the property that was assigned.
    auto checked = bodies::check_noise(Name.view(), sigma);
    // Written only after the check, so a refused value leaves the sensor unchanged: with a range
    // noise of 0.01, assigning -1 raises and 0.01 stays. Zero passes, and it differs from None,
    // which says that the quantity is not measured at all.
    if (checked) sensor.*Field = sigma;
    return checked;
}

using S = Bind<Sensor>;
// The setters fall into three kinds: plain members stored as given, noises checked by set_noise,
// and the angular resolution, which has to be above zero where a noise may equal it. Each noise
// entry states its name twice, once for the error message and once for the property, and the two
// have to agree.
const ClassItem kSensorItems[] = {
    S::constructor<&bodies::sensor::make_checked, "(angular_noise=None)">(),
    S::method<&with_id, "with_id($self, id)">(R"doc(Returns a copy of this sensor with another identifier.

Args:
    id (str): the new identifier; any text, the empty one included.)doc"),
    S::setter<&Sensor::id, "id">("id", "Sets the identifier."),
    S::setter<&Sensor::name, "name">("name", "Sets the label; None clears it."),
    S::setter<&set_noise<&Sensor::angular_noise, "angular_noise">>(
        "angular_noise", "Sets the angular noise [rad], finite and >= 0; None clears it."),
    S::setter<&set_noise<&Sensor::range_noise, "range_noise">>(
        "range_noise", "Sets the range noise [km], finite and >= 0; None clears it."),
    S::setter<&set_noise<&Sensor::range_rate_noise, "range_rate_noise">>(
        "range_rate_noise", "Sets the range-rate noise [km/s], finite and >= 0; None clears it."),
    S::setter<&set_noise<&Sensor::angular_rate_noise, "angular_rate_noise">>(
        "angular_rate_noise", "Sets the angular-rate noise [rad/s], finite and >= 0; None clears it."),
    S::setter<&set_noise<&Sensor::tdoa_noise, "tdoa_noise">>(
        "tdoa_noise", "Sets the TDOA noise [s], finite and >= 0; None clears it."),
    S::setter<&set_noise<&Sensor::fdoa_noise, "fdoa_noise">>(
        "fdoa_noise", "Sets the FDOA noise [Hz], finite and >= 0; None clears it."),
    S::setter<&Sensor::constraints>("constraints", "Sets the visibility gates (a copy is stored)."),
    S::setter<&Sensor::steering_constraints>("steering_constraints",
                                             "Sets the steering agility (a copy is stored); None clears it."),
    S::setter<&checked_set<&Sensor::angular_resolution, "angular_resolution", ValueRule::Positive>>(
        "angular_resolution", "Sets the angular resolution [rad], finite and > 0; None clears it."),
};

// The signature shows "..." for slew_rate because its default is infinity, for which Python has no
// literal; the two times can show theirs.
Result<SensorSteeringConstraints, std::string> make_steering(Omittable<double> slew_rate,
                                                             Omittable<double> settle_time,
                                                             Omittable<double> setup_time) {
    SensorSteeringConstraints s;
    // An omitted argument leaves the record's own default in place, so the defaults live in the
    // record and not here. The signature string repeats them for the reader and has to follow if
    // they change.
    if (slew_rate.value) s.slew_rate = *slew_rate.value;
    if (settle_time.value) s.settle_time = *settle_time.value;
    if (setup_time.value) s.setup_time = *setup_time.value;
    // The checks look at the finished record, so defaults are tested along with given values. The
    // first failure wins: slew_rate=0 together with settle_time=-1 reports the slew rate only.
    if (auto checked = bodies::check_slew_rate(s.slew_rate); !checked) return Err{std::move(checked).error()};
    // Uses the same rule as the settle_time setter below, so a value the constructor refuses
    // cannot be assigned later either; setup_time is paired in the same way.
    if (auto checked = check_value<ValueRule::NonNegative>("settle_time", s.settle_time); !checked) {
        return Err{std::move(checked).error()};
    }
    if (auto checked = check_value<ValueRule::NonNegative>("setup_time", s.setup_time); !checked) {
        return Err{std::move(checked).error()};
    }
    return s;
}

// An infinite slew rate repoints at once; an infinite settle or set-up time would mean a sensor
// that never looks again, so the two times are finite.
Status<std::string> set_slew_rate(SensorSteeringConstraints& s, double value) {
    // The same check as in the constructor, made before the write, so a refused rate leaves the
    // earlier one in force.
    auto checked = bodies::check_slew_rate(value);
    if (checked) s.slew_rate = value;
    return checked;
}

using G = Bind<SensorSteeringConstraints>;
// The slew rate has a setter of its own because infinity is a legal value for it, while the
// generic checked setter with the NonNegative rule demands a finite number, as the two times need.
const ClassItem kSteeringItems[] = {
    G::constructor<&make_steering, "(slew_rate=..., settle_time=0.0, setup_time=0.0)">(),
    G::setter<&set_slew_rate>("slew_rate",
                              "Sets the largest slew rate [rad/s]; must be > 0 (inf: repoints instantaneously)."),
    G::setter<&checked_set<&SensorSteeringConstraints::settle_time, "settle_time", ValueRule::NonNegative>>(
        "settle_time", "Sets the settle time [s]; must be finite and >= 0."),
    G::setter<&checked_set<&SensorSteeringConstraints::setup_time, "setup_time", ValueRule::NonNegative>>(
        "setup_time", "Sets the set-up time [s]; must be finite and >= 0."),
};

}  // namespace bodies_sensor_local
}  // namespace

// The local static is built on the first call and only once, even when threads race for it, and
// the returned reference stays valid for later calls. The item table it is built from is a
// namespace-scope array, so it lasts as long.
const ClassTypeSpec& ClassInfo<bodies_sensor_local::Sensor>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_sensor_local::Sensor>::spec(
        R"doc(One measurement sensor: identifier, label, 1-sigma noises, visibility gates and agility.

An absent noise means the sensor does not measure that quantity. The constructor mints a random version-4 UUID as identifier and sets the permissive default constraints; every other field starts absent. Every property is settable; a noise must be finite and >= 0 (None means the quantity is not measured); getters of records return copies.

Args:
    angular_noise (float | None): 1-sigma angular noise [rad], finite and >= 0.

Raises:
    ValueError: if a noise is negative or not finite.)doc",
        bodies_sensor_local::kSensorItems);
    return spec;
}

// An example of the time between looks in the doc string: a slew of 0.5 rad at 0.1 rad/s with 2 s
// to settle and 1 s of set-up takes 5 + 2 + 1 = 8 s. With the default infinite rate the first term
// is 0 and only the two times count, 3 s here.
const ClassTypeSpec& ClassInfo<bodies_sensor_local::SensorSteeringConstraints>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_sensor_local::SensorSteeringConstraints>::spec(
        R"doc(How fast a sensor repoints and how long it needs before it can collect again.

Scheduling keeps two consecutive looks of a sensor apart by at least the repointing time
    slew angle / slew_rate + settle_time + setup_time,
where the slew angle lies between the sensor-to-target line of sight at the end of the earlier
look and the one at the start of the later look (the line of sight follows its target through
a look; a ground sensor's directions are taken in the Earth-fixed frame). A sensor's first look
needs no repointing before it, and a sensor without steering constraints repoints at once.

Args:
    slew_rate (float): largest boresight rate [rad/s], > 0; default inf (instantaneous).
    settle_time (float): time to stabilise after a slew [s], finite and >= 0; default 0.
    setup_time (float): per-task reconfiguration overhead [s], finite and >= 0; default 0.

Raises:
    ValueError: slew_rate is not > 0, or a time is negative or not finite.)doc",
        bodies_sensor_local::kSteeringItems);
    return spec;
}

}  // namespace velunor::bindings
