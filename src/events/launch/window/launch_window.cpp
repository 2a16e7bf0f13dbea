#include "events/launch/window/launch_window.hpp"

#include "core/float_text.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::events::launch {

void EndBeforeStart::append_display(std::string& out) const {
    out += "launch window end is ";
    core::append_float_display(out, seconds);
    out += " s before its start (t1 < t0)";
}

void WindowTimeConversion::append_display(std::string& out) const {
    out += "invalid launch window: ";
    error.append_display(out);
}

Result<LaunchWindow, LaunchWindowError> LaunchWindow::make(const time::ModifiedJulianDate& start,
                                                           const time::ModifiedJulianDate& end) {
    Result<time::ModifiedJulianDate, eop::EopError> carried = time::to_system(start, end.time_system);
    if (!carried) return Err(LaunchWindowError{WindowTimeConversion{std::move(carried).error()}});
    // Whole days x 86400 plus nanoseconds / 1e9 of the canonical difference, both ways round so
    // that a refusal states start - end exactly rather than a negated sum.
    Result<time::TimeSpan, eop::EopError> ahead = time::difference(end, *carried);
    if (!ahead) return Err(LaunchWindowError{WindowTimeConversion{std::move(ahead).error()}});
    const double duration = time::in_seconds(*ahead);
    if (duration < 0.0) {
        Result<time::TimeSpan, eop::EopError> behind = time::difference(*carried, end);
        if (!behind) return Err(LaunchWindowError{WindowTimeConversion{std::move(behind).error()}});
        return Err(LaunchWindowError{EndBeforeStart{time::in_seconds(*behind)}});
    }
    return LaunchWindow{start, end, duration};
}

std::vector<time::ModifiedJulianDate> LaunchWindow::epochs(frames::PerformancePriority priority) const {
    if (!(duration > 0.0)) return {start};
    const std::uint64_t n = window_epoch_count(priority);
    std::vector<time::ModifiedJulianDate> out;
    out.reserve(n);
    const double last = static_cast<double>(n - 1);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double offset = (duration * static_cast<double>(i)) / last;
        out.push_back(time::add_span(start, time::TimeSpan::from_seconds(offset)));
    }
    return out;
}

}  // namespace velunor::events::launch
