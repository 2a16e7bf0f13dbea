// The Python class `RelativeOrbitFamily` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/relative_orbit_family.hpp"

namespace velunor::bindings {

// Exposes the relative-orbit families to Python and adds a listing, a parser and a coasting flag
// to the usual enum members. EnumInfo holds the fixed description, two local helpers adapt the
// planning library's roster and text lookup to bindable signatures, and spec() joins both parts.
template <>
struct EnumInfo<propagation::rpo::RelativeOrbitFamily> {
    using E = propagation::rpo::RelativeOrbitFamily;
    static constexpr const char* name = "RelativeOrbitFamily";
    static constexpr const char* doc =
        R"doc(Relative-orbit geometry an RPO planner can fly; every candidate and every rejection names its family.

Variants:
    NMC: natural-motion circumnavigation, the drift-free 2x1 ellipse about the target.
    FMC: forced-motion circumnavigation, a constant-range polygon with an impulse per vertex.
    PERCH ("Perch"): a v-bar hold a fixed distance ahead of or behind the target.
    DRIFT ("Drift"): an energy-mismatched drift past the target at a chosen closest approach.

Named configurations are parameterisations, not families: the safety ellipse is an NMC, the
co-elliptic corridor a DRIFT.)doc";
    static constexpr std::array<EnumAttribute<E>, 4> attributes{
        {{"NMC", E::NMC}, {"FMC", E::FMC}, {"PERCH", E::Perch}, {"DRIFT", E::Drift}}};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::EqualityOnly;
    static constexpr EnumHash hash = EnumHash::Index;
    static constexpr bool has_get_name = false;
};

namespace {
namespace enums_relative_orbit_family_local {

// Copies the library's roster into a new vector, so the order comes from kRelativeOrbitFamilies
// and not from the attribute list above. Keep the two and the help text of all() in agreement.
std::vector<propagation::rpo::RelativeOrbitFamily> all_families() {
    // The braces pick the vector's iterator-range constructor, since an iterator does not convert
    // to a family value.
    return {propagation::rpo::kRelativeOrbitFamilies.begin(), propagation::rpo::kRelativeOrbitFamilies.end()};
}

// Returns failure as a value, which the help text below describes as a ValueError in Python.
Result<propagation::rpo::RelativeOrbitFamily, propagation::rpo::UnknownRelativeOrbitFamily> from_string(
    std::string name) {
    // Tests whether a family was found, not its value, so a family whose enumerator is zero still
    // counts as a match.
    if (auto family = propagation::rpo::relative_orbit_family_from_text(name)) return *family;
    // The name is moved only after the lookup has used it, and the error carries the caller's text
    // as given. With " NMC", the leading blank makes the lookup fail and stays in the error.
    return Err(propagation::rpo::UnknownRelativeOrbitFamily{std::move(name)});
}

}  // namespace enums_relative_orbit_family_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation::rpo::RelativeOrbitFamily>::spec() {
    using E = propagation::rpo::RelativeOrbitFamily;
    using B = Bind<E>;
    // The signature strings spell out the Python parameter names, because templates cannot see
    // those of a C++ function. is_pure_coast is bound as a getter, so scripts read it without
    // parentheses.
    return enum_spec<E>({
        B::static_method<&enums_relative_orbit_family_local::all_families, "all()">(
            "Returns the four families in roster order: NMC, FMC, PERCH, DRIFT."),
        B::static_method<&enums_relative_orbit_family_local::from_string, "from_string(name)">(
            R"doc(Parses a family name, ignoring the case of ASCII letters: NMC, FMC, PERCH, DRIFT, or
"natural motion circumnavigation" / "forced motion circumnavigation". Blanks count;
anything else raises ValueError.

Args:
    name (str): the family name.)doc"),
        B::getter<&propagation::rpo::is_pure_coast>(
            "is_pure_coast", "True for the families flown ballistically after one insertion impulse (all but FMC)."),
    });
}

}  // namespace velunor::bindings
