/*
 * Links detections into tracks of steady great-circle motion, one rate band after another, and
 * returns them as lists of sample positions. Within a band, Tracker::run() feeds run_frame() the
 * detections of equal time; there open tracks are extended, pairs and singletons are started, and
 * confirm_tracks() decides which track owns its detections. Tentative tracks may share a
 * detection, while a confirmed one claims it and so removes it from the following bands. After the
 * last band reexamine_track() splits the confirmed tracks at outliers and long gaps. Frame
 * grouping and spacings rely on samples and epochs being in time order and indexed alike.
 */
#include "estimation/regime_cascade.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>

#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation::tracklet_formation {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// A position shared by more tentative tracks than this admits no further one.
constexpr std::size_t kSharingCap = 5;
constexpr std::size_t kBirthsPerSingleton = 3;
// A final-check residual above this (or a loose squared residual above its square) is an outlier.
constexpr double kOutlierResidual = 30.0;
constexpr double kLooseSquaredResidual = 900.0;

// confirm_tracks() makes the transitions, out of Tentative and never back. A Confirmed track still
// claims detections while it is open; a Dead one leaves the open list but keeps its slot in
// `tracks_`, so indices stay valid.
enum class TrackStatus : std::uint8_t { Tentative, Confirmed, Dead };

struct CascadeTrack {
    std::optional<GreatCircleMotionFit> fit;
    std::optional<double> cadence;
    std::vector<std::size_t> members;  // claim order, which is time order
    double last_time = 0.0;
    double ratio_sum = 0.0;
    std::size_t ratio_count = 0;
    TrackStatus status = TrackStatus::Tentative;
    std::uint64_t claimed_in_frame = 0;  // frame stamp of the latest claim
    std::uint64_t births_frame = 0;      // frame stamp of births_count
    std::size_t births_count = 0;

    // Mean of the clamped gate ratios, so 0 is a perfect match and 1 the edge of the gate: 0.2 and
    // 0.4 score 0.3. A fresh pair has no ratio yet and gets the worst score, 1.
    [[nodiscard]] double score() const noexcept {
        return ratio_count == 0 ? 1.0 : ratio_sum / static_cast<double>(ratio_count);
    }
};

struct Continuation {
    double cost;
    std::size_t track;
    std::size_t place;  // the detection's place in its frame
    double ratio;       // q / k²
};

struct BirthPair {
    double rate;
    std::size_t singleton;
    std::size_t place;
};

// atan2 of |u × v| and u · v keeps its precision at tiny angles, where acos of the dot product
// would lose it, and the lengths of the vectors cancel.
double separation(const MotionVector& u, const MotionVector& v) noexcept {
    const MotionVector c{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
}

// A span with its nanoseconds carried into [0, one day), so spans compare field by field.
time::TimeSpan canonical(time::TimeSpan span) noexcept {
    // Integer division truncates toward zero, so a negative remainder borrows a day: −1 ns becomes
    // −1 day plus one day less 1 ns.
    std::int64_t carry = span.nanoseconds / time::kNanosPerDay;
    std::int64_t rest = span.nanoseconds % time::kNanosPerDay;
    if (rest < 0) {
        rest += time::kNanosPerDay;
        --carry;
    }
    return {span.days + carry, rest};
}

// Whether b − a exceeds the limit: exactly on the epochs when they share a time system, on the
// sample seconds otherwise (their difference was already formed without failing).
bool exceeds(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b, double seconds,
             const time::TimeSpan& limit) {
    if (a.time_system != b.time_system || !time::is_canonical(a) || !time::is_canonical(b)) {
        return seconds > time::in_seconds(limit);
    }
    const time::TimeSpan gap = time::canonical_difference(b, a);
    return gap.days != limit.days ? gap.days > limit.days : gap.nanoseconds > limit.nanoseconds;
}

// Replaces the stretch by the members that agree with its best five-member fit. The samples take
// five members at equal strides, so with 9 members stride 1 gives five starts and stride 2 gives
// one. If no sample fits and wins a strict majority (5 of 9, 6 of 10), the stretch stays as it
// was.
void reselect_majority(std::vector<std::size_t>& stretch, const MotionSamples& samples) {
    const std::size_t s = stretch.size();
    if (s <= 5) return;
    std::optional<std::vector<std::size_t>> best;
    double best_scatter = 0.0;
    std::vector<std::size_t> consistent;
    const std::size_t max_stride = std::min<std::size_t>(8, (s - 1) / 4);
    for (std::size_t w = 1; w <= max_stride; ++w) {
        for (std::size_t j = 0; j + 4 * w < s; ++j) {
            const std::size_t five[5] = {stretch[j], stretch[j + w], stretch[j + 2 * w], stretch[j + 3 * w],
                                         stretch[j + 4 * w]};
            const auto fit = fit_great_circle_motion(five, samples);
            if (!fit) continue;
            consistent.clear();
            for (const std::size_t m : stretch) {
                if (loose_residual(*fit, m, samples) <= kLooseSquaredResidual) consistent.push_back(m);
            }
            if (2 * consistent.size() <= s) continue;
            const double scatter = std::hypot(fit->along_scatter, fit->cross_scatter);
            // Strides and starts ascend, so a tie on both keys keeps the earlier sample.
            if (!best || scatter < best_scatter || (scatter == best_scatter && consistent.size() > best->size())) {
                best = consistent;
                best_scatter = scatter;
            }
        }
    }
    if (best) stretch = std::move(*best);
}

}  // namespace

// Appends the pieces of one track to `output`: the track is cut into stretches of consistent
// motion, then each stretch is thinned by reselect_majority() and cut at gaps above `max_gap`.
// Pieces may be as short as one member, and an empty track adds none.
void reexamine_track(std::span<const std::size_t> track, const MotionSamples& samples,
                     std::span<const time::ModifiedJulianDate> epochs, const time::TimeSpan& max_gap,
                     CascadeSegments& output) {
    CascadeSegments stretches;
    if (track.size() < 3) {
        stretches.emplace_back(track.begin(), track.end());
    } else {
        std::vector<std::size_t> stretch{track[0], track[1]};
        const auto fits = [&](std::size_t position) {
            // A residual that cannot be computed counts as a fit, so the position stays in the
            // stretch.
            const auto r = candidate_residual(stretch, position, samples);
            return !r || *r <= kOutlierResidual;
        };
        for (std::size_t i = 2; i < track.size();) {
            if (fits(track[i])) {
                stretch.push_back(track[i]);
                ++i;
            } else if (i + 1 < track.size() && fits(track[i + 1])) {
                ++i;  // a lone outlier belongs to no stretch
            } else {
                // Two misfits in a row, or one at the end of the track, start a new stretch. A
                // pair seeds it without a test, hence the step of 2; a last misfit becomes a
                // stretch of its own.
                stretches.push_back(std::move(stretch));
                stretch = {track[i]};
                if (i + 1 < track.size()) stretch.push_back(track[i + 1]);
                i += 2;
            }
        }
        stretches.push_back(std::move(stretch));
    }
    const time::TimeSpan limit = canonical(max_gap);
    for (auto& stretch : stretches) {
        // Gaps are measured after the reselection, since dropping a member joins two spacings into
        // one that may exceed the limit.
        reselect_majority(stretch, samples);
        std::vector<std::size_t> current;
        for (std::size_t m = 0; m < stretch.size(); ++m) {
            if (m > 0 && exceeds(epochs[stretch[m - 1]], epochs[stretch[m]],
                                 samples.times[stretch[m]] - samples.times[stretch[m - 1]], limit)) {
                output.push_back(std::move(current));
                current.clear();
            }
            current.push_back(stretch[m]);
        }
        if (!current.empty()) output.push_back(std::move(current));
    }
}

namespace {

// Holds the samples and parameters by reference, so both must outlive it. Tracks are named by
// their index in `tracks_`, valid for one band, and detections by their position in the samples.
class Tracker {
public:
    Tracker(const MotionSamples& samples, std::span<const time::ModifiedJulianDate> epochs,
            const TrackletFormation::RegimeCascade& parameters, std::size_t minimum)
        : s_(samples),
          epochs_(epochs),
          p_(parameters),
          minimum_(minimum),
          k_(parameters.k_sigma_gate),
          max_gap_(time::in_seconds(parameters.max_gap)),
          fit_window_(time::in_seconds(parameters.fit_window)),
          r_max_(parameters.rate_bands.empty() ? 0.0 : parameters.rate_bands.back()),
          acceleration_(r_max_ / 25.0 * 0.5) {}

    CascadeSegments run() {
        const std::size_t n = s_.size();
        std::vector<std::size_t> available = suppress_duplicates();
        CascadeSegments accumulated;
        claimed_.assign(n, 0);
        sharing_.assign(n, {});
        for (const double band : p_.rate_bands) {
            if (available.empty()) break;
            tracks_.clear();
            open_.clear();
            std::fill(claimed_.begin(), claimed_.end(), 0);
            for (auto& list : sharing_) list.clear();
            // A frame is a run of exactly equal times. `available` stays in ascending order, as
            // erase_if keeps the order, so detections of one time remain adjacent.
            for (std::size_t i = 0; i < available.size();) {
                std::size_t j = i + 1;
                const double t_f = s_.times[available[i]];
                while (j < available.size() && s_.times[available[j]] == t_f) ++j;
                run_frame(std::span<const std::size_t>(available).subspan(i, j - i), t_f, band);
                i = j;
            }
            all_.resize(tracks_.size());
            for (std::size_t t = 0; t < tracks_.size(); ++t) all_[t] = t;
            // Tracks that were deferred to a rival or have left the open list get their decision
            // here; without deferral the best score wins and its rivals die.
            confirm_tracks(all_, false);
            for (const CascadeTrack& track : tracks_) {
                if (track.status == TrackStatus::Confirmed) accumulated.push_back(track.members);
            }
            // Members of unconfirmed tracks stay available unless a confirmed track claimed them,
            // and the next band tries them again from nothing.
            std::erase_if(available, [&](std::size_t position) { return claimed_[position] != 0; });
        }
        CascadeSegments output;
        for (const auto& segment : accumulated) reexamine_track(segment, s_, epochs_, p_.max_gap, output);
        return output;
    }

private:
    // Within each run of identical epochs, a later detection within 3 (σ_V + σ_L) of an earlier
    // kept one is a duplicate report of it.
    std::vector<std::size_t> suppress_duplicates() const {
        const std::size_t n = s_.size();
        std::vector<char> suppressed(n, 0);
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && epochs_[j] == epochs_[i]) ++j;
            for (std::size_t v = i; v < j; ++v) {
                if (suppressed[v]) continue;
                for (std::size_t l = v + 1; l < j; ++l) {
                    if (suppressed[l]) continue;
                    if (separation(s_.directions[v], s_.directions[l]) <= 3.0 * (s_.noise[v] + s_.noise[l])) {
                        suppressed[l] = 1;
                    }
                }
            }
            i = j;
        }
        std::vector<std::size_t> available;
        available.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            if (!suppressed[k]) available.push_back(k);
        }
        return available;
    }

    // The fit over the members within the fit window of the newest one, and the median spacing.
    void refit_track(CascadeTrack& track) {
        const auto& members = track.members;
        // The window makes the fit follow recent motion. It needs two members; when the newest
        // stands alone, the track has no fit and gets no continuation.
        const double newest = s_.times[members.back()];
        std::size_t first = members.size();
        while (first > 0 && s_.times[members[first - 1]] >= newest - fit_window_) --first;
        const std::span<const std::size_t> window = std::span<const std::size_t>(members).subspan(first);
        track.fit.reset();
        if (window.size() > 1) track.fit = fit_great_circle_motion(window, s_);
        spacing_.clear();
        for (std::size_t m = 1; m < members.size(); ++m) {
            const double d = s_.times[members[m]] - s_.times[members[m - 1]];
            if (std::isfinite(d) && d > 0.0) spacing_.push_back(d);
        }
        track.cadence.reset();
        if (!spacing_.empty()) {
            // An even count takes the upper middle value: spacings of 10 s and 20 s give 20 s. The
            // whole track is counted here, not just the fit window.
            std::nth_element(spacing_.begin(), spacing_.begin() + spacing_.size() / 2, spacing_.end());
            track.cadence = spacing_[spacing_.size() / 2];
        }
    }

    // Adds one continuation to a track. The caller updates `claimed_` or `sharing_` itself before
    // the call; the frame stamp set here stops a second claim in the same frame.
    void claim(std::size_t t, std::size_t position, double t_f, double ratio) {
        CascadeTrack& track = tracks_[t];
        track.members.push_back(position);
        track.last_time = t_f;
        track.ratio_sum += std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : 1.0;
        ++track.ratio_count;
        track.claimed_in_frame = frame_;
        refit_track(track);
    }

    void confirm_tracks(std::span<const std::size_t> considered, bool deferral) {
        eligible_.clear();
        for (const std::size_t t : considered) {
            const CascadeTrack& track = tracks_[t];
            if (track.status == TrackStatus::Tentative && track.members.size() >= minimum_) eligible_.push_back(t);
        }
        if (eligible_.empty()) return;
        std::sort(eligible_.begin(), eligible_.end(), [&](std::size_t a, std::size_t b) {
            const auto order = std::strong_order(tracks_[a].score(), tracks_[b].score());
            return order != 0 ? order < 0 : a < b;
        });
        is_eligible_.assign(tracks_.size(), 0);
        for (const std::size_t t : eligible_) is_eligible_[t] = 1;
        for (const std::size_t t : eligible_) {
            CascadeTrack& track = tracks_[t];
            if (track.status != TrackStatus::Tentative) continue;
            // A confirmation earlier in this loop marks the tracks in the sharing lists dead, but
            // a singleton is in no such list; its claimed member is noticed here.
            if (std::any_of(track.members.begin(), track.members.end(),
                            [&](std::size_t position) { return claimed_[position] != 0; })) {
                track.status = TrackStatus::Dead;
                continue;
            }
            if (deferral) {
                bool rival = false;
                double best = std::numeric_limits<double>::infinity();
                for (const std::size_t position : track.members) {
                    for (const std::size_t r : sharing_[position]) {
                        if (r == t || !is_eligible_[r] || tracks_[r].status != TrackStatus::Tentative) continue;
                        rival = true;
                        best = std::min(best, tracks_[r].score());
                    }
                }
                // An eligible rival delays confirmation unless this track is clearly better:
                // against a rival at 0.4 it needs about 0.34 or less. The floor on |best| keeps
                // the margin positive at 0, so two perfect tracks both wait.
                if (rival &&
                    track.score() > best - 0.15 * std::max(std::abs(best), std::numeric_limits<double>::min())) {
                    continue;
                }
            }
            // Confirmation takes all detections of the track at once, and tentative tracks listed
            // as sharing one die, even those too short to be eligible.
            track.status = TrackStatus::Confirmed;
            for (const std::size_t position : track.members) {
                claimed_[position] = 1;
                for (const std::size_t r : sharing_[position]) {
                    if (r != t && tracks_[r].status == TrackStatus::Tentative) tracks_[r].status = TrackStatus::Dead;
                }
                sharing_[position].clear();
            }
        }
    }

    void run_frame(std::span<const std::size_t> frame, double t_f, double band) {
        // The order of the steps matters: confirmed tracks claim before tentative ones, singletons
        // of this frame start after the births so that none pairs within its own frame, and
        // confirmation comes last to consider the new tracks too.
        ++frame_;
        // Open-list upkeep.
        std::erase_if(open_, [&](std::size_t t) {
            return tracks_[t].status == TrackStatus::Dead || t_f - tracks_[t].last_time > max_gap_;
        });

        // Continuation candidates.
        continuations_.clear();
        for (const std::size_t t : open_) {
            const CascadeTrack& track = tracks_[t];
            if (track.members.size() < 2 || track.status == TrackStatus::Dead || !track.fit) continue;
            const GreatCircleMotionFit& fit = *track.fit;
            if (t_f - fit.reference_time > fit_window_) continue;
            // With a median spacing of 10 s a track stops growing after 80 s of silence, though it
            // may stay open and can still be confirmed.
            if (track.cadence && t_f - track.last_time > 8.0 * *track.cadence) continue;
            const double dt = t_f - fit.reference_time;
            const double tau = dt / 60.0;
            const double predicted = predicted_angle(fit, tau);
            const double h = leverage(fit, tau);
            const double g = fit.observation_count < 4 ? acceleration_ * dt * dt : curvature_allowance(fit, dt);
            const std::size_t last = track.members.back();
            // First gate: a detection is skipped when it lies farther from the last one than the
            // top rate could carry the object, plus k times both noises. The top rate is that of
            // the last band, not of the current one.
            const double reach = (t_f - track.last_time) * r_max_;
            for (std::size_t place = 0; place < frame.size(); ++place) {
                const std::size_t d = frame[place];
                const double sigma = s_.noise[d];
                if (separation(s_.directions[last], s_.directions[d]) > reach + (sigma + s_.noise[last]) * k_) continue;
                const TrackCoordinates xy = track_coordinates(fit, s_.directions[d]);
                const double d_theta = wrap_pi(xy.along - predicted);
                // Cross-track uncertainty grows with the distance from the reference angle in arc
                // lengths: 0.03 rad away on an arc of 0.01 rad gives 4, so the cross-scatter
                // variance counts 16-fold. The floor avoids division by zero.
                const double extension =
                    1.0 + std::abs(predicted + d_theta - fit.reference_angle) / std::max(fit.arc_extent, 1e-9);
                const double va = (1.0 + h) * fit.along_scatter * fit.along_scatter + sigma * sigma;
                const double vc = extension * extension * fit.cross_scatter * fit.cross_scatter + sigma * sigma;
                // Dividing by k makes the gate admit a deviation of g itself: with negligible
                // noise q = k² · d² / g², which stays within k² up to |d| = g along the track and
                // 0.3 g across it.
                const double ga = g / k_;
                const double gc = 0.3 * g / k_;
                const double q = d_theta * d_theta / (va + ga * ga) + xy.cross * xy.cross / (vc + gc * gc);
                if (q <= k_ * k_) {
                    // The cost leaves out the allowance and adds log(va · vc), as in a Gaussian
                    // log-likelihood, so a loosely fitted track does not win just because its
                    // large variances shrink the residual terms.
                    const double cost =
                        std::log(va * vc) + d_theta * d_theta / va + xy.cross * xy.cross / vc;
                    continuations_.push_back({cost, t, place, q / (k_ * k_)});
                }
            }
        }
        // Ties fall back to track and place, which makes the claim order reproducible.
        std::sort(continuations_.begin(), continuations_.end(), [](const Continuation& a, const Continuation& b) {
            const auto order = std::strong_order(a.cost, b.cost);
            if (order != 0) return order < 0;
            if (a.track != b.track) return a.track < b.track;
            return a.place < b.place;
        });

        // Claims: confirmed tracks take their detection exclusively, then tentative tracks share.
        taken_.assign(frame.size(), 0);
        // Lowest cost first, with one detection per track and one track per detection. A confirmed
        // track takes its detection even when a tentative one has a lower cost for it.
        for (const Continuation& c : continuations_) {
            CascadeTrack& track = tracks_[c.track];
            const std::size_t d = frame[c.place];
            if (track.status != TrackStatus::Confirmed) continue;
            if (taken_[c.place] || claimed_[d] || track.claimed_in_frame == frame_) continue;
            taken_[c.place] = 1;
            claimed_[d] = 1;
            claim(c.track, d, t_f, c.ratio);
        }
        for (const Continuation& c : continuations_) {
            CascadeTrack& track = tracks_[c.track];
            const std::size_t d = frame[c.place];
            if (track.status != TrackStatus::Tentative) continue;
            if (taken_[c.place] || claimed_[d] || track.claimed_in_frame == frame_) continue;
            auto& sharing = sharing_[d];
            const bool listed = std::find(sharing.begin(), sharing.end(), c.track) != sharing.end();
            // With five entries 5 > 5 is false, so a sixth track may still join; a seventh is
            // refused.
            if (sharing.size() > kSharingCap && !listed) continue;
            if (!listed) sharing.push_back(c.track);
            claim(c.track, d, t_f, c.ratio);
        }

        // Births from singletons of earlier frames.
        births_.clear();
        for (const std::size_t t : open_) {
            const CascadeTrack& track = tracks_[t];
            if (track.status != TrackStatus::Tentative || track.members.size() != 1 || claimed_[track.members[0]]) {
                continue;
            }
            const std::size_t member = track.members[0];
            // Positive, as frame times rise and this frame's singletons do not exist yet, so the
            // division for the rate is well defined.
            const double elapsed = t_f - track.last_time;
            for (std::size_t place = 0; place < frame.size(); ++place) {
                const std::size_t d = frame[place];
                if (taken_[place] || claimed_[d]) continue;
                const double angle = separation(s_.directions[member], s_.directions[d]);
                if (angle <= band * elapsed + (s_.noise[member] + s_.noise[d]) * k_) {
                    births_.push_back({angle / elapsed, t, place});
                }
            }
        }
        std::sort(births_.begin(), births_.end(), [](const BirthPair& a, const BirthPair& b) {
            const auto order = std::strong_order(a.rate, b.rate);
            if (order != 0) return order < 0;
            if (a.singleton != b.singleton) return a.singleton < b.singleton;
            return a.place < b.place;
        });
        for (const BirthPair& pair : births_) {
            const std::size_t d = frame[pair.place];
            if (taken_[pair.place] || claimed_[d]) continue;
            CascadeTrack& singleton = tracks_[pair.singleton];
            if (singleton.births_frame != frame_) {
                singleton.births_frame = frame_;
                singleton.births_count = 0;
            }
            if (singleton.births_count >= kBirthsPerSingleton) continue;
            if (sharing_[d].size() > kSharingCap) continue;
            ++singleton.births_count;
            // Copied out before `tracks_` grows: push_back may move the tracks and leave
            // `singleton` dangling.
            const std::size_t member = singleton.members[0];
            CascadeTrack born;
            born.members = {member, d};
            born.last_time = t_f;
            const std::size_t index = tracks_.size();
            tracks_.push_back(std::move(born));
            refit_track(tracks_.back());
            open_.push_back(index);
            // The older detection's list gets the pair too, without a cap, so that a later
            // confirmation finds the pairs sharing it.
            sharing_[member].push_back(index);
            sharing_[d].push_back(index);
        }

        // Every detection still free starts a singleton.
        for (std::size_t place = 0; place < frame.size(); ++place) {
            const std::size_t d = frame[place];
            // Detections held by tentative tracks also start a singleton, since `taken_` and
            // `claimed_` record confirmed claims; a wrong tentative link thus does not block
            // another start.
            if (taken_[place] || claimed_[d]) continue;
            CascadeTrack single;
            single.members = {d};
            single.last_time = t_f;
            open_.push_back(tracks_.size());
            tracks_.push_back(std::move(single));
        }

        confirm_tracks(open_, true);
    }

    const MotionSamples& s_;
    std::span<const time::ModifiedJulianDate> epochs_;
    const TrackletFormation::RegimeCascade& p_;
    std::size_t minimum_;
    double k_;
    double max_gap_;
    double fit_window_;
    double r_max_;
    // Allowance factor for fits of fewer than four observations: half the acceleration that gains
    // `r_max_` in 25 s. After 5 s the allowance is r_max_ · 25 / 50, numerically half of `r_max_`.
    double acceleration_;

    std::vector<CascadeTrack> tracks_;
    std::vector<std::size_t> open_;
    std::vector<char> claimed_;
    std::vector<std::vector<std::size_t>> sharing_;
    std::uint64_t frame_ = 0;
    // Working lists reused across frames.
    std::vector<char> taken_;
    std::vector<Continuation> continuations_;
    std::vector<BirthPair> births_;
    std::vector<std::size_t> eligible_;
    std::vector<char> is_eligible_;
    std::vector<std::size_t> all_;
    std::vector<double> spacing_;
};

template <class At>
Result<CascadeSegments, std::string> track_observations(std::size_t n, At at,
                                                        const TrackletFormation::RegimeCascade& parameters,
                                                        std::size_t minimum) {
    if (n == 0) return CascadeSegments{};
    std::vector<const Observation*> pointers(n);
    std::vector<time::ModifiedJulianDate> epochs(n);
    for (std::size_t k = 0; k < n; ++k) {
        // `at` must return a reference to a living observation, not to a temporary, as its address
        // is kept until the samples are built.
        pointers[k] = &at(k);
        epochs[k] = pointers[k]->topocentric_state.epoch;
    }
    auto samples = build_motion_samples(std::span<const Observation* const>(pointers), epochs[0]);
    if (!samples) return Err{std::move(samples).error()};
    return track_regime_cascade(*samples, epochs, parameters, minimum);
}

}  // namespace

CascadeSegments track_regime_cascade(const MotionSamples& samples, std::span<const time::ModifiedJulianDate> epochs,
                                     const TrackletFormation::RegimeCascade& parameters, std::size_t minimum) {
    if (samples.size() == 0) return {};
    return Tracker(samples, epochs, parameters, minimum).run();
}

// The pointers are dereferenced without a check, so none may be null.
Result<CascadeSegments, std::string> track_regime_cascade(std::span<const Observation* const> observations,
                                                          const TrackletFormation::RegimeCascade& parameters,
                                                          std::size_t minimum) {
    return track_observations(
        observations.size(), [&](std::size_t k) -> const Observation& { return *observations[k]; }, parameters,
        minimum);
}

Result<CascadeSegments, std::string> track_regime_cascade(std::span<const Observation> observations,
                                                          const TrackletFormation::RegimeCascade& parameters,
                                                          std::size_t minimum) {
    return track_observations(
        observations.size(), [&](std::size_t k) -> const Observation& { return observations[k]; }, parameters,
        minimum);
}

}  // namespace velunor::estimation::tracklet_formation
