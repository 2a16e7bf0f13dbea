/*
 * Hands out read-only records of Earth constants, each assembled on first request from a
 * coefficient table and a few literals. The table accessor runs inside the builder, so the table
 * exists before the record that refers to it. The element-set lookup draws its mu from the same
 * records.
 */
#include "environment/earth_gravity_model.hpp"

#include <mutex>
#include <new>

namespace velunor::bodies {
namespace {

// 1/298.257223563 (WGS 84, also used with EGM96 and EGM2008) and 1/298.26 (WGS 72).
constexpr double kFlattening = 0.0033528106647474805;
constexpr double kFlatteningWgs72 = 0.003352779454167505;

// A record built by its first caller and never destroyed (see gravity_tables.cpp).
template <class Build>
const EarthModel& build_once(std::once_flag& once, Build build) {
    // There is one buffer per instantiation. Each lambda has its own type, so the records never
    // overlap; two callers passing the same callable type would share a buffer.
    alignas(EarthModel) static unsigned char storage[sizeof(EarthModel)];
    // If the build throws, the flag stays unset and the next caller tries again.
    std::call_once(once, [&] { ::new (static_cast<void*>(storage)) EarthModel(build()); });
    return *std::launder(reinterpret_cast<const EarthModel*>(storage));
}

// The radius and mu of EGM96, EGM2008 and WGS 72 are those stored with their tables.
const EarthModel& egm96_model() {
    static std::once_flag once;
    return build_once(once, [] {
        const auto& table = egm96_table();
        return EarthModel{table, table.radius, table.mu, 0.00108262668355315, -2.53265648533224e-06,
                          -1.619621591367e-06, kFlattening};
    });
}

const EarthModel& egm2008_model() {
    static std::once_flag once;
    return build_once(once, [] {
        const auto& table = egm2008_table();
        return EarthModel{table, table.radius, table.mu, 0.0010826358542068, -2.53215306865e-06,
                          -1.61998168565e-06, kFlattening};
    });
}

const EarthModel& wgs84_model() {
    static std::once_flag once;
    return build_once(once, [] {
        return EarthModel{egm96_table(), 6378.137, 398600.4418, 0.001082629989052, -2.53241e-06, -1.61989e-06,
                          kFlattening};
    });
}

}  // namespace

const EarthModel& earth_model(EarthGravityModel model) {
    switch (model) {
        case EarthGravityModel::EGM96: return egm96_model();
        case EarthGravityModel::EGM2008: return egm2008_model();
        case EarthGravityModel::WGS84: return wgs84_model();
    }
    // Reached only by a value outside the enumerators.
    return egm96_model();
}

const EarthModel& wgs72_earth_model() {
    static std::once_flag once;
    return build_once(once, [] {
        const auto& table = wgs72_table();
        // J(n) = -C(n, 0). J2 is the rounded 0.001082616, while the table holds C(2, 0) =
        // -1.08261579e-3, so the two agree to about seven digits.
        return EarthModel{table, table.radius, table.mu, 0.001082616, -2.53881e-06, -1.65597e-06, kFlatteningWgs72};
    });
}

double theory_gravity_parameter(elements::KeplerianType type) {
    using elements::KeplerianType;
    switch (type) {
        case KeplerianType::MeanKozaiGP:
        case KeplerianType::MeanBrouwerGP:
        // 398600.8, against 398600.4415 for the cases below. Turning a mean motion into a
        // semi-major axis with the wrong one shifts it by about 2 m at 7000 km.
        case KeplerianType::MeanKozaiPPT3: return wgs72_earth_model().mu;
        case KeplerianType::MeanBrouwerXP:
        case KeplerianType::Osculating: return egm96_model().mu;
    }
    return egm96_model().mu;
}

}  // namespace velunor::bodies
