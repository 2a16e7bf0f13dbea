// The Python class `CovarianceType` of velunor.enums.
#include "bindings/enums/covariance_type.hpp"
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/reference_frame.hpp"

namespace velunor::bindings {

// Binds estimation::CovarianceType to Python through an EnumInfo description that enum_spec turns
// into a class. The native type is a small record of alternatives, so the two that carry no field
// become class attributes, while Inertial, which needs a frame, is built by a static method and
// queried by two extra methods.
template <>
struct EnumInfo<estimation::CovarianceType> {
    using E = estimation::CovarianceType;
    static constexpr const char* name = "CovarianceType";
    static constexpr const char* doc =
        R"doc(Coordinate basis in which a state covariance matrix is expressed.

Variants (get_value gives the code):
    Inertial(frame) (0): Cartesian axes of an inertial frame, TEME, J2000 or GCRS, or of
        the Earth-fixed ITRF; built by CovarianceType.Inertial(frame) and named with its
        frame, e.g. Inertial(TEME).
    Relative (1): radial, in-track, cross-track frame of the reference state (km, km/s).
    Equinoctial (2): equinoctial element space [a, h, k, p, q, L].

get_value drops the frame of Inertial; get_inertial_frame recovers it.)doc";
    // These values are built in a constant expression, so relative() and equinoctial() must stay
    // constexpr.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{
        {{"Relative", E::relative()}, {"Equinoctial", E::equinoctial()}}};
    // For a record the code is value.index(), set by the order of the native alternatives:
    // Relative gives 1 although it stands first in the list above.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<estimation::CovarianceType>::spec() {
    using E = estimation::CovarianceType;
    using B = Bind<E>;
    // The extra items are kept in a function-local static, so the list passed by the first call is
    // the one used; enum_items puts them after get_value and before the string forms.
    return enum_spec<E>({
        B::static_method<&estimation::cartesian_covariance_type, "Inertial(frame)">(
            R"doc(Returns the Inertial covariance type of a ReferenceFrame: TEME, J2000, GCRS or the Earth-fixed ITRF
(whose conversions carry the Earth's rotation); PEF and RIC raise ValueError.

Args:
    frame (ReferenceFrame): the frame of the covariance's axes.)doc"),
        B::method<&E::is_inertial, "is_inertial($self)">("Returns True for an Inertial covariance type."),
        B::method<&E::inertial_frame, "get_inertial_frame($self)">(
            "Returns the ReferenceFrame of an Inertial covariance type, None for Relative and Equinoctial."),
    });
}

}  // namespace velunor::bindings
