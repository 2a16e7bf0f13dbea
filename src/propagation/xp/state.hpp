// The SGP4-XP propagator state and its integration driver.
//
// `XpState::create` turns an element set into six mean equinoctial elements, the force context and
// the epoch records. `xp_state_at_minutes` answers the TEME state at t minutes since the epoch
// from a windowed cache of integration records kept per direction (forward tables for t ≥ 0,
// backward for t < 0): two stored records that bracket t go to the predictor; otherwise the
// elements are integrated further from the last record (chunks of 256 steps of two revolutions,
// 95 minutes for deep space), each new record stored, and after every run each table keeps its
// last 16 records. A request between the epoch and the window rewinds its direction to the epoch
// record. One run holds at most the rows the process-wide cache budget allows.
//
// Every state is a function of the element set and t alone: which requests came before changes
// only how much integration a request costs, never its result.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/xp/core.hpp"
#include "propagation/xp/derivs.hpp"
#include "time/modified_julian_date.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::xp {

// The osculating state in km and km/s, TEME.
struct XpKmState {
    std::array<double, 3> position{};
    std::array<double, 3> velocity{};
};

struct XpState {
    std::optional<std::uint64_t> row_limit;  // cap on rows per run; absent: from the cache budget
    XpForceContext force_context;
    time::ModifiedJulianDate epoch;          // element-set epoch, UTC
    XpRow epoch_record{};                    // elements, rates, time 0; zeros after value 12
    std::array<double, 43> epoch_companion{};
    // Slots: 0 forward records, 1 backward records, 2 forward companions, 3 backward companions.
    // Shared between copies of a propagator; copied before a change while shared.
    std::array<std::shared_ptr<XpIntegData>, 4> tables;
    std::int64_t window_limit = 16;
    bool term_flag = false;
    std::array<double, 7> term_buffer_1{};
    std::array<double, 7> term_buffer_2{};

    // Builds the state; every failure is InvalidXPState "failed to initialize", a drag term
    // (`b_term`) or radiation-pressure term (`agom`) that is not finite among them.
    [[nodiscard]] static Result<XpState, core::CoreError> create(const elements::TLE& tle,
                                                               const time::ConversionTables& tables = {});
};

// The resonance class of a mean motion in rad/min (0 none, 1..4).
[[nodiscard]] std::uint32_t resonance_class(double n) noexcept;

// The state (km, km/s) at t minutes since the epoch; InvalidXPState on failure. The cache moves as
// described above; a failed request leaves the state usable.
[[nodiscard]] Result<XpKmState, core::CoreError> xp_state_at_minutes(XpState& state, double t);

// One Mode 1 step from `left` (record, companion) of length h minutes: the new record and
// companion, or the failure code (4 hyperbolic, 9 mean motion not positive, 97 other). A step
// whose derivative fails with |h| > 90 is retried once with 90 minutes.
struct XpStepResult {
    XpRow record{};
    XpRow companion{};
    std::int32_t code = 0;
};
[[nodiscard]] XpStepResult xp_step_mode1(XpState& state, const double* left_record, const double* left_companion,
                                         double h);

}  // namespace velunor::propagation::xp
