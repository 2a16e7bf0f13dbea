// Transmitter and BistaticLinkBudget: the illuminator and the receive side of bistatic radar
// detection. Every value is checked where it enters; the getters of the fields come from the records' field lists.
#include <optional>
#include <string>
#include <utility>

#include "bindings/bodies/transmitter_class.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_transmitter_local {

using bodies::BistaticLinkBudget;
using bodies::Transmitter;

// Builds the Python classes for the illuminator and the receiver budget out of plain C++ records.
// A constructor function checks the numbers it is given and returns either a filled record or an
// error text, so no record is built from a refused number. The item tables gather these functions
// with their Python names and signatures, and the two spec() functions at the end hand the tables
// to the binding layer. Budget setters repeat the constructor's rule, so a later assignment cannot
// bring in a value the constructor would refuse. The range calculation needs both records: the
// budget does the work and takes the transmitter as its argument.
void append_field(std::string& out, const char* name, double value) {
    out += name;
    out += '=';
    core::append_float_display(out, value);
}

// ---- Transmitter -----------------------------------------------------------------------------

Result<Transmitter, std::string> make_transmitter(const elements::GeodeticPosition& position, double eirp,
                                                  double carrier_frequency, double minimum_elevation) {
    // The checks run in parameter order and the first failure returns, so a call with eirp = -1
    // and carrier_frequency = 0 reports only eirp. The name passed to each check ends up in the
    // error text, so it must stay equal to the Python parameter name.
    if (auto ok = check_value<ValueRule::Positive>("eirp", eirp); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_value<ValueRule::Positive>("carrier_frequency", carrier_frequency); !ok) {
        return Err{std::move(ok).error()};
    }
    // The angle is in radians and both ends of the range are allowed: 0.17 passes, while 10, meant
    // as degrees, is refused because it exceeds pi/2, about 1.571. Negative masks down to -pi/2
    // are accepted.
    if (auto ok = check_value<ValueRule::HalfPi>("minimum_elevation", minimum_elevation); !ok) {
        return Err{std::move(ok).error()};
    }
    // The braces fill the record by position, and the last three values are all doubles. Swapping
    // two of them would still compile, so this order must follow the record's field order. The
    // position is stored without any check here.
    return Transmitter{position, eirp, carrier_frequency, minimum_elevation};
}

// The name lives in the position, not in the transmitter itself, so both share one label. It is
// returned by value, so the caller's text is independent of the record.
std::optional<std::string> transmitter_name(const Transmitter& transmitter) { return transmitter.position.name; }

// An empty optional, which is None on the Python side, overwrites the old name and so clears it.
// No text is refused, not even an empty one.
void set_transmitter_name(Transmitter& transmitter, std::optional<std::string> name) {
    transmitter.position.name = std::move(name);
}

// The constructor's check on carrier_frequency keeps zero out of the divisor. By the formula in
// the item table, a carrier of 100 MHz gives 299792458 / 1e8, about 2.998 m.
double transmitter_wavelength(const Transmitter& transmitter) { return transmitter.wavelength(); }

// Shows the three numbers only. The position and its name are left out, so transmitters at
// different sites with equal numbers print the same text.
std::string transmitter_repr(const Transmitter& transmitter) {
    std::string out = "Transmitter(";
    append_field(out, "eirp", transmitter.eirp);
    out += ", ";
    append_field(out, "carrier_frequency", transmitter.carrier_frequency);
    out += ", ";
    append_field(out, "minimum_elevation", transmitter.minimum_elevation);
    return out + ")";
}

using T = Bind<Transmitter>;
// The signature text must list the parameters in the order make_transmitter takes them. The
// attribute and setter entries for "name" form one read-write property, while wavelength has no
// setter because it is derived from the carrier frequency.
const ClassItem kTransmitterItems[] = {
    T::constructor<&make_transmitter, "(position, eirp, carrier_frequency, minimum_elevation)">(),
    T::attribute<&transmitter_name>("name", "The site's name, the transmitter's name; None when unnamed."),
    T::setter<&set_transmitter_name, "name">("name", "Sets the site's name; None clears it."),
    T::attribute<&transmitter_wavelength>("wavelength", "Carrier wavelength 299792458 / carrier_frequency [m]."),
    T::repr<&transmitter_repr>(),
};

// ---- BistaticLinkBudget ----------------------------------------------------------------------

// Every quantity of the budget is a positive physical value (a linear ratio, a temperature, a
// bandwidth, an area): zero or less, or not finite, makes the range product meaningless.
Result<BistaticLinkBudget, std::string> make_budget(double receive_gain, double system_noise_temperature,
                                                    double noise_bandwidth, double system_losses, double minimum_snr,
                                                    double target_rcs) {
    // Pairing each value with its Python name lets one loop check all six and still name the
    // culprit. The array order decides which error is seen: with noise_bandwidth = 0 and
    // minimum_snr = -1, the message names noise_bandwidth.
    const std::pair<const char*, double> values[] = {{"receive_gain", receive_gain},
                                                     {"system_noise_temperature", system_noise_temperature},
                                                     {"noise_bandwidth", noise_bandwidth},
                                                     {"system_losses", system_losses},
                                                     {"minimum_snr", minimum_snr},
                                                     {"target_rcs", target_rcs}};
    for (const auto& [name, value] : values) {
        if (auto ok = check_value<ValueRule::Positive>(name, value); !ok) return Err{std::move(ok).error()};
    }
    // All six fields are doubles filled by position, so the compiler cannot notice a swapped pair.
    // Keep this order in step with the record's fields.
    return BistaticLinkBudget{receive_gain, system_noise_temperature, noise_bandwidth,
                              system_losses, minimum_snr,              target_rcs};
}

// The record type supplies these values itself and they do not pass through make_budget, so the
// preset has to meet the positive rule on its own.
BistaticLinkBudget illustrative_budget() { return BistaticLinkBudget::illustrative(); }

// The result is the square of a range product, so callers must compare squares. A target 200 km
// from the transmitter and 50 km from the receiver has the product 10000 km², and is detectable
// when this function returns at least 1e8 km⁴.
double max_range_product_squared(const BistaticLinkBudget& budget, const Transmitter& transmitter) {
    return budget.max_range_product_squared(transmitter);
}

// The fields appear under their Python names in constructor order, so the text reads like a
// keyword call. A field added to the budget has to be added here by hand.
std::string budget_repr(const BistaticLinkBudget& b) {
    std::string out = "BistaticLinkBudget(";
    append_field(out, "receive_gain", b.receive_gain);
    out += ", ";
    append_field(out, "system_noise_temperature", b.system_noise_temperature);
    out += ", ";
    append_field(out, "noise_bandwidth", b.noise_bandwidth);
    out += ", ";
    append_field(out, "system_losses", b.system_losses);
    out += ", ";
    append_field(out, "minimum_snr", b.minimum_snr);
    out += ", ";
    append_field(out, "target_rcs", b.target_rcs);
    return out + ")";
}

using L = Bind<BistaticLinkBudget>;

// A budget quantity's setter: the value must be finite and > 0, else it is refused naming it.
template <double BistaticLinkBudget::*Field, FixedString Name>
ClassItem positive_setter(const char* doc) {
    // One template argument supplies both the attribute name and the name in the error text, so
    // the two cannot drift apart. The field is chosen by member pointer at compile time, which
    // gives each field its own setter function. The name is a template argument and therefore has
    // static lifetime, so the pointer from c_str() stays valid after this call.
    return L::setter<&checked_set<Field, Name, ValueRule::Positive>>(Name.c_str(), doc);
}
const ClassItem kBudgetItems[] = {
    L::constructor<&make_budget,
                   "(receive_gain, system_noise_temperature, noise_bandwidth, system_losses, minimum_snr, "
                   "target_rcs)">(),
    L::static_method<&illustrative_budget, "illustrative()">(
        R"doc(Returns an **illustrative** link budget, not an authoritative default.

A generic VHF/UHF passive-radar receiver: receive gain 1000, system noise temperature 290 K, noise bandwidth 1 MHz, system losses 2, minimum SNR 10 and target RCS 1 m².)doc"),
    positive_setter<&BistaticLinkBudget::receive_gain, "receive_gain">("Sets the receive gain (linear)."),
    positive_setter<&BistaticLinkBudget::system_noise_temperature, "system_noise_temperature">(
        "Sets the system noise temperature [K]."),
    positive_setter<&BistaticLinkBudget::noise_bandwidth, "noise_bandwidth">("Sets the noise bandwidth [Hz]."),
    positive_setter<&BistaticLinkBudget::system_losses, "system_losses">("Sets the system loss factor (linear)."),
    positive_setter<&BistaticLinkBudget::minimum_snr, "minimum_snr">("Sets the detection threshold SNR (linear)."),
    positive_setter<&BistaticLinkBudget::target_rcs, "target_rcs">("Sets the target radar cross-section [m²]."),
    L::method<&max_range_product_squared, "max_range_product_squared($self, transmitter)">(
        R"doc(Returns the squared largest detectable bistatic range product (Rt·Rr)max² [km⁴].

The bistatic radar equation solved at the detection threshold: target_rcs · receive_gain · eirp · λ² / (minimum_snr · (4π)³ k · system_noise_temperature · noise_bandwidth · system_losses), with Boltzmann's constant k = 1.380649e-23 J/K, converted from m⁴ to km⁴. A target at ranges Rt from the transmitter and Rr from the receiver is detectable when (Rt·Rr)² is at most this value.

Args:
    transmitter (Transmitter): the illuminator.)doc"),
    L::repr<&budget_repr>(),
};

}  // namespace bodies_transmitter_local
}  // namespace

// The spec is a local static: it is built on the first call, under the language's thread-safe
// initialisation, and later calls return a reference to the same object.
const ClassTypeSpec& ClassInfo<bodies_transmitter_local::Transmitter>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_transmitter_local::Transmitter>::spec(
        R"doc(A fixed ground transmitter used as an illuminator of opportunity for bistatic radar.

The site's optional name is the transmitter's name. The constructor refuses (ValueError naming the argument) an eirp or carrier_frequency that is not finite and > 0, and a minimum_elevation outside [-pi/2, pi/2].

Args:
    position (GeodeticPosition): the site on the WGS-84 ellipsoid (a copy is stored).
    eirp (float): effective isotropic radiated power [W].
    carrier_frequency (float): transmit carrier frequency [Hz].
    minimum_elevation (float): horizon mask a target must rise above to be illuminated [rad].)doc",
        bodies_transmitter_local::kTransmitterItems);
    return spec;
}

// Callers may keep the returned reference, since the static lives until the program ends. The item
// table it is built from is also static.
const ClassTypeSpec& ClassInfo<bodies_transmitter_local::BistaticLinkBudget>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_transmitter_local::BistaticLinkBudget>::spec(
        R"doc(The receiving side of the bistatic radar equation, the detection threshold and one target RCS.

Gains, losses and signal-to-noise ratios are linear power ratios, not decibels. Every value must be finite and > 0: the constructor and the setters refuse any other with a ValueError naming it.

Args:
    receive_gain (float): receive-antenna gain toward the target (linear, > 0).
    system_noise_temperature (float): receiver system noise temperature [K] (> 0).
    noise_bandwidth (float): receiver noise bandwidth [Hz] (> 0).
    system_losses (float): aggregate system loss factor (linear, >= 1).
    minimum_snr (float): detection threshold signal-to-noise ratio (linear, > 0).
    target_rcs (float): target radar cross-section [m²] (> 0).)doc",
        bodies_transmitter_local::kBudgetItems);
    return spec;
}

}  // namespace velunor::bindings
