// The worker-pool job of batch SGP4. The epoch loop is the outer loop; every stage inside it is a
// loop over the chunk's members reading whole columns (near_earth_stage.cpp, deep_space_stage.cpp,
// short_period.cpp).
#include "propagation/batch_sgp4/cpu_job.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"
#include "eop/time_conversions.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"
#include "time/span_seconds.hpp"

namespace velunor::propagation {

namespace {

using namespace sgp4_constants;

// How far ahead of the state being written, in states, each member's list is fetched for
// writing. A job appends one state to each of its members' lists per epoch; the lists are fresh
// to this core's caches, and without the hint every append waited for its lines to come in (the
// core has to own a line before it writes it). 32 states (3.8 KB) ahead: processor time per call of
// the 2,000-set cache benchmark 73 -> 67 ms on one thread and 97-101 -> 79-83 ms on 8.
constexpr std::size_t kStatesFetchedAhead = 32;
// Writing each member's states in runs instead (tiles of 32 epochs kept in a per-job scratch,
// then 32 states per member at once, with ordinary or non-temporal stores over the refilled
// lists) measured slower on this bench: one thread 67-70 -> 75-87 ms, 8 threads no faster. So
// did assigning each state over a refilled list's old one at its epoch's position (a list kept at
// the grid's size): near-Earth benchmark on one thread 46.6-48.9 -> 51.0-56.6 ms.

// Near Earth a job sweeps the stages over two epochs at once: the lanes [0, width) hold the
// members at one epoch, [width, 2 width) the same members at the next, width being the member
// count rounded up to a multiple of the widest vector's doubles (the padding lanes repeat member 0
// and are never read back). Kepler's Newton steps are chains of dependent operations; with the
// lanes of two epochs there are twice as many independent vectors to overlap, and the odd-sized
// chunks run in whole vectors. Every lane computes exactly what it would alone.
constexpr std::size_t kPairedLaneMultiple = 8;

constexpr std::size_t kEpochsPerSweep = kSGP4EpochsPerSweep;

// The vector count of the minutes since an element epoch: epochs within this many days of the
// chunk's first element epoch (their nanoseconds on that scale and the differences of two fit in
// 64 bits), spans within 2^53 ns (where the count converts whole nanoseconds, exactly).
constexpr std::int64_t kCountedDays = 50'000;
constexpr std::int64_t kExactNanoseconds = std::int64_t{1} << 53;

// The columns with lane k taken from member member_of_lane[k], bit for bit.
SGP4ColumnSet sgp4_job_lanes(const SGP4ColumnSet& c, const std::vector<std::size_t>& member_of_lane) {
    SGP4ColumnSet lanes;
    lanes.count = member_of_lane.size();
    const auto pick = [&](auto& to, const auto& from) {
        to.resize(member_of_lane.size());
        for (std::size_t k = 0; k < member_of_lane.size(); ++k) to[k] = from[member_of_lane[k]];
    };
#define VELUNOR_SGP4_PICK_COPIED(name, expr) pick(lanes.name, c.name);
#define VELUNOR_SGP4_PICK_OUTPUT(name) pick(lanes.name, c.name);
    pick(lanes.isimp, c.isimp);
    VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_PICK_COPIED)
    pick(lanes.irez, c.irez);
    VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_PICK_COPIED)
    VELUNOR_SGP4_OUTPUT_COLUMNS(VELUNOR_SGP4_PICK_OUTPUT)
    pick(lanes.error, c.error);
#undef VELUNOR_SGP4_PICK_COPIED
#undef VELUNOR_SGP4_PICK_OUTPUT
    return lanes;
}

bool finite(const frames::Vector3& r, const frames::Vector3& v) noexcept {
    return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(v[0]) &&
           std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

SGP4Scratch::SGP4Scratch(const SGP4ColumnSet& c)
    : tsince(c.count), xmdf(c.count), argpdf(c.count), nodedf(c.count), argpm(c.count), mm(c.count),
      nodem(c.count), tempa(c.count), tempe(c.count), templ(c.count), nm(c.count), am(c.count), em(c.count),
      inclm(c.count), sinip(c.count), cosip(c.count), sqrt_am(c.count), ao(c.count), axnl(c.count), aynl(c.count),
      u(c.count), eo1(c.count), sin_eo1(c.count), cos_eo1(c.count), done(c.count), full_drag(c.count),
      vkmpersec(c.count), inverse_xke(c.count) {
    // Per-set terms, hoisted out of the epoch loop: the mean axis before drag from the epoch mean
    // motion, formed as the initialisation forms it (deep space: for the non-resonant members,
    // whose mean motion the stage does not change), and the short-period step's constants.
    for (std::size_t i = 0; i < c.count; ++i) {
        ao[i] = std::pow(c.xke[i] / c.no_unkozai[i], kTwoThirds);
        full_drag[i] = c.isimp[i] != 1 ? 1.0 : 0.0;
        vkmpersec[i] = c.radiusearthkm[i] * c.xke[i] / 60.0;
        inverse_xke[i] = 1.0 / c.xke[i];
    }
}

PreparedEpochs prepare_epochs(std::span<const time::ModifiedJulianDate> grid, core::ReferenceFrame frame) {
    PreparedEpochs out;
    out.prepared.resize(grid.size());
    out.failures.resize(grid.size());
    if (grid.empty()) return out;
    // The first rotation on the calling thread loads the tables the workers then share.
    static_cast<void>(frames::rotations::rotation_between(grid.front(), frame));
    core::parallel_for(grid.size(), [&](std::size_t j) {
        PreparedEpoch& p = out.prepared[j];
        auto utc = time::to_system(grid[j], time::TimeSystem::UTC);
        if (!utc) {
            p.kind = PreparedEpochKind::Failed;
            out.failures[j] = "failed to convert epoch to UTC";
            return;
        }
        auto rotation = frames::rotations::rotation_between(grid[j], frame);
        if (!rotation) {
            p.kind = PreparedEpochKind::Failed;
            out.failures[j] = rotation.error().display();
            return;
        }
        p.rotation = *rotation;
        p.kind = rotation->kind == frames::rotations::TransformKind::Identity ? PreparedEpochKind::Identity
                                                                               : PreparedEpochKind::Rotated;
        p.epoch = *utc;
    });
    return out;
}

SGP4CpuChunkResult propagate_chunk_cpu(const SGP4EpochContext& context, SGP4CpuChunk chunk,
                                       std::vector<std::vector<elements::CartesianState>> lists) {
    const std::size_t n = chunk.columns.count;
    SGP4CpuChunkResult result;
    // The caller's lists when it brought one per member, else lists made here.
    if (lists.size() == n) {
        result.states = std::move(lists);
        for (auto& list : result.states) {
            list.clear();
            list.reserve(context.epoch_count);
        }
    } else {
        result.states.resize(n);
        for (auto& list : result.states) list.reserve(context.epoch_count);
    }

    // The lanes: the members themselves, or near Earth the members at kEpochsPerSweep epochs
    // (see kPairedLaneMultiple), epoch g of a sweep in the lanes [g · width, g · width + n).
    const std::size_t sweep = !chunk.is_deep_space && n > 0 ? kEpochsPerSweep : 1;
    const std::size_t width =
        sweep > 1 ? (n + kPairedLaneMultiple - 1) / kPairedLaneMultiple * kPairedLaneMultiple : n;
    SGP4ColumnSet lane_columns;
    if (sweep > 1) {
        std::vector<std::size_t> member_of_lane(sweep * width, 0);
        for (std::size_t g = 0; g < sweep; ++g) {
            for (std::size_t i = 0; i < n; ++i) member_of_lane[g * width + i] = i;
        }
        lane_columns = sgp4_job_lanes(chunk.columns, member_of_lane);
    }
    SGP4ColumnSet& c = sweep > 1 ? lane_columns : chunk.columns;

    SGP4Scratch scratch(c);
    result.squared_radius_bounds.assign(n, {std::numeric_limits<double>::infinity(), 0.0});
    // The members' element-set epochs (UTC), gathered once. When they and an epoch are canonical
    // epochs of one system, as they nearly always are, the minutes since each element epoch are
    // the one-carry difference in seconds over 60, inline: the single-set propagator's count
    // (minutes_between), bit for bit, without its per-pair checks and calls.
    std::vector<time::ModifiedJulianDate> element_epochs(n);
    for (std::size_t i = 0; i < n; ++i) element_epochs[i] = context.element_epochs[chunk.indices[i]];
    const auto all_canonical_in = [&](time::TimeSystem system) {
        return std::all_of(element_epochs.begin(), element_epochs.end(), [&](const time::ModifiedJulianDate& e) {
            return e.time_system == system && time::is_canonical(e);
        });
    };
    std::optional<time::TimeSystem> canonical_system;
    if (n > 0 && all_canonical_in(element_epochs.front().time_system)) {
        canonical_system = element_epochs.front().time_system;
    }

    std::optional<DeepSpaceRecords> deep;
    if (chunk.is_deep_space) deep.emplace(c);
    const MeanElementArrays mean =
        chunk.is_deep_space ? deep_space_hand_over(scratch) : near_earth_hand_over(c, scratch);

    // The element epochs as whole nanoseconds since the first one's day, for the vector count
    // below: every member within kCountedDays of that day, else none.
    std::vector<std::int64_t> since;
    std::int64_t since_least = 0, since_most = 0;
    const std::int64_t origin_day = n > 0 ? element_epochs.front().days : 0;
    if (canonical_system) {
        since.reserve(n);
        for (const time::ModifiedJulianDate& e : element_epochs) {
            const std::int64_t days = e.days - origin_day;
            if (days < -kCountedDays || days > kCountedDays) {
                since.clear();
                break;
            }
            since.push_back(days * time::kNanosPerDay + e.nanoseconds);
        }
        if (!since.empty()) {
            const auto [least, most] = std::minmax_element(since.begin(), since.end());
            since_least = *least;
            since_most = *most;
        }
    }

    // Minutes since each member's element-set epoch at `at`, both in UTC, as the single-set
    // propagator counts them, into the lanes [first, first + n).
    const auto set_times = [&](const time::ModifiedJulianDate& at, std::size_t first) {
        if (canonical_system == at.time_system && time::is_canonical(at)) {
            // Where every member's span lies within 2^53 ns, the span's nanoseconds are one
            // integer difference, converted exactly: a vector of members at a time.
            const std::int64_t days = at.days - origin_day;
            if (!since.empty() && days >= -kCountedDays && days <= kCountedDays) {
                const std::int64_t at_nanoseconds = days * time::kNanosPerDay + at.nanoseconds;
                if (at_nanoseconds - since_most >= -kExactNanoseconds &&
                    at_nanoseconds - since_least <= kExactNanoseconds) {
                    minutes_since(at_nanoseconds, since, scratch.tsince.data() + first, c.t.data() + first);
                    return;
                }
            }
            for (std::size_t i = 0; i < n; ++i) {
                const double t = time::span_seconds(time::canonical_difference(at, element_epochs[i])) / 60.0;
                scratch.tsince[first + i] = t;
                c.t[first + i] = t;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const double t = minutes_between(element_epochs[i], at);
                scratch.tsince[first + i] = t;
                c.t[first + i] = t;
            }
        }
    };
    // The states of epoch j from the lanes [first, first + n), member by member: a loop of its
    // own for each kind of epoch, so that the common one (TEME, as the step leaves the states)
    // carries no rotation.
    // A member's first failure is all the caller reads: a decayed member fails every epoch after
    // its decay, and a text per epoch came to gigabytes over a long window of a large catalogue.
    std::vector<char> reported(n, 0);
    const auto report = [&](std::size_t i, const auto& text_of) {
        if (reported[i] != 0) return;
        reported[i] = 1;
        result.errors.emplace_back(chunk.indices[i], text_of());
    };
    const auto collect_as = [&]<bool kRotated>(std::size_t j, std::size_t first) {
        const PreparedEpoch& prepared = context.prepared[j];
        const time::ModifiedJulianDate& epoch = context.requested_epochs[j];
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = first + i;
            if (c.error[k] != 0) {
                report(i, [&] { return sgp4_code_message(c.error[k]); });
                continue;
            }
            frames::Vector3 r{c.rx[k], c.ry[k], c.rz[k]};
            frames::Vector3 v{c.vx[k], c.vy[k], c.vz[k]};
            if constexpr (kRotated) {
                std::tie(r, v) = frames::rotations::apply_rotation(prepared.rotation, r, v);
                // The step delivers finite TEME states only (code 7); a rotation may still
                // overflow one near the largest doubles, which fails the epoch alike.
                if (!finite(r, v)) {
                    report(i, [] { return sgp4_code_message(7); });
                    continue;
                }
            }
            std::vector<elements::CartesianState>& list = result.states[i];
            if (list.size() + kStatesFetchedAhead < list.capacity()) {
                // A state spans at most three lines; two hints a state cover every line in turn.
                const auto* ahead = reinterpret_cast<const char*>(list.data() + list.size() + kStatesFetchedAhead);
                __builtin_prefetch(ahead, 1, 3);
                __builtin_prefetch(ahead + 64, 1, 3);
            }
            auto& [lowest, highest] = result.squared_radius_bounds[i];
            const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
            lowest = std::min(lowest, r2);
            highest = std::max(highest, r2);
            // Made in place from its fields, without zeroing all its bytes first.
            list.emplace_back(epoch, elements::CartesianVector{r}, elements::CartesianVector{v}, std::nullopt,
                              context.frame);
        }
    };
    const auto collect = [&](std::size_t j, std::size_t first) {
        if (context.prepared[j].kind == PreparedEpochKind::Rotated) {
            collect_as.template operator()<true>(j, first);
        } else {
            collect_as.template operator()<false>(j, first);
        }
    };

    const std::size_t epochs = context.requested_epochs.size();
    for (std::size_t j = 0; j < epochs;) {
        core::poll_interrupt();
        const PreparedEpoch& prepared = context.prepared[j];
        if (prepared.kind == PreparedEpochKind::Failed) {
            if (n != 0) {
                const std::string text =
                    context.failures[j] ? *context.failures[j] : std::string("epoch setup failed");
                for (std::size_t i = 0; i < n; ++i) report(i, [&] { return text; });
            }
            ++j;
            continue;
        }
        // The epochs that follow share the sweep while they too are ready; the lanes of the
        // sweep's unused epochs and the padding lanes take the first lane's times and are not read.
        std::size_t used = 1;
        while (used < sweep && j + used < epochs && context.prepared[j + used].kind != PreparedEpochKind::Failed) {
            ++used;
        }
        for (std::size_t g = 0; g < used; ++g) set_times(context.prepared[j + g].epoch, g * width);
        for (std::size_t g = 0; g < sweep; ++g) {
            for (std::size_t k = g < used ? g * width + n : g * width; k < (g + 1) * width; ++k) {
                scratch.tsince[k] = scratch.tsince[0];
                c.t[k] = c.t[0];
            }
        }
        std::fill(c.error.begin(), c.error.end(), 0);
        if (chunk.is_deep_space) {
            deep_space_stage(c, scratch, *deep);
        } else {
            near_earth_stage(c, scratch);
        }
        short_period_step(c, mean, scratch);
        for (std::size_t g = 0; g < used; ++g) collect(j + g, g * width);
        j += used;
    }
    result.indices = std::move(chunk.indices);
    return result;
}

}  // namespace velunor::propagation
