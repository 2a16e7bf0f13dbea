/*
 * Maps text to a relative-orbit family through a fixed table, and words the refusal for text that
 * names none.
 */
#include "planning/rpo/relative_orbit_family.hpp"

namespace velunor::propagation::rpo {

std::optional<RelativeOrbitFamily> relative_orbit_family_from_text(std::string_view text) {
    struct Spelling {
        std::string_view text;
        RelativeOrbitFamily family;
    };
    // Entries must be upper case, because the input is upper-cased before an exact comparison:
    // "Perch" becomes "PERCH" and matches, while " nmc" keeps its blank and yields none.
    static constexpr Spelling kSpellings[] = {
        {"NMC", RelativeOrbitFamily::NMC},
        {"FMC", RelativeOrbitFamily::FMC},
        {"PERCH", RelativeOrbitFamily::Perch},
        {"DRIFT", RelativeOrbitFamily::Drift},
        {"NATURAL MOTION CIRCUMNAVIGATION", RelativeOrbitFamily::NMC},
        {"FORCED MOTION CIRCUMNAVIGATION", RelativeOrbitFamily::FMC},
    };
    std::string upper(text);
    // Only a to z change, so the result does not depend on the locale.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const Spelling& spelling : kSpellings) {
        if (spelling.text == upper) return spelling.family;
    }
    return std::nullopt;
}

std::string UnknownRelativeOrbitFamily::display() const {
    return "unknown RelativeOrbitFamily variant: '" + text + "'";
}

}  // namespace velunor::propagation::rpo
