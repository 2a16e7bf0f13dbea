// OEM <-> Ephemeris: an ephemeris becomes one segment in a CCSDS frame and time system; every
// segment becomes a TEME ephemeris whose epochs stay in the segment's time system.
#include "schemas/ccsds/oem_conversion.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/thread_pool.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_1980.hpp"
#include "frames/model_fidelity.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::schemas::ccsds::oem {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

// A double on purpose: dividing the integer nanoseconds by it keeps the fraction of a day, where
// an integer divisor would truncate it.
constexpr double kNanosPerDay = 86'400'000'000'000.0;

FrameTransform frame_transform(std::string detail) { return FrameTransform{std::move(detail)}; }

// Failures of the frame change arrive as plain text and leave here as FrameTransform.
// Earth-orientation coverage is not looked at; the two callers check it first when ITRF is
// involved.
Result<CartesianState, CcsdsError> change_frame(const CartesianState& state, core::ReferenceFrame target) {
    auto converted = elements::to_reference_frame(state, target, frames::PerformancePriority::Balanced);
    if (!converted) return Err{CcsdsError(frame_transform(std::move(converted).error()))};
    return std::move(converted).value();
}

// Converts every state with `convert`, keeping input order. Below kParallelStates the states go
// one after another and the first failure stops the loop. From there on the first state is
// converted here (its failure returned at once) and the rest on the pool; the first failure to be
// recorded stops the remaining work and is returned.
template <class Convert>
Result<std::vector<CartesianState>, CcsdsError> convert_states(std::span<const CartesianState> states,
                                                               const Convert& convert) {
    std::vector<CartesianState> out;
    // 511 states stay in this loop, 512 go to the pool. An empty span also ends here, which the
    // code below relies on: front() needs an element and size() - 1 would wrap around at zero.
    if (states.size() < kParallelStates) {
        out.reserve(states.size());
        for (const CartesianState& state : states) {
            auto converted = convert(state);
            if (!converted) return Err{std::move(converted).error()};
            out.push_back(std::move(converted).value());
        }
        return out;
    }

    // A failure that would hit every state, such as an unsupported conversion, comes back from
    // this one call before any pool work starts.
    auto first = convert(states.front());
    if (!first) return Err{std::move(first).error()};
    // Sized in full before the tasks start: each task assigns only its own slot and nothing
    // reallocates, so `out` needs no lock. Appending from the tasks would race and lose the input
    // order.
    out.resize(states.size());
    out[0] = std::move(first).value();

    std::atomic<bool> failed{false};
    std::mutex failure_mutex;  // guards `failure`; held only to store it, never while waiting on anything else
    std::optional<CcsdsError> failure;
    // Task k handles state k + 1, so 512 states make 511 tasks. The lambda holds references to
    // locals of this function, so all tasks must have finished when parallel_for returns.
    core::parallel_for(states.size() - 1, [&](std::size_t k) {
        // Relaxed order is enough because the flag only saves work: a task that misses it converts
        // one more state. The error itself is protected by the mutex.
        if (failed.load(std::memory_order_relaxed)) return;
        const std::size_t i = k + 1;
        auto converted = convert(states[i]);
        if (converted) {
            out[i] = std::move(converted).value();
            return;
        }
        const std::lock_guard lock(failure_mutex);
        // Several tasks can fail before one of them sees the flag. The first to take the lock
        // keeps its error, so the reported state need not be the earliest failing one and may
        // differ between runs.
        if (!failure) {
            failure.emplace(std::move(converted).error());
            failed.store(true, std::memory_order_relaxed);
        }
    });
    // After a failure `out` may still hold default-constructed slots for skipped states, so it is
    // dropped whole.
    if (failure) return Err{std::move(*failure)};
    return out;
}

// Compares ASCII letters without regard to case or locale. "Earth" matches, while " EARTH" does
// not, since nothing is trimmed.
bool is_earth(std::string_view name) {
    constexpr std::string_view kEarth = "EARTH";
    if (name.size() != kEarth.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kEarth[i]) return false;
    }
    return true;
}

// a - b in seconds, b brought into a's time system; the subtraction's own text when it cannot.
Result<double, std::string> seconds_after(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    try {
        const time::TimeSpan span = time::subtract(a, b);
        // One day and 500'000'000 ns give 86'400.5. covariance_at_epoch uses only the sign of the
        // result: positive when a is the later epoch.
        return static_cast<double>(span.days) * 86'400.0 + static_cast<double>(span.nanoseconds) / 1e9;
    } catch (const time::EpochSubtractionError& error) {
        return Err{std::string(error.what())};
    }
}

}  // namespace

// A probe: the values found are discarded and only success counts. It runs before a conversion to
// or from ITRF, so an epoch the table cannot serve is refused for that state before its frame
// change begins.
Status<CcsdsError> ensure_eop_coverage(const ModifiedJulianDate& epoch) {
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{CcsdsError(std::move(utc).error())};
    auto table = eop::finals_1980_table();
    if (!table) return Err{CcsdsError(frame_transform(table.error().display()))};
    // Day 60'000 with 21'600'000'000'000 ns becomes 60'000.25.
    const double mjd = static_cast<double>(utc->days) + static_cast<double>(utc->nanoseconds) / kNanosPerDay;
    auto values = eop::finals_1980::lookup(**table, mjd, false);
    if (!values) return Err{CcsdsError(frame_transform(values.error().display()))};
    return Unit{};
}

Result<CartesianState, CcsdsError> state_for_segment(const CartesianState& state, core::ReferenceFrame frame,
                                                    time::TimeSystem time_system) {
    CartesianState out = state;
    // A TEME target skips the frame change, so the incoming state has to be in TEME already.
    if (frame != core::ReferenceFrame::TEME) {
        if (frame == core::ReferenceFrame::ITRF) {
            auto covered = ensure_eop_coverage(state.epoch);
            if (!covered) return Err{std::move(covered).error()};
        }
        auto converted = change_frame(state, frame);
        if (!converted) return converted;
        out = std::move(converted).value();
    }
    // Re-dating comes last; the coverage check and the frame change both work on the epoch in the
    // ephemeris's own time system.
    auto epoch = time::to_system(out.epoch, time_system);
    if (!epoch) return Err{CcsdsError(std::move(epoch).error())};
    out.epoch = *epoch;
    return out;
}

Result<CartesianState, CcsdsError> state_to_teme(const CartesianState& state, core::ReferenceFrame segment_frame) {
    if (segment_frame == core::ReferenceFrame::ITRF) {
        auto covered = ensure_eop_coverage(state.epoch);
        if (!covered) return Err{std::move(covered).error()};
    }
    // `segment_frame` only decides whether to convert. change_frame receives just the state, which
    // must therefore carry the segment's frame itself.
    if (segment_frame == core::ReferenceFrame::TEME) return state;
    return change_frame(state, core::ReferenceFrame::TEME);
}

// Scans every record of every segment, so the records need no order. With records at 10:00, 12:00
// and 14:00, a query at 13:00 yields the 12:00 one; a query at 09:00 yields none, which is not an
// error.
Result<std::optional<OEMCovarianceRecord>, std::string> covariance_at_epoch(const OEM& message,
                                                                             const ModifiedJulianDate& epoch) {
    const OEMCovarianceRecord* best = nullptr;
    for (const OEMSegment& segment : message.segments) {
        for (const OEMCovarianceRecord& record : segment.covariance_records) {
            // One record whose epoch cannot be compared with the query fails the whole lookup,
            // even when another record would qualify.
            auto after_query = seconds_after(record.epoch, epoch);
            if (!after_query) return Err{std::move(after_query).error()};
            // A record exactly at the query gives 0 and stays a candidate.
            if (*after_query > 0.0) continue;
            if (best != nullptr) {
                // Among records at or before the query the latest wins, the later in message
                // order on a tie.
                auto best_after = seconds_after(best->epoch, record.epoch);
                if (!best_after) return Err{std::move(best_after).error()};
                // With the best at 12:00 and this record at 11:00 the difference is 3600, so the
                // best stays; at equal epochs it is 0 and this record replaces it.
                if (*best_after > 0.0) continue;
            }
            best = &record;
        }
    }
    if (best == nullptr) return std::optional<OEMCovarianceRecord>{};
    return std::optional<OEMCovarianceRecord>{*best};
}

}  // namespace velunor::schemas::ccsds::oem

namespace velunor::schemas::ccsds {

Result<OEM, CcsdsError> OEM::from_ephemeris(const elements::Ephemeris& ephemeris, core::ReferenceFrame frame,
                                            time::TimeSystem time_system, NDMHeader header, std::string object_id) {
    // Must precede the front() and back() calls below, since convert_states accepts an empty list.
    if (ephemeris.states.empty()) {
        return Err{CcsdsError(InvalidValue{"states", ephemeris.satellite_id, "ephemeris has no states"})};
    }
    if (frame == core::ReferenceFrame::PEF) return Err{CcsdsError(UnsupportedReferenceFrame{"PEF"})};
    if (frame == core::ReferenceFrame::RIC) return Err{CcsdsError(UnsupportedReferenceFrame{"RIC"})};

    // From kParallelStates states on, this lambda runs on several threads at once; it only reads
    // what it captures.
    auto states = oem::convert_states(ephemeris.states, [&](const elements::CartesianState& state) {
        return oem::state_for_segment(state, frame, time_system);
    });
    if (!states) return Err{std::move(states).error()};

    // The span comes from the first and last states as given, without sorting, so the ephemeris
    // must be in time order for START_TIME to precede STOP_TIME.
    auto start = time::to_system(ephemeris.states.front().epoch, time_system);
    if (!start) return Err{CcsdsError(std::move(start).error())};
    auto stop = time::to_system(ephemeris.states.back().epoch, time_system);
    if (!stop) return Err{CcsdsError(std::move(stop).error())};

    // A single state without acceleration lowers the degree for the whole segment. Two Hermite
    // nodes with position, velocity and acceleration give six conditions, hence degree 5; without
    // acceleration there are four, hence degree 3.
    bool all_accelerations = true;
    for (const elements::CartesianState& state : *states) all_accelerations &= state.acceleration.has_value();

    OEMSegment segment;
    segment.metadata.object_name = ephemeris.satellite_id;
    segment.metadata.object_id = std::move(object_id);
    segment.metadata.center_name = "EARTH";
    // reference_frame_name stays empty, which marks a segment built in code.
    segment.metadata.reference_frame = frame;
    segment.metadata.time_system = time_system;
    segment.metadata.start_time = *start;
    segment.metadata.stop_time = *stop;
    segment.metadata.interpolation = OEMInterpolation{InterpolationMethod::Hermite, all_accelerations ? 5u : 3u};
    segment.states = std::move(states).value();

    OEM message;
    message.header = std::move(header);
    message.segments.push_back(std::move(segment));
    return message;
}

// All or nothing: one failing segment discards the ephemerides already built. Covariance records
// and interpolation settings are not carried over.
Result<std::vector<elements::Ephemeris>, CcsdsError> OEM::to_ephemerides() const {
    std::vector<elements::Ephemeris> out;
    out.reserve(segments.size());
    for (const OEMSegment& segment : segments) {
        const OEMMetadata& metadata = segment.metadata;
        if (!oem::is_earth(metadata.center_name)) return Err{CcsdsError(UnsupportedCenter{metadata.center_name})};
        // Without this check an empty segment would pass through convert_states and produce an
        // ephemeris with no states.
        if (segment.states.empty()) {
            return Err{CcsdsError(InvalidValue{"META_START", metadata.object_name, "OEM segment has no states"})};
        }
        auto states = oem::convert_states(segment.states, [&](const elements::CartesianState& state) {
            return oem::state_to_teme(state, metadata.reference_frame);
        });
        if (!states) return Err{std::move(states).error()};

        elements::Ephemeris ephemeris;
        ephemeris.satellite_id = metadata.object_name;
        // The segment's object_id is not consulted, so every ephemeris gets the default number.
        ephemeris.norad_id = elements::kDefaultNoradId;
        ephemeris.states = std::move(states).value();
        ephemeris.finalize_uniform_grid();
        out.push_back(std::move(ephemeris));
    }
    return out;
}

}  // namespace velunor::schemas::ccsds
