/*
 * Samples an observer, the Sun, the Moon and ground sites at common epochs, either into a grid
 * that owns everything or into a shared context that many observers' grids view. Both routes take
 * their epochs from access_sample_epochs, and both end a grid at the first epoch without an
 * observer position. Index i therefore means the same instant in each vector that is filled. A
 * context has to be complete before build_borrowed views it, and must stay unchanged in place
 * while such grids are used. interpolate_body then reads Sun or Moon values between the stored
 * samples.
 */
#include "elements/ephemeris/access_grid.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/data_files.hpp"
#include "elements/ephemeris/access_margin.hpp"
#include "elements/sun_moon.hpp"
#include "eop/time_conversions.hpp"
#include "math/root_refinement.hpp"

namespace velunor::elements {
namespace {

using time::ModifiedJulianDate;

constexpr const char* kLogTarget = "velunor::elements::ephemeris";
constexpr auto kSpeed = frames::PerformancePriority::Speed;

// The TEME rotation of the Earth-fixed frame at a sample, or the error text of the case.
Result<frames::ITRFToTEMERotation, std::string> sample_rotation(const ModifiedJulianDate& t) {
    // The rotation is looked up by a UTC day count, so an epoch in another time system is
    // converted first.
    auto utc = time::to_system(t, time::TimeSystem::UTC);
    if (!utc) return Err{"UTC conversion failed: " + utc.error().display()};
    auto rotation = frames::teme::teme_to_itrf_rotation(time::day_count(*utc));
    if (!rotation) return Err{rotation.error().display()};
    return *rotation;
}

// Keeps the order of the sites, so one site has the same index at every sample.
std::vector<CartesianVector> rotate_sites(const frames::ITRFToTEMERotation& rotation,
                                          std::span<const CartesianVector> sites) {
    std::vector<CartesianVector> out;
    out.reserve(sites.size());
    for (const CartesianVector& s : sites) out.push_back(CartesianVector{rotation.apply(s.inner)});
    return out;
}

}  // namespace

namespace ephemeris {

Result<std::vector<ModifiedJulianDate>, std::string> access_sample_epochs(const ModifiedJulianDate& start,
                                                                          const ModifiedJulianDate& end) {
    // An end before the start counts as zero seconds; the loop below then stores the start alone.
    const double seconds = std::max(0.0, math::seconds_between(end, start));
    // An upper bound for the reservation, not the exact count: 90 s gives ceil(1.5) + 2 = 4, while
    // the loop stores 3 epochs (0, 60 and 90 s).
    const double needed = std::ceil(seconds / kAccessStepSeconds) + 2.0;
    // Compared as doubles before the cast to size_t below, because converting a value outside that
    // type's range is undefined.
    if (!(needed <= static_cast<double>(kMaxAccessSamples))) {
        return Err{fmt::format("access window of {} s is too long to sample: it needs {} samples of {} s, more "
                               "than the limit of {}",
                               seconds, needed, kAccessStepSeconds, kMaxAccessSamples)};
    }
    std::vector<ModifiedJulianDate> epochs;
    try {
        epochs.reserve(static_cast<std::size_t>(needed));
    } catch (const std::bad_alloc&) {
        return Err{fmt::format("access window of {} s is too long to sample: no memory for {} samples", seconds,
                               needed)};
    }
    const time::TimeSpan step = time::TimeSpan::from_seconds(kAccessStepSeconds);
    ModifiedJulianDate t = start;
    while (true) {
        epochs.push_back(t);
        // The test follows the push, so even an empty window yields one sample.
        if (t >= end) break;
        ModifiedJulianDate next = time::add_span(t, step);
        // Clamping puts the last sample exactly on the end and may shorten the last step. A 120 s
        // window gives 0, 60 and 120 s: the third epoch equals the end and stops the loop, so no
        // duplicate follows.
        t = next > end ? end : next;
    }
    return epochs;
}

}  // namespace ephemeris

Result<SensorAccessGrid, std::string> SensorAccessGrid::build_owned(
    const Ephemeris& observer, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
    std::optional<std::span<const CartesianVector>> sites, bool with_shadow) {
    const auto clock = std::chrono::steady_clock::now();
    auto sample_epochs = ephemeris::access_sample_epochs(start, end);
    if (!sample_epochs) return Err{std::move(sample_epochs).error()};
    const std::size_t capacity = sample_epochs->size();

    SensorAccessGrid grid;
    grid.start = start;
    grid.end = end;
    // These references fill the grid's own vectors. The borrowed flag stays false, so span() reads
    // the owned data wherever the grid is later moved.
    std::vector<ModifiedJulianDate>& epochs = grid.epochs.owned();
    std::vector<std::optional<CartesianVector>>& suns = grid.sun_positions.owned();
    std::vector<std::optional<CartesianVector>>& moons = grid.moon_positions.owned();
    grid.positions.reserve(capacity);
    epochs.reserve(capacity);
    suns.reserve(capacity);
    moons.reserve(capacity);
    if (with_shadow) grid.observer_shadow.reserve(capacity);
    if (sites) grid.site_positions.owned().reserve(capacity);

    for (const ModifiedJulianDate& t : *sample_epochs) {
        const std::optional<CartesianVector> p = observer.position_at_epoch(t);
        // Leaves before anything is stored for this epoch, which keeps the vectors equally long.
        // Later epochs are not tried, even if the observer has positions there; a gap at the start
        // gives an empty grid, not an error.
        if (!p) break;
        std::optional<CartesianVector> sun = bodies::Sun::get_position_at_epoch(t, kSpeed);
        std::optional<CartesianVector> moon = bodies::Moon::get_position_at_epoch(t, kSpeed);
        if (with_shadow) {
            // Without a Sun position the entry is infinity, so that the shadow distances stay
            // aligned with the epochs.
            grid.observer_shadow.push_back(sun ? ephemeris::signed_shadow_distance(*p, *sun)
                                               : std::numeric_limits<double>::infinity());
        }
        epochs.push_back(t);
        grid.positions.push_back(*p);
        suns.push_back(sun);
        moons.push_back(moon);
        if (sites) {
            // Needed just for sites, so a grid without them does not depend on the
            // Earth-orientation lookup. A failure here discards the whole grid, unlike a missing
            // observer position, which shortens it.
            auto rotation = sample_rotation(t);
            if (!rotation) return Err{std::move(rotation).error()};
            grid.site_positions.owned().push_back(rotate_sites(*rotation, *sites));
        }
    }

    const auto elapsed = std::chrono::steady_clock::now() - clock;
    VELUNOR_LOG(log::Level::Info, kLogTarget,
                "SensorAccessGrid::build_owned: observer={} epochs={} step_seconds={} elapsed={}",
                observer.satellite_id, epochs.size(), 60,
                data::elapsed_text(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));
    return grid;
}

SensorAccessGrid SensorAccessGrid::build_borrowed(const Ephemeris& observer, const SharedAccessContext& context,
                                                  bool with_sites, bool with_shadow) {
    SensorAccessGrid grid;
    grid.start = context.start;
    grid.end = context.end;
    const std::size_t n = context.epochs.size();
    grid.positions.reserve(n);
    if (with_shadow) grid.observer_shadow.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<CartesianVector> p = observer.position_at_epoch(context.epochs[i]);
        if (!p) break;
        if (with_shadow) {
            // The conditional yields a temporary optional, not a reference into the context;
            // binding it to a const reference keeps it alive for the loop body.
            const auto& sun = i < context.sun_positions.size() ? context.sun_positions[i] : std::nullopt;
            grid.observer_shadow.push_back(sun ? ephemeris::signed_shadow_distance(*p, *sun)
                                               : std::numeric_limits<double>::infinity());
        }
        grid.positions.push_back(*p);
    }
    const std::size_t k = grid.positions.size();
    // Cuts each shared vector to the samples the observer has: with 5 shared epochs and 3
    // positions, the views cover 3 entries. The minimum is needed because first() must not exceed
    // the span, and site_positions is empty in a context without sites. The parameter must stay a
    // reference, since a copy would leave the view dangling.
    const auto first = [k](const auto& v) { return std::span(v).first(std::min(k, v.size())); };
    grid.epochs = SampleVector<ModifiedJulianDate>::borrowed(first(context.epochs));
    grid.sun_positions = SampleVector<std::optional<CartesianVector>>::borrowed(first(context.sun_positions));
    grid.moon_positions = SampleVector<std::optional<CartesianVector>>::borrowed(first(context.moon_positions));
    if (with_sites) {
        grid.site_positions = SampleVector<std::vector<CartesianVector>>::borrowed(first(context.site_positions));
    }
    return grid;
}

Result<SharedAccessContext, std::string> SensorAccessGrid::sample_epochs(std::span<const Ephemeris* const> targets,
                                                                         std::span<const GeodeticPosition> sites,
                                                                         const ModifiedJulianDate& start,
                                                                         const ModifiedJulianDate& end) {
    // Stricter than build_owned, which accepts a reversed window and samples its start. Equal
    // epochs pass and give one sample.
    if (end < start) return Err{std::string("start epoch must be <= end epoch")};
    auto sample_epochs = ephemeris::access_sample_epochs(start, end);
    if (!sample_epochs) return Err{std::move(sample_epochs).error()};

    SharedAccessContext context;
    context.start = start;
    context.end = end;
    context.epochs = std::move(sample_epochs).value();
    const std::size_t n = context.epochs.size();
    context.rotations.reserve(n);
    context.sun_positions.reserve(n);
    context.moon_positions.reserve(n);
    for (const ModifiedJulianDate& t : context.epochs) {
        core::poll_interrupt();
        // Computed even without sites, so a failed rotation at one epoch fails the whole request.
        auto rotation = sample_rotation(t);
        if (!rotation) return Err{std::move(rotation).error()};
        context.rotations.push_back(*rotation);
        context.sun_positions.push_back(bodies::Sun::get_position_at_epoch(t, kSpeed));
        context.moon_positions.push_back(bodies::Moon::get_position_at_epoch(t, kSpeed));
    }

    // Sized before the parallel loop: each task writes only its own element and the outer vector
    // never reallocates, so no lock is needed.
    context.target_positions.resize(targets.size());
    core::parallel_for(targets.size(), [&](std::size_t j) {
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        std::vector<CartesianVector>& out = context.target_positions[j];
        out.reserve(n);
        core::InterruptPoll poll;
        for (const ModifiedJulianDate& t : context.epochs) {
            poll();
            const auto p = targets[j] != nullptr ? targets[j]->position_at_epoch(t) : std::nullopt;
            // A gap is stored as NaN instead of ending the list, so each target keeps one entry
            // per epoch and later positions are still recorded.
            out.push_back(p ? *p : CartesianVector{{kNaN, kNaN, kNaN}});
        }
    });

    if (!sites.empty()) {
        std::vector<CartesianVector> earth_fixed;
        earth_fixed.reserve(sites.size());
        // Earth-fixed coordinates do not change with time, so each site is converted once and then
        // only rotated per sample.
        for (const GeodeticPosition& site : sites) earth_fixed.push_back(geodetic::geodetic_to_earth_fixed(site));
        context.site_positions.reserve(n);
        for (const frames::ITRFToTEMERotation& rotation : context.rotations) {
            context.site_positions.push_back(rotate_sites(rotation, earth_fixed));
        }
    }
    return context;
}

std::optional<CartesianVector> SensorAccessGrid::interpolate_body(
    std::span<const ModifiedJulianDate> epochs, std::span<const std::optional<CartesianVector>> values,
    const ModifiedJulianDate& query) {
    const std::size_t n = epochs.size();
    if (n < 2 || n != values.size()) return std::nullopt;
    // The binary search needs ascending epochs. It finds the first sample at or after the query,
    // so a query between samples lies between e - 1 and e.
    const auto first_not_earlier = std::lower_bound(epochs.begin(), epochs.end(), query);
    const auto e = static_cast<std::size_t>(first_not_earlier - epochs.begin());
    if (e == 0) return epochs[0] == query ? values[0] : std::nullopt;
    if (e == n) return std::nullopt;
    if (epochs[e] == query) return values[e];
    // Samples e - 2 to e + 1 are all needed. With 5 samples, e = 2 and e = 3 can be interpolated,
    // while e = 1 and e = 4 lack an outer neighbour.
    if (e < 2 || e + 1 >= n) return std::nullopt;
    if (!values[e - 2] || !values[e - 1] || !values[e] || !values[e + 1]) return std::nullopt;
    const double h = math::seconds_between(epochs[e], epochs[e - 1]);
    // Refuses a zero or non-finite interval, which would spoil the division below.
    if (!(h > 0.0) || !std::isfinite(h)) return std::nullopt;
    // The tangents divide by measured spans, not by two fixed steps, because the last step may be
    // short: for samples at 0, 60, 120 and 150 s and a query at 90 s, span0 is 120 s and span1 is
    // 90 s.
    const double span0 = math::seconds_between(epochs[e], epochs[e - 2]);
    const double span1 = math::seconds_between(epochs[e + 1], epochs[e - 1]);
    // Fraction of the interval, between 0 and 1. Halfway, s = 0.5 gives h00 = h01 = 0.5, h10 =
    // 0.125 and h11 = -0.125.
    const double s = math::seconds_between(query, epochs[e - 1]) / h;
    const double s2 = s * s;
    const double s3 = s2 * s;
    const double h00 = 2.0 * s3 - 3.0 * s2 + 1.0;
    const double h10 = s3 - 2.0 * s2 + s;
    const double h01 = 3.0 * s2 - 2.0 * s3;
    const double h11 = s3 - s2;
    CartesianVector out{};
    for (std::size_t k = 0; k < 3; ++k) {
        const double p0 = values[e - 1]->inner[k];
        const double p1 = values[e]->inner[k];
        const double m0 = (values[e]->inner[k] - values[e - 2]->inner[k]) / span0;
        const double m1 = (values[e + 1]->inner[k] - values[e - 1]->inner[k]) / span1;
        // The tangents are per second while s is a fraction of the interval, so h scales them to
        // the length of one interval.
        out.inner[k] = h00 * p0 + h10 * h * m0 + h01 * p1 + h11 * h * m1;
    }
    return out;
}

}  // namespace velunor::elements
