// J2000 (EME2000): the constant frame bias to GCRS, ITRF through GCRS, and TEME through IAU 1976
// precession and IAU 1980 nutation with the finals.1980 corrections.
#include <optional>

#include "bindings/enums/performance_priority.hpp"
#include "bindings/frames/frame_docs.hpp"
#include "bindings/frames/frames_classes.hpp"
#include "bindings/frames/frames_support.hpp"
#include "bindings/time/time_classes.hpp"
#include "frames/j2000.hpp"

namespace velunor::bindings {
namespace {
namespace frames_frame_j2000_local {

using namespace frames_support;
using frame_docs::Conversion;
using frames::PerformancePriority;
using frames::PositionVelocity;
using time::ModifiedJulianDate;
namespace j2000 = frames::j2000;

// Serves the TEME conversions, whose precession-nutation chain is fixed, so there is no priority
// to pass on. It is the counterpart of with_priority for functions with three arguments.
template <auto Convert>
Result<PositionVelocity, TextError> without_priority(const ModifiedJulianDate& epoch, const Vector3& position,
                                                     const std::optional<Vector3>& velocity) {
    // Capturing by reference works because the result is needed before this function returns, so
    // the arguments outlive the call. Convert runs inside without_lock and must therefore not
    // touch Python objects.
    return without_lock([&] { return Convert(epoch, position, velocity); });
}

// The GCRS class describes the same rotation with the same words in its own file-local constant;
// edit the two together or the classes will document one matrix differently.
constexpr const char* kBiasModel =
    "Multiplies by the constant IAU 2000 frame-bias matrix (about 23 mas); positions and velocities alike, with no "
    "epoch and no data.";
// The bias adds nothing to the velocity term, being constant, so the Earth-rotation handling is
// that of the GCRS conversion. For a point at 7000 km on the equator the term is about 0.51 km/s.
constexpr const char* kItrfModel =
    "Goes through GCRS: the constant frame bias, and the CIO-based IAU 2006/2000 chain with the finals.2000 values "
    "at the epoch. With a velocity, the Earth-rotation term ω × r is taken out (into ITRF) or put back (into J2000); "
    "at Precision the rate of the Earth-rotation factor of the matrix carries the velocity instead (the Earth "
    "rotation angle at its nominal rate, with precession-nutation held fixed and no length-of-day term: within "
    "0.1 mm/s of the full derivative in LEO, 3.3 mm/s at lunar distance).";
// Just finals.2000 is named: the bias leg needs no data, so what can fail is the GCRS–ITRF leg.
constexpr const char* kItrfRaises =
    "when the epoch cannot be converted to UTC or TT, or the finals.2000 table is missing or does not cover the "
    "epoch's UTC.";
// The figures can be checked: 0.1" is 4.85e-7 rad, which at 7000 km is about 3.4 m, the "3 m" of
// the text. The 1 mm agreement corresponds to about 1.4e-10 rad, or 0.03 mas. No ω × r appears
// because neither frame turns with the Earth.
constexpr const char* kTemeModel =
    "Rotates by the IAU 2000 frame bias, IAU 1976 precession, IAU 1980 nutation with the finals.1980 corrections "
    "dPsi and dEpsilon at the epoch's UTC, and the IAU 1994 equation of the equinoxes with the corrected dPsi (the "
    "corrections are pole offsets in the GCRS, so this agrees with the route through GCRS and ITRF). Past the last "
    "day the table gives them (its predictions carry UT1 and the pole months further), the offsets that put the "
    "chain's pole on the IAU 2006/2000A pole stand in for them, so the two routes still agree (about 1 mm in LEO; "
    "zero offsets would leave the 1980 theory's 0.1\", 3 m). TEME is taken as inertial, so velocities rotate like "
    "positions.";
constexpr const char* kTemeRaises =
    "when the epoch cannot be converted to UTC or TT, or the finals.1980 table is missing or does not cover the "
    "epoch's UTC.";

// Needs neither epoch nor data, hence kVectorsOnly and the null `raises`. The same core function
// also backs `from_j2000` of the GCRS class, so a change in its behaviour shows in both classes.
constexpr Conversion kToGcrs{"to_gcrs", "J2000", "GCRS", frame_docs::kVectorsOnly, kBiasModel, nullptr};
constexpr Conversion kFromGcrs{"from_gcrs", "GCRS", "J2000", frame_docs::kVectorsOnly, kBiasModel, nullptr};
// Priority is offered here because the route passes through the GCRS–ITRF chain, where it selects
// the nutation series.
constexpr Conversion kToItrf{"to_itrf", "J2000", "ITRF", frame_docs::kEpochAndPriority, kItrfModel, kItrfRaises};
constexpr Conversion kFromItrf{"from_itrf", "ITRF", "J2000", frame_docs::kEpochAndPriority, kItrfModel, kItrfRaises};
// Marked kEpoch and not kEpochAndPriority to match the three-argument signature bound below; with
// the wrong value the doc would describe an argument the method does not accept.
constexpr Conversion kToTeme{"to_teme", "J2000", "TEME", frame_docs::kEpoch, kTemeModel, kTemeRaises};
constexpr Conversion kFromTeme{"from_teme", "TEME", "J2000", frame_docs::kEpoch, kTemeModel, kTemeRaises};

using J = Bind<frame_namespaces::J2000Frame>;
// Wrappers follow the arguments: the bias functions are bound directly, ITRF goes through
// with_priority and TEME through without_priority. Batch forms exist for ITRF alone, and each
// batch and flat pair shares one kernel. The array is filled at run time because the docs are
// composed by function calls.
const ClassItem kItems[] = {
    J::static_method<&j2000::to_gcrs, "to_gcrs(position, velocity)">(frame_docs::single_doc(kToGcrs)),
    J::static_method<&j2000::from_gcrs, "from_gcrs(position, velocity)">(frame_docs::single_doc(kFromGcrs)),
    J::static_method<&with_priority<&j2000::to_itrf>, "to_itrf(epoch, position, velocity, priority)">(
        frame_docs::single_doc(kToItrf)),
    J::static_method<&with_priority<&j2000::from_itrf>, "from_itrf(epoch, position, velocity, priority)">(
        frame_docs::single_doc(kFromItrf)),
    J::static_method<&without_priority<&j2000::to_teme>, "to_teme(epoch, position, velocity)">(
        frame_docs::single_doc(kToTeme)),
    J::static_method<&without_priority<&j2000::from_teme>, "from_teme(epoch, position, velocity)">(
        frame_docs::single_doc(kFromTeme)),
    J::static_method<&priority_batch<&j2000::to_itrf_batch>, "to_itrf_batch(epoch, positions, velocities, priority)">(
        frame_docs::batch_doc(kToItrf)),
    J::static_method<&priority_flat_batch<&j2000::to_itrf_batch>,
                     "to_itrf_batch_flat(epoch, positions, velocities, priority)">(frame_docs::flat_batch_doc(kToItrf)),
    J::static_method<&priority_batch<&j2000::from_itrf_batch>,
                     "from_itrf_batch(epoch, positions, velocities, priority)">(frame_docs::batch_doc(kFromItrf)),
    J::static_method<&priority_flat_batch<&j2000::from_itrf_batch>,
                     "from_itrf_batch_flat(epoch, positions, velocities, priority)">(
        frame_docs::flat_batch_doc(kFromItrf)),
};

}  // namespace frames_frame_j2000_local
}  // namespace

// Built on first use from kItems and then shared by later callers. The call must come after this
// file's static initialisation, or kItems would still be empty of its entries.
const ClassTypeSpec& ClassInfo<frame_namespaces::J2000Frame>::spec() {
    static const ClassTypeSpec spec =
        frames_frame_j2000_local::J::spec(R"doc(J2000 mean-equatorial inertial frame (EME2000).

The mean equator and equinox of J2000.0. It differs from GCRS by the constant IAU 2000 frame-bias rotation (about 23 mas), so `to_gcrs` and `from_gcrs` need no data; the epoch-dependent methods need Earth-orientation data: finals.2000 for ITRF (through GCRS), finals.1980 for TEME. The class only groups static methods; it has no instances.)doc",
                                          frames_frame_j2000_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
