// The member classification and the shared preparation of the numerical stages.
#include "objects/constellation/member_stages.hpp"

#include <cmath>
#include <limits>

#include <string_view>
#include <unordered_map>

#include "environment/gravity_tables.hpp"
#include "core/log.hpp"
#include "elements/sun_moon.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator/stepper.hpp"

namespace velunor::bodies::constellation {
namespace {

using propagation::IntegratorType;

bool tabulates_bodies(const propagation::ForceModelSettings& force) {
    return force.ephemeris_source == bodies::EphemerisSource::Horizons &&
           (!force.third_bodies.empty() || force.use_srp || force.include_tides ||
            (force.include_drag && force.drag_model == bodies::DragModel::HarrisPriester));
}

bool gauss_jackson_candidate(const Satellite& member) {
    return member.cartesian_state && !is_sgp4_member(member) && !is_xp_member(member) &&
           member.integrator.settings.integrator_type == IntegratorType::GaussJackson8;
}

}  // namespace

bool is_sgp4_member(const Satellite& satellite) noexcept {
    return satellite.tle && (satellite.tle->ephemeris_type == 0 || satellite.tle->ephemeris_type == 2) &&
           satellite.sgp4_propagator && satellite.sgp4_propagator->satrec() != nullptr;
}

bool is_xp_member(const Satellite& satellite) noexcept {
    return satellite.tle && satellite.tle->ephemeris_type != 0 && satellite.tle->ephemeris_type != 2 &&
           satellite.sgp4_propagator && satellite.sgp4_propagator->satrec() == nullptr;
}

bool same_batch_settings(const propagation::IntegratorSettings& a, const propagation::IntegratorSettings& b) noexcept {
    if (!(std::fabs(a.step_size - b.step_size) <= 1e-9)) return false;
    propagation::IntegratorSettings aligned = b;
    aligned.step_size = a.step_size;
    return aligned == a;
}

void prepare_numerical_stage() {
    if (preload_celestial_table(sun_table())) (void)preload_celestial_table(moon_table());
    (void)egm96_table();
    (void)egm2008_table();
}

std::optional<propagation::BatchIntegrator> integrator_batch(const MemberMap<Satellite>& satellites,
                                                             const std::vector<std::string>& keys) {
    std::optional<propagation::BatchIntegrator> batch;
    for (const std::string& key : keys) {
        auto found = satellites.find(key);
        if (found == satellites.end() || !gauss_jackson_candidate(found->second)) continue;
        const Satellite& member = found->second;
        if (!batch) {
            batch.emplace();
            batch->settings = member.integrator.settings;
        } else if (!same_batch_settings(batch->settings, member.integrator.settings)) {
            continue;
        }
        batch->satellites.push_back({key, *member.cartesian_state, member.physical_properties()});
    }
    return batch;
}

std::shared_ptr<const propagation::integrator::EpochContextTable> shared_environment_table(
    const std::vector<Satellite*>& members, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end) {
    double base = std::numeric_limits<double>::infinity();
    bool bodies = false;
    for (const Satellite* member : members) {
        const double step = std::fabs(member->integrator.settings.step_size);
        if (step > 0.0 && step < base) base = step;
        bodies = bodies || tabulates_bodies(member->integrator.settings.force_model);
    }
    if (!std::isfinite(base)) return nullptr;
    double h = std::numeric_limits<double>::infinity();
    for (const Satellite* member : members) {
        const auto& state = member->cartesian_state;
        if (!state || !state->velocity) continue;
        const double capped =
            propagation::integrator::cap_step_for_orbit(state->position.inner, state->velocity->inner, base);
        if (std::isfinite(capped) && capped < h) h = capped;
    }
    if (!std::isfinite(h)) h = base;
    h = std::max(h, 1.0);
    // The earliest state (measured from `start`) decides how far back the table reaches.
    std::optional<double> earliest;
    const Satellite* reference = nullptr;
    for (const Satellite* member : members) {
        if (!member->cartesian_state) continue;
        auto d = propagation::integrator::seconds_between(member->cartesian_state->epoch, start);
        if (!d || !std::isfinite(*d)) continue;
        if (!earliest || *d < *earliest) {
            earliest = *d;
            reference = member;
        }
    }
    time::ModifiedJulianDate table_start = start;
    if (reference) {
        const double steps = *earliest > 0.0 ? std::ceil(*earliest / h) + 4.0 : 4.0;
        table_start = propagation::integrator::add_seconds(reference->cartesian_state->epoch, -steps * h);
    }
    return propagation::integrator::build_epoch_context_table(table_start, end, h, bodies);
}

std::vector<propagation::BatchXPResult> propagate_xp(const std::vector<propagation::BatchSGP4Member>& entries,
                                                    const time::ModifiedJulianDate& start,
                                                    const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                                    core::ReferenceFrame frame, gpu::DevicePreference device) {
    auto results = propagation::BatchXP::create(entries).propagate(start, end, step, frame, device);
    if (device != gpu::DevicePreference::GPU) return results;
    std::unordered_map<std::string_view, const propagation::BatchSGP4Member*> entry_of;
    for (const auto& entry : entries) entry_of.emplace(entry.id, &entry);
    std::vector<propagation::BatchSGP4Member> declined;
    std::unordered_map<std::string, std::size_t> position_of;
    for (std::size_t k = 0; k < results.size(); ++k) {
        const auto* error = std::get_if<CoreError>(&results[k].outcome);
        const auto entry = entry_of.find(results[k].satellite_id);
        if (error == nullptr || entry == entry_of.end() ||
            (error->kind() != CoreErrorKind::GpuUnavailable && error->kind() != CoreErrorKind::GpuUnsupportedSetting)) {
            continue;
        }
        declined.push_back(*entry->second);
        position_of.emplace(results[k].satellite_id, k);
    }
    if (declined.empty()) return results;
    VELUNOR_LOG(log::Level::Info, kConstellationLogTarget, "{} XP satellites the GPU did not take run on the CPU",
                declined.size());
    auto on_cpu = propagation::BatchXP::create(declined).propagate(start, end, step, frame, gpu::DevicePreference::CPU);
    for (auto& result : on_cpu) {
        if (const auto at = position_of.find(result.satellite_id); at != position_of.end()) {
            results[at->second] = std::move(result);
        }
    }
    return results;
}

}  // namespace velunor::bodies::constellation
