// The probability-of-collision refinement of a launch screen's report: for every flagged entry
// that records the interceptor's velocity at the crossing, the Pc between the interceptor (its
// uncertainty a diagonal TEME dispersion) and the target (its own covariance, rotated to TEME at
// the intercept epoch) with the report's reach tolerance as hard-body radius. The analytic
// encounter-plane model is the default; Monte Carlo settings select the sampling estimator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "objects/constellation/constellation.hpp"
#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "core/result.hpp"
#include "events/collision_probability/pc_records.hpp"
#include "events/launch/screen/launch_intercept.hpp"

namespace velunor::events::launch {

// One-sigma interceptor errors along TEME x, y, z.
struct LaunchDispersion {
    std::array<double, 3> position_sigmas{1.0, 1.0, 1.0};     // km
    std::array<double, 3> velocity_sigmas{0.01, 0.01, 0.01};  // km/s

    bool operator==(const LaunchDispersion&) const = default;
};

struct PcRefinementConfig {
    LaunchDispersion dispersion;
    std::optional<MonteCarloPcSettings> monte_carlo;  // absent: the analytic model

    bool operator==(const PcRefinementConfig&) const = default;
};

namespace pc_refinement_error {

struct InvalidDispersion {
    static constexpr std::string_view kind_name = "InvalidDispersion";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidDispersion&) const = default;
};
struct TargetNotFound {
    static constexpr std::string_view kind_name = "TargetNotFound";
    std::string target_id;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(target_id); }
    bool operator==(const TargetNotFound&) const = default;
};
struct TargetPropagation {
    static constexpr std::string_view kind_name = "TargetPropagation";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const TargetPropagation&) const = default;
};
struct TargetCovariance {
    static constexpr std::string_view kind_name = "TargetCovariance";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const TargetCovariance&) const = default;
};
struct PcComputation {
    static constexpr std::string_view kind_name = "PcComputation";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const PcComputation&) const = default;
};

}  // namespace pc_refinement_error

enum class PcRefinementErrorKind : std::uint8_t {
    InvalidDispersion,
    TargetNotFound,
    TargetPropagation,
    TargetCovariance,
    PcComputation,
};

class PcRefinementError
    : public core::ErrorFamily<PcRefinementErrorKind, pc_refinement_error::InvalidDispersion,
                               pc_refinement_error::TargetNotFound, pc_refinement_error::TargetPropagation,
                               pc_refinement_error::TargetCovariance, pc_refinement_error::PcComputation> {
public:
    using ErrorFamily::ErrorFamily;
};

namespace pc_refinement {

// A new report with `pc` set on every entry that has an intercept velocity, in report order; the
// first failing entry ends the refinement. The sigmas are checked before any target is read.
[[nodiscard]] Result<LaunchInterceptReport, PcRefinementError> refine_launch_intercept_pc(
    const LaunchInterceptReport& report, const bodies::Constellation& constellation,
    const PcRefinementConfig& config);

}  // namespace pc_refinement
}  // namespace velunor::events::launch
