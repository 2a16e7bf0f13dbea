// Batch SGP4: the element sets of many satellites in column form, propagated together over one
// grid of epochs on the worker pool, one ephemeris or one error per member.
//
// Usage:
//     std::vector<BatchSGP4Member> members{{"25544", &iss_sgp4}, {"20580", &hst_sgp4}};
//     const BatchSGP4 batch = BatchSGP4::create(members);
//     auto results = batch.propagate(start, end, step, gpu::DevicePreference::CPU, ReferenceFrame::TEME);
//     // results[i].outcome holds an Ephemeris or the CoreError that stopped member i
//
// Every member must hold an initialised SGP4 set (TLE ephemeris type 0 or 2); SGP4-XP propagators
// go to the SGP4-XP batch (xp_batch.hpp). The set keeps the identifiers and epochs and points at
// the propagators' records, which it reads when it propagates, each pool job the records of its
// own members (no copy of the whole set in columns holds up the workers): the propagators must
// outlive the set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/core_error.hpp"
#include "core/function_ref.hpp"
#include "core/reference_frame.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "gpu/device_preference.hpp"
#include "propagation/batch_sgp4/sgp4_columns.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

inline constexpr const char* kSGP4BatchLogTarget = "velunor::propagation::sgp4_batch";

// One member: its identifier and its initialised single-satellite propagator (read only).
struct BatchSGP4Member {
    std::string id;
    const SGP4* propagator = nullptr;
};

// The outcome of one member: its ephemeris over the grid in the requested frame, or its error.
using BatchSGP4Outcome = std::variant<elements::Ephemeris, CoreError>;
struct BatchSGP4Result {
    std::string id;
    BatchSGP4Outcome outcome;
};

// Receives one member's outcome: the member's input position, and the outcome to take.
using BatchSGP4Sink = core::FunctionRef<void(std::size_t, BatchSGP4Outcome&&)>;

struct BatchSGP4 {
    std::vector<std::string> ids;                  // input order
    std::vector<const Satrec*> near_earth;         // records with method 'n', input order
    std::vector<std::uint64_t> near_earth_indices;  // input position of each near_earth entry
    std::vector<const Satrec*> deep_space;         // method 'd': irez 0 first, then irez 1 and 2
    std::vector<std::uint64_t> deep_space_indices;  // input position of each deep_space entry
    std::vector<time::ModifiedJulianDate> epochs;  // element-set epochs in UTC, input order
    std::uint64_t nonresonant_count = 0;           // deep_space entries [0, this) have irez 0

    // Partitions the members' records; logs two INFO lines. Every member must carry an SGP4 record
    // and its UTC epoch (asserted).
    [[nodiscard]] static BatchSGP4 create(std::span<const BatchSGP4Member> members);

    // Every member over the grid start, start + step, ... (each earlier than `end`, counted on the
    // span end − start) and `end`, in `frame`: one result per member in input order, never an
    // error as a whole. A member that fails at any epoch is its first error; every state of an
    // ephemeris it returns has finite components (a non-finite one fails its epoch). A step that
    // is not positive and finite fails every member with InvalidStepSize; a span the time-scale tables
    // cannot form fails every member with that conversion's error; a grid beyond
    // kMaxBatchEpochsPerSatellite epochs fails every member. `GPU` runs the near-Earth set and the
    // non-resonant deep-space members on the device (double-single arithmetic, within about 1e-6
    // of the CPU states) and marks the members no GPU ran: near-Earth GpuUnavailable, deep-space
    // GpuUnsupportedSetting "SGP4 GPU did not handle this satellite subset". `Auto` does the same
    // for a subset whose members × epochs reach sgp4_gpu_threshold() and runs the rest on the pool.
    [[nodiscard]] std::vector<BatchSGP4Result> propagate(const time::ModifiedJulianDate& start,
                                                         const time::ModifiedJulianDate& end,
                                                         const time::TimeSpan& step, gpu::DevicePreference device,
                                                         core::ReferenceFrame frame) const;
    // The same, with state lists the caller gives back for reuse: `storage` empty, or one list per
    // member in input order. A list with room for every grid epoch becomes the member's state list
    // on the worker pool (emptied first, its capacity kept), so a caller that recycles the lists
    // of an earlier call allocates nothing; the others are left as they were. The results are the
    // same bits either way.
    [[nodiscard]] std::vector<BatchSGP4Result> propagate(const time::ModifiedJulianDate& start,
                                                         const time::ModifiedJulianDate& end,
                                                         const time::TimeSpan& step, gpu::DevicePreference device,
                                                         core::ReferenceFrame frame,
                                                         std::span<std::vector<elements::CartesianState>> storage) const;
    // The same, each member's outcome handed to `deliver` once, as soon as it is known, rather
    // than gathered in a list: on the pool thread that computed it, several at once for different
    // members (so `deliver` must allow that), or on the calling thread for members no pool job ran.
    // A caller that files each ephemeris where it belongs does so on the pool, while the states are
    // in that core's caches. Returns the number of members that failed.
    std::size_t propagate(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                          const time::TimeSpan& step, gpu::DevicePreference device, core::ReferenceFrame frame,
                          std::span<std::vector<elements::CartesianState>> storage, BatchSGP4Sink deliver) const;
};

}  // namespace velunor::propagation
