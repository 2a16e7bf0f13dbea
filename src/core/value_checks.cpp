/*
 * Tests a double against a range and returns either Unit or an Err holding a ready sentence with
 * the argument's name, the rule and the value. The checks for finite values share one message
 * builder, and the fixed physical ranges only hand their limits, with the limits' printed form, to
 * check_within. The checks that admit +inf, and the epoch check, build their own sentence because
 * its wording differs. No state is kept between calls, and a value is refused rather than clamped.
 */
#include "core/value_checks.hpp"

#include <cmath>
#include <numbers>

#include "core/float_text.hpp"

namespace velunor::core {
namespace {

// The unit follows the requirement with nothing between them, so callers pass it with its leading
// space: "> 0" and " kg" give "> 0 kg", and an empty unit leaves no gap.
Err<std::string> refusal(std::string_view name, std::string_view requirement, std::string_view unit, double value) {
    std::string out(name);
    out += " must be ";
    out += requirement;
    out += unit;
    out += "; got ";
    append_float_display(out, value);
    return Err{std::move(out)};
}

}  // namespace

Status<std::string> check_finite(std::string_view name, double value) {
    if (!std::isfinite(value)) return refusal(name, "finite", {}, value);
    return Unit{};
}

Status<std::string> check_non_negative(std::string_view name, double value, std::string_view unit) {
    // NaN < 0.0 is false, so without the isfinite test both NaN and +inf would pass.
    if (!std::isfinite(value) || value < 0.0) return refusal(name, "finite and >= 0", unit, value);
    return Unit{};
}

Status<std::string> check_positive(std::string_view name, double value, std::string_view unit) {
    if (!std::isfinite(value) || !(value > 0.0)) return refusal(name, "finite and > 0", unit, value);
    return Unit{};
}

Status<std::string> check_positive_or_infinite(std::string_view name, double value, std::string_view unit) {
    // There is no isfinite test because +inf must pass. The negated comparison still refuses NaN,
    // which compares false with everything; value <= 0.0 would let it through.
    if (!(value > 0.0)) {
        std::string out(name);
        out += " must be > 0";
        out += unit;
        out += " (float('inf') allowed); got ";
        append_float_display(out, value);
        return Err{std::move(out)};
    }
    return Unit{};
}

Status<std::string> check_non_negative_or_infinite(std::string_view name, double value, std::string_view unit) {
    if (!(value >= 0.0)) {
        std::string out(name);
        out += " must be >= 0";
        out += unit;
        out += " (float('inf') allowed); got ";
        append_float_display(out, value);
        return Err{std::move(out)};
    }
    return Unit{};
}

Status<std::string> check_within(std::string_view name, double value, double low, double high,
                                 std::string_view low_text, std::string_view high_text, std::string_view unit) {
    // Both comparisons are false for NaN, so isfinite has to catch it. The limits need low <=
    // high, or every value is refused, and the caller keeps the two texts in step with the
    // numbers.
    if (!std::isfinite(value) || value < low || value > high) {
        std::string requirement = "finite and within [";
        requirement += low_text;
        requirement += ", ";
        requirement += high_text;
        requirement += ']';
        return refusal(name, requirement, unit, value);
    }
    return Unit{};
}

Status<std::string> check_half_pi(std::string_view name, double radians) {
    constexpr double kHalfPi = std::numbers::pi / 2.0;
    return check_within(name, radians, -kHalfPi, kHalfPi, "-pi/2", "pi/2", " rad");
}

Status<std::string> check_epoch_day_count(std::string_view name, double value, double mjd) {
    // The largest whole day count an epoch holds (time::kMaxDays, which this layer cannot see).
    constexpr double kMaxDays = 106751991167300.0;
    // Only the whole day is limited, so a fraction on the last day passes: 106751991167300.75
    // floors to 106751991167300. Below zero floor moves away from zero, so -106751991167300.25
    // becomes -106751991167301 and is refused.
    const double whole = std::floor(mjd);
    if (!std::isfinite(mjd) || whole < -kMaxDays || whole > kMaxDays) {
        std::string out(name);
        out += " must give an epoch within MJD [-106751991167300, 106751991167300]; got ";
        // Shows the caller's own argument, not the day count derived from it, so the number
        // matches what was passed in.
        append_float_display(out, value);
        return Err{std::move(out)};
    }
    return Unit{};
}

Status<std::string> check_site_altitude(std::string_view name, double km) {
    return check_within(name, km, -12.0, 1.5e6, "-12", "1.5e6", " km");
}

Status<std::string> check_speed(std::string_view name, double km_per_s) {
    return check_within(name, km_per_s, 0.0, 299792.458, "0", "299792.458", " km/s");
}

Status<std::string> check_longitude_degrees(std::string_view name, double degrees) {
    return check_within(name, degrees, -360.0, 360.0, "-360", "360", " deg");
}

Status<std::string> check_longitude_radians(std::string_view name, double radians) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    return check_within(name, radians, -kTwoPi, kTwoPi, "-2pi", "2pi", " rad");
}

}  // namespace velunor::core
