/*
 * Chooses which pairs of valid tracklets get scored and passes them to a scorer. When the
 * configured scope yields a continuity gate, sky_path turns each tracklet into a BlockingKey,
 * SkyIndex sorts the keys into buckets of time, rate band and sky cell, and the gate then decides
 * on each candidate the buckets bring up. Otherwise block_pairs scores whole groups, either one
 * per sensor or a single group of everything. Pairs withheld by the sky or sensor paths are added
 * to cannot_judge_pair_count. SkyIndex keeps scratch arrays that candidates overwrites, so one
 * index serves one enumeration at a time.
 */
#include "estimation/uct/pair_blocking_index.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/pair_scoring_runners.hpp"

namespace velunor::estimation::uct {
namespace pair_blocking {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr const std::array<double, 4>& kEnvelopeRates = kRateBandUpperBounds;
// Pairs whose larger rate band is this one have no sky window, so they are looked up by band and
// time instead of by cell.
constexpr std::uint64_t kSkylessBand = kUnboundedRateBand;
// One arcsecond and π/4: the bounds of the grid's cell half-width.
constexpr double kMinCellHalfWidth = 4.84813681109536e-6;
constexpr double kMaxCellHalfWidth = 0.7853981633974483;

// ⌊quotient⌋ as a signed 64-bit integer, saturating; 0 when the quotient is not finite.
std::int64_t floor_bin(double quotient) noexcept {
    if (!std::isfinite(quotient)) return 0;
    // Flooring, not truncating, keeps bins equally wide on both sides of zero: -0.5 goes to bin
    // -1, where a cast would put it in bin 0 with 0.5.
    const double floored = std::floor(quotient);
    // The limit is 2^63, the first double above the signed 64-bit range. Casting it or anything
    // larger would be undefined behaviour.
    if (floored >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (floored <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(floored);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Two numbers overflow only when they share a sign, so the sign of b tells which end was
        // passed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// A clamped ⌊value⌋ in [0, count − 1] (0 for a value that is not a number).
std::uint64_t clamped_floor(double value, std::uint64_t count) noexcept {
    // The count must be at least 1, or count - 1 would wrap. With count 8, an input of 7.9 gives
    // 7, 8.0 also gives 7 and -0.2 gives 0, so a coordinate right on the upper edge still lands in
    // the last bin.
    if (!(value > 0.0)) return 0;
    const double floored = std::floor(value);
    const double last = static_cast<double>(count - 1);
    return floored >= last ? count - 1 : static_cast<std::uint64_t>(floored);
}

enum class BucketKind : std::uint8_t { Cell, Band, Skyless, Pole };

// One bucket of the index; fields a bucket kind does not use stay 0. The field order makes the
// cells of one (time bin, rate band, declination band) row adjacent and ascending when sorted.
struct BucketKey {
    // The defaulted comparison goes through the fields in this order, so moving one changes how
    // the sorted entries are grouped.
    BucketKind kind = BucketKind::Cell;
    std::int64_t bin = 0;
    std::uint8_t rate_band = 0;
    std::uint64_t declination_band = 0;
    std::uint64_t cell = 0;

    friend bool operator==(const BucketKey&, const BucketKey&) = default;
    friend auto operator<=>(const BucketKey&, const BucketKey&) = default;
};

struct BucketKeyHash {
    std::size_t operator()(const BucketKey& key) const noexcept {
        // SplitMix64 finaliser over the folded fields.
        std::uint64_t x = static_cast<std::uint64_t>(key.bin) * 0x9E3779B97F4A7C15ull;
        // The shifts of x make the result depend on the order of mixing, so equal values in
        // different fields do not simply cancel out.
        x ^= key.declination_band + 0x632BE59BD9B4E019ull + (x << 6) + (x >> 2);
        x ^= key.cell * 0xBF58476D1CE4E5B9ull + (x << 6) + (x >> 2);
        // The rate band fills the low 8 bits and the kind sits above them, so the two cannot
        // overlap: kind 1 with band 2 packs to 258.
        x ^= (static_cast<std::uint64_t>(key.kind) << 8 | key.rate_band) + (x << 6) + (x >> 2);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::size_t>(x ^ (x >> 31));
    }
};

struct BucketRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// One occupied cell of a row: its positions are positions[begin, end).
struct CellRun {
    std::uint64_t cell = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// A read-mostly open-addressing map from bucket to range: built once per call, then only probed,
// so lookups touch one contiguous slot array instead of chasing list nodes.
class BucketMap {
public:
    // Also empties the map. It must run before the first insertion, with count no smaller than the
    // number of distinct keys, because the table does not grow later.
    void reserve(std::size_t count) {
        // A power of two lets the mask replace a modulo, and at least twice the count leaves half
        // the slots free, so probing ends. For count 20 the capacity goes 16, 32, 64 and the mask
        // is 63.
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }

    // The range of `key`, inserted as `range` when absent.
    BucketRange& find_or_insert(const BucketKey& key, const BucketRange& range) {
        std::size_t i = BucketKeyHash{}(key)&mask_;
        while (slots_[i].used && !(slots_[i].key == key)) i = (i + 1) & mask_;
        if (!slots_[i].used) slots_[i] = Slot{key, range, true};
        return slots_[i].range;
    }

    [[nodiscard]] const BucketRange* find(const BucketKey& key) const noexcept {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = BucketKeyHash{}(key)&mask_;; i = (i + 1) & mask_) {
            // Nothing is ever removed, so the first unused slot on the probe path proves that the
            // key is absent.
            if (!slots_[i].used) return nullptr;
            if (slots_[i].key == key) return &slots_[i].range;
        }
    }

private:
    struct Slot {
        BucketKey key{};
        BucketRange range{};
        bool used = false;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

BucketKey band_bucket(std::int64_t bin, std::uint8_t band) { return {BucketKind::Band, bin, band, 0, 0}; }
BucketKey skyless_bucket(std::int64_t bin) { return {BucketKind::Skyless, bin, 0, 0, 0}; }
// The bin here counts steps of the long-gap width, not of the time bin width. The kind keeps these
// buckets apart from the others with the same number.
BucketKey pole_bucket(std::int64_t bin) { return {BucketKind::Pole, bin, 0, 0, 0}; }
// The row of cells (time bin, rate band, declination band); the cell field stays 0.
BucketKey cell_row(std::int64_t bin, std::uint8_t band, std::uint64_t declination_band) {
    return {BucketKind::Cell, bin, band, declination_band, 0};
}

double norm3(const std::array<double, 3>& v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

struct SkyIndex::State {
    // A view, not a copy: the caller's keys must outlive the index and stay unchanged.
    std::span<const BlockingKey> keys;
    ContinuityGate gate{};
    SkyIndexGeometry geometry;
    // Sky window of the partner bands 0 to 3 (band 4 has none) [rad].
    std::array<double, 4> windows{};
    bool pole_stage = false;
    bool any_skyless = false;
    // Every bucket's positions, ascending, one run per bucket. Band, skyless and pole buckets map
    // to their run directly; a cell row maps to its occupied cells (ascending), each with its run,
    // so a window of cells costs one lookup per row.
    std::vector<std::uint32_t> positions;
    BucketMap buckets;
    // Ranges in this map index cell_runs, while those in buckets index positions.
    BucketMap rows;
    std::vector<CellRun> cell_runs;
    // One mark per position, holding p + 1 for the last p that took it as a candidate. 0 means not
    // yet taken.
    std::vector<std::uint32_t> stamps;
    std::vector<std::int64_t> bins;  // candidate time bins of the key being enumerated

    std::int64_t time_bin(double offset) const noexcept { return floor_bin(offset / geometry.time_bin_width); }

    // Every position j > p of a run not yet stamped for p becomes a candidate of p.
    void visit_run(std::uint32_t begin, std::uint32_t end, std::size_t p, std::vector<std::uint32_t>& out) {
        const auto first = positions.begin() + begin;
        const auto last = positions.begin() + end;
        const auto stamp = static_cast<std::uint32_t>(p + 1);
        // The run is ascending, so upper_bound skips p itself and everything before it. A pair is
        // thus found from its lower position only, and comes out once as (p, j).
        for (auto it = std::upper_bound(first, last, static_cast<std::uint32_t>(p)); it != last; ++it) {
            // The same j can turn up in several buckets, for example in a sky cell and in a pole
            // bucket, and the mark lets it through once. Using p + 1 as the mark saves clearing
            // the array for each new p.
            if (stamps[*it] != stamp) {
                stamps[*it] = stamp;
                out.push_back(*it);
            }
        }
    }

    void visit(const BucketKey& key, std::size_t p, std::vector<std::uint32_t>& out) {
        if (const BucketRange* found = buckets.find(key)) visit_run(found->begin, found->end, p, out);
    }

    // The occupied cells of a row in [from, to).
    void visit_cells_between(const BucketRange& row, std::uint64_t from, std::uint64_t to, std::size_t p,
                             std::vector<std::uint32_t>& out) {
        const auto first = cell_runs.begin() + row.begin;
        const auto last = cell_runs.begin() + row.end;
        // Runs of a row are ordered by cell, so a binary search finds the first occupied cell at
        // or after from, and empty cells cost nothing.
        auto it = std::lower_bound(first, last, from, [](const CellRun& run, std::uint64_t c) { return run.cell < c; });
        for (; it != last && it->cell < to; ++it) visit_run(it->begin, it->end, p, out);
    }

    void visit_band(std::size_t p, std::uint8_t band, std::vector<std::uint32_t>& out) {
        for (const std::int64_t bin : bins) visit(band_bucket(bin, band), p, out);
    }

    void visit_cells(std::size_t p, std::uint8_t band, double window, std::uint64_t lo, std::uint64_t hi,
                     std::vector<std::uint32_t>& out) {
        const BlockingKey& key = keys[p];
        const double cos_dec = std::cos(key.declination);
        const double sin_window = std::sin(window);
        // The window reaches over a pole when |declination| + window is at least π/2, which is
        // what the cosine test says. Every right ascension is then possible. The second test is
        // needed because the sine falls again beyond π/2.
        const bool polar = cos_dec <= sin_window || window >= kHalfPi;
        // Largest right ascension difference within the window at this declination; it widens
        // towards the poles. At cos_dec 0.5 and window 0.1 it is asin(0.0998 / 0.5), about 0.201
        // rad, twice the window.
        const double half_ra = polar ? kPi : std::asin(std::clamp(sin_window / cos_dec, -1.0, 1.0));
        for (const std::int64_t bin : bins) {
            for (std::uint64_t k = lo; k <= hi; ++k) {
                const BucketRange* row = rows.find(cell_row(bin, band, k));
                if (row == nullptr) continue;
                const std::uint64_t cells = geometry.cells_per_band[k];
                // Rows have different cell counts, so the reach is worked out for each. With
                // half_ra 0.201 and 60 cells, 1.92 rounds up to 2, and the extra cell makes it 3.
                const double reach = std::ceil(half_ra / kTwoPi * static_cast<double>(cells)) + 1.0;
                const auto half = static_cast<std::uint64_t>(std::min(reach, static_cast<double>(cells)));
                // If the window would meet itself around the circle the whole row is read instead.
                // This also keeps half below cells, so the subtraction below cannot go under zero.
                if (cells > 2 * half + 1) {
                    const std::uint64_t a0 =
                        clamped_floor(key.right_ascension / kTwoPi * static_cast<double>(cells), cells);
                    // The cells (a0 + j) mod N for j = −half … half: one range, or two across 0.
                    const std::uint64_t start = (a0 + cells - half) % cells;
                    const std::uint64_t stop = start + 2 * half + 1;
                    // With 60 cells, half 3 and a0 0, start is 57 and stop is 64, so the cells
                    // read are 57 to 59 and then 0 to 3, seven in all.
                    if (stop <= cells) {
                        visit_cells_between(*row, start, stop, p, out);
                    } else {
                        visit_cells_between(*row, start, cells, p, out);
                        visit_cells_between(*row, 0, stop - cells, p, out);
                    }
                } else {
                    visit_cells_between(*row, 0, cells, p, out);
                }
            }
        }
    }
};

Result<BlockingKey, GroupingFailure> blocking_key(const GroupingEvidence& evidence, std::size_t tracklet_index,
                                                  std::uint64_t index,
                                                  const std::optional<time::ModifiedJulianDate>& reference) {
    // An index that was listed as valid must have a fit, so its absence is reported as a broken
    // invariant.
    if (tracklet_index >= evidence.fits.size() || !evidence.fits[tracklet_index]) {
        return Err{GroupingFailure::invariant(kValidIndexHasFit)};
    }
    const TrackletFit& fit = *evidence.fits[tracklet_index];
    double offset = 0.0;
    if (reference) {
        auto seconds = grouping_seconds_between(fit.epoch, *reference);
        if (!seconds) return Err{std::move(seconds).error()};
        offset = *seconds;
    }
    // A missing rate counts as 0 and a missing pole as none; neither is a failure.
    const double rate = tracklet_index < evidence.keys.size() ? evidence.keys[tracklet_index].max_apparent_rate : 0.0;
    std::optional<OrbitPoleCap> pole;
    if (tracklet_index < evidence.orbit_poles.size()) pole = evidence.orbit_poles[tracklet_index];
    // The qualifier is needed: without it the name would find this function's own overload in
    // pair_blocking and hide the outer one.
    return uct::blocking_key(fit, rate, pole, index, offset);
}

SkyIndex::SkyIndex(std::span<const BlockingKey> keys, const ContinuityGate& gate) : state_(std::make_unique<State>()) {
    State& s = *state_;
    SkyIndexGeometry& g = s.geometry;
    s.keys = keys;
    s.gate = gate;
    s.pole_stage = gate.pole.has_value();

    // The larger of the two limits sizes both the time bins and the sky windows, so one lookup
    // serves the two ways a pair can be close in time.
    g.reach_gap = std::max(gate.max_gap, gate.cross_night_tolerance);
    double largest_norm = 0.0;
    for (const BlockingKey& key : keys) {
        const double norm = norm3(key.observer_position);
        if (std::isfinite(norm)) largest_norm = std::max(largest_norm, norm);
    }
    // Two observers no farther than largest_norm from the origin are at most twice that apart, so
    // one bound covers each pair of keys.
    const double baseline = 2.0 * largest_norm;
    if (!(baseline > 0.0) || !std::isfinite(baseline)) {
        g.parallax = 0.0;
    } else if (baseline / (2.0 * gate.min_range) >= 1.0) {
        // The arcsine is undefined above 1. An allowance of π makes the windows cover the sphere,
        // which sends the lookup to the band buckets.
        g.parallax = kPi;
    } else {
        // Angle that the baseline spans at min_range. For a largest norm of 6378 km and min_range
        // 20000 km the ratio is 12756 / 40000 = 0.319, giving about 0.649 rad.
        g.parallax = 2.0 * std::asin(baseline / (2.0 * gate.min_range));
    }
    // Cells are sized from the first envelope rate and leave out the parallax; the windows below
    // include it and simply span more cells.
    const double half_width = (gate.reach_factor * kEnvelopeRates[0] * g.reach_gap + gate.angular_slack) / 2.0;
    g.cell_half_width =
        std::isfinite(half_width) ? std::clamp(half_width, kMinCellHalfWidth, kMaxCellHalfWidth) : kMaxCellHalfWidth;
    // Rounding up keeps the band height at or below the cell half-width. A half-width of 0.1 gives
    // 32 bands, each about 0.098 rad high.
    g.declination_bands = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(kPi / g.cell_half_width)));
    g.band_height = kPi / static_cast<double>(g.declination_bands);
    g.cells_per_band.resize(g.declination_bands);
    for (std::uint64_t k = 0; k < g.declination_bands; ++k) {
        const double lower = static_cast<double>(k) * g.band_height - kHalfPi;
        const double upper = static_cast<double>(k + 1) * g.band_height - kHalfPi;
        // The edge nearest the equator is the band's longest circle, and a band touching the
        // equator uses the full 2π. With 4 bands of height π/4 the cell counts are 5, 8, 8 and 5.
        const double circumference =
            lower <= 0.0 && 0.0 <= upper ? kTwoPi : kTwoPi * std::cos(std::min(std::abs(lower), std::abs(upper)));
        const double cells = std::floor(circumference / g.band_height);
        // A row keeps at least one cell, as clamped_floor needs.
        g.cells_per_band[k] = cells >= 1.0 ? static_cast<std::uint64_t>(cells) : 1;
    }
    // With bins as wide as the reach, two keys no more than reach_gap apart fall in the same bin
    // or in neighbouring ones, so looking one bin to each side is enough. The fallback of 1 keeps
    // the division valid.
    g.time_bin_width = std::isfinite(g.reach_gap) && g.reach_gap > 0.0 ? g.reach_gap : 1.0;
    g.long_gap_bin_width = 1.0;
    if (gate.pole && std::isfinite(gate.pole->long_gap) && gate.pole->long_gap > 0.0) {
        g.long_gap_bin_width = gate.pole->long_gap;
    }
    if (gate.cross_night_tolerance > 0.0) {
        double largest_offset = 0.0;
        bool seen = false;
        for (const BlockingKey& key : keys) {
            // A NaN would spoil the maximum, so such offsets are left out.
            if (std::isnan(key.time_offset)) continue;
            largest_offset = seen ? std::max(largest_offset, key.time_offset) : key.time_offset;
            seen = true;
        }
        // Shifts reach as far as the latest offset plus the tolerance. If that sum were 2.3
        // sidereal days, count would be 3 and the shifts 1, -1, 2, -2, 3, -3.
        const double days = std::ceil((gate.cross_night_tolerance + largest_offset) / kSiderealDay);
        // A count far beyond any real pass would only repeat lookups of the same empty bins.
        const std::uint64_t count = std::isfinite(days) && days > 0.0 ? static_cast<std::uint64_t>(days) : 0;
        g.day_shifts.reserve(2 * count);
        for (std::uint64_t d = 1; d <= count; ++d) {
            g.day_shifts.push_back(static_cast<double>(d));
            g.day_shifts.push_back(-static_cast<double>(d));
        }
    }
    for (std::size_t m = 0; m < kEnvelopeRates.size(); ++m) {
        // Farthest two tracklets may lie apart on the sky when the larger of their rate bands is
        // m.
        s.windows[m] = gate.reach_factor * kEnvelopeRates[m] * g.reach_gap + gate.angular_slack + g.parallax;
    }

    // Buckets: every (bucket, position) entry, sorted by bucket and position, then one run each;
    // the runs of cell buckets are gathered into their rows.
    std::vector<std::pair<BucketKey, std::uint32_t>> entries;
    // A key with sky data makes two entries, one for its cell and one for its band, and the pole
    // stage adds a third.
    entries.reserve(keys.size() * (s.pole_stage ? 3 : 2));
    for (std::size_t p = 0; p < keys.size(); ++p) {
        const BlockingKey& key = keys[p];
        const auto position = static_cast<std::uint32_t>(p);
        const std::int64_t bin = s.time_bin(key.time_offset);
        if (key.has_sky) {
            const auto band = static_cast<std::uint8_t>(std::min(key.rate_band, kSkylessBand));
            // Declination runs from -π/2, so it is shifted to start at 0. candidates must bin its
            // window edges with this same formula, or it would search the wrong rows.
            const std::uint64_t d = clamped_floor((key.declination + kHalfPi) / g.band_height, g.declination_bands);
            const std::uint64_t cells = g.cells_per_band[d];
            const std::uint64_t a = clamped_floor(key.right_ascension / kTwoPi * static_cast<double>(cells), cells);
            BucketKey cell = cell_row(bin, band, d);
            cell.cell = a;
            entries.push_back({cell, position});
            // The same position is stored again by band, so a wide window can read one run instead
            // of many cells.
            entries.push_back({band_bucket(bin, band), position});
        } else {
            s.any_skyless = true;
            entries.push_back({skyless_bucket(bin), position});
        }
        if (s.pole_stage) {
            // Keys without sky data get a pole bucket too, since the long-gap stage looks at time
            // alone here.
            entries.push_back({pole_bucket(floor_bin(key.time_offset / g.long_gap_bin_width)), position});
        }
    }
    // Sorting by bucket and then by position gives the ascending runs that visit_run searches, and
    // puts the cells of a row side by side.
    std::sort(entries.begin(), entries.end());
    s.positions.reserve(entries.size());
    // There cannot be more distinct buckets or rows than entries, so this meets the map's need for
    // a large enough count.
    s.buckets.reserve(entries.size());
    s.rows.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size();) {
        const BucketKey bucket = entries[i].first;
        const auto begin = static_cast<std::uint32_t>(s.positions.size());
        // The inner loop advances i past the whole bucket, which is why the outer loop has no step
        // of its own.
        for (; i < entries.size() && entries[i].first == bucket; ++i) s.positions.push_back(entries[i].second);
        const auto end = static_cast<std::uint32_t>(s.positions.size());
        if (bucket.kind != BucketKind::Cell) {
            s.buckets.find_or_insert(bucket, BucketRange{begin, end});
            continue;
        }
        const auto run = static_cast<std::uint32_t>(s.cell_runs.size());
        s.cell_runs.push_back({bucket.cell, begin, end});
        // Rows are contiguous in the sorted entries: a row met again only grows its end.
        s.rows.find_or_insert(cell_row(bucket.bin, bucket.rate_band, bucket.declination_band), BucketRange{run, run})
            .end = run + 1;
    }
    s.stamps.assign(keys.size(), 0);
    s.bins.reserve(3 * (1 + g.day_shifts.size()));
}

// Defaulted here, where State is a complete type, as the unique_ptr needs in order to delete it.
SkyIndex::~SkyIndex() = default;
SkyIndex::SkyIndex(SkyIndex&&) noexcept = default;
SkyIndex& SkyIndex::operator=(SkyIndex&&) noexcept = default;

const SkyIndexGeometry& SkyIndex::geometry() const noexcept { return state_->geometry; }

// Fills out with the positions after p that share a bucket in reach, ascending and without
// repeats. These are candidates that the gate still has to judge. p must be a valid position in
// the keys.
void SkyIndex::candidates(std::size_t p, std::vector<std::uint32_t>& out) {
    State& s = *state_;
    const SkyIndexGeometry& g = s.geometry;
    const BlockingKey& key = s.keys[p];
    out.clear();

    s.bins.clear();
    const auto push_around = [&](std::int64_t bin) {
        s.bins.push_back(saturating_add(bin, -1));
        s.bins.push_back(bin);
        s.bins.push_back(saturating_add(bin, 1));
    };
    push_around(s.time_bin(key.time_offset));
    // A pair about a whole number of sidereal days apart counts as near in time, so the bins
    // around each shifted offset are searched as well.
    for (const double shift : g.day_shifts) push_around(s.time_bin(shift * kSiderealDay + key.time_offset));
    std::sort(s.bins.begin(), s.bins.end());
    // Neighbourhoods can overlap: 4, 5, 6 and 5, 6, 7 become 4 to 7, so no bucket is looked up
    // twice.
    s.bins.erase(std::unique(s.bins.begin(), s.bins.end()), s.bins.end());

    if (key.has_sky) {
        const std::uint64_t own_band = std::min(key.rate_band, kSkylessBand);
        for (std::uint8_t q = 0; q <= kSkylessBand; ++q) {
            // The faster of the two tracklets sets how far apart they may lie, so the window
            // follows the larger band.
            const std::uint64_t m = std::max<std::uint64_t>(own_band, q);
            if (m == kSkylessBand) {
                s.visit_band(p, q, out);
                continue;
            }
            const double window = s.windows[m];
            // A window of π or more covers the whole sky, so cells would exclude nothing.
            if (!std::isfinite(window) || window >= kPi) {
                s.visit_band(p, q, out);
                continue;
            }
            const double dec = key.declination;
            const std::uint64_t lo =
                clamped_floor((std::max(-kHalfPi, dec - window) + kHalfPi) / g.band_height, g.declination_bands);
            const std::uint64_t hi =
                clamped_floor((std::min(kHalfPi, dec + window) + kHalfPi) / g.band_height, g.declination_bands);
            // When the window spans at least half of the declination bands, the band run is read
            // instead. With 32 bands, lo 4 and hi 19 give 2 * 15 + 2 = 32 and take this way, while
            // hi 18 gives 30 and goes by cells.
            if (2 * (hi - lo) + 2 >= g.declination_bands) {
                s.visit_band(p, q, out);
                continue;
            }
            s.visit_cells(p, q, window, lo, hi, out);
        }
        // A partner without sky data cannot be ruled out by position, so it is a candidate on time
        // alone.
        if (s.any_skyless) {
            for (const std::int64_t bin : s.bins) s.visit(skyless_bucket(bin), p, out);
        }
    } else {
        // This key has no position or rate to narrow the search, so all bands in its time bins are
        // read.
        for (const std::int64_t bin : s.bins) {
            for (std::uint8_t q = 0; q <= kSkylessBand; ++q) s.visit(band_bucket(bin, q), p, out);
            s.visit(skyless_bucket(bin), p, out);
        }
    }
    if (s.pole_stage) {
        const std::int64_t bin = floor_bin(key.time_offset / g.long_gap_bin_width);
        // One long-gap bin to each side is enough for the same reason as with the time bins.
        // Candidates already found by the sky stage are dropped by their marks.
        for (const std::int64_t pole_bin : {saturating_add(bin, -1), bin, saturating_add(bin, 1)}) {
            s.visit(pole_bucket(pole_bin), p, out);
        }
    }
    // Buckets were read in lookup order, so sorting here makes the pair list come out ordered by p
    // and then by j.
    std::sort(out.begin(), out.end());
}

Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, GroupingFailure> SkyIndex::admitted_pairs(
    SkyEnumerationCounts* counts) {
    State& s = *state_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> admitted;
    std::vector<std::uint32_t> candidates_of_p;
    candidates_of_p.reserve(s.keys.size());
    SkyEnumerationCounts local{};
    for (std::size_t p = 0; p < s.keys.size(); ++p) {
        candidates(p, candidates_of_p);
        local.candidates += candidates_of_p.size();
        for (const std::uint32_t j : candidates_of_p) {
            // Buckets only narrow the search; this exact test decides. Its first failure ends the
            // enumeration, and counts is then left untouched.
            auto admits = continuity_gate_admits(s.gate, s.keys[p], s.keys[j]);
            if (!admits) return Err{std::move(admits).error()};
            if (*admits) admitted.emplace_back(static_cast<std::uint32_t>(p), j);
        }
    }
    local.admitted = admitted.size();
    if (counts != nullptr) *counts = local;
    return admitted;
}

}  // namespace pair_blocking

namespace {

std::uint64_t pair_count(std::uint64_t n) noexcept {
    if (n < 2) return 0;
    std::uint64_t product = 0;
    // Saturates when the product overflows. Otherwise the halving is exact, because one of n and n
    // - 1 is even: 5 tracklets give 20 / 2 = 10 pairs.
    if (__builtin_mul_overflow(n, n - 1, &product)) return std::numeric_limits<std::uint64_t>::max();
    return product / 2;
}

std::uint64_t saturating_add_u64(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Under this strategy both paths below hand over pairs from one sensor only, whatever the blocking
// scope says.
bool measurement_space(const UCTCandidateGroupingConfig& config) {
    return std::holds_alternative<UCTPairScoring::MeasurementSpace>(config.pair_scoring.strategy);
}

// The listed indices grouped by sensor id, groups in byte order of the ids, list order inside.
std::vector<std::vector<std::size_t>> sensor_groups(std::span<const Tracklet> tracklets,
                                                    std::span<const std::size_t> valid) {
    std::vector<std::size_t> order(valid.begin(), valid.end());
    // The stable sort keeps the order of valid inside a sensor.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compare_id_bytes(tracklets[a].sensor_id, tracklets[b].sensor_id) < 0;
    });
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The test for i == 0 must come first, as there is no earlier entry to compare with.
        // Sensors B, A, B at indices 0, 1, 2 give the groups {1} and {0, 2}.
        if (i == 0 || tracklets[order[i]].sensor_id != tracklets[order[i - 1]].sensor_id) groups.emplace_back();
        groups.back().push_back(order[i]);
    }
    return groups;
}

// How the two pair forms are scored: the configured runners, or the runners over a given scorer.
using GroupsRunner =
    core::FunctionRef<Result<PairScoringResult, GroupingFailure>(std::span<const std::vector<std::size_t>>)>;
using BatchRunner =
    core::FunctionRef<Result<PairScoringResult, GroupingFailure>(std::span<const std::pair<std::size_t, std::size_t>>)>;

Result<PairScoringResult, GroupingFailure> sky_path(std::span<const Tracklet> tracklets,
                                                    const GroupingEvidence& evidence,
                                                    const UCTCandidateGroupingConfig& config,
                                                    std::span<const std::size_t> valid, const ContinuityGate& gate,
                                                    BatchRunner score_batch) {
    // Reference epoch: the earliest fit epoch as stored (no time-system conversion); the first
    // listed wins a tie, which cannot change the value.
    std::optional<time::ModifiedJulianDate> reference;
    for (const std::size_t index : valid) {
        if (index >= evidence.fits.size() || !evidence.fits[index]) {
            return Err{GroupingFailure::invariant(kValidIndexHasFit)};
        }
        const time::ModifiedJulianDate& epoch = evidence.fits[index]->epoch;
        if (!reference || epoch < *reference) reference = epoch;
    }
    std::vector<BlockingKey> keys;
    keys.reserve(valid.size());
    // Keys are built in the order of valid, so a position in the index is also a position in
    // valid. The mapping back to tracklets below relies on it.
    for (const std::size_t index : valid) {
        auto key = pair_blocking::blocking_key(evidence, index, index, reference);
        if (!key) return Err{std::move(key).error()};
        keys.push_back(std::move(*key));
    }
    // The index keeps a view of keys, so the vector must not change while the index is in use.
    pair_blocking::SkyIndex index(keys, gate);
    auto admitted = index.admitted_pairs();
    if (!admitted) return Err{std::move(admitted).error()};

    const bool same_sensor_only = measurement_space(config);
    std::vector<std::pair<std::size_t, std::size_t>> eligible;
    eligible.reserve(admitted->size());
    for (const auto& [p, j] : *admitted) {
        const std::size_t first = valid[p];
        const std::size_t second = valid[j];
        if (same_sensor_only && tracklets[first].sensor_id != tracklets[second].sensor_id) continue;
        eligible.emplace_back(first, second);
    }
    auto scored = score_batch(eligible);
    if (!scored) return scored;
    PairScoringResult& result = *scored;
    // Pairs that were never scored are counted as not judged. With 5 valid tracklets there are 10
    // pairs, so 3 eligible ones add 7. Each pair is listed at most once, so the difference cannot
    // go below zero.
    result.cannot_judge_pair_count =
        saturating_add_u64(result.cannot_judge_pair_count, pair_count(valid.size()) - eligible.size());
    return scored;
}

Result<PairScoringResult, GroupingFailure> block_pairs(std::span<const Tracklet> tracklets,
                                                       const GroupingEvidence& evidence,
                                                       const UCTCandidateGroupingConfig& config,
                                                       std::span<const std::size_t> valid, GroupsRunner score_groups,
                                                       BatchRunner score_batch) {
    // The gate is tried first, so a sky scope wins even under measurement-space scoring, where
    // sky_path filters by sensor itself.
    if (const auto gate = continuity_gate(config.blocking)) {
        return sky_path(tracklets, evidence, config, valid, *gate, score_batch);
    }
    const bool same_sensor = std::holds_alternative<UCTPairBlocking::SameSensor>(config.blocking.scope);
    if (same_sensor || measurement_space(config)) {
        const auto groups = sensor_groups(tracklets, valid);
        auto scored = score_groups(groups);
        if (!scored) return scored;
        const std::uint64_t grouped = grouped_pair_count(groups);
        // Pairs across sensors are in no group. Groups of 3 and 2 hold 3 + 1 = 4 of the 10 pairs,
        // so 6 are added.
        scored->cannot_judge_pair_count =
            saturating_add_u64(scored->cannot_judge_pair_count, pair_count(valid.size()) - grouped);
        return scored;
    }
    // Nothing is withheld here, so the scorer's own count of unjudged pairs stands as it is.
    const std::vector<std::vector<std::size_t>> whole{std::vector<std::size_t>(valid.begin(), valid.end())};
    return score_groups(whole);
}

}  // namespace

// Uses the same pair selection as block_and_score_pairs but scores with the given scorer, so the
// two differ in the runners alone.
Result<PairScoringResult, GroupingFailure> pair_blocking::block_and_score_pairs_with(
    std::span<const Tracklet> tracklets, const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config,
    std::span<const std::size_t> valid, BlockedPairScorer scorer) {
    const std::uint64_t threshold = serial_scoring_threshold(config);
    const auto groups = [&](std::span<const std::vector<std::size_t>> g) {
        return grouping::score_groups_with(g, scorer, threshold);
    };
    const auto batch = [&](std::span<const std::pair<std::size_t, std::size_t>> pairs) {
        return grouping::score_batch_with(pairs, scorer, threshold);
    };
    return block_pairs(tracklets, evidence, config, valid, groups, batch);
}

Result<PairScoringResult, GroupingFailure> block_and_score_pairs(std::span<const Tracklet> tracklets,
                                                                 const GroupingEvidence& evidence,
                                                                 const UCTCandidateGroupingConfig& config,
                                                                 std::span<const std::size_t> valid) {
    // The two lambdas adapt the configured runners to the two forms block_pairs may choose: whole
    // groups, or a list of single pairs after the sky gate.
    const auto groups = [&](std::span<const std::vector<std::size_t>> g) {
        return score_pair_groups(g, tracklets, evidence, config);
    };
    const auto batch = [&](std::span<const std::pair<std::size_t, std::size_t>> pairs) {
        return grouping::score_pair_batch(pairs, tracklets, evidence, config);
    };
    return block_pairs(tracklets, evidence, config, valid, groups, batch);
}

}  // namespace velunor::estimation::uct
