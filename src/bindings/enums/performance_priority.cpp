// The Python class `PerformancePriority` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/performance_priority.hpp"

namespace velunor::bindings {

// Publishes the accuracy-against-speed setting to Python, with most of the content in the help
// text that explains what each level changes. The other members are plain options, and spec()
// passes the whole on.
template <>
struct EnumInfo<frames::PerformancePriority> {
    using E = frames::PerformancePriority;
    static constexpr const char* name = "PerformancePriority";
    // The distances are the angle in radians times the radius: 0.55 mas is about 2.7e-9 rad,
    // giving 2.5 cm at 9,500 km and 1 m at 384,400 km. Work them out again if an angle changes.
    // Line breaks inside a raw string become part of the text, which is why each variant stays on
    // one long line.
    static constexpr const char* doc =
        R"doc(Accuracy against speed of the frame transforms, the Sun and Moon positions and the integrator presets.

Variants:
    Precision: the full IAU 2006/2000A precession-nutation in the GCRS and J2000 conversions to and from ITRF (within 8 µas of ERFA's chain with the same Earth-orientation values: 0.4 mm at 9,500 km), and the Sun and Moon from the tabulated sun.441 and moon.441 ephemerides.
    Balanced: the truncated IAU 2000B nutation in those conversions (0.55 mas from the full chain: 2.5 cm at 9,500 km, 1 m at lunar distance), and the Sun and Moon from low-precision analytic series in the mean equator of date (against the DE421 tables sun.441 and moon.441 every 6 hours over 2000-2040: the Sun within 0.012 degrees in direction and 13,200 km in distance, the Moon within 2.6 degrees and 7,700 km).
    Speed: in the frame conversions and the Sun and Moon positions the same models as Balanced, with identical results; only the integrator presets differ (a smaller gravity field, no solid tides).

The TEME, PEF and ITRF conversions of the SGP4 family take no priority: their IAU 1982 sidereal time is within 10 µas of ERFA's gmst82 at the same UT1.)doc";
    // Balanced and Speed cannot be merged, although their frame conversions agree, because the
    // integrator presets tell them apart.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Precision", E::Precision}, {"Balanced", E::Balanced}, {"Speed", E::Speed},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<frames::PerformancePriority>::spec() { return enum_spec<frames::PerformancePriority>(); }

}  // namespace velunor::bindings
