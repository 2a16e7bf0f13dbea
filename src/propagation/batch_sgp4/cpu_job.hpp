// One worker-pool job of batch SGP4: a chunk of members of one column set propagated to every
// epoch of the grid, stage by stage over the chunk's columns, and the stages themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/reference_frame.hpp"
#include "elements/cartesian.hpp"
#include "frames/transform.hpp"
#include "gpu/device_preference.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "propagation/batch_sgp4/sgp4_columns.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

// The chunk a job owns: its copy of a member range of one set and the members' input positions.
struct SGP4CpuChunk {
    SGP4ColumnSet columns;
    std::vector<std::uint64_t> indices;
    bool is_deep_space = false;
};

enum class PreparedEpochKind : std::uint8_t { Identity, Rotated, Failed };

// A grid epoch made ready for the jobs: its UTC form and the rotation from TEME into the frame.
struct PreparedEpoch {
    PreparedEpochKind kind = PreparedEpochKind::Failed;
    frames::rotations::TEMEFrameTransform rotation{};
    time::ModifiedJulianDate epoch{};  // the requested epoch in UTC
};

// What every job of one propagation shares, read only.
struct SGP4EpochContext {
    std::size_t epoch_count = 0;
    std::span<const time::ModifiedJulianDate> requested_epochs;
    std::span<const PreparedEpoch> prepared;
    std::span<const std::optional<std::string>> failures;
    std::span<const time::ModifiedJulianDate> element_epochs;  // by input position
    core::ReferenceFrame frame = core::ReferenceFrame::TEME;
};

struct SGP4CpuChunkResult {
    std::vector<std::vector<elements::CartesianState>> states;  // per chunk member, epoch order
    std::vector<std::uint64_t> indices;
    // (input position, text): each member's first failure, epoch by epoch; its later failures are
    // not kept (its states at epochs that did not fail still are).
    std::vector<std::pair<std::uint64_t, std::string>> errors;
    // Per chunk member, the least and the greatest x² + y² + z² of its delivered positions (+inf
    // and 0 without one): the radius bounds of its arc, taken while the states are made.
    std::vector<std::pair<double, double>> squared_radius_bounds;
};

// Every grid epoch, in order: the UTC form and the rotation, or the failure text ("failed to
// convert epoch to UTC", or the TEMEFrameTransform error's text). Runs on the worker pool.
struct PreparedEpochs {
    std::vector<PreparedEpoch> prepared;
    std::vector<std::optional<std::string>> failures;
};
[[nodiscard]] PreparedEpochs prepare_epochs(std::span<const time::ModifiedJulianDate> grid,
                                            core::ReferenceFrame frame);

// BatchSGP4::propagate (with the caller's `storage`) with the chunking of a pool of `thread_count` threads (the results are the
// same bits for every count; tests vary it).
[[nodiscard]] std::vector<BatchSGP4Result> propagate_batch_sgp4(const BatchSGP4& batch,
                                                                const time::ModifiedJulianDate& start,
                                                                const time::ModifiedJulianDate& end,
                                                                const time::TimeSpan& step,
                                                                gpu::DevicePreference device,
                                                                core::ReferenceFrame frame, std::size_t thread_count,
                                                                std::span<std::vector<elements::CartesianState>> storage = {});
// The same with every outcome handed to `deliver` (see BatchSGP4::propagate); returns the number of
// members that failed.
std::size_t propagate_batch_sgp4(const BatchSGP4& batch, const time::ModifiedJulianDate& start,
                                 const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                 gpu::DevicePreference device, core::ReferenceFrame frame, std::size_t thread_count,
                                 std::span<std::vector<elements::CartesianState>> storage, BatchSGP4Sink deliver);

// Near Earth a job runs its stages over this many epochs of the grid at once (each member once
// per epoch, in lanes of its own), so that more independent vectors overlap in the processor.
inline constexpr std::size_t kSGP4EpochsPerSweep = 2;

// Propagates every member of the chunk to every requested epoch; never fails as a whole. The
// states go into `lists` when it holds one list per member (emptied first; the caller's
// allocation, best with room for every epoch), else into lists the job makes.
[[nodiscard]] SGP4CpuChunkResult propagate_chunk_cpu(const SGP4EpochContext& context, SGP4CpuChunk chunk,
                                                     std::vector<std::vector<elements::CartesianState>> lists = {});

// out[i] = copy[i] = (at - since[i]) / 1e9 / 60 for every member i, the differences (whole
// nanoseconds on one scale) converted exactly: for differences within 2^53 ns, the minutes the
// single-set propagator counts between the two epochs, bit for bit.
void minutes_since(std::int64_t at, std::span<const std::int64_t> since, double* out, double* copy);

// ---- the stages, over the members of one column set ----------------------------------------

// Per-job working arrays, one entry per member of a column set, allocated once per job. Besides
// the published intermediates it keeps the per-set terms hoisted out of the epoch loop (`ao`,
// `full_drag`, `vkmpersec`, `inverse_xke`, formed from the columns on construction) and the square
// root of `am` that the short-period step reuses.
struct SGP4Scratch {
    std::vector<double> tsince, xmdf, argpdf, nodedf, argpm, mm, nodem, tempa, tempe, templ, nm, am, em, inclm,
        sinip, cosip, sqrt_am, ao;
    // The short-period step's own: the long-period variables, the Kepler argument, the eccentric
    // longitude with its sine and cosine, and whether its Newton steps have ended (1 or 0, as a
    // double).
    std::vector<double> axnl, aynl, u, eo1, sin_eo1, cos_eo1, done;
    // 1 for the members with the full drag terms (isimp not 1), else 0: a per-set term.
    std::vector<double> full_drag;
    // Velocity unit (radius · xke / 60, km/s per Earth radius per minute) and 1 / xke, per set.
    std::vector<double> vkmpersec, inverse_xke;

    explicit SGP4Scratch(const SGP4ColumnSet& columns);
};

// The near-Earth mean-element stage: secular gravity and drag, checks (codes 1, 2), reductions.
// Hands over em, inclm, sinip, cosip, argpm, nodem, mm, nm, am in the scratch arrays.
void near_earth_stage(SGP4ColumnSet& columns, SGP4Scratch& scratch);

// Scalar per-member state of the deep-space stage: one SGP4 record per member that the shared
// resonance integrator reads, filled once per job from the columns.
struct DeepSpaceRecords {
    std::vector<Satrec> records;
    explicit DeepSpaceRecords(const SGP4ColumnSet& columns);
};

// The deep-space mean-element stage: secular terms, lunar-solar rates, resonance, checks (codes
// 1, 2, 3), lunar-solar periodics and the short-period constants of the perturbed inclination
// (written into aycof, xlcof, con41, x1mth2, x7thm1). Same hand-over as near_earth_stage.
void deep_space_stage(SGP4ColumnSet& columns, SGP4Scratch& scratch, DeepSpaceRecords& records);

// The mean elements a stage hands to the short-period step, one array of `count` entries each.
struct MeanElementArrays {
    const double* ep;
    const double* xincp;
    const double* sinip;
    const double* cosip;
    const double* argpp;
    const double* nodep;
    const double* mp;
    const double* nm;
    const double* am;
    const double* sqrt_am;
};

// Where each stage leaves its mean elements: near Earth the inclination and its sine and cosine
// are the epoch's columns, deep space the scratch arrays of the perturbed inclination.
[[nodiscard]] MeanElementArrays near_earth_hand_over(const SGP4ColumnSet& columns, const SGP4Scratch& scratch);
[[nodiscard]] MeanElementArrays deep_space_hand_over(const SGP4Scratch& scratch);

// Long-period periodics, Kepler's equation, short-period periodics and the TEME outputs; sets
// codes 4 (negative semi-latus rectum), 6 (below one Earth radius) and 7 (a non-finite output
// component). A member that enters with a code gets NaN outputs.
void short_period_step(SGP4ColumnSet& columns, const MeanElementArrays& mean, SGP4Scratch& scratch);

}  // namespace velunor::propagation
