// The Python class `TimeSystem` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/time_system.hpp"

namespace velunor::bindings {

// Exposes the six time scales to Python as a plain enum; it holds only names, codes and
// documentation, and does no conversion itself.
template <>
struct EnumInfo<time::TimeSystem> {
    using E = time::TimeSystem;
    static constexpr const char* name = "TimeSystem";
    static constexpr const char* doc =
        R"doc(Time reference system for epoch values.

Supported conversions: UTC - TAI - TT - TDB, UTC - UT1 and GPS - TAI.

Variants (get_value gives the code):
    UTC (0): Coordinated Universal Time, with leap seconds.
    TAI (1): International Atomic Time, continuous.
    TT (2): Terrestrial Time, TAI + 32.184 s.
    UT1 (3): Universal Time from Earth rotation, UTC + dUT1 of the Earth-orientation tables.
    TDB (4): Barycentric Dynamical Time, TT plus periodic terms.
    GPS (5): GPS time, TAI - 19 s.)doc";
    // The order agrees with the documented codes, which puts UT1 (3) between TT and TDB.
    static constexpr std::array<EnumAttribute<E>, 6> attributes{{
        {"UTC", E::UTC}, {"TAI", E::TAI}, {"TT", E::TT}, {"UT1", E::UT1}, {"TDB", E::TDB}, {"GPS", E::GPS},
    }};
    // The codes 0 to 5 are published in the docstring, so a new time scale belongs after GPS,
    // where it leaves the existing numbers as they are.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<time::TimeSystem>::spec() { return enum_spec<time::TimeSystem>(); }

}  // namespace velunor::bindings
