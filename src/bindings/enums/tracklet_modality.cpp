// The Python class `TrackletModality` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/tracklet_modality.hpp"

namespace velunor::bindings {

// Describes the enum to Python as compile-time data and lets the shared enum_spec template turn it
// into the class specification. The EnumInfo specialisation carries the texts, the attribute table
// and the policy choices. ClassInfo::spec then adds no methods of its own, so whatever is
// particular to this class comes from these traits.
template <>
struct EnumInfo<estimation::TrackletModality> {
    using E = estimation::TrackletModality;
    static constexpr const char* name = "TrackletModality";
    static constexpr const char* doc =
        R"doc(Measurement modality common to every observation in a ``Tracklet``.

Variants (get_value gives the code):
    OpticalAngles (0): optical angles only; takes the admissible-region path.
    Radar (1): range, range-rate and angles; enough for direct algebraic IOD.
    Bistatic (2): bistatic or passive RF time (and frequency) difference of arrival.
    AngleRates (3): optical angles with reported angular rates.
    RangeOnly (4): range without pointing; forms and screens tracklets but seeds no orbit.
    DopplerOnly (5): range-rate without pointing or range; as RangeOnly.)doc";
    // The array size is part of the type, so a seventh row without a new count does not compile.
    static constexpr std::array<EnumAttribute<E>, 6> attributes{{
        {"OpticalAngles", E::OpticalAngles}, {"Radar", E::Radar}, {"Bistatic", E::Bistatic},
        {"AngleRates", E::AngleRates}, {"RangeOnly", E::RangeOnly}, {"DopplerOnly", E::DopplerOnly},
    }};
    // The docstring publishes codes 0 to 5, and the table keeps the same order: Bistatic, for
    // example, is the third row and has code 2.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<estimation::TrackletModality>::spec() {
    return enum_spec<estimation::TrackletModality>();
}

}  // namespace velunor::bindings
