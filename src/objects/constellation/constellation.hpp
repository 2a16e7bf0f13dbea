// The Constellation: the catalog container of satellites keyed by identifier, with the description
// of a shared ephemeris cache (the arcs themselves live in the members) and one snapshot of the
// previous complete cache for a flip back to its frame; the cache build, ephemeris generation and
// the members' states at one epoch.
//
// Order: the member map hashes with random keys drawn per thread, so its iteration order differs
// between constellations and runs. Every result that exposes an order sorts by identifier
// (byte-wise, a prefix first); every choice the cache build makes between members is taken in
// identifier order, so nothing depends on the map's order or on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/core_error.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/orbit_plot_data.hpp"
#include "gpu/device_preference.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::catalogs {
struct TLECatalog;
}

namespace velunor::bodies {

inline constexpr const char* kConstellationLogTarget = "velunor::bodies::constellation";

// The hash of member identifiers: SipHash-1-3 keyed by two 64-bit words. The first map made on a
// thread draws the words from the kernel's random source; each later one takes the thread's pair
// and then moves the first word on by one.
struct MemberKeyHash {
    using is_transparent = void;
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;

    // A hasher with the calling thread's next keys.
    [[nodiscard]] static MemberKeyHash fresh();
    [[nodiscard]] std::size_t operator()(std::string_view key) const noexcept;
};

struct MemberKeyEqual {
    using is_transparent = void;
    [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// A map keyed by member identifier with fresh random hash keys.
template <class V>
using MemberMap = std::unordered_map<std::string, V, MemberKeyHash, MemberKeyEqual>;

template <class V>
[[nodiscard]] MemberMap<V> new_member_map(std::size_t reserve = 0) {
    return MemberMap<V>(reserve, MemberKeyHash::fresh());
}

// The arcs of one complete earlier cache with the grid they were built for; the arcs are further
// references to the members' cached ephemerides, never copies of their states.
struct EphemerisCacheSnapshot {
    time::TimeSpan step;
    MemberMap<std::shared_ptr<const elements::Ephemeris>> ephemerides;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    core::ReferenceFrame frame = core::ReferenceFrame::TEME;
    gpu::DevicePreference device = gpu::DevicePreference::CPU;
};

// The largest snapshot kept, counted as 120 bytes per state over all members (inclusive).
inline constexpr std::uint64_t kFrameFlipSnapshotCapBytes = 67'108'864;
inline constexpr std::uint64_t kSnapshotBytesPerState = 120;

// One member's ephemeris from generation: the arc, or the failure's display text.
struct GeneratedEphemeris {
    std::string satellite_id;
    std::variant<elements::Ephemeris, std::string> outcome;
};

// One member's ephemeris for a report: the cached arc (shared, not copied), a generated one, or
// the failure's text.
struct ReportEphemeris {
    std::string satellite_id;
    std::variant<std::shared_ptr<const elements::Ephemeris>, elements::Ephemeris, std::string> outcome;
};

// Arcs batch SGP4 built for the cache and the cache replaced while nothing else held them, kept
// so that the next build refills their objects and state lists instead of allocating new ones and
// releasing the old (on the calling thread, about a sixth of an 8-thread call). Never copied: a
// copy starts without any, so that no two constellations refill one arc.
struct SpareArcs {
    std::vector<std::shared_ptr<elements::Ephemeris>> arcs;

    SpareArcs() = default;
    SpareArcs(const SpareArcs&) noexcept {}
    SpareArcs(SpareArcs&&) noexcept = default;
    SpareArcs& operator=(const SpareArcs& other) noexcept {
        if (this != &other) arcs.clear();
        return *this;
    }
    SpareArcs& operator=(SpareArcs&&) noexcept = default;
    ~SpareArcs() = default;
};

// The state lists the spare arcs keep at most, in bytes (capacity × state size, all together).
inline constexpr std::uint64_t kSpareArcCapBytes = std::uint64_t{1} << 30;

struct Constellation {
    MemberMap<Satellite> satellites = new_member_map<Satellite>();
    std::string id;  // random UUID version 4, fixed at construction
    std::optional<std::string> name;
    std::optional<time::ModifiedJulianDate> ephemeris_cache_start;
    std::optional<time::ModifiedJulianDate> ephemeris_cache_end;
    std::optional<time::TimeSpan> ephemeris_cache_step;
    std::optional<core::ReferenceFrame> ephemeris_cache_frame;
    std::optional<gpu::DevicePreference> ephemeris_cache_device;
    std::optional<EphemerisCacheSnapshot> frame_flip_snapshot;
    SpareArcs spare_arcs;

    // ---- Container ----------------------------------------------------------------------------
    [[nodiscard]] static Constellation create(std::optional<std::string> name);
    [[nodiscard]] static Constellation new_unnamed() { return create(std::nullopt); }
    // A deep copy: same id, name and cache description; members copied (their cached ephemerides
    // shared); the snapshot's references shared.
    [[nodiscard]] Constellation clone() const { return *this; }

    // Unsets the five cache-description fields and drops the snapshot; members keep their arcs.
    void reset_cache_window() noexcept;
    // Stores a copy of the satellite under the key (replacing any member there), then resets the
    // cache description.
    void add_satellite(std::string key, const Satellite& satellite);
    // The member under the key, taken out (and the description reset); none, with nothing changed,
    // when no member has that key.
    std::optional<Satellite> remove_satellite(std::string_view key);
    // The member under the key, or null.
    [[nodiscard]] const Satellite* find(std::string_view key) const;
    // Copies of the member keys in the map's order.
    [[nodiscard]] std::vector<std::string> collect_ids() const;
    // The member keys sorted byte-wise (a prefix first).
    [[nodiscard]] std::vector<std::string> sorted_ids() const;
    // Declarations of Python's set_ephemeris_cache_range / _grid: metadata only, nothing checked.
    void set_cache_range(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);
    void set_cache_grid(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                        const time::TimeSpan& step, core::ReferenceFrame frame);
    // Resets the description and drops every member's cached ephemeris and the spare arcs.
    void clear_ephemeris_cache();

    // ---- Ephemeris cache ----------------------------------------------------------------------
    // Propagates every member over [start, end] at `step` in `frame` and stores each arc as the
    // member's cached ephemeris, then records the description. Members go, in this order, to batch
    // SGP4, batch SGP4-XP, the batch integrator (GPU or Auto; Gauss-Jackson members equal to the
    // reference in every setting) and one-by-one propagation. A member whose propagation fails or
    // gives a non-finite state is named at DEBUG with its text and keeps its previous arc; with
    // `purge_on_fail` it is removed. Fails as a whole only for a grid check_ephemeris_grid
    // refuses, and then changes nothing. Replaced batch SGP4 arcs that only the cache held become
    // spare arcs, whose objects and state lists the next build refills.
    [[nodiscard]] Status<CoreError> cache_ephemeris(const time::ModifiedJulianDate& start,
                                                    const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                                    core::ReferenceFrame frame, bool purge_on_fail,
                                                    gpu::DevicePreference device);
    // Makes the cache cover [start, end] in TEME: nothing when the recorded description does,
    // else cache_ephemeris at a 300 s step in TEME WITHOUT purging: a member that fails stays a
    // member (named at DEBUG with its failure) and the screens that read the arcs leave it out.
    void ensure_teme_cache(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                           gpu::DevicePreference device);
    // Whether the recorded description covers [start, end] in TEME (the test of ensure_teme_cache).
    [[nodiscard]] bool teme_cache_covers(const time::ModifiedJulianDate& start,
                                         const time::ModifiedJulianDate& end) const;
    // A snapshot of the current complete built cache, or none (declared only, a member without an
    // arc, or over the size cap).
    [[nodiscard]] std::optional<EphemerisCacheSnapshot> take_frame_flip_snapshot() const;

    // ---- Ephemerides and states ---------------------------------------------------------------
    // The members' cached arcs (shared) when the cache covers [start, end] in TEME for every
    // member; otherwise freshly generated TEME arcs (device Auto), the cache unchanged.
    [[nodiscard]] std::vector<ReportEphemeris> report_ephemerides(const time::ModifiedJulianDate& start,
                                                                  const time::ModifiedJulianDate& end,
                                                                  const time::TimeSpan& step) const;
    // Every member's TEME state at the epoch; failed members left out and logged.
    [[nodiscard]] MemberMap<elements::CartesianState> states_at_epoch(const time::ModifiedJulianDate& epoch) const;
    // The same rotated into `frame` with one transform for the epoch; fails only when the
    // transform cannot be built ("TEMEFrameTransform does not support target frame RIC",
    // "TEMEFrameTransform missing EOP data: ...").
    [[nodiscard]] Result<MemberMap<elements::CartesianState>, std::string> states_at_epoch_in_frame(
        const time::ModifiedJulianDate& epoch, core::ReferenceFrame frame) const;
};

namespace constellation {

// Byte-wise order of identifiers, a prefix before its extensions.
[[nodiscard]] bool id_less(std::string_view a, std::string_view b) noexcept;

// A constellation named after the catalog with one satellite per entry (Satellite::from_tle),
// stored under the entry's key, which also becomes the satellite's own identifier.
[[nodiscard]] Constellation from_tle_catalog(const catalogs::TLECatalog& catalog);

// (key, member) references in the map's order.
[[nodiscard]] std::vector<std::pair<const std::string*, const Satellite*>> collect_satellite_entries(
    const Constellation& constellation);

// Whether a member goes to batch SGP4 (element set of type 0 or 2 with an SGP4 record) or to batch
// SGP4-XP (another type with an SGP4-XP propagator).
[[nodiscard]] bool is_sgp4_member(const Satellite& satellite) noexcept;
[[nodiscard]] bool is_xp_member(const Satellite& satellite) noexcept;

// Whether two Gauss-Jackson members may share one batch-integrator call: equal in every field of
// their integrator settings (step sizes within 1e-9 s).
[[nodiscard]] bool same_batch_settings(const propagation::IntegratorSettings& a,
                                       const propagation::IntegratorSettings& b) noexcept;

// The ephemerides of the members over [start, end] at `step` in TEME: batch SGP4, batch SGP4-XP,
// the batch integrator (GPU or Auto) and one-by-one builds of copies; one record per member, never
// an error as a whole. The members are read, never changed.
[[nodiscard]] std::vector<GeneratedEphemeris> generate_ephemerides(const MemberMap<Satellite>& satellites,
                                                                   const time::ModifiedJulianDate& start,
                                                                   const time::ModifiedJulianDate& end,
                                                                   const time::TimeSpan& step,
                                                                   gpu::DevicePreference device);

// Every member's arc over [start, end] (report_ephemerides; cached arcs copied out), the members
// that fail left out with a DEBUG record, then a summary record.
[[nodiscard]] std::vector<std::pair<std::string, elements::Ephemeris>> ephemeris_report(
    const Constellation& constellation, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const time::TimeSpan& step);

// The plot samples of one arc at start, start + step, ... inside both [start, end] and the arc's
// own span (one sample for a step that is not positive); epochs the arc does not give are left
// out; a state that cannot be sampled fails the whole arc.
[[nodiscard]] Result<elements::OrbitPlotData, std::string> build_orbit_plot_data(const elements::Ephemeris& arc,
                                                                                 const time::ModifiedJulianDate& start,
                                                                                 const time::ModifiedJulianDate& end,
                                                                                 const time::TimeSpan& step);

// build_orbit_plot_data of every member's arc in parallel, failures left out and logged.
[[nodiscard]] std::vector<std::pair<std::string, elements::OrbitPlotData>> plot_data_report(
    const Constellation& constellation, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const time::TimeSpan& step);

}  // namespace constellation

}  // namespace velunor::bodies
