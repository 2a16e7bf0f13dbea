/*
 * Builds a span record whose id depends on its members alone. make sorts the ids, refuses repeats
 * and then hashes through span_id and member_hash; epochs and score stay out of the hash, so equal
 * member sets share an id even when those differ. The hash functions do not sort, so a direct
 * caller must pass ascending ids to get the id that make gives.
 */
#include "estimation/uct/candidate_span.hpp"

#include <algorithm>
#include <utility>

#include "core/float_text.hpp"
#include "core/fnv1a.hpp"
#include "estimation/tracklet.hpp"

namespace velunor::estimation::uct::candidate_span {
namespace {

constexpr unsigned char kIdSeparator = 0x1F;

}  // namespace

std::uint64_t member_hash(std::span<const std::string> tracklet_ids) noexcept {
    std::uint64_t hash = core::kFnv1aOffsetBasis;
    // The separator keeps id boundaries in the hash: {"ab", "c"} and {"a", "bc"} would otherwise
    // feed the same bytes. An empty list returns the offset basis.
    for (const std::string& id : tracklet_ids) hash = core::fnv1a(core::fnv1a_byte(hash, kIdSeparator), id);
    return hash;
}

std::string span_id(std::span<const std::string> tracklet_ids) {
    std::string id(kIdPrefix);
    id += core::hex16(member_hash(tracklet_ids));
    return id;
}

Result<UCTCandidateSpan, std::string> make(std::vector<std::string> tracklet_ids,
                                           const time::ModifiedJulianDate& start_epoch,
                                           const time::ModifiedJulianDate& end_epoch, double score) {
    std::sort(tracklet_ids.begin(), tracklet_ids.end());
    // Sorting has put equal ids side by side, so comparing neighbours finds every repeat.
    if (std::adjacent_find(tracklet_ids.begin(), tracklet_ids.end()) != tracklet_ids.end()) {
        return Err{std::string(kDuplicateMember)};
    }
    UCTCandidateSpan span;
    // Must run before the move below, which takes the ids away from the parameter.
    span.id = span_id(tracklet_ids);
    span.tracklet_ids = std::move(tracklet_ids);
    span.start_epoch = start_epoch;
    span.end_epoch = end_epoch;
    span.score = score;
    return span;
}

Result<time::TimeSpan, std::string> duration(const UCTCandidateSpan& span) {
    return tracklet::epoch_extent(span.start_epoch, span.end_epoch);
}

std::string repr(const UCTCandidateSpan& span) {
    std::string out = "UCTCandidateSpan(id='";
    out += span.id;
    out += "', n_tracklets=";
    out += std::to_string(span.tracklet_ids.size());
    out += ", score=";
    core::append_float_debug_fixed(out, span.score, 4);
    out += ')';
    return out;
}

}  // namespace velunor::estimation::uct::candidate_span
