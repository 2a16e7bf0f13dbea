// The constellation's shared ephemeris cache: the build over one grid through the batch
// propagators and one-by-one propagation, the frame-flip snapshot, and the TEME refresh the
// screens call before reading the arcs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <span>
#include <unordered_set>

#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "eop/calendar.hpp"
#include "eop/epoch_numbers.hpp"
#include "objects/constellation/constellation.hpp"
#include "objects/constellation/member_stages.hpp"
#include "objects/constellation/working_cache.hpp"
#include "objects/satellite/cache_window.hpp"
#include "propagation/batch_integrator.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "propagation/batch_sgp4/xp_batch.hpp"
#include "propagation/integrator/epoch_context.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator/stepper.hpp"

namespace velunor::bodies {
namespace {

using log::Level;
using time::ModifiedJulianDate;
using time::TimeSpan;
constexpr const char* kCacheTarget = kConstellationLogTarget;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string device_text(gpu::DevicePreference device) {
    switch (device) {
        case gpu::DevicePreference::GPU: return "GPU";
        case gpu::DevicePreference::Auto: return fmt::format("{} CPU cores (auto)", core::thread_count());
        case gpu::DevicePreference::CPU: break;
    }
    return fmt::format("{} CPU cores", core::thread_count());
}

// Whether the snapshot holds the exact grid asked for and an arc for every member.
bool snapshot_matches(const Constellation& c, const EphemerisCacheSnapshot& snapshot, const ModifiedJulianDate& start,
                      const ModifiedJulianDate& end, const TimeSpan& step, core::ReferenceFrame frame,
                      gpu::DevicePreference device) {
    if (snapshot.frame != frame || snapshot.start != start || snapshot.end != end || snapshot.device != device ||
        snapshot.step != step || snapshot.ephemerides.size() != c.satellites.size()) {
        return false;
    }
    return std::all_of(c.satellites.begin(), c.satellites.end(),
                       [&](const auto& entry) { return snapshot.ephemerides.contains(entry.first); });
}

// The deleter of the arcs batch SGP4 builds for the cache: it marks them as objects made
// non-const here, which the cache may refill once it holds the only reference.
struct CacheArcDeleter {
    void operator()(const elements::Ephemeris* arc) const noexcept { delete arc; }
};

std::shared_ptr<elements::Ephemeris> new_cache_arc() {
    return std::shared_ptr<elements::Ephemeris>(new elements::Ephemeris(), CacheArcDeleter{});
}

// The arc as one the cache may refill: one of its own that nothing else references (no other
// member, snapshot, copy of the constellation or Python object); null otherwise.
std::shared_ptr<elements::Ephemeris> sole_cache_arc(const std::shared_ptr<const elements::Ephemeris>& arc) {
    if (!arc || std::get_deleter<CacheArcDeleter>(arc) == nullptr || arc.use_count() != 1) return nullptr;
    // The count read above may be the one the last other holder left when it let go: its reads of
    // the arc happen before the refill.
    std::atomic_thread_fence(std::memory_order_acquire);
    return std::const_pointer_cast<elements::Ephemeris>(arc);
}

}  // namespace

std::optional<EphemerisCacheSnapshot> Constellation::take_frame_flip_snapshot() const {
    if (!ephemeris_cache_start || !ephemeris_cache_end || !ephemeris_cache_frame || !ephemeris_cache_step ||
        !ephemeris_cache_device) {
        return std::nullopt;
    }
    EphemerisCacheSnapshot snapshot{*ephemeris_cache_step, new_member_map<std::shared_ptr<const elements::Ephemeris>>(),
                                    *ephemeris_cache_start, *ephemeris_cache_end, *ephemeris_cache_frame,
                                    *ephemeris_cache_device};
    if (satellites.empty()) return snapshot;
    std::uint64_t bytes = 0;
    for (const auto& [key, member] : satellites) {
        if (!member.ephemeris) return std::nullopt;
        const std::uint64_t n = member.ephemeris->states.size();
        const std::uint64_t add = n > std::numeric_limits<std::uint64_t>::max() / kSnapshotBytesPerState
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : n * kSnapshotBytesPerState;
        bytes = add > std::numeric_limits<std::uint64_t>::max() - bytes ? std::numeric_limits<std::uint64_t>::max()
                                                                         : bytes + add;
    }
    if (bytes > kFrameFlipSnapshotCapBytes) {
        VELUNOR_LOG(Level::Debug, kCacheTarget,
                    "constellation frame-flip snapshot dropped: {} bytes over the {}-byte cap ({} members); the "
                    "reverse flip will re-propagate instead of restoring",
                    bytes, kFrameFlipSnapshotCapBytes, satellites.size());
        return std::nullopt;
    }
    snapshot.ephemerides.reserve(satellites.size());
    for (const auto& [key, member] : satellites) snapshot.ephemerides.emplace(key, member.ephemeris);
    return snapshot;
}

Status<CoreError> Constellation::cache_ephemeris(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                 const TimeSpan& step, core::ReferenceFrame frame, bool purge_on_fail,
                                                 gpu::DevicePreference device) {
    // A grid no member's arc could follow fails the call as it fails a single satellite's build,
    // before anything (the description, the snapshot, any arc) changes. So does a start after the
    // end, which would record an inverted window.
    if (end < start) return Err{CoreError::generic("start epoch must be <= end epoch")};
    if (auto valid = check_ephemeris_grid(start, end, step); !valid) return valid;
    // 1. A flip back to the snapshot's exact grid swaps the arcs instead of propagating.
    if (frame_flip_snapshot &&
        snapshot_matches(*this, *frame_flip_snapshot, start, end, step, frame, device)) {
        std::optional<EphemerisCacheSnapshot> current = take_frame_flip_snapshot();
        EphemerisCacheSnapshot old = std::move(*frame_flip_snapshot);
        frame_flip_snapshot.reset();
        for (auto& [key, arc] : old.ephemerides) {
            auto member = satellites.find(key);
            if (member != satellites.end()) member->second.ephemeris = std::move(arc);
        }
        ephemeris_cache_start = old.start;
        ephemeris_cache_end = old.end;
        ephemeris_cache_step = step;
        ephemeris_cache_frame = frame;
        ephemeris_cache_device = device;
        frame_flip_snapshot = std::move(current);
        return Unit{};
    }
    // 2. A new frame keeps the current complete cache for the flip back.
    if (!ephemeris_cache_frame || *ephemeris_cache_frame != frame) frame_flip_snapshot = take_frame_flip_snapshot();
    // A build stopped part-way (core::Interrupted) leaves each member its previous arc or a
    // complete new one, so the cache as a whole no longer covers a known window.
    struct ForgetWindowOnUnwind {
        Constellation& constellation;
        int exceptions = std::uncaught_exceptions();
        ~ForgetWindowOnUnwind() {
            if (std::uncaught_exceptions() == exceptions) return;
            constellation.ephemeris_cache_start.reset();
            constellation.ephemeris_cache_end.reset();
            constellation.ephemeris_cache_step.reset();
            constellation.ephemeris_cache_frame.reset();
            constellation.ephemeris_cache_device.reset();
        }
    } forget_window_on_unwind{*this};

    const auto call_clock = std::chrono::steady_clock::now();
    VELUNOR_LOG(Level::Info, kCacheTarget, "Dispatching {} satellites for ephemeris propagation", satellites.size());

    // Members in identifier order: every stage walks them so, whatever the map's order. The (key,
    // member) pairs are taken in one pass over the map and sorted as they are, with neither a copy
    // of every key nor a lookup of every member; the batch stages reach a member by its position.
    // Each pair carries its key's first eight bytes as a big-endian number (zeros past the end),
    // whose order is the keys' byte-wise order wherever they differ: the sort compares those and
    // reads the keys, scattered over the map's nodes, only on a tie.
    struct Ordered {
        std::uint64_t head;
        const std::string* key;
        Satellite* member;
    };
    std::vector<Ordered> order;
    order.reserve(satellites.size());
    for (auto& [key, member] : satellites) {
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
        }
        order.push_back({head, &key, &member});
    }
    std::sort(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) {
        return a.head != b.head ? a.head < b.head : constellation::id_less(*a.key, *b.key);
    });
    const std::size_t member_count = order.size();
    const auto id_at = [&](std::size_t i) -> const std::string& { return *order[i].key; };
    std::vector<char> handled(member_count, 0);
    std::vector<std::string> purged;
    // The arcs the new ones replace, released together on this thread after the batch stages.
    // Batch SGP4 allocates its state lists on this thread, from one heap: released on the pool,
    // the workers took turns at that heap's lock (with 2,000 arcs, about three times as long on
    // 8 threads as here alone).
    std::vector<std::shared_ptr<const elements::Ephemeris>> replaced;
    const auto failed = [&](const std::string& key, std::string_view stage, const std::string& text) {
        VELUNOR_LOG(Level::Debug, kCacheTarget, "{} cache_ephemeris failed for {}: {}", stage, key, text);
        if (purge_on_fail) purged.push_back(key);
    };
    // Stores the arc as the member's cache, or gives the failure of its first non-finite state
    // and leaves the member's cache as it was.
    const auto place = [&](const std::string& key, elements::Ephemeris arc) {
        auto member = satellites.find(key);
        if (member != satellites.end()) {
            replaced.push_back(std::move(member->second.ephemeris));
            member->second.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(arc));
        }
    };
    const auto store = [&](const std::string& key, elements::Ephemeris arc) -> std::optional<CoreError> {
        if (auto failure = non_finite_state(arc.states)) return failure;
        place(key, std::move(arc));
        return std::nullopt;
    };

    // 3. Batch SGP4.
    std::vector<propagation::BatchSGP4Member> gp;
    std::vector<std::size_t> gp_positions;
    std::vector<propagation::BatchSGP4Member> xp;
    for (std::size_t i = 0; i < member_count; ++i) {
        const Satellite& member = *order[i].member;
        if (constellation::is_sgp4_member(member)) {
            gp.push_back({id_at(i), &*member.sgp4_propagator});
            gp_positions.push_back(i);
            handled[i] = 1;
        } else if (constellation::is_xp_member(member)) {
            xp.push_back({id_at(i), &*member.sgp4_propagator});
            handled[i] = 1;
        }
    }
    if (!gp.empty()) {
        VELUNOR_LOG(Level::Info, kCacheTarget, "Dispatching {} TLEs for SGP4 propagation with {}", gp.size(),
                    device_text(device));
        const auto stage_clock = std::chrono::steady_clock::now();
        auto batch_set = propagation::BatchSGP4::create(gp);
        // The spare arcs of the last build lend their state lists to the members, in order: the
        // pool's jobs fill them in place, and each member that succeeds gets its lender refilled
        // with its arc. A member that fails keeps its previous arc; its lender goes back to the
        // spares, its list (partly written, so unusable) released.
        std::vector<std::shared_ptr<elements::Ephemeris>> spares = std::move(spare_arcs.arcs);
        spare_arcs.arcs.clear();
        std::vector<std::shared_ptr<elements::Ephemeris>> lenders(gp.size());
        std::vector<std::vector<elements::CartesianState>> lists(gp.size());
        for (std::size_t k = 0; k < gp.size() && !spares.empty(); ++k) {
            lenders[k] = std::move(spares.back());
            spares.pop_back();
            lists[k] = std::move(lenders[k]->states);
        }
        // Each member's arc is filed on the pool thread that made it: into its lender (or a new
        // arc), in place of the member's previous arc, which is kept for the spares when the cache
        // alone held it. A failure leaves the member's arc as it was. Batch SGP4 delivers finite
        // states only (a non-finite one fails the member), so no state is read once more here.
        struct Filed {
            std::shared_ptr<const elements::Ephemeris> previous;
            bool spare = false;  // whether the previous arc may become a spare
            std::uint64_t bytes = 0;  // its state bytes then
            std::optional<CoreError> error;
        };
        std::vector<Filed> filed(gp.size());
        static_cast<void>(batch_set.propagate(
            start, end, step, device, frame, lists, [&](std::size_t k, propagation::BatchSGP4Outcome&& outcome) {
                if (auto* error = std::get_if<CoreError>(&outcome)) {
                    filed[k].error = std::move(*error);
                    return;
                }
                std::shared_ptr<elements::Ephemeris> target = lenders[k] ? std::move(lenders[k]) : new_cache_arc();
                *target = std::move(std::get<elements::Ephemeris>(outcome));
                auto& slot = order[gp_positions[k]].member->ephemeris;
                filed[k].previous = std::exchange(slot, std::move(target));
                if (auto arc = sole_cache_arc(filed[k].previous)) {
                    filed[k].spare = true;
                    filed[k].bytes = arc->states.capacity() * sizeof(elements::CartesianState);
                }
            }));
        // The arcs replaced that the cache alone held become the next build's spares, in the
        // members' order up to the cap; the others are released below. A failed member's lender
        // goes back to the spares, its list (partly written, so unusable) released.
        std::uint64_t spare_bytes = 0;
        for (std::size_t k = 0; k < gp.size(); ++k) {
            Filed& entry = filed[k];
            if (entry.error) {
                failed(gp[k].id, "SGP4", entry.error->display());
                if (lenders[k]) spare_arcs.arcs.push_back(std::move(lenders[k]));
                continue;
            }
            if (entry.spare && entry.bytes <= kSpareArcCapBytes - spare_bytes) {
                spare_bytes += entry.bytes;
                spare_arcs.arcs.push_back(std::const_pointer_cast<elements::Ephemeris>(std::move(entry.previous)));
            } else if (entry.previous) {
                replaced.push_back(std::move(entry.previous));
            }
        }
        // Spares left over (fewer members than before) are released with the replaced arcs.
        replaced.insert(replaced.end(), std::make_move_iterator(spares.begin()), std::make_move_iterator(spares.end()));
        spares.clear();
        VELUNOR_LOG(Level::Info, kCacheTarget, "Propagated {} TLEs with SGP4 in {:.3f}s", gp.size(),
                    seconds_since(stage_clock));
    }
    // 4. Batch SGP4-XP.
    if (!xp.empty()) {
        VELUNOR_LOG(Level::Info, kCacheTarget, "Dispatching {} TLEs for XP propagation with {}", xp.size(),
                    device_text(device));
        const auto stage_clock = std::chrono::steady_clock::now();
        auto results = constellation::propagate_xp(xp, start, end, step, frame, device);
        for (auto& result : results) {
            std::optional<CoreError> failure;
            if (auto* arc = std::get_if<elements::Ephemeris>(&result.outcome)) {
                failure = store(result.satellite_id, std::move(*arc));
            } else {
                failure = std::move(std::get<CoreError>(result.outcome));
            }
            if (!failure) continue;
            const std::string text = failure->display();
            if (purge_on_fail) {
                VELUNOR_LOG(Level::Warn, kCacheTarget, "XP cache_ephemeris failed for {}; purging: {}",
                            result.satellite_id, text);
                purged.push_back(result.satellite_id);
            } else {
                VELUNOR_LOG(Level::Warn, kCacheTarget, "XP cache_ephemeris failed for {}: {}", result.satellite_id,
                            text);
            }
        }
        VELUNOR_LOG(Level::Info, kCacheTarget, "Propagated {} TLEs with XP in {:.3f}s", xp.size(),
                    seconds_since(stage_clock));
    }

    replaced.clear();

    std::vector<std::string> remaining;
    for (std::size_t i = 0; i < member_count; ++i) {
        if (handled[i] == 0) remaining.push_back(id_at(i));
    }
    if (!remaining.empty()) {
        constellation::prepare_numerical_stage();
        // 5. The batch integrator: the reference is the first candidate in identifier order; only
        // members equal to it in every setting share its call.
        if (device != gpu::DevicePreference::CPU) {
            auto batch = constellation::integrator_batch(satellites, remaining);
            if (batch && !batch->satellites.empty()) {
                VELUNOR_LOG(Level::Info, kCacheTarget,
                            "Dispatching {} vectors for numerical propagation via BatchIntegrator (device={})",
                            batch->satellites.size(), gpu::name(device));
                const auto stage_clock = std::chrono::steady_clock::now();
                auto results = propagation::propagate_ephemeris(*batch, start, end, step, frame, device);
                std::size_t populated = 0;
                std::unordered_set<std::string> stored;
                for (auto& result : results) {
                    if (auto* error = std::get_if<CoreError>(&result.outcome)) {
                        VELUNOR_LOG(Level::Debug, kCacheTarget, "BatchIntegrator failed for {}: {}",
                                    result.satellite_id, error->display());
                        continue;
                    }
                    auto& arc = std::get<elements::Ephemeris>(result.outcome);
                    if (!ephemeris_covers(&arc, start, end)) {
                        VELUNOR_LOG(Level::Debug, kCacheTarget,
                                    "BatchIntegrator arc for {} did not cover requested window", result.satellite_id);
                        continue;
                    }
                    if (auto failure = store(result.satellite_id, std::move(arc))) {
                        VELUNOR_LOG(Level::Debug, kCacheTarget, "BatchIntegrator failed for {}: {}",
                                    result.satellite_id, failure->display());
                        continue;
                    }
                    stored.insert(result.satellite_id);
                    ++populated;
                }
                VELUNOR_LOG(Level::Info, kCacheTarget, "BatchIntegrator populated {} / {} satellites in {:.3f}s",
                            populated, batch->satellites.size(), seconds_since(stage_clock));
                std::erase_if(remaining, [&](const std::string& key) { return stored.contains(key); });
            }
        }
        // 6. What the GPU did not take runs one by one on the CPU below, as a CPU request would.
        if (device == gpu::DevicePreference::GPU && !remaining.empty()) {
            VELUNOR_LOG(Level::Info, kCacheTarget, "{} satellites the GPU did not take run on the CPU",
                        remaining.size());
        }
    }
    // 7. One-by-one propagation of the rest on the worker pool, sharing one environment table.
    if (!remaining.empty()) {
        std::vector<Satellite*> members;
        members.reserve(remaining.size());
        for (const std::string& key : remaining) members.push_back(&satellites.find(key)->second);
        auto table = constellation::shared_environment_table(members, start, end);
        // The members share the table for this build only, also when it stops part-way.
        struct DetachTable {
            std::span<Satellite* const> members;
            ~DetachTable() {
                for (Satellite* member : members) {
                    member->integrator.set_epoch_context_table(nullptr);
                    member->integrator.invalidate_gj8_cache();
                }
            }
        } detach_table{members};
        for (Satellite* member : members) {
            member->integrator.set_epoch_context_table(table);
            member->integrator.invalidate_gj8_cache();
        }
        VELUNOR_LOG(Level::Info, kCacheTarget, "Dispatching {} vectors for numerical propagation with {} CPU cores",
                    members.size(), core::thread_count());
        const auto stage_clock = std::chrono::steady_clock::now();
        std::vector<std::optional<std::string>> failures(members.size());
        core::parallel_for(members.size(), [&](std::size_t i) {
            auto built = cache_window_ephemeris(*members[i], start, end, step, frame);
            if (!built) failures[i] = built.error().display();
        });
        VELUNOR_LOG(Level::Info, kCacheTarget, "Propagated {} satellites numerically in {:.3f}s", members.size(),
                    seconds_since(stage_clock));
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (failures[i]) failed(remaining[i], "Numerical", *failures[i]);
        }
    }
    for (const std::string& key : purged) satellites.erase(key);

    ephemeris_cache_start = start;
    ephemeris_cache_end = end;
    ephemeris_cache_frame = frame;
    ephemeris_cache_step = step;
    ephemeris_cache_device = device;
    VELUNOR_LOG(Level::Info, kCacheTarget, "Propagated {} satellites from {} to {} at {:.1f}s step in {:.3f}s",
                satellites.size(), time::to_iso(start), time::to_iso(end),
                static_cast<double>(step.days) * 86400.0 + static_cast<double>(step.nanoseconds) / 1e9,
                seconds_since(call_clock));
    return Unit{};
}

namespace constellation {

HeldCache hold_cache(const Constellation& c) {
    HeldCache held;
    held.arcs.reserve(c.satellites.size());
    for (const auto& [key, member] : c.satellites) held.arcs.emplace_back(key, member.ephemeris);
    held.start = c.ephemeris_cache_start;
    held.end = c.ephemeris_cache_end;
    held.step = c.ephemeris_cache_step;
    held.frame = c.ephemeris_cache_frame;
    held.device = c.ephemeris_cache_device;
    held.snapshot = c.frame_flip_snapshot;
    return held;
}

void restore_cache(Constellation& c, HeldCache held) noexcept {
    std::uint64_t spare_bytes = 0;
    for (const auto& arc : c.spare_arcs.arcs) spare_bytes += arc->states.capacity() * sizeof(elements::CartesianState);
    for (auto& [key, arc] : held.arcs) {
        auto member = c.satellites.find(key);
        if (member == c.satellites.end()) continue;
        std::shared_ptr<const elements::Ephemeris> working = std::exchange(member->second.ephemeris, std::move(arc));
        // A working arc the next build may refill keeps its state list as a spare.
        auto spare = sole_cache_arc(working);
        if (!spare) continue;
        const std::uint64_t bytes = spare->states.capacity() * sizeof(elements::CartesianState);
        if (spare_bytes > kSpareArcCapBytes || bytes > kSpareArcCapBytes - spare_bytes) continue;
        working.reset();
        try {
            c.spare_arcs.arcs.push_back(std::move(spare));
            spare_bytes += bytes;
        } catch (...) {
            // Without room for one more spare the arc is simply released.
        }
    }
    held.arcs.clear();
    c.ephemeris_cache_start = held.start;
    c.ephemeris_cache_end = held.end;
    c.ephemeris_cache_step = held.step;
    c.ephemeris_cache_frame = held.frame;
    c.ephemeris_cache_device = held.device;
    c.frame_flip_snapshot = std::move(held.snapshot);
}

}  // namespace constellation

bool Constellation::teme_cache_covers(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const {
    if (!ephemeris_cache_start || !ephemeris_cache_end) return false;
    if (*ephemeris_cache_start > start || *ephemeris_cache_end < end) return false;
    if (ephemeris_cache_frame) return *ephemeris_cache_frame == core::ReferenceFrame::TEME;
    return std::none_of(satellites.begin(), satellites.end(), [](const auto& entry) {
        const auto& arc = entry.second.ephemeris;
        return arc && !arc->states.empty() && arc->states.front().reference_frame != core::ReferenceFrame::TEME;
    });
}

void Constellation::ensure_teme_cache(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                      gpu::DevicePreference device) {
    if (teme_cache_covers(start, end)) return;
    // A refresh never removes members: the caller's catalog stays as it was given, and a member
    // without a covering arc is left out by the reader that needs one.
    // A window the grid check refuses (a start after its end, or one too long to hold) changes
    // nothing: the caller reads the cache as it stands.
    static_cast<void>(
        cache_ephemeris(start, end, TimeSpan{0, 300'000'000'000}, core::ReferenceFrame::TEME, false, device));
}

}  // namespace velunor::bodies
