// The force model of the numerical integrators: the acceleration of a spacecraft at one epoch,
// position and velocity (TEME) under the settings' gravity field, third bodies, radiation pressure,
// solid tides and drag. Finite-burn thrust is added by the callers.
#pragma once

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "propagation/integrator/epoch_context.hpp"
#include "propagation/integrator_settings.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::integrator {

// The spherical-harmonic degree at a geocentric distance: the adaptive cap (36 below 10000 km,
// 30, 25, 15, 10 below 15000, 20000, 30000, 40000 km, else 8) limits `gravity_order` when
// `use_adaptive_gravity`; without it the order, or the table's maximum when none is set.
[[nodiscard]] std::uint32_t gravity_degree(const ForceModelSettings& settings, double radius,
                                           std::uint32_t table_max_degree) noexcept;

// The acceleration (km/s², TEME). `mass` (kg) scales radiation pressure and drag (the properties'
// mass, or the current mass during a burn); a mass ≤ 0 turns both off. Per-epoch quantities are
// looked up in and stored to the workspace memos. StateConversion "Only Earth is currently
// supported as central body" for another central body; the EOPUnavailable and
// EphemerisUnavailable errors of the epoch context otherwise.
[[nodiscard]] Result<Vector3, CoreError> total_acceleration(const IntegratorSettings& settings,
                                                            const time::ModifiedJulianDate& epoch,
                                                            const Vector3& position, const Vector3& velocity,
                                                            const PhysicalProperties& properties,
                                                            IntegrationWorkspace& workspace, double mass);

}  // namespace velunor::propagation::integrator
