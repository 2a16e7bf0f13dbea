#include "events/launch/screen/launch_intercept.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

#include "core/float_text.hpp"

namespace velunor::events::launch {
namespace {

// The IEEE 754 total-order key of a double: flips the magnitude bits of negatives so that the
// integers order as -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double value) noexcept {
    const auto bits = std::bit_cast<std::int64_t>(value);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

}  // namespace

bool intercept_precedes(const LaunchIntercept& a, const LaunchIntercept& b) noexcept {
    const std::int64_t dva = total_order_key(a.min_delta_v);
    const std::int64_t dvb = total_order_key(b.min_delta_v);
    if (dva != dvb) return dva < dvb;
    const std::int64_t ta = total_order_key(a.time_to_intercept);
    const std::int64_t tb = total_order_key(b.time_to_intercept);
    if (ta != tb) return ta < tb;
    // std::string compares through char_traits<char>, which orders as unsigned char.
    return std::string_view(a.target_id) < std::string_view(b.target_id);
}

void LaunchInterceptReport::replace_intercepts(std::vector<LaunchIntercept> records) {
    intercepts = std::move(records);
    if (intercepts.size() > 1) std::stable_sort(intercepts.begin(), intercepts.end(), intercept_precedes);
}

std::string repr(const LaunchIntercept& intercept) {
    std::string out = "LaunchIntercept(target_id='";
    out += intercept.target_id;
    out += "', mode='";
    out += name(intercept.mode);
    out += "', min_delta_v=";
    core::append_float_display(out, intercept.min_delta_v);
    out += ')';
    return out;
}

std::string repr(const LaunchInterceptReport& report) {
    std::string out = "LaunchInterceptReport(intercepts=";
    out += std::to_string(report.intercepts.size());
    out += ", budget=";
    core::append_float_display(out, report.budget);
    out += ')';
    return out;
}

}  // namespace velunor::events::launch
