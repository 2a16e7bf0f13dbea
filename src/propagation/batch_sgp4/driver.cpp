// BatchSGP4::propagate: the epoch grid, the device choice, the worker-pool jobs, the merge of
// states and errors per member and the ephemerides.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/batch_sgp4/epoch_grid.hpp"
#include "propagation/batch_sgp4/gpu_path.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velunor::propagation {

namespace {

using time::ModifiedJulianDate;

// Members per worker-pool job at most: the 102 columns and the scratch arrays a job sweeps at
// every epoch (about 130 doubles per member) stay within a core's first two cache levels.
constexpr std::size_t kMaxChunkMembers = 64;
// A job's states at most, in bytes, unless that leaves fewer than kMinChunkMembers members: a job
// turns its members' states into ephemerides as soon as it has computed them, and finalising reads
// every state once more, from the core's own cache when they fit in it (2,000 members over 480
// epochs: 16 or 18 members per job need about a fifth less processor time than 64).
constexpr std::size_t kMaxChunkStateBytes = std::size_t{1} << 20;
constexpr std::size_t kMinChunkMembers = 8;
// Jobs per pool thread and set at least: with one job per thread a thread that happens to run two
// of the largest jobs doubles the call's time; with four or more the pool evens the load out.
constexpr std::size_t kChunksPerThread = 4;
// The stages run a vector of members at a time and the members past the last whole vector one
// lane at a time, at the cost of a whole vector each: chunks larger than this hold a multiple of
// it, the doubles of the widest vector unit (AVX-512).
constexpr std::size_t kLaneMultiple = 8;

// The states of a call are freed by its caller, typically all together when a cache is replaced.
// glibc then hands the free top of each heap above its trim threshold (128 KiB unless it has grown
// it) back to the system, and the next call maps fresh zeroed pages: one page fault per 4 KiB of
// states, about 40 % of a call's time on one thread, and the threads' faults contend for the
// process's page tables. So the heaps are told to keep free memory up to twice the largest output
// a call has made (at most kMaxKeptBytes), and state lists are kept out of individual mappings, which
// are unmapped at every free. So is the vector of a call's results (a few hundred bytes a member):
// a caller that reuses its state lists (Constellation's cache) frees no output, the heap's top then
// cannot serve that vector, and mapped it faulted in every page at every call. Only ever raised;
// mallopt is glibc's, thread-safe, and takes no lock of this library.
constexpr std::size_t kMaxKeptBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxMmapThreshold = std::size_t{32} << 20;  // glibc's ceiling (64-bit)

void keep_freed_output_memory([[maybe_unused]] std::size_t members, [[maybe_unused]] std::size_t epochs) {
#if defined(__GLIBC__)
    static std::atomic<std::size_t> kept{0};
    const std::size_t list_bytes = epochs * sizeof(elements::CartesianState);
    // Twice the output: the free top of a heap holds the freed output and whatever else lay there.
    const std::size_t wanted = std::min(2 * members * list_bytes, kMaxKeptBytes);
    std::size_t previous = kept.load(std::memory_order_relaxed);
    do {
        if (previous >= wanted) return;
    } while (!kept.compare_exchange_weak(previous, wanted, std::memory_order_relaxed));
    // Setting the trim threshold freezes glibc's own growth of the mapping threshold: a list below
    // that threshold comes from the heaps.
    const std::size_t results_bytes = members * sizeof(BatchSGP4Result);
    const std::size_t mapping = std::clamp<std::size_t>(2 * std::max(list_bytes, results_bytes), std::size_t{128} << 10,
                                                        kMaxMmapThreshold);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(mapping));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::max(wanted, mapping)));
#endif
}

struct ChunkRange {
    bool deep = false;
    std::size_t begin = 0, end = 0;
};

// [first, last) cut into chunks of equal size: at least kChunksPerThread per thread, within the
// member and state-size bounds above, a multiple of kLaneMultiple when larger than it.
void add_chunks(std::vector<ChunkRange>& jobs, bool deep, std::size_t first, std::size_t last, std::size_t threads,
                std::size_t epochs) {
    const std::size_t parts = kChunksPerThread * threads;
    const std::size_t by_cache =
        std::max(kMaxChunkStateBytes / (std::max<std::size_t>(epochs, 1) * sizeof(elements::CartesianState)),
                 kMinChunkMembers);
    const std::size_t limit = std::min(kMaxChunkMembers, by_cache);
    std::size_t size = std::clamp<std::size_t>((last - first + parts - 1) / parts, 1, limit);
    if (size > kLaneMultiple) size -= size % kLaneMultiple;
    // The odd-sized chunk (its members past a whole vector cost a vector each) comes first, where
    // the pool's later jobs even out its time, rather than last, where threads would wait on it.
    std::size_t b = first;
    if (const std::size_t odd = (last - first) % size; odd != 0) {
        jobs.push_back({deep, b, b + odd});
        b += odd;
    }
    for (; b < last; b += size) jobs.push_back({deep, b, b + size});
}

// The last round of jobs (one per thread) cut into pieces of one widest vector each, so that the
// threads run out of work close together: a thread that takes a whole chunk while the others find
// none left holds up the call by up to that chunk's time.
void taper_last_round(std::vector<ChunkRange>& jobs, std::size_t threads) {
    if (threads < 2) return;
    const std::size_t round = std::min(threads, jobs.size());
    const std::vector<ChunkRange> last(jobs.end() - static_cast<std::ptrdiff_t>(round), jobs.end());
    jobs.resize(jobs.size() - round);
    for (const ChunkRange& job : last) {
        for (std::size_t b = job.begin; b < job.end; b += kLaneMultiple) {
            jobs.push_back({job.deep, b, std::min(b + kLaneMultiple, job.end)});
        }
    }
}

// The uniform-grid finalization every complete arc of a call shares: it reads the knots' epochs
// only, and a member that succeeds holds a state at every grid epoch.
elements::UniformGrid shared_uniform_grid(std::span<const ModifiedJulianDate> grid) {
    std::vector<elements::CartesianState> knots(grid.size());
    for (std::size_t j = 0; j < grid.size(); ++j) knots[j].epoch = grid[j];
    auto arc = elements::Ephemeris::from_states(std::string(), std::move(knots));
    return arc ? arc->uniform_grid : elements::UniformGrid{};
}

// The arc of a member's states, equal to Ephemeris::from_states of them: the grid finalization is
// the call's shared one and the radius bounds are the ones the job took while making the states,
// so that finalising reads no state once more.
elements::Ephemeris arc_of(const std::string& id, std::vector<elements::CartesianState> states,
                           const elements::UniformGrid& grid, std::pair<double, double> squared_radius_bounds) {
    elements::Ephemeris arc;
    arc.satellite_id = id;
    arc.states = std::move(states);
    arc.uniform_grid = grid;
    arc.cached_radius_bounds =
        std::pair{std::sqrt(squared_radius_bounds.first), std::sqrt(squared_radius_bounds.second)};
    return arc;
}

// body(k) for every job k on the pool, the jobs handed out in their order: each of `workers`
// tasks takes the next job not yet taken until none is left, so the first jobs start first and
// the call ends with the last, shortest ones (a split of the index range would start the middle
// of the list as early as its head). Like core::parallel_for, the caller waits for the workers
// outside the host's lock.
template <class Body>
void for_each_job(std::size_t count, std::size_t workers, const Body& body) {
    std::atomic<std::size_t> next{0};
    core::parallel_for_each_task(std::min(workers, count), [&](std::size_t) {
        for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
             k = next.fetch_add(1, std::memory_order_relaxed)) {
            core::throw_if_interrupted();
            body(k);
        }
    });
}

}  // namespace

std::vector<BatchSGP4Result> BatchSGP4::propagate(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                  const time::TimeSpan& step, gpu::DevicePreference device,
                                                  core::ReferenceFrame frame) const {
    return propagate_batch_sgp4(*this, start, end, step, device, frame, core::thread_count());
}

std::vector<BatchSGP4Result> BatchSGP4::propagate(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                  const time::TimeSpan& step, gpu::DevicePreference device,
                                                  core::ReferenceFrame frame,
                                                  std::span<std::vector<elements::CartesianState>> storage) const {
    return propagate_batch_sgp4(*this, start, end, step, device, frame, core::thread_count(), storage);
}

std::size_t BatchSGP4::propagate(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                 const time::TimeSpan& step, gpu::DevicePreference device, core::ReferenceFrame frame,
                                 std::span<std::vector<elements::CartesianState>> storage,
                                 BatchSGP4Sink deliver) const {
    return propagate_batch_sgp4(*this, start, end, step, device, frame, core::thread_count(), storage, deliver);
}

std::vector<BatchSGP4Result> propagate_batch_sgp4(const BatchSGP4& batch, const ModifiedJulianDate& start,
                                                  const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                  gpu::DevicePreference device, core::ReferenceFrame frame,
                                                  std::size_t thread_count,
                                                  std::span<std::vector<elements::CartesianState>> storage) {
    std::vector<BatchSGP4Result> out(batch.ids.size());
    static_cast<void>(propagate_batch_sgp4(batch, start, end, step, device, frame, thread_count, storage,
                                           [&](std::size_t position, BatchSGP4Outcome&& outcome) {
                                               out[position].id = batch.ids[position];
                                               out[position].outcome = std::move(outcome);
                                           }));
    return out;
}

std::size_t propagate_batch_sgp4(const BatchSGP4& batch, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                 const time::TimeSpan& step, gpu::DevicePreference device, core::ReferenceFrame frame,
                                 std::size_t thread_count, std::span<std::vector<elements::CartesianState>> storage,
                                 BatchSGP4Sink deliver) {
    const std::vector<std::string>& ids = batch.ids;
    const std::vector<const Satrec*>& near_earth = batch.near_earth;
    const std::vector<const Satrec*>& deep_space = batch.deep_space;
    const std::vector<std::uint64_t>& near_earth_indices = batch.near_earth_indices;
    const std::vector<std::uint64_t>& deep_space_indices = batch.deep_space_indices;
    const std::size_t n = ids.size();
    // The step, the span (start brought into end's time system; without the tables for that every
    // member gets the conversion's failure) and the grid's size: a failure concerns every member.
    const auto checked = check_grid(start, end, step, "BatchSGP4");
    if (!checked) {
        for (std::size_t i = 0; i < n; ++i) deliver(i, checked.error());
        return n;
    }
    const auto estimate = static_cast<std::size_t>(checked->intervals);
    VELUNOR_LOG(log::Level::Info, kSGP4BatchLogTarget,
                "BatchSGP4 propagating {} satellites over {:.2f} days ({} epochs, frame={})", n,
                checked->span_seconds / 86400.0, estimate + 1, core::variant_name(frame));
    const std::vector<ModifiedJulianDate> grid = epoch_grid(start, end, *checked, step, estimate + 2);

    // The pool's jobs deliver their members' outcomes as they finish them and mark the members
    // delivered; the GPU subsets go through the per-member lists below, which exist only when a
    // GPU is asked for.
    std::vector<char> delivered(n, 0);
    std::atomic<std::size_t> failures{0};
    std::vector<std::optional<CoreError>> member_errors;
    std::vector<std::optional<elements::Ephemeris>> member_ephemerides;
    if (device != gpu::DevicePreference::CPU) {
        member_errors.resize(n);
        member_ephemerides.resize(n);
    }
    const std::size_t nn = near_earth.size();
    const std::size_t nd = deep_space.size();

    // The GPU attempts: the near-Earth set, then the non-resonant deep-space prefix, each with GPU,
    // or with Auto when its work items reach the threshold. A subset the GPU did not run stays
    // pending.
    bool near_done = false;
    std::size_t deep_done = 0;  // leading deep_space entries the GPU ran
    if (device != gpu::DevicePreference::CPU) {
        const std::size_t nr = static_cast<std::size_t>(batch.nonresonant_count);
        const auto wanted = [&](std::size_t members) {
            if (members == 0) return false;
            if (device == gpu::DevicePreference::GPU) return true;
            return std::uint64_t{members} * grid.size() >= sgp4_gpu_threshold();
        };
        if (wanted(nn)) {
            near_done = propagate_gpu_subset(batch, false, grid, frame, member_errors, member_ephemerides);
        }
        if (wanted(nr) && propagate_gpu_subset(batch, true, grid, frame, member_errors, member_ephemerides)) {
            deep_done = nr;
        }
    }
    const std::size_t near_pending = near_done ? 0 : nn;

    // What the GPU did not take (no adapter, an abandoned attempt, the resonant deep-space members
    // no kernel runs) goes to the pool even when the GPU was asked for: a GPU request gives the
    // ephemerides a CPU request gives, never an empty answer.
    if (device == gpu::DevicePreference::GPU && near_pending + (nd - deep_done) > 0) {
        VELUNOR_LOG(log::Level::Info, kSGP4BatchLogTarget,
                    "BatchSGP4: {} satellites the GPU pass did not take run on the CPU", near_pending + nd - deep_done);
    }
    if (near_pending + (nd - deep_done) > 0) {
        const std::size_t threads = std::max<std::size_t>(thread_count, 1);
        keep_freed_output_memory(near_pending + nd - deep_done, grid.size());
        std::vector<ChunkRange> jobs;
        // The costliest jobs first, so that the last ones a thread picks up are short: the
        // resonant deep-space members (the set's tail) integrate their resonance at every epoch,
        // and a deep-space member costs more than a near-Earth one. The order of the jobs
        // changes no result: each writes its own members' entries.
        add_chunks(jobs, true, deep_done, nd, threads, grid.size());
        std::reverse(jobs.begin(), jobs.end());
        add_chunks(jobs, false, 0, near_pending, threads, grid.size());
        taper_last_round(jobs, threads);
        const elements::UniformGrid arc_grid = shared_uniform_grid(grid);
        // Every job's state lists, allocated here on the calling thread before the jobs start:
        // all of them then come from the one heap of this thread, which holds the memory the
        // lists of earlier calls gave back, whichever workers filled and freed them. Made by the
        // workers, each list came from its worker's own heap, and a worker that ran more members
        // than in the previous call grew its heap with fresh pages (a page fault per 4 KiB, the
        // workers' faults contending for the process's page tables) while the others kept theirs
        // unused.
        // A list the caller brings back with room for the whole grid is taken instead: nothing
        // to allocate here, and nothing for the caller to release afterwards.
        const bool reuse = storage.size() == n;
        std::vector<std::vector<std::vector<elements::CartesianState>>> job_states(jobs.size());
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            const ChunkRange& job = jobs[k];
            const std::vector<std::uint64_t>& indices = job.deep ? deep_space_indices : near_earth_indices;
            job_states[k].resize(job.end - job.begin);
            for (std::size_t m = 0; m < job_states[k].size(); ++m) {
                auto& list = job_states[k][m];
                if (reuse) {
                    auto& given = storage[indices[job.begin + m]];
                    if (given.capacity() >= grid.size()) {
                        list = std::move(given);
                        continue;
                    }
                }
                list.reserve(grid.size());
            }
        }

        const PreparedEpochs prepared = prepare_epochs(grid, frame);
        const SGP4EpochContext context{grid.size(), grid, prepared.prepared, prepared.failures, batch.epochs, frame};
        for_each_job(jobs.size(), threads, [&](std::size_t k) {
            const ChunkRange& job = jobs[k];
            const std::span<const Satrec* const> records = job.deep ? deep_space : near_earth;
            const std::vector<std::uint64_t>& indices = job.deep ? deep_space_indices : near_earth_indices;
            SGP4CpuChunk chunk{SGP4ColumnSet::gather(records.subspan(job.begin, job.end - job.begin)),
                               std::vector<std::uint64_t>(indices.begin() + static_cast<std::ptrdiff_t>(job.begin),
                                                          indices.begin() + static_cast<std::ptrdiff_t>(job.end)),
                               job.deep};
            SGP4CpuChunkResult result = propagate_chunk_cpu(context, std::move(chunk), std::move(job_states[k]));
            // This job's members delivered here in the job's task: every member belongs to
            // exactly one job, so each is delivered once, and the outcomes are the ones a merge
            // job by job after the pool would give. A member's first error wins (one a GPU attempt
            // left included) and its states are dropped; the others become ephemerides, and go to
            // the caller, while their states are still in this core's caches.
            const auto gpu_failed = [&](std::uint64_t position) {
                return !member_errors.empty() && member_errors[position].has_value();
            };
            std::size_t failed = 0;
            for (auto& [position, text] : result.errors) {
                if (delivered[position] != 0 || gpu_failed(position)) continue;
                deliver(position, CoreError::invalid_sgp4_state(std::move(text)));
                delivered[position] = 1;
                ++failed;
            }
            for (std::size_t m = 0; m < result.indices.size(); ++m) {
                const std::uint64_t position = result.indices[m];
                if (delivered[position] != 0 || gpu_failed(position)) continue;
                if (result.states[m].size() == grid.size()) {
                    deliver(position,
                            arc_of(ids[position], std::move(result.states[m]), arc_grid, result.squared_radius_bounds[m]));
                } else if (auto arc = elements::Ephemeris::from_states(ids[position], std::move(result.states[m]))) {
                    deliver(position, std::move(*arc));
                } else {
                    continue;
                }
                delivered[position] = 1;
            }
            if (failed != 0) failures.fetch_add(failed, std::memory_order_relaxed);
        });
    }

    // The members no pool job delivered: the GPU's outcomes, or the failure that none came (a job
    // never delivers a member the GPU failed). Without a GPU attempt these are the rare members
    // whose states formed no ephemeris.
    std::size_t failed = failures.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) {
        if (delivered[i] != 0) continue;
        if (!member_errors.empty() && member_errors[i]) {
            deliver(i, std::move(*member_errors[i]));
        } else if (!member_ephemerides.empty() && member_ephemerides[i]) {
            deliver(i, std::move(*member_ephemerides[i]));
            continue;
        } else {
            deliver(i, CoreError::missing_satellite_state(ids[i]));
        }
        ++failed;
    }
    if (failed == 0) {
        VELUNOR_LOG(log::Level::Info, kSGP4BatchLogTarget,
                    "BatchSGP4 propagation complete: all {} satellites succeeded", n);
    } else {
        VELUNOR_LOG(log::Level::Warn, kSGP4BatchLogTarget,
                    "BatchSGP4 propagation complete: {}/{} satellites succeeded, {} skipped", n - failed, n, failed);
    }
    return failed;
}

}  // namespace velunor::propagation
