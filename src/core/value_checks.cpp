#include "core/value_checks.hpp"

#include <cmath>
#include <numbers>

#include "core/float_text.hpp"

namespace velunor::core {
namespace {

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
    if (!std::isfinite(value) || value < 0.0) return refusal(name, "finite and >= 0", unit, value);
    return Unit{};
}

Status<std::string> check_positive(std::string_view name, double value, std::string_view unit) {
    if (!std::isfinite(value) || !(value > 0.0)) return refusal(name, "finite and > 0", unit, value);
    return Unit{};
}

Status<std::string> check_positive_or_infinite(std::string_view name, double value, std::string_view unit) {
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

}  // namespace velunor::core
