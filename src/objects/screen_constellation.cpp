#include "objects/screen_constellation.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "config/gpu_thresholds.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "eop/time_conversions.hpp"
#include "gpu/gpu.hpp"
#include "gpu/screen_gpu.hpp"
#include "objects/satellite/pair_search.hpp"
#include "objects/satellite/pair_separation.hpp"

namespace velunor::gpu::screen {
namespace {

using bodies::Satellite;
using bodies::constellation::RadiusBound;
using bodies::constellation::ScreenMember;
using bodies::satellite::PairMember;
using time::ModifiedJulianDate;
using time::TimeSpan;

// The device screens with this margin above the threshold; the refinement applies the threshold.
constexpr double kDeviceMarginKm = 1.0;
constexpr std::size_t kRefineChunk = 64;
constexpr int kRefineIterations = 10;
constexpr double kRefineTolerance = 1e-6;  // s
// The first step of the external satellite and of the members may differ by this, s.
constexpr double kStepTolerance = 1e-6;

// Auto takes the GPU from this much work (pairs x knots) on.
std::uint64_t auto_work_threshold() {
    if (const config::GPUThresholds* thresholds = config::gpu_thresholds()) return thresholds->integrator_work_items;
    const auto threads = static_cast<double>(std::max<std::size_t>(core::thread_count(), 1));
    return 4000 * static_cast<std::uint64_t>(std::ceil(std::sqrt(threads)));
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) noexcept {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// The window knots of a satellite whose cached arc covers the window with its first state in TEME.
std::optional<elements::UniformWindowF32> teme_knots(const Satellite& satellite, const ModifiedJulianDate& start,
                                                     const ModifiedJulianDate& end) {
    const elements::Ephemeris* arc = satellite.ephemeris.get();
    if (!bodies::ephemeris_covers(arc, start, end) ||
        arc->states.front().reference_frame != core::ReferenceFrame::TEME) {
        return std::nullopt;
    }
    try {
        return arc->uniform_window_f32(start, end);
    } catch (const time::EpochSubtractionError&) {
        return std::nullopt;  // a window in another time system, without the tables to relate them
    }
}

std::pair<float, float> device_bound(const RadiusBound& bound) noexcept {
    if (!bound.bounded) return {0.0F, kUnboundedRadius};
    return {static_cast<float>(bound.r_min), static_cast<float>(bound.r_max)};
}

// The knots every satellite of a screen shares: count, step and first epoch of the first one.
struct Grid {
    std::uint32_t knots = 0;
    double step_seconds = 0.0;
    ModifiedJulianDate first_epoch{};
};

// Packs the knots of `satellites` knot-major (knot k of satellite s at (k n + s) 6); false when a
// satellite has no window knots or they differ from `grid`.
bool scatter_knots_knot_major(std::span<const Satellite* const> satellites, const Grid& grid,
                              const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                              std::vector<float>& knots) {
    const std::size_t n = satellites.size();
    knots.assign(n * grid.knots * 6, 0.0F);
    std::atomic<bool> usable{true};
    core::parallel_for(n, [&](std::size_t s) {
        if (!usable.load(std::memory_order_relaxed)) return;
        const auto window = teme_knots(*satellites[s], start, end);
        if (!window || window->knot_count != grid.knots || window->step_seconds != grid.step_seconds ||
            window->first_epoch != grid.first_epoch) {
            usable.store(false, std::memory_order_relaxed);
            return;
        }
        for (std::size_t k = 0; k < grid.knots; ++k) {
            std::copy_n(window->buffer.data() + k * 6, 6, knots.data() + (k * n + s) * 6);
        }
    });
    return usable.load();
}

// The device, when the preference and the work admit it and the knots fit its buffers.
const GpuContext* device_for(DevicePreference device, std::uint64_t work, std::uint64_t knot_bytes) {
    if (device == DevicePreference::CPU) return nullptr;
    if (device == DevicePreference::Auto && work < auto_work_threshold()) return nullptr;
    const GpuContext* context = gpu_context();
    if (context == nullptr) return nullptr;
    if (knot_bytes > std::min(context->max_storage_buffer_binding_size, context->max_buffer_size)) return nullptr;
    return context;
}

// A device candidate refined against the two cached ephemerides in double precision: the linear
// closest-approach iteration of the TEME states inside one knot step either side of the
// candidate's time, clamped to the window. None when a state is missing, the interval is empty or
// the refined distance exceeds the threshold.
std::optional<events::CloseApproach> refine_hit(const PairMember& a, const PairMember& b,
                                                const ModifiedJulianDate& base, double offset_seconds,
                                                double step_seconds, const ModifiedJulianDate& start,
                                                const ModifiedJulianDate& end, double threshold) {
    const ModifiedJulianDate t = base + TimeSpan::from_seconds(offset_seconds);
    const TimeSpan step = TimeSpan::from_seconds(step_seconds);
    const auto t_from_start = bodies::satellite::seconds_between(start, t);
    const auto window = bodies::satellite::seconds_between(start, end);
    if (!t_from_start || !window) return std::nullopt;
    const ModifiedJulianDate lo = *t_from_start - step_seconds >= 0.0 ? t - step : start;
    const ModifiedJulianDate hi = *t_from_start + step_seconds <= *window ? t + step : end;
    const auto span = bodies::satellite::seconds_between(lo, hi);
    const auto from_lo = bodies::satellite::seconds_between(lo, t);
    if (!span || !from_lo || !(*span >= 0.0)) return std::nullopt;
    const double length = *span;

    const auto separation = [&](const ModifiedJulianDate& at) {
        return bodies::satellite::cached_pair_separation(a.priority, a.cache, b.priority, b.cache, at);
    };
    const auto at_offset = [&](double x) {
        return lo + TimeSpan::from_seconds(std::max(x, bodies::satellite::kMinRefineOffset));
    };
    const auto first = separation(t);
    if (!first) return std::nullopt;
    double x = std::clamp(*from_lo, 0.0, length);
    double best_x = x;
    double best = first->distance;
    for (int i = 0; i < kRefineIterations; ++i) {
        const auto sample = separation(at_offset(x));
        if (!sample) return std::nullopt;
        if (sample->distance < best) {
            best = sample->distance;
            best_x = x;
        }
        if (std::abs(sample->offset) < kRefineTolerance) break;
        x = std::clamp(x + sample->offset, 0.0, length);
    }
    const auto last = separation(at_offset(x));
    if (!last) return std::nullopt;
    if (last->distance < best) {
        best = last->distance;
        best_x = x;
    }
    if (!(best <= threshold)) return std::nullopt;
    return events::CloseApproach{std::string(a.id), std::string(b.id), at_offset(best_x), best};
}

// The closest record of one pair, with the pair's member indices (sat_i, sat_j).
struct PairRecord {
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    events::CloseApproach approach;
};

// Refines every hit on the pool in chunks of 64 and keeps, per (sat_i, sat_j), the strictly
// closest record, in index order.
template <class Refine>
std::vector<PairRecord> closest_per_pair(const std::vector<GpuCloseApproach>& hits, Refine refine) {
    std::vector<std::optional<events::CloseApproach>> refined(hits.size());
    const std::size_t chunks = (hits.size() + kRefineChunk - 1) / kRefineChunk;
    core::parallel_for(chunks, [&](std::size_t c) {
        const std::size_t stop = std::min(hits.size(), (c + 1) * kRefineChunk);
        for (std::size_t h = c * kRefineChunk; h < stop; ++h) refined[h] = refine(hits[h]);
    });
    std::map<std::pair<std::uint32_t, std::uint32_t>, events::CloseApproach> closest;
    for (std::size_t h = 0; h < hits.size(); ++h) {
        if (!refined[h]) continue;
        auto [slot, inserted] = closest.try_emplace({hits[h].sat_i, hits[h].sat_j}, *refined[h]);
        if (!inserted && refined[h]->distance < slot->second.distance) slot->second = std::move(*refined[h]);
    }
    std::vector<PairRecord> out;
    out.reserve(closest.size());
    for (auto& [key, record] : closest) out.push_back({key.first, key.second, std::move(record)});
    return out;
}

// Each pair's record moved to the minimum of the members' propagated separation near it, with the
// distance measured there, as the CPU screens and the two-satellite search report it: the device
// and the refinement above read the caches, which only interpolate the propagators (metres off
// for a pair that passes between grid samples). One pair per task on the pool, in pair order. A
// pair the propagators put beyond the threshold is dropped; one whose states fail there is
// skipped, counted and logged as the CPU screens do.
template <class MembersOf>
GpuScreenAnswer on_propagators(std::vector<PairRecord>& records, MembersOf members_of,
                               const ModifiedJulianDate& start, const ModifiedJulianDate& end, double threshold,
                               std::string_view failure_text) {
    const bool keep_texts = log::enabled(log::Level::Debug, bodies::constellation::kScreenLogTarget);
    std::vector<std::optional<std::string>> failures(records.size());
    std::vector<std::uint8_t> kept(records.size(), 0);
    core::parallel_for(records.size(), [&](std::size_t k) {
        const auto [a, b] = members_of(records[k]);
        auto refined = bodies::satellite::refine_on_propagators(*a, *b, records[k].approach, start, end);
        if (!refined) {
            failures[k] = keep_texts ? refined.error().display() : std::string();
            return;
        }
        if (!(refined->distance <= threshold)) return;
        records[k].approach = *std::move(refined);
        kept[k] = 1;
    });
    GpuScreenAnswer answer;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (kept[k] != 0) answer.close_approaches.push_back(std::move(records[k].approach));
        if (!failures[k]) continue;
        ++answer.skipped;
        if (keep_texts) {
            VELUNOR_LOG(log::Level::Debug, bodies::constellation::kScreenLogTarget, "{}{}", failure_text,
                        *failures[k]);
        }
    }
    return answer;
}

}  // namespace

std::optional<GpuScreenAnswer> try_screen_intra(std::span<const ScreenMember> members,
                                                                   const ModifiedJulianDate& start,
                                                                   const ModifiedJulianDate& end,
                                                                   double distance_threshold, DevicePreference device) {
    const std::size_t n = members.size();
    if (device == DevicePreference::CPU || n < 2 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const auto first = teme_knots(*members.front().satellite, start, end);
    if (!first || first->knot_count < 2) return std::nullopt;
    const Grid grid{first->knot_count, first->step_seconds, first->first_epoch};
    const std::uint64_t pairs = std::uint64_t{n} * (n - 1) / 2;
    const GpuContext* context = device_for(device, saturating_product(pairs, grid.knots),
                                           saturating_product(saturating_product(n, grid.knots), 24));
    if (context == nullptr) return std::nullopt;

    std::vector<const Satellite*> satellites;
    satellites.reserve(n);
    for (const ScreenMember& member : members) satellites.push_back(member.satellite);
    std::vector<float> knots;
    if (!scatter_knots_knot_major(satellites, grid, start, end, knots)) return std::nullopt;
    std::vector<float> bounds;
    bounds.reserve(2 * n);
    for (const Satellite* satellite : satellites) {
        const auto [r_min, r_max] = device_bound(bodies::constellation::screen_radius_bound(*satellite, start, end));
        bounds.push_back(r_min);
        bounds.push_back(r_max);
    }
    const PairsRequest request{
        knots,     bounds, grid.step_seconds, distance_threshold + kDeviceMarginKm, static_cast<std::uint32_t>(n),
        grid.knots};
    auto hits = screen_all_pairs(*context, request);
    if (!hits) return std::nullopt;

    std::vector<PairMember> views;
    views.reserve(n);
    for (const Satellite* satellite : satellites) views.push_back(bodies::satellite::pair_member(*satellite));
    // Found as the two-satellite search finds a pair: within the threshold on the cached states,
    // then moved to the propagated minimum, where the threshold is applied again.
    auto records = closest_per_pair(*hits, [&](const GpuCloseApproach& hit) -> std::optional<events::CloseApproach> {
        if (hit.sat_i >= n || hit.sat_j >= n || hit.sat_i >= hit.sat_j) return std::nullopt;
        return refine_hit(views[hit.sat_i], views[hit.sat_j], grid.first_epoch, hit.tca_offset_seconds,
                          grid.step_seconds, start, end, distance_threshold);
    });
    return on_propagators(
        records, [&](const PairRecord& r) { return std::pair{satellites[r.i], satellites[r.j]}; }, start, end,
        distance_threshold, "Skipped a close approach pair because ");
}

std::optional<GpuScreenAnswer> try_screen_vs_one(
    std::span<const ScreenMember> members, const Satellite& external, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double distance_threshold, DevicePreference device) {
    if (device == DevicePreference::CPU) return std::nullopt;
    const auto external_knots = teme_knots(external, start, end);
    if (!external_knots || external_knots->knot_count < 2) return std::nullopt;
    const RadiusBound external_bound = bodies::constellation::screen_radius_bound(external, start, end);
    std::vector<const Satellite*> candidates;
    for (const ScreenMember& member : members) {
        if (member.satellite->id == external.id) continue;
        if (bodies::constellation::shells_may_meet(
                bodies::constellation::screen_radius_bound(*member.satellite, start, end), external_bound,
                distance_threshold)) {
            candidates.push_back(member.satellite);
        }
    }
    if (candidates.empty()) return GpuScreenAnswer{};
    const std::size_t n = candidates.size();
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

    // The members' knots must be the external's: same count and first epoch, steps within 1e-6 s.
    const auto first = teme_knots(*candidates.front(), start, end);
    if (!first || first->knot_count != external_knots->knot_count ||
        !(std::abs(first->step_seconds - external_knots->step_seconds) <= kStepTolerance) ||
        first->first_epoch != external_knots->first_epoch) {
        return std::nullopt;
    }
    const Grid grid{first->knot_count, first->step_seconds, first->first_epoch};
    const GpuContext* context = device_for(device, saturating_product(n, grid.knots),
                                           saturating_product(saturating_product(n, grid.knots), 24));
    if (context == nullptr) return std::nullopt;
    std::vector<float> knots;
    if (!scatter_knots_knot_major(candidates, grid, start, end, knots)) return std::nullopt;
    std::vector<float> bounds;
    bounds.reserve(2 * n);
    for (const Satellite* candidate : candidates) {
        const auto [r_min, r_max] = device_bound(bodies::constellation::screen_radius_bound(*candidate, start, end));
        bounds.push_back(r_min);
        bounds.push_back(r_max);
    }
    const auto [external_min, external_max] = device_bound(external_bound);
    const VsOneRequest request{knots,
                               external_knots->buffer,
                               bounds,
                               external_min,
                               external_max,
                               grid.step_seconds,
                               distance_threshold + kDeviceMarginKm,
                               static_cast<std::uint32_t>(n),
                               grid.knots};
    auto hits = screen_vs_one(*context, request);
    if (!hits) return std::nullopt;

    const PairMember outside = bodies::satellite::pair_member(external);
    std::vector<PairMember> views;
    views.reserve(n);
    for (const Satellite* candidate : candidates) views.push_back(bodies::satellite::pair_member(*candidate));
    auto records = closest_per_pair(*hits, [&](const GpuCloseApproach& hit) -> std::optional<events::CloseApproach> {
        if (hit.sat_i >= n) return std::nullopt;
        return refine_hit(views[hit.sat_i], outside, grid.first_epoch, hit.tca_offset_seconds, grid.step_seconds, start,
                          end, distance_threshold);
    });
    return on_propagators(
        records, [&](const PairRecord& r) { return std::pair{candidates[r.i], &external}; }, start, end,
        distance_threshold, "Skipped a close approach candidate because ");
}

}  // namespace velunor::gpu::screen
