// The Python class `IntegratorType` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/integrator_type.hpp"

namespace velunor::bindings {

// Publishes the numerical integrators of the XP propagator as a Python class with integer codes.
// It names the algorithms only; step sizes and tolerances are not part of a value.
template <>
struct EnumInfo<propagation::IntegratorType> {
    using E = propagation::IntegratorType;
    static constexpr const char* name = "IntegratorType";
    static constexpr const char* doc =
        R"doc(Numerical integration algorithm used by the XP propagator.

Variants (get_value gives the code):
    RungeKutta4 (0): classic fixed-step fourth-order Runge-Kutta.
    DormandPrince54 (1): Dormand-Prince 5(4) embedded pair with adaptive step size.
    GaussJackson8 (2): eighth-order Gauss-Jackson predictor-corrector, one force evaluation per
        step.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"RungeKutta4", E::RungeKutta4}, {"DormandPrince54", E::DormandPrince54}, {"GaussJackson8", E::GaussJackson8},
    }};
    // The codes follow the native enumeration, so a new integrator belongs at its end: inserted
    // before GaussJackson8, it would take code 2 and move GaussJackson8 to 3.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<propagation::IntegratorType>::spec() { return enum_spec<propagation::IntegratorType>(); }

}  // namespace velunor::bindings
