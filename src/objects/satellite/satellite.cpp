// The Satellite record's builders and copies, and the quantities derived from its fields.
#include "objects/satellite/satellite.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "elements/ephemeris/ephemeris.hpp"
#include "elements/keplerian.hpp"

namespace velunor::bodies {
namespace {

using elements::KeplerianType;
using elements::TLE;

// Whether a code point is white space in Unicode's sense (the White_Space property).
[[nodiscard]] constexpr bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether the text holds a character other than Unicode white space. Bytes that do not decode as
// UTF-8 count as visible: they are certainly not white space.
[[nodiscard]] bool has_visible_character(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        // Without the cast, a platform with signed char would make bytes from 0x80 up negative,
        // and they would pass as one-byte characters.
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length: 0xE3 >> 4 is 0xE, so three
        // bytes. A stray continuation byte matches no pattern and gives 0.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // The length test also keeps the loop below from reading past the end of a truncated
        // sequence.
        if (length == 0 || i + length > text.size()) return true;
        // The mask strips the length bits from the lead byte. For E3 80 80 it is 0x7F >> 3 = 0x0F,
        // leaving 3; two rounds of shifting in six zero bits then give 0x3000, which is a white
        // space character.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return true;
            c = (c << 6) | (next & 0x3F);
        }
        if (!is_unicode_space(c)) return true;
        i += length;
    }
    // Reached for empty text too, so from_tle falls back to the satellite number for an empty name
    // as well as a blank one.
    return false;
}

}  // namespace

double Satellite::wet_mass() const noexcept {
    // The choice depends on the list, not on the propellant left: with a dry mass of 800 and one
    // tank of 0 kg the result is 800, whatever mass holds.
    if (tanks.empty()) return mass;
    double total = dry_mass;
    for (const Tank& tank : tanks) total += tank.mass;
    return total;
}

std::optional<std::uint32_t> Satellite::catalog_number() const noexcept {
    if (norad_id) return norad_id;
    if (tle) return tle->satellite_number;
    return std::nullopt;
}

std::int32_t Satellite::ephemeris_norad_id() const noexcept {
    // The ephemeris field is signed 32-bit; a larger number is stored as its bit pattern.
    const std::optional<std::uint32_t> number = catalog_number();
    // For example, 3000000000 becomes -1294967296.
    return number ? static_cast<std::int32_t>(*number) : elements::kDefaultNoradId;
}

Satellite Satellite::from_tle(TLE tle) {
    Satellite satellite;
    if (tle.name && has_visible_character(*tle.name)) {
        satellite.id = *tle.name;
    } else {
        satellite.id = std::to_string(tle.satellite_number);
    }
    satellite.name = tle.name;
    // The set is moved away here, so the identifier and name must be taken from it before this
    // call.
    satellite.set_tle(std::move(tle));
    return satellite;
}

void Satellite::set_tle(TLE new_tle) {
    switch (new_tle.keplerian_state.keplerian_type) {
        case KeplerianType::MeanKozaiPPT3: {
            auto built = propagation::PPT3::create(new_tle);
            // The old propagator is dropped whether or not the new one was built; otherwise a
            // failed build would leave it answering for the new element set.
            ppt3_propagator.reset();
            if (built) ppt3_propagator.emplace(std::move(built).value());
            sgp4_propagator.reset();
            cartesian_state.reset();
            break;
        }
        case KeplerianType::Osculating: {
            // EGM96's μ, the field numerical propagation uses, not SGP4's WGS-72 value.
            auto converted = elements::to_cartesian(new_tle.keplerian_state.keplerian_elements,
                                                    new_tle.keplerian_state.epoch, core::ReferenceFrame::TEME,
                                                    kSatelliteMu);
            // Unit areas and mass make the two coefficients the ballistic and radiation-pressure
            // scale factors of the element set.
            mass = 1.0;
            drag_area = 1.0;
            srp_area = 1.0;
            const double b_term = new_tle.force_terms.b_term;
            // Zero, negative and NaN terms all fail the comparison and become 0, which switches
            // the drag scale off instead of reversing it: 0.02 stays 0.02, -0.1 becomes 0.
            drag_coefficient = b_term > 0.0 ? b_term : 0.0;
            const std::optional<double> agom = new_tle.force_terms.agom;
            srp_coefficient = agom && *agom > 0.0 ? *agom : 0.0;
            sgp4_propagator.reset();
            ppt3_propagator.reset();
            if (converted) {
                cartesian_state = std::move(converted).value();
            } else {
                cartesian_state.reset();
            }
            // Integration may restart from this state, which belongs to the orbit being replaced.
            last_integrated_state.reset();
            break;
        }
        // Every kind other than the two above is handed to SGP4, including any added to the
        // enumeration later.
        default: {
            auto built = propagation::SGP4::create(new_tle);
            sgp4_propagator.reset();
            if (built) sgp4_propagator.emplace(std::move(built).value());
            ppt3_propagator.reset();
            cartesian_state.reset();
            break;
        }
    }
    // Moved only after the switch, since each branch still reads new_tle.
    tle = std::move(new_tle);
    // A covering cached ephemeris is consulted before any propagator, so a kept one would go on
    // answering for the former orbit. Only this satellite's handle is released; copies that share
    // the arc keep it.
    ephemeris.reset();
}

// The temporary copy is an rvalue, so this call selects the && overload and does not recurse.
Satellite Satellite::with_tle(TLE new_tle) const& { return Satellite(*this).with_tle(std::move(new_tle)); }

Satellite Satellite::with_tle(TLE new_tle) && {
    set_tle(std::move(new_tle));
    // Inside the function *this is an lvalue, so without the move the return would copy every
    // field.
    return std::move(*this);
}

void Satellite::clear_tle() noexcept {
    tle.reset();
    sgp4_propagator.reset();
    ppt3_propagator.reset();
    cartesian_state.reset();
    ephemeris.reset();
}

void Satellite::set_cartesian_state(elements::CartesianState state) {
    cartesian_state = std::move(state);
    tle.reset();
    // Both propagators take precedence over the Cartesian state in a state query, so a remaining
    // one would hide the state just set.
    sgp4_propagator.reset();
    ppt3_propagator.reset();
    ephemeris.reset();
    last_integrated_state.reset();
}

Satellite Satellite::with_cartesian_state(elements::CartesianState state) const& {
    return Satellite(*this).with_cartesian_state(std::move(state));
}

Satellite Satellite::with_cartesian_state(elements::CartesianState state) && {
    set_cartesian_state(std::move(state));
    return std::move(*this);
}

Satellite Satellite::clone_without_caches() const {
    Satellite copy = *this;
    // Resetting the copy's handle leaves this satellite's own cache in place.
    copy.ephemeris.reset();
    copy.last_integrated_state.reset();
    return copy;
}

Satellite Satellite::clone_without_propagators() const {
    Satellite copy = clone_without_caches();
    copy.sgp4_propagator.reset();
    copy.ppt3_propagator.reset();
    return copy;
}

Satellite Satellite::clone_cartesian_only() const {
    Satellite copy = clone_without_propagators();
    copy.tle.reset();
    return copy;
}

Satellite Satellite::copy_for_span(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end) const {
    // The order matters: ephemeris_covers rejects a null or empty ephemeris, and only then is
    // front() read. The frame of the first state stands for the whole arc.
    const bool covered = ephemeris_covers(ephemeris.get(), start, end) &&
                         ephemeris->states.front().reference_frame == core::ReferenceFrame::TEME;
    // Such a satellite must integrate anew for this span. Without the last integrated state, the
    // copy starts from the Cartesian state and not from wherever an earlier query ended.
    if (!sgp4_propagator && cartesian_state &&
        integrator.settings.integrator_type == propagation::IntegratorType::GaussJackson8 && !covered) {
        return clone_without_caches();
    }
    return clone();
}

void Satellite::assign_orbit_from(const Satellite& source) {
    cartesian_state = source.cartesian_state;
    tle = source.tle;
    sgp4_propagator = source.sgp4_propagator;
    ppt3_propagator = source.ppt3_propagator;
    // Only the handle is copied; the arc is const, so neither satellite can alter it through this
    // field.
    ephemeris = source.ephemeris;
    last_integrated_state = source.last_integrated_state;
    mass = source.mass;
    drag_area = source.drag_area;
    drag_coefficient = source.drag_coefficient;
    srp_area = source.srp_area;
    srp_coefficient = source.srp_coefficient;
    // Tanks are paired by position and none is added or removed: with three here and two in the
    // source, the first two take the source's masses and the third keeps its own.
    const std::size_t shared_tanks = std::min(tanks.size(), source.tanks.size());
    for (std::size_t i = 0; i < shared_tanks; ++i) tanks[i].mass = source.tanks[i].mass;
    // Gauss-Jackson builds each step on earlier ones, and those held here were computed for the
    // previous orbit.
    integrator.invalidate_gj8_cache();
}

bool ephemeris_covers(const elements::Ephemeris* ephemeris, const time::ModifiedJulianDate& start,
                      const time::ModifiedJulianDate& end) noexcept {
    // The null and empty tests must come first, as front() and back() need a state. Both ends are
    // inclusive: an arc from day 100 to day 200 covers exactly 100 to 200, but not 150 to 201.
    return ephemeris != nullptr && !ephemeris->states.empty() && ephemeris->states.front().epoch <= start &&
           end <= ephemeris->states.back().epoch;
}

}  // namespace velunor::bodies
