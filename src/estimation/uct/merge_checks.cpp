#include "estimation/uct/merge_checks.hpp"

#include <string>

namespace velunor::estimation::uct {

std::string_view tally_field_name(VerificationOutcome outcome) noexcept {
    switch (outcome) {
        case VerificationOutcome::Verified: return "verified";
        case VerificationOutcome::Unhypothesizable: return "unhypothesizable";
        case VerificationOutcome::EmptyRegion: return "empty_region";
        case VerificationOutcome::Unverifiable: return "unverifiable";
        case VerificationOutcome::Contradicted: return "contradicted";
    }
    return "unverifiable";
}

void UCTVerificationTally::count(VerificationOutcome outcome) noexcept {
    switch (outcome) {
        case VerificationOutcome::Verified: ++verified; break;
        case VerificationOutcome::Unhypothesizable: ++unhypothesizable; break;
        case VerificationOutcome::EmptyRegion: ++empty_region; break;
        case VerificationOutcome::Unverifiable: ++unverifiable; break;
        case VerificationOutcome::Contradicted: ++contradicted; break;
    }
}

std::uint64_t UCTVerificationTally::total() const noexcept { return verified + refused(); }

std::uint64_t UCTVerificationTally::refused() const noexcept {
    return unhypothesizable + empty_region + unverifiable + contradicted;
}

std::optional<double> UCTVerificationTally::evidence_starved_fraction() const noexcept {
    const std::uint64_t refused_count = refused();
    if (refused_count == 0) return std::nullopt;
    const std::uint64_t starved = unhypothesizable + empty_region + unverifiable;
    return static_cast<double>(starved) / static_cast<double>(refused_count);
}

std::string repr(const UCTVerificationTally& tally) {
    return "UCTVerificationTally(verified=" + std::to_string(tally.verified) +
           ", unhypothesizable=" + std::to_string(tally.unhypothesizable) +
           ", empty_region=" + std::to_string(tally.empty_region) +
           ", unverifiable=" + std::to_string(tally.unverifiable) +
           ", contradicted=" + std::to_string(tally.contradicted) + ")";
}

}  // namespace velunor::estimation::uct
