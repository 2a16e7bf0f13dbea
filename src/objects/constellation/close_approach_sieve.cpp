#include "objects/constellation/close_approach_sieve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"
#include "objects/satellite/pair_separation.hpp"

namespace velunor::bodies::constellation::detail {
namespace {

using frames::Vector3;

// Pieces per grid step: on a 300-s step a low orbit's pieces have balls of about 150 km, so that a
// member has few neighbours per piece, while the grids of all pieces still cost less than the pairs
// that their balls rule out (over the 2013 catalog four pieces took 4 % more CPU time; over the
// catalog twice, sixteen pieces met 30 % of the pair-steps that eight meet but took 8 % more).
constexpr std::size_t kPieces = 8;
constexpr std::size_t kSegmentPieces = static_cast<std::size_t>(satellite::kGridSegmentPieces);
static_assert(kPieces % kSegmentPieces == 0 || kSegmentPieces % kPieces == 0,
              "the pieces of the sieve and of a segment nest");
// The piece balls are widened by this factor and this many km, far beyond the rounding of the
// control points that they stand for (as the segment balls of the two-satellite screening).
constexpr double kBallPadFactor = 1.0 + 1e-9;
constexpr double kBallPad = 1e-6;
// Cells are this much wider than the reach they must cover, so that rounding in the cell index of
// two points within reach never puts them two cells apart.
constexpr double kCellMargin = 1.0 + 1e-9;
// The ordinary members of a piece: those whose ball radius is at most this quantile of all radii.
// The cell width covers two ordinary balls; a member with a larger ball searches more cells.
constexpr double kOrdinaryQuantile = 0.999;
// Cell indices are clamped to 21 bits a side (clamping keeps neighbours within one cell).
constexpr std::int64_t kCellBias = std::int64_t{1} << 20;

[[nodiscard]] bool finite_samples(const elements::UniformWindowArrays& arrays) noexcept {
    for (const auto* list : {&arrays.positions, &arrays.velocities}) {
        for (const Vector3& v : *list) {
            if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
        }
    }
    return true;
}

[[nodiscard]] inline Vector3 sub3(const Vector3& a, const Vector3& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// A piece ball stored in single precision: its centre rounded to float and its radius grown by
// that rounding and rounded up, so that it holds the double ball it stands for. Half the bytes of
// the double ball: the balls of a step are read member by member at random by the pairs, and the
// step's working set, not the arithmetic, bounds that stage.
struct SievePieceBall {
    float x, y, z, r;
};

[[nodiscard]] inline SievePieceBall single_precision_piece_ball(const Vector3& centre, double radius) noexcept {
    SievePieceBall b{static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2]), 0.0f};
    const double ex = centre[0] - static_cast<double>(b.x), ey = centre[1] - static_cast<double>(b.y),
                 ez = centre[2] - static_cast<double>(b.z);
    // The shift and the sum are rounded far below kBallPad, which the radius already carries.
    const double grown = radius + std::sqrt(ex * ex + ey * ey + ez * ez);
    // Rounding to float moves a value by at most 2^-24 of it: grown by 2^-20 first, it stays above.
    b.r = static_cast<float>(grown * (1.0 + 0x1p-20));
    return b;
}

// The same ball widened to double for the grids, whose sweeps test it against many neighbours
// (widened there, candidate by candidate, the catalog took 6 % more CPU time).
struct SieveGridBall {
    double x, y, z, r;
};

// The ball of every member's every piece of one grid step, twice: piece by piece (entry
// u * count + g for group index g, read in member order by the grid of piece u) and member by
// member in slot order (read by the pairs, each of which compares the pieces of two members: two
// cache lines a member).
struct PieceBalls {
    std::size_t count = 0;
    std::vector<SieveGridBall> by_piece;
    struct alignas(64) Member {
        std::array<SievePieceBall, kPieces> piece;
    };
    std::vector<Member> members;
    // Each member's samples at both ends of the step, side by side for the pairs that read them
    // (read through the cache arrays, which lie apart in memory, the catalog twice took 65 % more
    // CPU time).
    struct Ends {
        Vector3 p0, v0, p1, v1;
    };
    std::vector<Ends> ends;
    // members and ends by group index, as they are built, before they are copied into slot order.
    std::vector<Member> staged_members;
    std::vector<Ends> staged_ends;
};

// Each member's window arrays, read once per sieve instead of through its view at every step.
struct SieveMemberSamples {
    const Vector3* positions;
    const Vector3* velocities;
};

// How many members ahead build_piece_balls asks for the samples it reads.
constexpr std::size_t kSieveSamplesAhead = 8;

// How many slots ahead the balls and samples are asked for when they are copied into slot order.
constexpr std::size_t kSlotGatherAhead = 8;

// The balls of every member: by_piece by group index, members and ends by slot (the member in slot
// `at` is slot_member[at]). The members are bounded in group order, the order in which their
// arrays were allocated, so that the reads walk memory forward page by page (in slot order the
// pages' translations miss, and stores in slot order wait on their cache lines), then copied into
// slot order.
void build_piece_balls(std::span<const SieveMemberSamples> samples, std::span<const std::uint32_t> slot_member,
                       std::size_t k, double h, PieceBalls& out) {
    const std::size_t g_count = samples.size();
    out.count = g_count;
    out.by_piece.resize(kPieces * g_count);
    out.staged_members.resize(g_count);
    out.staged_ends.resize(g_count);
    constexpr double kDelta = 1.0 / static_cast<double>(kPieces);
    for (std::size_t g = 0; g < g_count; ++g) {
        if (g + kSieveSamplesAhead < g_count) {
            // Each member's arrays lie apart in memory, beyond the reach of the hardware's own
            // prefetching: a later member's samples are asked for while this one is bounded.
            const SieveMemberSamples& later = samples[g + kSieveSamplesAhead];
            const auto* positions = reinterpret_cast<const char*>(later.positions + k);
            const auto* velocities = reinterpret_cast<const char*>(later.velocities + k);
            __builtin_prefetch(positions);
            __builtin_prefetch(positions + 2 * sizeof(Vector3) - 1);
            __builtin_prefetch(velocities);
            __builtin_prefetch(velocities + 2 * sizeof(Vector3) - 1);
        }
        const SieveMemberSamples& own = samples[g];
        const Vector3& p0 = own.positions[k];
        const Vector3& p1 = own.positions[k + 1];
        const Vector3& v0 = own.velocities[k];
        const Vector3& v1 = own.velocities[k + 1];
        out.staged_ends[g] = PieceBalls::Ends{p0, v0, p1, v1};
        // The Hermite path in power form over s in [0, 1]: P(s) = p0 + A1 s + A2 s² + A3 s³.
        Vector3 a1, a2, a3;
        for (int c = 0; c < 3; ++c) {
            a1[c] = h * v0[c];
            a2[c] = 3.0 * (p1[c] - p0[c]) - h * (2.0 * v0[c] + v1[c]);
            a3[c] = 2.0 * (p0[c] - p1[c]) + h * (v0[c] + v1[c]);
        }
        const auto point = [&](double s, int c) { return p0[c] + s * (a1[c] + s * (a2[c] + s * a3[c])); };
        const auto slope = [&](double s, int c) { return a1[c] + s * (2.0 * a2[c] + 3.0 * s * a3[c]); };
        // The point and slope at the start of the piece: those at the end of the one before.
        Vector3 start_point, start_slope;
        for (int c = 0; c < 3; ++c) {
            start_point[c] = point(0.0, c);
            start_slope[c] = slope(0.0, c);
        }
        for (std::size_t u = 0; u < kPieces; ++u) {
            // The piece over [s_a, s_b] as a Bézier curve: its control points hold it.
            const double s_b = static_cast<double>(u + 1) * kDelta;
            std::array<Vector3, 4> b;
            for (int c = 0; c < 3; ++c) {
                const double end_slope = slope(s_b, c);
                b[0][c] = start_point[c];
                b[3][c] = point(s_b, c);
                b[1][c] = b[0][c] + start_slope[c] * (kDelta / 3.0);
                b[2][c] = b[3][c] - end_slope * (kDelta / 3.0);
                start_point[c] = b[3][c];
                start_slope[c] = end_slope;
            }
            const Vector3 centre{0.5 * (b[0][0] + b[3][0]), 0.5 * (b[0][1] + b[3][1]), 0.5 * (b[0][2] + b[3][2])};
            double r2 = 0.0;
            for (const Vector3& q : b) {
                const Vector3 d = sub3(q, centre);
                r2 = std::max(r2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            }
            const SievePieceBall ball = single_precision_piece_ball(centre, std::sqrt(r2) * kBallPadFactor + kBallPad);
            out.by_piece[u * g_count + g] = SieveGridBall{ball.x, ball.y, ball.z, ball.r};
            out.staged_members[g].piece[u] = ball;
        }
    }
    out.members.resize(g_count);
    out.ends.resize(g_count);
    for (std::size_t at = 0; at < g_count; ++at) {
        if (at + kSlotGatherAhead < g_count) {
            const std::uint32_t later = slot_member[at + kSlotGatherAhead];
            const auto* ends = reinterpret_cast<const char*>(&out.staged_ends[later]);
            __builtin_prefetch(&out.staged_members[later]);
            __builtin_prefetch(reinterpret_cast<const char*>(&out.staged_members[later]) + 64);
            __builtin_prefetch(ends);
            __builtin_prefetch(ends + sizeof(PieceBalls::Ends) - 1);
        }
        out.members[at] = out.staged_members[slot_member[at]];
        out.ends[at] = out.staged_ends[slot_member[at]];
    }
}

// Whether two piece balls may hold points within the threshold. The grids test their candidates
// with these same operations, so that a pair met in one piece is met again here.
template <class Ball>
[[nodiscard]] inline bool piece_balls_meet(const Ball& a, const Ball& b, double threshold) noexcept {
    const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    const double dz = static_cast<double>(a.z) - static_cast<double>(b.z);
    const double reach = static_cast<double>(a.r) + static_cast<double>(b.r) + threshold;
    return !(dx * dx + dy * dy + dz * dz > reach * reach);
}

// Whether the balls of slots g and f in piece u may hold points within the threshold.
[[nodiscard]] inline bool balls_meet(const PieceBalls& balls, std::size_t u, std::size_t g, std::size_t f,
                                     double threshold) noexcept {
    return piece_balls_meet(balls.members[g].piece[u], balls.members[f].piece[u], threshold);
}

// The cell width (km) that orders a workspace's first step into slots; later steps take the width
// of the grid of the middle piece of the step before.
constexpr double kFirstSlotCell = 500.0;

// How many members ahead a grid asks for the balls that it copies in cell order.
constexpr std::size_t kGatherAhead = 16;

// One piece's members sorted by cell (x-major, then y, then z), each cell's members together: the
// cells of one (x, y) column with consecutive z are then one run of the sorted list.
class CellGrid {
public:
    // Sorts points 0 .. n-1 (point(g) has members x, y and z) by cell of the given width: sorted(at)
    // is then the at-th point in cell order.
    template <class Point>
    void sort_points(std::size_t n, double cell, const Point& point) {
        inverse_ = 1.0 / cell;
        ix_.resize(n);
        iy_.resize(n);
        iz_.resize(n);
        std::int64_t low[3] = {kCellLimit, kCellLimit, kCellLimit}, high[3] = {0, 0, 0};
        for (std::size_t g = 0; g < n; ++g) {
            const auto b = point(g);
            const std::int64_t c[3] = {index(b.x), index(b.y), index(b.z)};
            ix_[g] = static_cast<std::uint32_t>(c[0]);
            iy_[g] = static_cast<std::uint32_t>(c[1]);
            iz_[g] = static_cast<std::uint32_t>(c[2]);
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], c[a]);
                high[a] = std::max(high[a], c[a]);
            }
        }
        sort_by_cell(n, low, high);
    }
    [[nodiscard]] std::uint32_t sorted(std::size_t at) const noexcept { return order_[at].g; }

    // The grid of piece u: the balls are read by group index, the members named by slot.
    void build(const PieceBalls& balls, std::span<const std::uint32_t> slot_of, std::size_t u, double cell) {
        const std::size_t n = balls.count;
        sort_points(n, cell, [&](std::size_t g) -> const SieveGridBall& { return balls.by_piece[u * n + g]; });
        member_.resize(n);
        ball_.resize(n);
        before_.resize(u > 0 ? n : 0);
        cells_.clear();
        cell_start_.clear();
        for (std::size_t at = 0; at < n; ++at) {
            // The balls are read in cell order, anywhere in the piece's array: asked for ahead.
            if (at + kGatherAhead < n) {
                const std::uint32_t later = order_[at + kGatherAhead].g;
                __builtin_prefetch(&balls.by_piece[u * n + later]);
                if (u > 0) __builtin_prefetch(&balls.by_piece[(u - 1) * n + later]);
            }
            const std::uint32_t g = order_[at].g;
            member_[at] = slot_of[g];
            ball_[at] = balls.by_piece[u * n + g];
            if (u > 0) {
                // The balls are floats widened to double: narrowed back, they are the members' own.
                const SieveGridBall& b = balls.by_piece[(u - 1) * n + g];
                before_[at] = SievePieceBall{static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z),
                                             static_cast<float>(b.r)};
            }
            const std::uint64_t key = pack(ix_[g], iy_[g], iz_[g]);
            if (cells_.empty() || cells_.back() != key) {
                cells_.push_back(key);
                cell_start_.push_back(static_cast<std::uint32_t>(at));
            }
        }
        cell_start_.push_back(static_cast<std::uint32_t>(n));
        cells_.insert(cells_.end(), kCellSentinels, std::numeric_limits<std::uint64_t>::max());
    }

    // The cell index of a coordinate, clamped to [1, 2^21 - 2] so that a neighbour's index never
    // leaves the 21 bits of its field.
    [[nodiscard]] std::int64_t index(double v) const noexcept {
        const double c = std::floor(v * inverse_) + static_cast<double>(kCellBias);
        if (!(c >= 1.0)) return 1;
        if (!(c <= static_cast<double>(kCellLimit - 2))) return kCellLimit - 2;
        return static_cast<std::int64_t>(c);
    }

    [[nodiscard]] static std::uint64_t pack(std::int64_t ix, std::int64_t iy, std::int64_t iz) noexcept {
        return (static_cast<std::uint64_t>(ix) << 42) | (static_cast<std::uint64_t>(iy) << 21) |
               static_cast<std::uint64_t>(iz);
    }
    static void unpack(std::uint64_t key, std::int64_t& ix, std::int64_t& iy, std::int64_t& iz) noexcept {
        ix = static_cast<std::int64_t>(key >> 42);
        iy = static_cast<std::int64_t>((key >> 21) & 0x1FFFFF);
        iz = static_cast<std::int64_t>(key & 0x1FFFFF);
    }

    // The occupied cells (cells_ holds kCellSentinels more).
    [[nodiscard]] std::size_t cell_count() const noexcept { return cells_.size() - kCellSentinels; }

    // The first cell (position in cells_) whose key is at least `key`, searched from `from` on.
    // The keys ascend, so the cells below `key` among four in a row are the first ones: counted
    // four at a time, the search takes a branch per four cells instead of one per cell (whose
    // outcome no predictor foresees), and the sentinels stop it at the end.
    [[nodiscard]] std::size_t seek(std::size_t from, std::uint64_t key) const noexcept {
        for (;;) {
            const std::size_t below = static_cast<std::size_t>(cells_[from] < key) +
                                      static_cast<std::size_t>(cells_[from + 1] < key) +
                                      static_cast<std::size_t>(cells_[from + 2] < key) +
                                      static_cast<std::size_t>(cells_[from + 3] < key);
            from += below;
            if (below < 4) return from;
        }
    }
    // How many of the three cells from `from` on have keys at most `key` (the cells of a column
    // within one step of a z index are at most three, and lie in a row).
    [[nodiscard]] std::size_t up_to(std::size_t from, std::uint64_t key) const noexcept {
        return static_cast<std::size_t>(cells_[from] <= key) + static_cast<std::size_t>(cells_[from + 1] <= key) +
               static_cast<std::size_t>(cells_[from + 2] <= key);
    }
    [[nodiscard]] std::size_t lower_bound(std::uint64_t key) const noexcept {
        return static_cast<std::size_t>(std::lower_bound(cells_.begin(), cells_.end(), key) - cells_.begin());
    }

    static constexpr std::int64_t kCellLimit = 2 * kCellBias;
    // Keys past the last cell, above every cell's, read by seek and up_to.
    static constexpr std::size_t kCellSentinels = 4;

    std::vector<std::uint64_t> cells_;       // the occupied cells' keys, ascending
    std::vector<std::uint32_t> cell_start_;  // where each cell's members start; one more at the end
    std::vector<std::uint32_t> member_;      // slot, in cell order
    std::vector<SieveGridBall> ball_;        // the balls in cell order
    // The same members' balls in the piece before (none in the first piece), in cell order: a pair
    // whose balls meet in a piece mostly met in the one before, and was screened there. Tested
    // from here, beside the candidate's own ball, instead of through the members' balls by slot
    // (over the 2013 catalog a third of the pairs met in a piece had met in the one before; a
    // pair that meets in a piece, not in the one before but in an earlier one, is rare).
    std::vector<SievePieceBall> before_;

private:
    struct Entry {
        std::uint64_t key;
        std::uint32_t g;
    };

    // order_: the members by cell (x, then y, then z), by member within a cell. The cells are
    // numbered densely over the box the members occupy (fewer than 2^63 cells: 21 bits a side) and
    // sorted by that number, least significant digit first; each pass keeps the order of equal
    // digits, so members stay ascending within a cell.
    void sort_by_cell(std::size_t n, const std::int64_t (&low)[3], const std::int64_t (&high)[3]) {
        order_.resize(n);
        const auto span = [&](int a) { return static_cast<std::uint64_t>(high[a] - low[a] + 1); };
        const std::uint64_t sy = span(1), sz = span(2);
        std::uint64_t top = 0;
        for (std::size_t g = 0; g < n; ++g) {
            const std::uint64_t key = ((static_cast<std::uint64_t>(ix_[g] - low[0]) * sy) +
                                       static_cast<std::uint64_t>(iy_[g] - low[1])) * sz +
                                      static_cast<std::uint64_t>(iz_[g] - low[2]);
            order_[g] = Entry{key, static_cast<std::uint32_t>(g)};
            top = std::max(top, key);
        }
        constexpr int kDigitBits = 11;
        constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
        spare_.resize(n);
        for (int shift = 0; shift < 64 && (top >> shift) != 0; shift += kDigitBits) {
            std::array<std::uint32_t, kDigits> counts{};
            for (const Entry& entry : order_) ++counts[(entry.key >> shift) & (kDigits - 1)];
            // A digit that all members share leaves the order as it is.
            if (counts[(order_.front().key >> shift) & (kDigits - 1)] == n) continue;
            std::uint32_t sum = 0;
            for (std::uint32_t& c : counts) {
                const std::uint32_t here = c;
                c = sum;
                sum += here;
            }
            for (const Entry& entry : order_) spare_[counts[(entry.key >> shift) & (kDigits - 1)]++] = entry;
            order_.swap(spare_);
        }
    }

    double inverse_ = 1.0;
    std::vector<std::uint32_t> ix_, iy_, iz_;  // each member's cell, by member
    std::vector<Entry> order_, spare_;
};

// The best of one pair over one grid step: its smallest value within the threshold and where it
// lies, with the order of the screening (lower sample 0, combined minimum 1, upper sample 2).
struct StepBest {
    std::uint32_t primary = 0;
    std::uint32_t partner = 0;
    std::uint32_t segment = 0;
    std::uint32_t order = 0;
    double value = 0.0;
    double fraction = 0.0;
};

[[nodiscard]] bool earlier(const StepBest& a, const StepBest& b) noexcept {
    if (a.primary != b.primary) return a.primary < b.primary;
    if (a.partner != b.partner) return a.partner < b.partner;
    if (a.value != b.value) return a.value < b.value;
    if (a.segment != b.segment) return a.segment < b.segment;
    return a.order < b.order;
}

struct StepOutcome {
    std::vector<StepBest> best;
    SieveCounts counts;
};

struct SievePoint {
    double x, y, z;
};

// What a step builds, kept from one step to the next that a worker takes up (so a step allocates
// nothing once the sizes are reached).
struct SieveWorkspace {
    std::vector<SievePoint> middle;          // each member's chord midpoint, by group index
    CellGrid slots;                          // sorts the members into slots
    std::vector<std::uint32_t> slot_member;  // the group index of each slot
    std::vector<std::uint32_t> slot_of;      // the slot of each group index
    double slot_cell = 0.0;                  // the cell width of the middle piece of the last step
    PieceBalls balls;
    std::vector<float> radii;
    CellGrid grid;
    std::vector<std::uint32_t> near;  // a cell's members, then those of its forward neighbours
};

// The workspaces of one sieve: a step takes one that no other step holds, or a new one.
class SieveWorkspaces {
public:
    [[nodiscard]] std::unique_ptr<SieveWorkspace> take() {
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<SieveWorkspace> w = std::move(free_.back());
                free_.pop_back();
                return w;
            }
        }
        return std::make_unique<SieveWorkspace>();
    }
    void give_back(std::unique_ptr<SieveWorkspace> w) {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(w));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<SieveWorkspace>> free_;
};

// Screens grid step k of every pair of the group whose piece balls meet.
void sieve_step(std::span<const SieveMemberSamples> samples, std::span<const std::uint32_t> members, std::size_t k,
                double h, double threshold, SieveWorkspace& workspace, StepOutcome& out) {
    const std::size_t n = members.size();
    // The members take slots in the order of their places in space (the cells of their chords'
    // midpoints, x-major like the grids' sweeps), and every array of the step is kept by slot: the
    // pairs, which read the balls and samples of neighbours in space, then read neighbouring slots
    // instead of members anywhere in the step's arrays (the stage is bound by that memory latency).
    // A pair is screened with the lower group index first, as before; which member of a pair finds
    // it in the grids does not change what is screened, so the slots change no answer.
    {
        std::vector<SievePoint>& middle = workspace.middle;
        middle.resize(n);
        for (std::size_t g = 0; g < n; ++g) {
            if (g + kSieveSamplesAhead < n) {
                const auto* later = reinterpret_cast<const char*>(samples[g + kSieveSamplesAhead].positions + k);
                __builtin_prefetch(later);
                __builtin_prefetch(later + 2 * sizeof(Vector3) - 1);
            }
            const Vector3& a = samples[g].positions[k];
            const Vector3& b = samples[g].positions[k + 1];
            middle[g] = SievePoint{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
        }
        workspace.slots.sort_points(n, workspace.slot_cell > 0.0 ? workspace.slot_cell : kFirstSlotCell,
                                    [&](std::size_t g) -> const SievePoint& { return middle[g]; });
        workspace.slot_member.resize(n);
        workspace.slot_of.resize(n);
        for (std::size_t at = 0; at < n; ++at) {
            const std::uint32_t g = workspace.slots.sorted(at);
            workspace.slot_member[at] = g;
            workspace.slot_of[g] = static_cast<std::uint32_t>(at);
        }
    }
    const std::vector<std::uint32_t>& slot_member = workspace.slot_member;
    PieceBalls& balls = workspace.balls;
    build_piece_balls(samples, slot_member, k, h, balls);
    std::vector<float>& radii = workspace.radii;
    radii.resize(n);
    CellGrid& grid = workspace.grid;

    // Screens the pair in slots g and f, whose balls meet in piece u but not in piece u - 1 (the
    // callers test that one from the grid's own copy of the balls before).
    const auto screen_pair = [&](std::size_t g, std::size_t f, std::size_t u) {
        // Screened once, at the first piece whose balls meet: none of the pieces before u - 1.
        for (std::size_t earlier_piece = u > 0 ? u - 1 : 0; earlier_piece-- > 0;) {
            if (balls_meet(balls, earlier_piece, g, f, threshold)) return;
        }
        // The pair's lower group index first (its slots may lie either way).
        const bool g_first = slot_member[g] < slot_member[f];
        const std::uint32_t lo = members[slot_member[g_first ? g : f]], hi = members[slot_member[g_first ? f : g]];
        const PieceBalls::Ends& a = balls.ends[g_first ? g : f];
        const PieceBalls::Ends& b = balls.ends[g_first ? f : g];
        // Outside the pieces whose balls meet, the pair stays beyond the threshold.
        std::size_t last_piece = kPieces - 1;
        while (last_piece > u && !balls_meet(balls, last_piece, g, f, threshold)) --last_piece;
        // The pieces of the segment that hold the sieve's pieces u .. last_piece.
        const auto first_segment_piece = static_cast<int>(u * kSegmentPieces / kPieces);
        const auto last_segment_piece = static_cast<int>(((last_piece + 1) * kSegmentPieces + kPieces - 1) / kPieces);
        const satellite::GridSegmentScreen s = satellite::screen_grid_segment(
            sub3(a.p0, b.p0), sub3(a.v0, b.v0), sub3(a.p1, b.p1), sub3(a.v1, b.v1), h, threshold,
            first_segment_piece, last_segment_piece);
        ++out.counts.steps_met;
        if (s.minimised) ++out.counts.steps_minimised;
        StepBest best{lo, hi, static_cast<std::uint32_t>(k), 0, std::numeric_limits<double>::infinity(), 0.0};
        bool any = false;
        const auto offer = [&](double value, std::uint32_t order, double fraction) {
            if (!(threshold >= std::sqrt(value))) return;
            if (!any || value < best.value) {
                best.value = value;
                best.order = order;
                best.fraction = fraction;
                any = true;
            }
        };
        offer(s.q0, 0, 0.0);
        if (s.minimised) offer(s.combined, 1, s.fraction);
        offer(s.q1, 2, 1.0);
        if (any) out.best.push_back(best);
    };

    for (std::size_t u = 0; u < kPieces; ++u) {
        for (std::size_t g = 0; g < n; ++g) radii[g] = balls.by_piece[u * n + g].r;
        const std::size_t q = std::min(n - 1, static_cast<std::size_t>(kOrdinaryQuantile * static_cast<double>(n - 1)));
        std::nth_element(radii.begin(), radii.begin() + static_cast<std::ptrdiff_t>(q), radii.end());
        const double ordinary = static_cast<double>(radii[q]);
        double cell = (2.0 * ordinary + threshold) * kCellMargin;
        if (!(cell >= 1e-3)) cell = 1e-3;
        if (u == kPieces / 2) workspace.slot_cell = cell;
        grid.build(balls, workspace.slot_of, u, cell);

        // Pairs of two ordinary members lie in neighbouring cells: each cell is paired with itself
        // and with the forward half of its neighbours, so every pair is met once. A pair with a
        // larger ball is taken up by its owner (the member with the larger ball, the lower index
        // on equal balls), which searches every cell within its reach.
        // Whether the balls at p and m (cell order) met in the piece before, where the pair was
        // screened: the same test on the same balls as screen_pair's on the members' own copies.
        const auto met_before = [&](std::uint32_t p, std::uint32_t m) {
            return u > 0 && piece_balls_meet(grid.before_[p], grid.before_[m], threshold);
        };
        // The forward columns (dx, dy), each searched over dz in -1 .. 1, and the column's own
        // next cell (0, 0, +1).
        constexpr std::array<std::array<std::int64_t, 2>, 4> kForward{{{0, 1}, {1, -1}, {1, 0}, {1, 1}}};
        std::array<std::size_t, 4> cursor{};
        // A cell's list holds at most the n members, and four positions past its last run.
        std::vector<std::uint32_t>& near = workspace.near;
        near.resize(n + 4);
        const std::size_t cell_count = grid.cell_count();
        for (std::size_t c = 0; c < cell_count; ++c) {
            std::int64_t cx, cy, cz;
            CellGrid::unpack(grid.cells_[c], cx, cy, cz);
            const std::uint32_t first = grid.cell_start_[c], last = grid.cell_start_[c + 1];
            // The runs to pair with: the rest of this cell, the cell above, the four columns.
            std::array<std::pair<std::uint32_t, std::uint32_t>, 5> runs;
            std::size_t run_count = 0;
            // The cells ascend, so the cell above, if occupied, is the next one.
            if (grid.cells_[c + 1] == CellGrid::pack(cx, cy, cz + 1)) {
                runs[run_count++] = {grid.cell_start_[c + 1], grid.cell_start_[c + 2]};
            }
            for (std::size_t f = 0; f < kForward.size(); ++f) {
                const std::int64_t nx = cx + kForward[f][0], ny = cy + kForward[f][1];
                const std::uint64_t low = CellGrid::pack(nx, ny, cz - 1), high = CellGrid::pack(nx, ny, cz + 1);
                cursor[f] = grid.seek(cursor[f], low);
                const std::size_t end_cell = cursor[f] + grid.up_to(cursor[f], high);
                // An empty run is kept: it pairs nothing.
                runs[run_count++] = {grid.cell_start_[cursor[f]], grid.cell_start_[end_cell]};
            }
            // The cell's own members, then the runs, listed once for all the cell's members: each
            // member then walks one list, whose end its loop mispredicts once, instead of six runs
            // of one or two members each. Four positions are written for a run whatever its length
            // (the list has room for them), so that only a run of more than four takes a loop.
            std::uint32_t* const list = near.data();
            std::size_t listed = 0;
            const auto add = [&](std::uint32_t from, std::uint32_t to) {
                for (std::uint32_t i = 0; i < 4; ++i) list[listed + i] = from + i;
                for (std::uint32_t m = from + 4; m < to; ++m) list[listed + (m - from)] = m;
                listed += to - from;
            };
            add(first, last);
            for (std::size_t r = 0; r < run_count; ++r) add(runs[r].first, runs[r].second);
            for (std::uint32_t i = 0; i < last - first; ++i) {
                const std::uint32_t p = first + i;
                const SieveGridBall own = grid.ball_[p];
                if (own.r > ordinary) continue;
                // The rest of the own cell, then the neighbours.
                for (std::size_t j = i + 1; j < listed; ++j) {
                    const std::uint32_t m = list[j];
                    const SieveGridBall& other = grid.ball_[m];
                    if (!piece_balls_meet(own, other, threshold) || other.r > ordinary || met_before(p, m)) continue;
                    screen_pair(grid.member_[p], grid.member_[m], u);
                }
            }
        }
        const auto owns = [](double r_own, std::uint32_t g_own, double r_other, std::uint32_t g_other) {
            return r_other < r_own || (r_other == r_own && g_other > g_own);
        };
        const auto owned_pairs = [&](std::uint32_t p, std::uint32_t first, std::uint32_t last) {
            const SieveGridBall own = grid.ball_[p];
            const std::uint32_t gi = grid.member_[p];
            for (std::uint32_t m = first; m < last; ++m) {
                const SieveGridBall& other = grid.ball_[m];
                const std::uint32_t gj = grid.member_[m];
                if (!owns(own.r, gi, other.r, gj) || !piece_balls_meet(own, other, threshold) || met_before(p, m)) {
                    continue;
                }
                screen_pair(gi, gj, u);
            }
        };
        for (std::uint32_t p = 0; p < n; ++p) {
            const double ri = grid.ball_[p].r;
            if (!(ri > ordinary)) continue;
            // Within reach means at most this many cells apart (the cells carry their margin).
            const double span = std::ceil((2.0 * ri + threshold) * kCellMargin / cell);
            const double side = 2.0 * span + 1.0;
            if (!(side * side < static_cast<double>(cell_count))) {
                owned_pairs(p, 0, static_cast<std::uint32_t>(n));
                continue;
            }
            const auto reach = static_cast<std::int64_t>(span);
            std::int64_t cx, cy, cz;
            CellGrid::unpack(grid.cells_[static_cast<std::size_t>(
                                 std::upper_bound(grid.cell_start_.begin(), grid.cell_start_.end(), p) -
                                 grid.cell_start_.begin() - 1)],
                             cx, cy, cz);
            const std::int64_t z_low = std::max<std::int64_t>(cz - reach, 0);
            const std::int64_t z_high = std::min<std::int64_t>(cz + reach, CellGrid::kCellLimit - 1);
            for (std::int64_t nx = cx - reach; nx <= cx + reach; ++nx) {
                if (nx < 0 || nx >= CellGrid::kCellLimit) continue;
                for (std::int64_t ny = cy - reach; ny <= cy + reach; ++ny) {
                    if (ny < 0 || ny >= CellGrid::kCellLimit) continue;
                    const std::size_t from = grid.lower_bound(CellGrid::pack(nx, ny, z_low));
                    const std::size_t to = grid.lower_bound(CellGrid::pack(nx, ny, z_high) + 1);
                    if (to > from) owned_pairs(p, grid.cell_start_[from], grid.cell_start_[to]);
                }
            }
        }
    }
}

}  // namespace

bool sieve_pays(std::uint64_t pairs_within_bands, std::size_t members) noexcept {
    // About 320 pair bounds per member (forty per piece of eight).
    constexpr std::uint64_t kPairsPerMember = 320;
    return pairs_within_bands > static_cast<std::uint64_t>(members) * kPairsPerMember;
}

GridGroup grid_group(std::span<const MemberView> views) {
    GridGroup group;
    group.in_group.assign(views.size(), false);
    // Whether each member's arrays can take part at all, checked on the pool: the check reads
    // every sample of every member.
    std::vector<char> usable(views.size(), 0);
    core::parallel_for(views.size(), [&](std::size_t i) {
        const auto& arrays = views[i].arrays;
        usable[i] = arrays && arrays->positions.size() >= 2 && arrays->velocities.size() == arrays->positions.size() &&
                    arrays->step_seconds > 0.0 && finite_samples(*arrays);
    });
    const elements::UniformWindowArrays* reference = nullptr;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (!usable[i]) continue;
        const auto& arrays = views[i].arrays;
        if (reference == nullptr) reference = &*arrays;
        if (arrays->step_seconds != reference->step_seconds || !(arrays->first_epoch == reference->first_epoch) ||
            arrays->positions.size() != reference->positions.size()) {
            continue;
        }
        group.members.push_back(static_cast<std::uint32_t>(i));
        group.in_group[i] = true;
    }
    if (group.members.size() < 2) {
        group.members.clear();
        group.in_group.assign(views.size(), false);
    }
    return group;
}

SieveResult sieve_close_approaches(std::span<const MemberView> views, const GridGroup& group,
                                   std::span<const RadiusBound> bounds, double threshold) {
    SieveResult result;
    if (group.members.size() < 2) return result;
    const elements::UniformWindowArrays& reference = *views[group.members.front()].arrays;
    const double h = reference.step_seconds;
    const std::size_t steps = reference.positions.size() - 1;
    std::vector<SieveMemberSamples> samples;
    samples.reserve(group.members.size());
    for (const std::uint32_t i : group.members) {
        samples.push_back({views[i].arrays->positions.data(), views[i].arrays->velocities.data()});
    }
    std::vector<StepOutcome> outcomes(steps);
    SieveWorkspaces workspaces;
    core::parallel_for_each_task(steps, [&](std::size_t k) {
        core::throw_if_interrupted();
        std::unique_ptr<SieveWorkspace> workspace = workspaces.take();
        sieve_step(samples, group.members, k, h, threshold, *workspace, outcomes[k]);
        workspaces.give_back(std::move(workspace));
    });

    std::size_t total = 0;
    for (const StepOutcome& o : outcomes) {
        total += o.best.size();
        result.counts.steps_met += o.counts.steps_met;
        result.counts.steps_minimised += o.counts.steps_minimised;
    }
    std::vector<StepBest> all;
    all.reserve(total);
    for (StepOutcome& o : outcomes) {
        all.insert(all.end(), o.best.begin(), o.best.end());
        o.best = {};
    }
    std::sort(all.begin(), all.end(), earlier);
    // Each pair's first entry is its best; the pairs' approaches are worked out on the pool and
    // kept in the sorted order.
    std::vector<std::uint32_t> firsts;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i == 0 || all[i].primary != all[i - 1].primary || all[i].partner != all[i - 1].partner) {
            firsts.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::vector<std::optional<events::CloseApproach>> found(firsts.size());
    core::parallel_for(firsts.size(), [&](std::size_t k) {
        const StepBest& best = all[firsts[k]];
        if (!shells_may_meet(bounds[best.primary], bounds[best.partner], threshold)) return;
        const MemberView& a = views[best.primary];
        const MemberView& b = views[best.partner];
        found[k] = satellite::grid_approach(a.satellite->id, b.satellite->id, best.value, best.segment,
                                            best.fraction, h, a.arrays->first_epoch, threshold);
    });
    for (std::size_t k = 0; k < firsts.size(); ++k) {
        if (!found[k]) continue;
        const StepBest& best = all[firsts[k]];
        result.approaches.push_back({best.primary, best.partner, std::move(*found[k])});
    }
    result.counts.approaches = result.approaches.size();
    return result;
}

}  // namespace velunor::bodies::constellation::detail
