// The Python class `AdmissibleRegionSampling` of velunor.enums.
#include "bindings/enums/admissible_region_sampling.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

using estimation::uct::AdmissibleRegionSampling;

// Exposes a sampling strategy whose variants carry particle counts, so Python builds values
// through class methods and not from a table of fixed attributes. EnumInfo supplies the names,
// texts and policy constants, and spec() passes the three factories to enum_spec to complete the
// class description. Each factory wraps its counts in the matching variant without checking them,
// so a zero count travels on inside the value.
template <>
struct EnumInfo<AdmissibleRegionSampling> {
    static constexpr const char* name = "AdmissibleRegionSampling";
    static constexpr const char* doc =
        R"doc(Strategy for sampling admissible-region particles from the range and range-rate bounds attached
to an angles-only TrackletFit.

Variants, each built by its class method (counts are stored as given; the pipeline checks them):
    QuasiMonteCarlo: quasi_monte_carlo(n_particles), a Halton sample; the default with 256 particles.
    Grid: grid(n_rho, n_rho_dot), a rectangular grid in the range / range-rate plane.
    Adaptive: adaptive(coarse_particles, refinement_particles), a coarse sample refined near the
        region's boundary.)doc";
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr EnumRepr repr = EnumRepr::Native;
    // The whole value goes to call_text, because the variant name alone would lose the counts.
    static std::string repr_of(const AdmissibleRegionSampling& value) { return call_text(value); }
    // Delegates to the library, so the default is decided in one place. The 256 in default_doc and
    // in the class doc is written by hand and has to follow any change there.
    static constexpr AdmissibleRegionSampling default_value() { return AdmissibleRegionSampling::default_sampling(); }
    static constexpr const char* default_doc = "Returns quasi_monte_carlo(n_particles=256), the default sampling.";
};

namespace {
namespace enums_admissible_region_sampling_local {

using S = AdmissibleRegionSampling;

// The inner braces build the variant and the outer ones the strategy that holds it;
// quasi_monte_carlo(0) therefore succeeds and stores 0.
S quasi_monte_carlo(std::uint64_t n_particles) { return {S::QuasiMonteCarlo{n_particles}}; }
S grid(std::uint64_t n_rho, std::uint64_t n_rho_dot) { return {S::Grid{n_rho, n_rho_dot}}; }
// Both counts have the same type, so swapping them would still compile. The order must match the
// Variant's fields and the signature text in spec(): adaptive(128, 32) means 128 coarse and 32
// refinement particles.
S adaptive(std::uint64_t coarse_particles, std::uint64_t refinement_particles) {
    return {S::Adaptive{coarse_particles, refinement_particles}};
}

}  // namespace enums_admissible_region_sampling_local
}  // namespace

const ClassTypeSpec& ClassInfo<AdmissibleRegionSampling>::spec() {
    using B = Bind<enums_admissible_region_sampling_local::S>;
    // In each signature text, $cls has no C++ parameter behind it; the remaining names label the
    // factory's parameters by position.
    return enum_spec<enums_admissible_region_sampling_local::S>({
        B::class_method<&enums_admissible_region_sampling_local::quasi_monte_carlo,
                        "quasi_monte_carlo($cls, n_particles)">(
            R"doc(Halton-sequence quasi-Monte-Carlo sample of n_particles points in the range and range-rate
plane, restricted to the physical admissible region; n_particles [count; > 0] is the count
retained after rejection filtering.

Args:
    n_particles (int): the particles kept [count; > 0].)doc"),
        B::class_method<&enums_admissible_region_sampling_local::grid, "grid($cls, n_rho, n_rho_dot)">(
            R"doc(Rectangular grid of n_rho x n_rho_dot points [counts; > 0] restricted to the admissible region.

Args:
    n_rho (int): points along the range axis [count; > 0].
    n_rho_dot (int): points along the range-rate axis [count; > 0].)doc"),
        B::class_method<&enums_admissible_region_sampling_local::adaptive,
                        "adaptive($cls, coarse_particles, refinement_particles)">(
            R"doc(A coarse Halton sample of coarse_particles [count; > 0], then refinement_particles [count; >= 0]
concentrated near the admissible-region boundary.

Args:
    coarse_particles (int): the particles of the coarse sample [count; > 0].
    refinement_particles (int): the particles added near the boundary [count; >= 0].)doc"),
    });
}

}  // namespace velunor::bindings
