// The liftoff window of a launch-window sweep and the launch epochs it is sampled at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_family.hpp"
#include "core/result.hpp"
#include "time/eop_error.hpp"
#include "frames/model_fidelity.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

// The end lies `seconds` (> 0) before the start.
struct EndBeforeStart {
    static constexpr std::string_view kind_name = "EndBeforeStart";
    double seconds = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const { fields.field("seconds", seconds); }
    bool operator==(const EndBeforeStart&) const = default;
};
// The start could not be carried into the end's time system.
struct WindowTimeConversion {
    static constexpr std::string_view kind_name = "WindowTimeConversion";
    eop::EopError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const WindowTimeConversion&) const = default;
};

enum class LaunchWindowErrorKind : std::uint8_t { EndBeforeStart, WindowTimeConversion };

class LaunchWindowError
    : public core::ErrorFamily<LaunchWindowErrorKind, EndBeforeStart, WindowTimeConversion> {
public:
    using ErrorFamily::ErrorFamily;
};

// Liftoff times [start, end]. Both epochs are kept as given, each in its own time system; `make`
// checks that the end is not before the start once the start is carried into the end's system.
struct LaunchWindow {
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};
    // end - start in seconds, start carried into end's system; fixed at creation.
    double duration = 0.0;

    [[nodiscard]] static Result<LaunchWindow, LaunchWindowError> make(const time::ModifiedJulianDate& start,
                                                                      const time::ModifiedJulianDate& end);

    [[nodiscard]] double duration_seconds() const noexcept { return duration; }

    // The swept launch epochs, earliest first and never empty: the start alone for a window
    // without positive duration, else 9 (Precision), 5 (Balanced) or 3 (Speed) epochs at
    // start + D i / (n - 1), all in the start's time system. The coarser grids are subsets of the
    // finer ones.
    [[nodiscard]] std::vector<time::ModifiedJulianDate> epochs(frames::PerformancePriority priority) const;

    bool operator==(const LaunchWindow&) const = default;
};

// Launch epochs per window at a priority: 9, 5 or 3.
[[nodiscard]] constexpr std::uint64_t window_epoch_count(frames::PerformancePriority priority) noexcept {
    switch (priority) {
        case frames::PerformancePriority::Precision: return 9;
        case frames::PerformancePriority::Balanced: return 5;
        case frames::PerformancePriority::Speed: return 3;
    }
    return 5;
}

}  // namespace velunor::events::launch
