// The Python class `ResamplingStrategy` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/resampling_strategy.hpp"

namespace velunor::bindings {

// Registers a two-value enum with the shared enum binding: the traits struct carries its Python
// name, docstring, named values and behaviour switches, and spec() passes the type to enum_spec.
// The specialization has to stand before spec(), since C++ requires it to be declared before the
// first use that would instantiate it.
template <>
struct EnumInfo<estimation::ResamplingStrategy> {
    using E = estimation::ResamplingStrategy;
    static constexpr const char* name = "ResamplingStrategy";
    static constexpr const char* doc =
        R"doc(Rule a particle filter uses to redraw its cloud when the effective sample size falls below the
resampling threshold.

Variants (get_value gives the code):
    Systematic (0): one uniform draw places N equally spaced pointers; lowest variance; the
        default.
    Multinomial (1): N independent uniform draws inverted through the cumulative distribution.)doc";
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{
        {"Systematic", E::Systematic}, {"Multinomial", E::Multinomial},
    }};
    // The docstring publishes the codes 0 and 1, so a new variant must not shift them.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<estimation::ResamplingStrategy>::spec() {
    return enum_spec<estimation::ResamplingStrategy>();
}

}  // namespace velunor::bindings
