#include "bodies/earth_gravity_model.hpp"

namespace velunor::bodies {
namespace {

// 1/298.257223563 in every set.
constexpr double kFlattening = 0.0033528106647474805;

// The radius and mu of EGM96 and EGM2008 are those stored with their coefficient fields; the
// zonal terms, and the whole WGS84 set, are the library's own constants.
constexpr EarthModelConstants kModels[] = {
    {6378.1363, 398600.4415, 0.00108262668355315, -2.53265648533224e-06, -1.619621591367e-06, kFlattening,
     EarthGravityModel::EGM96},
    {6378.136, 398600.4415, 0.0010826358542068, -2.53215306865e-06, -1.61998168565e-06, kFlattening,
     EarthGravityModel::EGM2008},
    {6378.137, 398600.4418, 0.001082629989052, -2.53241e-06, -1.61989e-06, kFlattening, EarthGravityModel::EGM96},
};

}  // namespace

const EarthModelConstants& earth_model_constants(EarthGravityModel model) noexcept {
    const auto index = static_cast<std::size_t>(model);
    return kModels[index < 3 ? index : 0];
}

}  // namespace velunor::bodies
