// A UCT candidate span: a deterministic group of tracklets hypothesised to describe one
// uncorrelated object, with the observation interval its members cover and a pessimistic group
// score. Span assembly builds it; it never changes afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct UCTCandidateSpan {
    // "uct-" and the 16 hexadecimal digits of the member set's hash.
    std::string id;
    // Ascending byte order, without duplicates.
    std::vector<std::string> tracklet_ids;
    // The earliest and latest observation epochs over all members.
    time::ModifiedJulianDate start_epoch{};
    time::ModifiedJulianDate end_epoch{};
    // In [0, 1].
    double score = 0.0;

    [[nodiscard]] std::size_t size() const noexcept { return tracklet_ids.size(); }

    bool operator==(const UCTCandidateSpan&) const = default;
};

namespace candidate_span {

inline constexpr std::string_view kIdPrefix = "uct-";
inline constexpr std::string_view kDuplicateMember = "candidate span member tracklet ids must be unique";

// FNV-1a 64 over the ids in the order given, each preceded by the byte 0x1F (also the first).
[[nodiscard]] std::uint64_t member_hash(std::span<const std::string> tracklet_ids) noexcept;

// "uct-" and the member hash of the ids in the order given, as 16 lower-case hexadecimal digits.
[[nodiscard]] std::string span_id(std::span<const std::string> tracklet_ids);

// The span of a member set: the ids sorted in ascending byte order before hashing, so any input
// order gives the same record; a repeated id fails with `kDuplicateMember`. The epochs and the
// score are stored as given.
[[nodiscard]] Result<UCTCandidateSpan, std::string> make(std::vector<std::string> tracklet_ids,
                                                         const time::ModifiedJulianDate& start_epoch,
                                                         const time::ModifiedJulianDate& end_epoch, double score);

// `end_epoch` minus `start_epoch`, the start converted into the end's time system; fails with the
// epoch subtraction's text when that conversion cannot be made.
[[nodiscard]] Result<time::TimeSpan, std::string> duration(const UCTCandidateSpan& span);

// "UCTCandidateSpan(id='uct-…', n_tracklets=2, score=0.5000)".
[[nodiscard]] std::string repr(const UCTCandidateSpan& span);

}  // namespace candidate_span
}  // namespace velunor::estimation::uct

template <>
struct velunor::core::RecordFields<velunor::estimation::uct::UCTCandidateSpan> {
    using R = velunor::estimation::uct::UCTCandidateSpan;
    static constexpr std::string_view name = "UCTCandidateSpan";
    static constexpr std::tuple fields{
        field("id", &R::id, "Content-derived candidate id: \"uct-\" and 16 hexadecimal digits."),
        field("tracklet_ids", &R::tracklet_ids, "Ids of the member tracklets, in ascending byte order."),
        field("score", &R::score, "Pessimistic group score in [0, 1]."),
        field("start_epoch", &R::start_epoch, "Earliest observation epoch over all members."),
        field("end_epoch", &R::end_epoch, "Latest observation epoch over all members."),
    };
};
