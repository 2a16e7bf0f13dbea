// PEF and TEME: the IAU 1982 sidereal rotation between them, and TEME–ITRF with the finals.1980
// values. The single-state methods keep the interpreter lock; the batches release it around
// their kernel.
#include <optional>

#include "bindings/frames/frame_docs.hpp"
#include "bindings/frames/frames_classes.hpp"
#include "bindings/frames/frames_support.hpp"
#include "bindings/time/time_classes.hpp"
#include "frames/teme.hpp"

namespace velunor::bindings {
namespace {
namespace frames_frame_pef_teme_local {

using namespace frames_support;
using frame_docs::Conversion;
using frames::OptionalVectors;
using frames::PositionVelocity;
using frames::Vectors;
using time::ModifiedJulianDate;
using time::TimeSystem;
namespace teme = frames::teme;

// A single-state conversion at the epoch's day count in `System` (UT1 for the sidereal rotation,
// UTC for the finals.1980 path, which looks its values up itself).
template <auto Convert, TimeSystem System>
Result<PositionVelocity, eop::EopError> at_day_count(const ModifiedJulianDate& epoch, const Vector3& position,
                                                     const std::optional<Vector3>& velocity) {
    // System is a template argument, but Convert receives a bare day count that no longer says
    // which time scale it is in. Pairing a UT1 function with UTC would compile and turn the frame
    // wrongly: a UT1-UTC of 0.5 s is about 0.26 km at 7000 km.
    auto mjd = day_count_in(epoch, System);
    // A failed time conversion returns before the value is read; the error is moved out, as the
    // local result is not used again.
    if (!mjd) return Err{std::move(mjd).error()};
    return Convert(*mjd, position, velocity);
}

// A TEME–PEF conversion at the finals.1980 UT1 of the epoch, the UT1 of the TEME–ITRF road, so that
// TEME → PEF → ITRF is TEME → ITRF.
template <auto Convert>
Result<PositionVelocity, eop::EopError> at_teme_ut1(const ModifiedJulianDate& epoch, const Vector3& position,
                                                    const std::optional<Vector3>& velocity) {
    // Reads the whole record but uses the UT1 alone, since PEF has no polar motion. Taking UT1
    // from another table would break the equality of the two routes: a difference of 0.1 ms is
    // about 5 cm at 7000 km.
    auto eop = teme_itrf_batch_eop(epoch);
    if (!eop) return Err{std::move(eop).error()};
    return Convert(eop->mjd_ut1, position, velocity);
}

// Cuts the record down to the one number the PEF kernels take first, keeping the error type, so
// that pef_batch and pef_flat_batch can hand it to the batch runners as their lookup step.
Result<double, eop::EopError> teme_mjd_ut1(const ModifiedJulianDate& epoch) {
    auto eop = teme_itrf_batch_eop(epoch);
    if (!eop) return Err{std::move(eop).error()};
    return eop->mjd_ut1;
}

// The TEME–PEF batches at that MJD UT1.
template <auto Kernel>
Result<frames::BatchResult, TextError> pef_batch(const ModifiedJulianDate& epoch, const VectorList& positions,
                                                 const std::optional<VectorList>& velocities) {
    // The lookup is passed as a callable and not as a value, so its failure reaches run_batch as a
    // Result and is turned into the TextError there. One epoch gives one UT1 for the whole list;
    // states at different epochs need separate calls.
    return run_batch(positions, velocities, [&] { return teme_mjd_ut1(epoch); }, Kernel);
}
template <auto Kernel>
Result<FlatResult, TextError> pef_flat_batch(const ModifiedJulianDate& epoch, std::span<const double> positions,
                                             const std::optional<FlatList>& velocities) {
    // Same lookup and kernel as pef_batch, over a flat list of stride 3: vector i occupies
    // elements 3i to 3i+2, so six numbers hold two vectors. The span does not own its data, which
    // must stay alive for the whole call.
    return run_flat_batch(positions, velocities, [&] { return teme_mjd_ut1(epoch); }, Kernel);
}

// The TEME–ITRF batches with the finals.1980 values looked up once.
template <auto Kernel>
auto with_itrf_eop(const teme::ItrfEop& eop, Vectors positions, OptionalVectors velocities) {
    // Adapts the kernel to the batch runners, which supply a looked-up value, the positions and
    // the velocities. The kernel wants the record taken apart, with UT1 in front and the pole
    // coordinates last, x before y.
    return Kernel(eop.mjd_ut1, positions, velocities, eop.polar_x, eop.polar_y);
}
template <auto Kernel>
Result<frames::BatchResult, TextError> itrf_batch(const ModifiedJulianDate& epoch, const VectorList& positions,
                                                  const std::optional<VectorList>& velocities) {
    // Passes the adapter and not Kernel itself, because the lookup yields an ItrfEop where the PEF
    // batches yield a plain number. UT1 and the pole come from one record, so they belong to the
    // same epoch.
    return run_batch(positions, velocities, [&] { return teme_itrf_batch_eop(epoch); }, &with_itrf_eop<Kernel>);
}
template <auto Kernel>
Result<FlatResult, TextError> itrf_flat_batch(const ModifiedJulianDate& epoch, std::span<const double> positions,
                                              const std::optional<FlatList>& velocities) {
    // Differs from itrf_batch in the list layout alone; lookup, adapter and kernel are shared, so
    // a change to the kernel affects both forms.
    return run_flat_batch(positions, velocities, [&] { return teme_itrf_batch_eop(epoch); }, &with_itrf_eop<Kernel>);
}

// No mention of TT: the sidereal time runs on UT1 and the table is looked up by UTC, so this chain
// has no TT step to fail.
constexpr const char* kFinals1980Raises =
    "when the epoch cannot be converted to UTC, or the finals.1980 table is missing or does not cover the epoch's "
    "UTC.";

// Example of the gain: a point at rest in PEF at (6378, 0, 0) km moves in TEME at ω · 6378 km,
// about 0.465 km/s eastward. That is also why the position must be known to convert a velocity.
constexpr Conversion kPefToTeme{"to_teme", "PEF", "TEME", frame_docs::kEpoch,
                                "Rotates by the IAU 1982 Greenwich mean sidereal time at the epoch's UT1 (UT1-UTC from "
                                "the finals.1980 table, as for ITRF); the velocity gains the Earth-rotation term "
                                "ω × r.",
                                kFinals1980Raises};
// The inverse of the entry above: the 0.465 km/s of that equatorial point is removed again,
// leaving it at rest in PEF.
constexpr Conversion kPefFromTeme{"from_teme", "TEME", "PEF", frame_docs::kEpoch,
                                  "Rotates by the IAU 1982 Greenwich mean sidereal time at the epoch's UT1 (UT1-UTC "
                                  "from the finals.1980 table, as for ITRF); the velocity loses the Earth-rotation "
                                  "term ω × r.",
                                  kFinals1980Raises};
// The TEME class offers the same two rotations from its own side, so it borrows the model texts:
// TEME to PEF is `from_teme` of PEF. The PEF constants have to be declared first for this to
// compile.
constexpr Conversion kTemeToPef{"to_pef", "TEME", "PEF", frame_docs::kEpoch, kPefFromTeme.model, kFinals1980Raises};
constexpr Conversion kTemeFromPef{"from_pef", "PEF", "TEME", frame_docs::kEpoch, kPefToTeme.model, kFinals1980Raises};
// The order is part of the definition, as rotations do not commute: sidereal time leads to PEF,
// then polar motion leads on to ITRF.
constexpr Conversion kTemeToItrf{
    "to_itrf", "TEME", "ITRF", frame_docs::kEpoch,
    "Rotates by the IAU 1982 Greenwich mean sidereal time and then by polar motion, with UT1-UTC and the pole "
    "coordinates of the finals.1980 table at the epoch's UTC; the velocity loses the Earth-rotation term ω × r.",
    kFinals1980Raises};
// Undoes the steps of `to_itrf` in reverse order, so polar motion comes off before the sidereal
// rotation is reversed.
constexpr Conversion kTemeFromItrf{
    "from_itrf", "ITRF", "TEME", frame_docs::kEpoch,
    "Rotates by polar motion and then by the IAU 1982 Greenwich mean sidereal time, with the pole coordinates and "
    "UT1-UTC of the finals.1980 table at the epoch's UTC; the velocity gains the Earth-rotation term ω × r.",
    kFinals1980Raises};

using P = Bind<frame_namespaces::PefFrame>;
// Just the single-state forms are bound here. For batches between these frames, the TEME class has
// `to_pef_batch` and `from_pef_batch` with their flat forms.
const ClassItem kPefItems[] = {
    P::static_method<&at_teme_ut1<&teme::pef_to_teme>, "to_teme(epoch, position, velocity)">(
        frame_docs::single_doc(kPefToTeme)),
    P::static_method<&at_teme_ut1<&teme::teme_to_pef>, "from_teme(epoch, position, velocity)">(
        frame_docs::single_doc(kPefFromTeme)),
};

using T = Bind<frame_namespaces::TemeFrame>;
// Watch the time scale when adding entries: the single ITRF functions take a UTC day count and
// look up their values themselves, while the ITRF batch kernels take UT1 plus the pole coordinates
// already looked up. The PEF entries take UT1 in both forms. Single and batch docs come from the
// same Conversion, so both forms must keep the same meaning.
const ClassItem kTemeItems[] = {
    T::static_method<&at_teme_ut1<&teme::teme_to_pef>, "to_pef(epoch, position, velocity)">(
        frame_docs::single_doc(kTemeToPef)),
    T::static_method<&at_teme_ut1<&teme::pef_to_teme>, "from_pef(epoch, position, velocity)">(
        frame_docs::single_doc(kTemeFromPef)),
    T::static_method<&at_day_count<&teme::to_itrf, TimeSystem::UTC>, "to_itrf(epoch, position, velocity)">(
        frame_docs::single_doc(kTemeToItrf)),
    T::static_method<&at_day_count<&teme::from_itrf, TimeSystem::UTC>, "from_itrf(epoch, position, velocity)">(
        frame_docs::single_doc(kTemeFromItrf)),
    T::static_method<&pef_batch<&teme::to_pef_batch>, "to_pef_batch(epoch, positions, velocities)">(
        frame_docs::batch_doc(kTemeToPef)),
    T::static_method<&pef_flat_batch<&teme::to_pef_batch>, "to_pef_batch_flat(epoch, positions, velocities)">(
        frame_docs::flat_batch_doc(kTemeToPef)),
    T::static_method<&pef_batch<&teme::from_pef_batch>, "from_pef_batch(epoch, positions, velocities)">(
        frame_docs::batch_doc(kTemeFromPef)),
    T::static_method<&pef_flat_batch<&teme::from_pef_batch>, "from_pef_batch_flat(epoch, positions, velocities)">(
        frame_docs::flat_batch_doc(kTemeFromPef)),
    T::static_method<&itrf_batch<&teme::to_itrf_batch>, "to_itrf_batch(epoch, positions, velocities)">(
        frame_docs::batch_doc(kTemeToItrf)),
    T::static_method<&itrf_flat_batch<&teme::to_itrf_batch>, "to_itrf_batch_flat(epoch, positions, velocities)">(
        frame_docs::flat_batch_doc(kTemeToItrf)),
    T::static_method<&itrf_batch<&teme::from_itrf_batch>, "from_itrf_batch(epoch, positions, velocities)">(
        frame_docs::batch_doc(kTemeFromItrf)),
    T::static_method<&itrf_flat_batch<&teme::from_itrf_batch>, "from_itrf_batch_flat(epoch, positions, velocities)">(
        frame_docs::flat_batch_doc(kTemeFromItrf)),
};

}  // namespace frames_frame_pef_teme_local
}  // namespace

// Created on the first call and kept for the process; later calls return the same object.
// kPefItems is filled during static initialisation, so spec() has to be called after that.
const ClassTypeSpec& ClassInfo<frame_namespaces::PefFrame>::spec() {
    static const ClassTypeSpec spec = frames_frame_pef_teme_local::P::spec(R"doc(Pseudo-Earth-Fixed (PEF) frame.

Earth-fixed axes without polar motion: PEF lies between TEME, after the rotation by the IAU 1982 Greenwich mean sidereal time, and ITRF, after polar motion. The TEME-PEF rotation needs UT1, which it takes from the finals.1980 table as the TEME-ITRF conversion does (so TEME to PEF to ITRF equals TEME to ITRF), and the leap-second table, so the data files must be loaded (see `velunor.data.load_data_files`). The class only groups static methods; it has no instances.)doc",
                                                                           frames_frame_pef_teme_local::kPefItems);
    return spec;
}

// Works as the PEF spec does, over kTemeItems. The note on ValueError in the class text repeats
// kFinals1980Raises in other words and has to change with it.
const ClassTypeSpec& ClassInfo<frame_namespaces::TemeFrame>::spec() {
    static const ClassTypeSpec spec =
        frames_frame_pef_teme_local::T::spec(R"doc(True Equator, Mean Equinox (TEME) frame.

The output frame of the SGP4/SDP4 propagators. Converts to and from ITRF (IAU 1982 sidereal time and polar motion) and PEF (sidereal time alone), singly, in batches of 3-tuples at one epoch, or in flat batches of stride-3 float lists. The epoch-dependent methods need Earth-orientation data: both take UT1-UTC (and the ITRF conversions polar motion) from the finals.1980 table, the same values on every leg, so TEME to PEF to ITRF equals TEME to ITRF.

Note: the TEME to ITRF and TEME to PEF conversions raise ValueError when the epoch cannot be converted to UTC or the finals.1980 table is missing or does not cover it. The class only groups static methods; it has no instances.)doc",
                                             frames_frame_pef_teme_local::kTemeItems);
    return spec;
}

}  // namespace velunor::bindings
