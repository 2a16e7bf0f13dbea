// The Python class `EarthGravityModel` of velunor.enums.
#include "bindings/bodies/bodies_classes.hpp"
#include "bindings/enums/earth_gravity_model.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Publishes the Earth gravity models as a Python class with integer codes, and adds one method
// that leads from a chosen model to its constants. That method is passed to enum_spec as an extra
// item beside the standard ones.
template <>
struct EnumInfo<bodies::EarthGravityModel> {
    using E = bodies::EarthGravityModel;
    static constexpr const char* name = "EarthGravityModel";
    static constexpr const char* doc =
        R"doc(Earth spherical-harmonic gravity model.

Variants (get_value gives the code):
    EGM96 (0): Earth Gravitational Model 1996.
    EGM2008 (1): Earth Gravitational Model 2008.
    WGS84 (2): World Geodetic System 1984 ellipsoidal model (with the EGM96 coefficient field).)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"EGM96", E::EGM96}, {"EGM2008", E::EGM2008}, {"WGS84", E::WGS84},
    }};
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<bodies::EarthGravityModel>::spec() {
    using B = Bind<bodies::EarthGravityModel>;
    // The method is a captureless lambda used as a template argument, which adapts the native
    // lookup by reference to the view type that Python receives.
    return enum_spec<bodies::EarthGravityModel>({
        B::method<[](bodies::EarthGravityModel model) {
                      // The view stores the address of the record and copies nothing, so
                      // earth_model must return a reference to an object that outlives each view,
                      // as the process-wide record does.
                      return bodies_classes::EarthModelView{&bodies::earth_model(model)};
                  },
                  "earth_model($self)">(
            R"doc(Returns the EarthModel constants of this model (a view of its process-wide record).)doc"),
    });
}

}  // namespace velunor::bindings
