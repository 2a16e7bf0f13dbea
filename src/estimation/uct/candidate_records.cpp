/*
 * Copies, assembles, reads out and prints the records of a generation call. assemble_report takes
 * its vectors by value and moves them on, so a caller that moves its own in hands over the buffers
 * without copying an element. The three column functions walk the candidates in report order, so
 * index i in each of them refers to the same candidate. The repr overloads print sizes and a few
 * fields, not the id lists. No state is kept between calls.
 */
#include "estimation/uct/candidate_records.hpp"

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"

namespace velunor::estimation::uct {
namespace candidate_records {

UCTCandidate clone(const UCTCandidate& candidate) {
    // The member-wise copy: the satellite by its own copy (every field copied, the immutable cached
    // ephemeris shared), so a field added to the record is never left out.
    return candidate;
}

UCTCandidateReport assemble_report(std::vector<UCTCandidate> candidates,
                                   std::vector<std::string> unassociated_observation_ids,
                                   std::vector<std::pair<std::string, std::string>> catalog_pairs,
                                   UCTGenerationDiagnostics diagnostics) {
    // The braces fill the members in declaration order, so reordering the fields of
    // UCTCandidateReport means reordering this list too.
    return UCTCandidateReport{std::move(candidates), std::move(unassociated_observation_ids), std::move(catalog_pairs),
                              std::move(diagnostics)};
}

std::vector<std::string> satellite_ids(const UCTCandidateReport& report) {
    std::vector<std::string> out;
    out.reserve(report.candidates.size());
    for (const UCTCandidate& c : report.candidates) out.push_back(c.satellite.id);
    return out;
}

std::vector<double> post_fit_chi_squareds(const UCTCandidateReport& report) {
    std::vector<double> out;
    out.reserve(report.candidates.size());
    for (const UCTCandidate& c : report.candidates) out.push_back(c.post_fit_chi_squared);
    return out;
}

std::vector<std::optional<std::string>> recovered_satellite_ids(const UCTCandidateReport& report) {
    std::vector<std::optional<std::string>> out;
    out.reserve(report.candidates.size());
    // An empty optional is pushed as well; skipping it would shift later entries away from their
    // candidates.
    for (const UCTCandidate& c : report.candidates) out.push_back(c.recovered_satellite_id);
    return out;
}

}  // namespace candidate_records

std::string repr(const UCTCandidate& candidate) {
    std::string out = "UCTCandidate(chi2=";
    core::append_float_debug_fixed(out, candidate.post_fit_chi_squared, 3);
    out += ", n_obs=" + std::to_string(candidate.associated_observation_ids.size());
    out += ", n_excluded=" + std::to_string(candidate.excluded_observation_ids.size());
    out += ", recovered_satellite_id=";
    // Some(...) and None keep a present but empty id distinguishable from an absent one.
    if (candidate.recovered_satellite_id) {
        out += "Some(";
        core::append_quoted(out, *candidate.recovered_satellite_id);
        out += ")";
    } else {
        out += "None";
    }
    out += ")";
    return out;
}

std::string repr(const UCTCandidateReport& report) {
    return "UCTCandidateReport(candidates=" + std::to_string(report.candidates.size()) +
           ", unassociated=" + std::to_string(report.unassociated_observation_ids.size()) + ")";
}

std::string repr(const UCTGenerationDiagnostics& diagnostics) {
    return "UCTGenerationDiagnostics(tracklets=" + std::to_string(diagnostics.tracklet_count) +
           ", candidate_spans=" + std::to_string(diagnostics.candidate_span_count) + ")";
}

}  // namespace velunor::estimation::uct
