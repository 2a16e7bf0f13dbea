// The numerical propagator of one satellite: its settings, the workspace lent to each propagation,
// the Gauss-Jackson 8 history kept between calls, and an optional shared epoch-context table; with
// the entries that propagate a Cartesian state to an epoch, optionally across one finite burn.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "propagation/finite_burn.hpp"
#include "propagation/integrator/epoch_context.hpp"
#include "propagation/integrator_options.hpp"
#include "propagation/integrator_settings.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::integrator {

// One node of the Gauss-Jackson history (TEME; the acceleration includes any burn thrust).
struct GaussJackson8Node {
    time::ModifiedJulianDate epoch{};
    Vector3 position{};
    Vector3 velocity{};
    Vector3 acceleration{};
};

// Nine equally spaced nodes in a circular buffer.
struct GaussJackson8History {
    std::array<GaussJackson8Node, 9> nodes{};
    int head = 8;          // the newest node; the oldest is head + 1 (mod 9)
    double spacing = 0.0;  // signed seconds between consecutive nodes

    // Node i steps back from the newest: 0 is the newest, 8 the oldest.
    [[nodiscard]] const GaussJackson8Node& back(int i) const noexcept { return nodes[(head + 9 - i) % 9]; }
    [[nodiscard]] const GaussJackson8Node& newest() const noexcept { return nodes[head]; }
    [[nodiscard]] const GaussJackson8Node& oldest() const noexcept { return back(8); }
    // The node becomes the newest, replacing the oldest.
    void push(const GaussJackson8Node& node) noexcept {
        head = (head + 1) % 9;
        nodes[head] = node;
    }
};

// The history an integrator keeps between calls, with the spacecraft it was integrated for.
struct GaussJackson8Cache {
    GaussJackson8History history;
    PhysicalProperties properties;
};

struct Integrator {
    IntegratorSettings settings;
    std::unique_ptr<IntegrationWorkspace> workspace;  // out of the integrator while a propagation runs
    std::optional<GaussJackson8Cache> gj8_cache;
    std::shared_ptr<const EpochContextTable> context_table;
    CorrectorForm corrector_form = CorrectorForm::Pec;

    Integrator() : Integrator(IntegratorSettings::defaults()) {}
    explicit Integrator(IntegratorSettings settings_) : settings(std::move(settings_)) {}
    // A copy keeps the settings, the corrector form and the shared table, and starts with an empty
    // workspace and history: working state is never carried over.
    Integrator(const Integrator& other)
        : settings(other.settings), context_table(other.context_table), corrector_form(other.corrector_form) {}
    Integrator& operator=(const Integrator& other) {
        if (this != &other) *this = Integrator(other);
        return *this;
    }
    Integrator(Integrator&&) noexcept = default;
    Integrator& operator=(Integrator&&) noexcept = default;

    // Installs (or removes) the shared table and drops the workspace, so that the next
    // propagation builds a fresh one referring to the new table.
    void set_epoch_context_table(std::shared_ptr<const EpochContextTable> table) {
        context_table = std::move(table);
        workspace.reset();
    }
    void invalidate_gj8_cache() noexcept { gj8_cache.reset(); }

    // The workspace for one propagation: the kept one with its memos invalidated, or a new one.
    [[nodiscard]] std::unique_ptr<IntegrationWorkspace> take_workspace();
    void give_back(std::unique_ptr<IntegrationWorkspace> taken) noexcept { workspace = std::move(taken); }
};

// The orbit-class step cap (μ 398600.4415 whatever the gravity model): 15 s for eccentricity
// ≥ 0.1, else 240 s for a semi-major axis ≥ 30000 km, else 30 s; `step` when it is smaller.
[[nodiscard]] double cap_step_for_orbit(const Vector3& position, const Vector3& velocity, double step) noexcept;

// SatelliteEscaped "integrator produced a non-finite state at {epoch}: position [x, y, z] km,
// velocity [vx, vy, vz] km/s": the failure of an integration whose state is not finite.
[[nodiscard]] CoreError non_finite_state(const time::ModifiedJulianDate& epoch, const Vector3& position,
                                         const Vector3& velocity);

// The state at `target` in the input state's frame, integrated in TEME with the settings'
// integrator. Errors: StateConversion (either frame conversion), VelocityRequired, an epoch
// difference the time-scale tables cannot form (epoch_difference_unavailable), InvalidStepSize (step 0, infinite or
// NaN), the force model's errors, SatelliteDecayed, SatelliteEscaped (a non-finite result).
[[nodiscard]] Result<elements::CartesianState, CoreError> propagate_to_epoch(Integrator& integrator,
                                                                             const time::ModifiedJulianDate& target,
                                                                             const elements::CartesianState& state,
                                                                             const PhysicalProperties& properties);

// The states at several targets from one state, as propagate_to_epoch gives each (same errors):
// the targets after the state's epoch are reached by one forward march, those before it by one
// backward march, each offset closing from the march exactly as its own propagation would (the
// Gauss-Jackson history kept across the march's targets). States in the order of `targets`; the
// first failure ends the call, the backward march running first.
[[nodiscard]] Result<std::vector<elements::CartesianState>, CoreError> propagate_to_epochs(
    Integrator& integrator, std::span<const time::ModifiedJulianDate> targets, const elements::CartesianState& state,
    const PhysicalProperties& properties);

// The same across one finite burn: coast, burn and coast arcs, the Gauss-Jackson history emptied
// at every boundary. Under Gauss-Jackson 8 the burn arc is walked with Dormand-Prince 5(4) steps of
// the settings' step size and tolerances; the coast arcs are Gauss-Jackson's own. Forward only: InvalidManeuver "backward propagation through a finite burn is
// not supported" for a target not after the state.
[[nodiscard]] Result<elements::CartesianState, CoreError> propagate_through_burn(
    Integrator& integrator, const time::ModifiedJulianDate& target, const elements::CartesianState& state,
    const PhysicalProperties& properties, const FiniteBurn& burn);

}  // namespace velunor::propagation::integrator
