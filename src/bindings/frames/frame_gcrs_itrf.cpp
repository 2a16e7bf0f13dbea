// GCRS and ITRF: the CIO-based IAU 2006/2000 rotation with the finals.2000 values, GCRS–TEME
// through ITRF, the constant frame bias to J2000, and ITRF–PEF by polar motion alone. The core
// conversions take the epoch in any time system and fail with their own texts.
#include <optional>

#include "bindings/enums/performance_priority.hpp"
#include "bindings/frames/frame_docs.hpp"
#include "bindings/frames/frames_classes.hpp"
#include "bindings/frames/frames_support.hpp"
#include "bindings/time/time_classes.hpp"
#include "frames/gcrs.hpp"
#include "frames/j2000.hpp"

namespace velunor::bindings {
namespace {
namespace frames_frame_gcrs_itrf_local {

using namespace frames_support;
using frame_docs::Conversion;
using frames::OptionalVectors;
using frames::PerformancePriority;
using frames::PositionVelocity;
using frames::Vectors;
using time::ModifiedJulianDate;
namespace gcrs = frames::gcrs;
namespace itrf = frames::itrf;
namespace j2000 = frames::j2000;


// A conversion that keeps the interpreter lock.
template <auto Convert>
Result<PositionVelocity, TextError> held(const ModifiedJulianDate& epoch, const Vector3& position,
                                         const std::optional<Vector3>& velocity) {
    // The core result goes straight through with_text, which gives the error its text form. There
    // is no without_lock here, unlike the TEME conversions of the J2000 class, so Convert should
    // stay a short call that needs no other Python thread to make progress.
    return with_text(Convert(epoch, position, velocity));
}

// Reads on from "when", as the `raises` field of Conversion expects. kGcrsToItrsMatrixDoc spells
// out the same condition by hand, so a change here has to be made there too.
constexpr const char* kFinals2000Raises =
    "when the epoch cannot be converted to UTC or TT, or the finals.2000 table is missing or does not cover the "
    "epoch's UTC.";
// Names two tables because the route through ITRF has two legs: finals.2000 serves the GCRS leg
// and finals.1980 both legs. An epoch covered by just one of them still fails.
constexpr const char* kTemeRaises =
    "when the epoch cannot be converted to UTC or TT, or the finals.2000 or finals.1980 table is missing or does not "
    "cover the epoch's UTC.";
// Scale of the velocity term: ω is about 7.292e-5 rad/s, so at 7000 km from the axis ω × r is
// about 0.51 km/s, far too much to leave out. The two error bounds fit one another: 3.3 mm/s at
// 384 400 km is about 8.6e-12 rad/s, which gives 0.06 mm/s at 7000 km, within the 0.1 mm/s quoted.
constexpr const char* kItrsModel =
    "Rotates by the CIO-based IAU 2006/2000 chain (CIP X, Y and the CIO locator s, the Earth rotation angle, polar "
    "motion with the TIO locator s') with the finals.2000 values at the epoch. With a velocity, the Earth-rotation "
    "term ω × r is taken out (into ITRF) or put back (into GCRS); at Precision the rate of the Earth-rotation "
    "factor of the matrix carries the velocity instead (the Earth rotation angle at its nominal rate, with "
    "precession-nutation held fixed and no length-of-day term: within 0.1 mm/s of the full derivative in LEO, "
    "3.3 mm/s at lunar distance).";
// The shared UT1 matters because one leg turns by the Earth's rotation and the other turns back.
// An error common to both drops out, while a 1 ms disagreement between two tables would leave
// about 0.5 m at 7000 km.
constexpr const char* kTemeModel =
    "Goes through ITRF: GCRS to ITRF by the CIO-based IAU 2006/2000 chain, ITRF to TEME by polar motion and the IAU "
    "1982 sidereal time. Both legs take UT1-UTC and the pole coordinates from the finals.1980 table (the GCRS leg "
    "only dX and dY from finals.2000), so they cancel and the result does not depend on which table predicts UT1; "
    "`priority` chooses the model of the GCRS leg only.";
// An angle of 23 mas is about 1.1e-7 rad, or 0.8 m at 7000 km. The matrix is constant, so it has
// no rate and the velocity needs no extra term.
constexpr const char* kBiasModel =
    "Multiplies by the constant IAU 2000 frame-bias matrix (about 23 mas); positions and velocities alike, with no "
    "epoch and no data.";
// Both frames turn with the Earth, which is why the velocity takes the same rotation as the
// position and no ω × r. A pole coordinate of 0.3" is about 1.5e-6 rad, some 9 m at the Earth's
// surface.
constexpr const char* kPolarMotionModel =
    "Rotates by polar motion alone, W = Ry(-xp)·Rx(-yp) from PEF to ITRF with the finals.1980 pole coordinates at "
    "the epoch's UTC, those of TEME to ITRF (so TEME to PEF to ITRF equals TEME to ITRF): no TIO locator and no "
    "Earth-rotation term.";
// TT is not mentioned because this path has no precession or nutation to evaluate; UTC is enough
// to look up the pole.
constexpr const char* kPolarMotionRaises =
    "when the epoch cannot be converted to UTC, or the finals.1980 table is missing or does not cover the epoch's "
    "UTC.";

// Both directions share one model text, so that text has to read correctly either way; just the
// frame names swap. kEpochAndPriority is 3, which contains the kEpoch bit (1), so a mask with
// kEpoch holds for it as well. The field must agree with the arguments in the signature bound
// below.
constexpr Conversion kGcrsToItrf{"to_itrf", "GCRS", "ITRF", frame_docs::kEpochAndPriority, kItrsModel,
                                 kFinals2000Raises};
constexpr Conversion kGcrsFromItrf{"from_itrf", "ITRF", "GCRS", frame_docs::kEpochAndPriority, kItrsModel,
                                   kFinals2000Raises};
constexpr Conversion kGcrsToTeme{"to_teme", "GCRS", "TEME", frame_docs::kEpochAndPriority, kTemeModel, kTemeRaises};
constexpr Conversion kGcrsFromTeme{"from_teme", "TEME", "GCRS", frame_docs::kEpochAndPriority, kTemeModel,
                                   kTemeRaises};
// A null `raises` marks a conversion that cannot fail: it reads neither an epoch nor a table.
constexpr Conversion kGcrsToJ2000{"to_j2000", "GCRS", "J2000", frame_docs::kVectorsOnly, kBiasModel, nullptr};
constexpr Conversion kGcrsFromJ2000{"from_j2000", "J2000", "GCRS", frame_docs::kVectorsOnly, kBiasModel, nullptr};
constexpr Conversion kItrfToPef{"to_pef", "ITRF", "PEF", frame_docs::kEpoch, kPolarMotionModel, kPolarMotionRaises};
constexpr Conversion kItrfFromPef{"from_pef", "PEF", "ITRF", frame_docs::kEpoch, kPolarMotionModel,
                                  kPolarMotionRaises};

// Written out in full because Conversion describes methods that take and return vectors, while
// this one returns a matrix. Line breaks inside the raw string are part of the Python doc.
constexpr const char* kGcrsToItrsMatrixDoc = R"doc(Returns the rotation matrix mapping GCRS coordinates to ITRS at the epoch.

The matrix of `to_itrf`: the CIO-based IAU 2006/2000 chain with the finals.2000 values at the epoch, memoised per thread. ITRS position = M · GCRS position, and the transpose maps ITRS to GCRS.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.
    priority (PerformancePriority): Precision for the full IAU 2006/2000A series; Balanced and Speed both give the IAU 2000B matrix.

Returns:
    tuple[tuple[float, float, float], tuple[float, float, float], tuple[float, float, float]]: the matrix, row by row.

Raises:
    ValueError: when the epoch cannot be converted to UTC or TT, or the finals.2000 table is missing or does not cover the epoch's UTC.)doc";

using G = Bind<frame_namespaces::GcrsFrame>;
// Each entry ties a function, a hand-written signature and a doc together, and the compiler does
// not check that the doc matches the function. The batch and the flat batch wrap the same core
// kernel, so they differ in list layout and not in the mathematics. The bias entries look reversed
// but are not: `to_j2000` binds j2000::from_gcrs, since the core names are seen from J2000. The
// single_doc calls run during static initialisation, when this array is filled.
const ClassItem kGcrsItems[] = {
    G::static_method<&with_priority<&gcrs::to_itrf>, "to_itrf(epoch, position, velocity, priority)">(
        frame_docs::single_doc(kGcrsToItrf)),
    G::static_method<&with_priority<&gcrs::from_itrf>, "from_itrf(epoch, position, velocity, priority)">(
        frame_docs::single_doc(kGcrsFromItrf)),
    G::static_method<&with_priority<&gcrs::to_teme>, "to_teme(epoch, position, velocity, priority)">(
        frame_docs::single_doc(kGcrsToTeme)),
    G::static_method<&with_priority<&gcrs::from_teme>, "from_teme(epoch, position, velocity, priority)">(
        frame_docs::single_doc(kGcrsFromTeme)),
    G::static_method<&j2000::from_gcrs, "to_j2000(position, velocity)">(frame_docs::single_doc(kGcrsToJ2000)),
    G::static_method<&j2000::to_gcrs, "from_j2000(position, velocity)">(frame_docs::single_doc(kGcrsFromJ2000)),
    G::static_method<&priority_batch<&gcrs::to_itrf_batch>, "to_itrf_batch(epoch, positions, velocities, priority)">(
        frame_docs::batch_doc(kGcrsToItrf)),
    G::static_method<&priority_flat_batch<&gcrs::to_itrf_batch>,
                     "to_itrf_batch_flat(epoch, positions, velocities, priority)">(
        frame_docs::flat_batch_doc(kGcrsToItrf)),
    G::static_method<&priority_batch<&gcrs::from_itrf_batch>,
                     "from_itrf_batch(epoch, positions, velocities, priority)">(frame_docs::batch_doc(kGcrsFromItrf)),
    G::static_method<&priority_flat_batch<&gcrs::from_itrf_batch>,
                     "from_itrf_batch_flat(epoch, positions, velocities, priority)">(
        frame_docs::flat_batch_doc(kGcrsFromItrf)),
    G::static_method<[](const ModifiedJulianDate& epoch, PerformancePriority priority) {
        // The lambda captures nothing, which is what lets it serve as a template argument. It
        // exists to add with_text around the core call.
        return with_text(gcrs::gcrs_to_itrs_matrix(epoch, priority));
    }, "gcrs_to_itrs_matrix(epoch, priority)">(kGcrsToItrsMatrixDoc),
};

using I = Bind<frame_namespaces::ItrfFrame>;
// Both entries use held and take no priority, because polar motion alone involves no choice of
// nutation series.
const ClassItem kItrfItems[] = {
    I::static_method<&held<&itrf::to_pef>, "to_pef(epoch, position, velocity)">(frame_docs::single_doc(kItrfToPef)),
    I::static_method<&held<&itrf::from_pef>, "from_pef(epoch, position, velocity)">(
        frame_docs::single_doc(kItrfFromPef)),
};

}  // namespace frames_frame_gcrs_itrf_local
}  // namespace

// The static inside is built on the first call, and C++ runs that initialisation once even with
// concurrent callers. It reads kGcrsItems, which is filled at run time, so spec() must not be
// called from another file's static initialiser that may run earlier.
const ClassTypeSpec& ClassInfo<frame_namespaces::GcrsFrame>::spec() {
    static const ClassTypeSpec spec =
        frames_frame_gcrs_itrf_local::G::spec(R"doc(Geocentric Celestial Reference System (GCRS).

The Earth-centred inertial frame of the IAU 2000A/2006 precession-nutation models. `from_itrf` / `to_itrf` and `from_teme` / `to_teme` are the common conversions; `to_j2000` / `from_j2000` apply the constant frame bias. The epoch-dependent methods need the finals.2000 (Finals 2000A) data, and the TEME ones the finals.1980 data too; `priority` chooses between the full IAU 2006/2000A series (Precision) and IAU 2000B (Balanced, Speed). The class only groups static methods; it has no instances.)doc",
                                              frames_frame_gcrs_itrf_local::kGcrsItems);
    return spec;
}

// Follows the same first-call pattern over kItrfItems, with the same need for that array to be
// filled beforehand. The returned reference stays valid until the process shuts down.
const ClassTypeSpec& ClassInfo<frame_namespaces::ItrfFrame>::spec() {
    static const ClassTypeSpec spec =
        frames_frame_gcrs_itrf_local::I::spec(R"doc(International Terrestrial Reference Frame (ITRF).

Earth-fixed axes with polar motion. Converts to and from PEF by the polar motion of the finals.1980 table at the epoch (that of the TEME conversions); the conversions to inertial frames are methods of GCRS, J2000 and TEME. The class only groups static methods; it has no instances.)doc",
                                              frames_frame_gcrs_itrf_local::kItrfItems);
    return spec;
}

}  // namespace velunor::bindings
