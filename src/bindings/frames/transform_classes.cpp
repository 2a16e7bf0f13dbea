// ITRFToTEMERotation and TEMEFrameTransform: a rotation built once for an epoch and applied to many
// vectors of that epoch. The apply methods only multiply by the stored matrices; the batch forms
// release the interpreter lock for their loop.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bindings/enums/reference_frame.hpp"
#include "bindings/frames/frames_classes.hpp"
#include "bindings/frames/frames_support.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"
#include "eop/time_conversions.hpp"
#include "frames/frame_messages.hpp"
#include "frames/teme.hpp"
#include "frames/transform.hpp"

namespace velunor::bindings {
namespace {
namespace frames_transform_classes_local {

using namespace frames_support;
using frames::ITRFToTEMERotation;
using frames::rotations::TEMEFrameTransform;
using time::ModifiedJulianDate;
using VectorListPair = std::pair<VectorList, VectorList>;
using FlatListPair = std::pair<FlatList, FlatList>;

// Applies `apply(position, velocity)` pair by pair into result lists sized before the loop, without
// the interpreter lock.
template <class Apply>
VectorListPair apply_pairs(std::span<const Vector3> positions, std::span<const Vector3> velocities, Apply apply) {
    // The lock stays released until this object is destroyed on return, so nothing below may touch
    // a Python object or call the Python API. The inputs are plain C++ vectors by now, converted
    // before the bound function was called.
    AllowThreads released;
    // Both result lists take their size from the positions alone. The caller must have made sure
    // that there are as many velocities; two empty inputs give two empty lists.
    VectorListPair out{VectorList(positions.size()), VectorList(positions.size())};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Unpacks one result pair into slot i of both lists, which keeps the input order. The
        // velocity index has no bounds check of its own and relies on the callers' length checks.
        std::tie(out.first[i], out.second[i]) = apply(positions[i], velocities[i]);
    }
    return out;
}

// The list form: lengths checked, then the loop.
template <class Apply>
Result<VectorListPair, TextError> apply_list_batch(const VectorList& positions, const VectorList& velocities,
                                                   Apply apply) {
    // This must come before the loop: with three positions and two velocities, apply_pairs would
    // read velocities[2] past the end. Element conversion happens earlier still, so a malformed
    // vector is reported before a length mismatch.
    if (auto checked = check_batch_lengths(positions.size(), velocities.size()); !checked) {
        return Err{std::move(checked).error()};
    }
    // The lists become spans here, so no vectors are copied on the way into the loop.
    return apply_pairs(positions, velocities, apply);
}

// The flat form: split (with its own checks), loop, flatten.
template <class Apply>
Result<FlatListPair, TextError> apply_flat_batch(std::span<const double> positions, std::span<const double> velocities,
                                                 Apply apply) {
    // Six position values and six velocity values become two vectors on each side. This step also
    // establishes the equal counts that apply_pairs depends on, so the loop must not run when it
    // fails.
    auto pairs = extract_flat_pairs(positions, velocities);
    if (!pairs) return Err{std::move(pairs).error()};
    // `pairs` stays alive for the whole loop, which keeps the storage behind both spans valid.
    VectorListPair out = apply_pairs(pairs->positions, pairs->velocities, apply);
    // Flattening starts after apply_pairs has returned, so it runs with the interpreter lock held
    // again. Two result vectors give six floats per list.
    return FlatListPair{flatten_vectors(out.first), flatten_vectors(out.second)};
}

// ---- ITRFToTEMERotation ----------------------------------------------------------------------

Result<ITRFToTEMERotation, TextError> make_itrf_to_teme(const ModifiedJulianDate& epoch) {
    // The table lookup is keyed by UTC, so the conversion has to come first. The error would be
    // large without it: an epoch in TAI in 2020 reads 37 s ahead of UTC, and the Earth turns about
    // 0.15 degrees in that time, roughly 17 km at the equator.
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{TextError{frames::with_error("UTC conversion failed: ", utc.error())}};
    // The lookup takes the epoch as one floating-point day count. The same value goes into the
    // error text below, so the message shows exactly the date that was looked up.
    const double mjd_utc = time::day_count(*utc);
    // The function is named for the opposite direction, but the object it returns is the
    // ITRFToTEMERotation whose apply methods take ITRF vectors to TEME. Do not invert it again.
    auto rotation = frames::teme::teme_to_itrf_rotation(mjd_utc);
    if (!rotation) return Err{TextError{frames::finals_lookup_text("1980", mjd_utc, rotation.error())}};
    return *rotation;
}

// The rotation itself (18 floats) is copied, so the loop reads no Python object.
auto rotation_apply(const ITRFToTEMERotation& rotation) {
    // Capturing by value also makes the returned callable independent of the argument's lifetime.
    return [rotation](const Vector3& position, const Vector3& velocity) {
        // The single-vector method calls the same function, which is what makes batch and single
        // results agree exactly. The velocity includes the Earth-rotation term: a site at rest on
        // the equator, 6378 km from the axis, gets about 7.292e-5 · 6378 = 0.465 km/s eastward in
        // TEME.
        return rotation.apply_with_velocity(position, velocity);
    };
}

using R = Bind<ITRFToTEMERotation>;
// The entries take the rotation as const, so each call holds a shared borrow of it and none can
// change the stored matrices. In the lambda entries the first parameter is the receiver, which the
// signature line writes as $self, and the remaining parameters must match that line in number and
// order.
const ClassItem kRotationItems[] = {
    R::constructor<&make_itrf_to_teme, "(epoch)">(),
    R::method<&ITRFToTEMERotation::apply, "apply($self, position)">(R"doc(Rotates an ITRF position into TEME.

r_teme = S·(W·r): polar motion W, then the sidereal rotation S, both fixed at construction.

Args:
    position (tuple[float, float, float]): the ITRF position [km]; a list is refused.

Returns:
    tuple[float, float, float]: the TEME position [km].)doc"),
    R::method<&ITRFToTEMERotation::apply_with_velocity, "apply_with_velocity($self, position, velocity)">(
        R"doc(Rotates an ITRF position and velocity into TEME.

r_teme = S·(W·r) and v_teme = S·(W·v) + ω × r_teme with ω = 7.2921158553e-5 rad/s about z: the same numbers as `TEME.from_itrf` at the epoch.

Args:
    position (tuple[float, float, float]): the ITRF position [km].
    velocity (tuple[float, float, float]): the ITRF velocity [km/s].

Returns:
    tuple[tuple[float, float, float], tuple[float, float, float]]: the TEME position [km] and velocity [km/s].)doc"),
    R::method<[](const ITRFToTEMERotation& rotation, const VectorList& positions, const VectorList& velocities) {
        // The receiver's shared borrow lasts for the whole call, including the part that runs
        // without the interpreter lock.
        return apply_list_batch(positions, velocities, rotation_apply(rotation));
    }, "apply_batch($self, positions, velocities)">(R"doc(Rotates many ITRF positions and velocities into TEME.

Each pair gives exactly what `apply_with_velocity` gives; the interpreter lock is released during the loop.

Args:
    positions (Sequence[tuple[float, float, float]]): ITRF positions [km].
    velocities (Sequence[tuple[float, float, float]]): ITRF velocities [km/s], one per position.

Returns:
    tuple[list[tuple[float, float, float]], list[tuple[float, float, float]]]: the TEME positions [km] and velocities [km/s] in input order.

Raises:
    ValueError: when the two lists differ in length.)doc"),
    R::method<[](const ITRFToTEMERotation& rotation, std::span<const double> positions,
                 std::span<const double> velocities) {
        // The spans view vectors that the argument storage holds until the call returns, so they
        // stay valid throughout the loop even if the caller's Python lists change meanwhile.
        return apply_flat_batch(positions, velocities, rotation_apply(rotation));
    }, "apply_batch_flat($self, positions, velocities)">(R"doc(Flat columnar twin of `apply_batch` (stride-3 `list[float]` I/O).

Takes and returns flat lists x0, y0, z0, x1, y1, z1, ...; the numbers are those of `apply_batch`, flattened.

Args:
    positions (Sequence[float]): ITRF positions [km], three values per vector.
    velocities (Sequence[float]): ITRF velocities [km/s] in the same layout with as many vectors.

Returns:
    tuple[list[float], list[float]]: the TEME positions [km] and velocities [km/s], flat.

Raises:
    ValueError: when a length is not a multiple of 3 (positions examined first) or the triple counts differ.)doc"),
};

// ---- TEMEFrameTransform ----------------------------------------------------------------------

auto transform_apply(const TEMEFrameTransform& transform) {
    // A copy for the same reason as in rotation_apply: the loop then depends on no Python-owned
    // record while the lock is released.
    return [transform](const Vector3& position, const Vector3& velocity) {
        // Uses the same function as the single `apply` entry, so a change to the velocity handling
        // reaches the single, list and flat forms together.
        return frames::rotations::apply_rotation(transform, position, velocity);
    };
}

using F = Bind<TEMEFrameTransform>;
// The constructor entry calls rotation_between directly, without a wrapper such as
// make_itrf_to_teme, so any error text must already be complete when that function returns it. The
// target is fixed here, and the later calls have no target argument.
const ClassItem kTransformItems[] = {
    F::constructor<&frames::rotations::rotation_between, "(epoch, target)">(),
    F::method<[](const TEMEFrameTransform& transform, const Vector3& position, const Vector3& velocity) {
        // Position and velocity go in together because the velocity result of an Earth-fixed
        // target depends on the position through ω × r. `apply_position` can do without a velocity
        // because the dependence does not run the other way.
        return frames::rotations::apply_rotation(transform, position, velocity);
    }, "apply($self, position, velocity)">(R"doc(Transforms a TEME position and velocity into the target frame.

Earth-fixed targets (ITRF, PEF) take the Earth-rotation term ω × r out of the velocity; GCRS takes it out at ITRF and puts it back after the GCRS rotation; J2000 rotates both vectors alike.

Args:
    position (tuple[float, float, float]): the TEME position [km].
    velocity (tuple[float, float, float]): the TEME velocity [km/s].

Returns:
    tuple[tuple[float, float, float], tuple[float, float, float]]: the position [km] and velocity [km/s] in the target frame.)doc"),
    F::method<&frames::rotations::apply_rotation_position, "apply_position($self, position)">(
        R"doc(Transforms a TEME position into the target frame.

The position part of `apply`, with no velocity: the same position that `apply` returns.

Args:
    position (tuple[float, float, float]): the TEME position [km].

Returns:
    tuple[float, float, float]: the position in the target frame [km].)doc"),
    F::method<[](const TEMEFrameTransform& transform, const VectorList& positions, const VectorList& velocities) {
        // Shares the length check and the loop with the ITRF class; only the callable differs.
        return apply_list_batch(positions, velocities, transform_apply(transform));
    }, "apply_batch($self, positions, velocities)">(R"doc(Transforms many TEME positions and velocities into the target frame.

Each pair gives exactly what `apply` gives; the interpreter lock is released during the loop.

Args:
    positions (Sequence[tuple[float, float, float]]): TEME positions [km].
    velocities (Sequence[tuple[float, float, float]]): TEME velocities [km/s], one per position.

Returns:
    tuple[list[tuple[float, float, float]], list[tuple[float, float, float]]]: the positions [km] and velocities [km/s] in the target frame, in input order.

Raises:
    ValueError: when the two lists differ in length.)doc"),
    F::method<[](const TEMEFrameTransform& transform, std::span<const double> positions,
                 std::span<const double> velocities) {
        // In the flat layout vector i starts at index 3·i, so the second satellite's x is element
        // 3 of each list.
        return apply_flat_batch(positions, velocities, transform_apply(transform));
    }, "apply_batch_flat($self, positions, velocities)">(R"doc(Flat columnar twin of `apply_batch` (stride-3 `list[float]` I/O).

Takes and returns flat lists x0, y0, z0, x1, y1, z1, ...; the numbers are those of `apply_batch`, flattened.

Args:
    positions (Sequence[float]): TEME positions [km], three values per vector.
    velocities (Sequence[float]): TEME velocities [km/s] in the same layout with as many vectors.

Returns:
    tuple[list[float], list[float]]: the positions [km] and velocities [km/s] in the target frame, flat.

Raises:
    ValueError: when a length is not a multiple of 3 (positions examined first) or the triple counts differ.)doc"),
};

}  // namespace frames_transform_classes_local
}  // namespace

// Bind::spec supplies the object size and the release function from the bound type, so this
// function adds only the doc text and the table.
const ClassTypeSpec& ClassInfo<frames_transform_classes_local::ITRFToTEMERotation>::spec() {
    // A function-local static is built on the first call, once even with concurrent callers. The
    // table it refers to has static storage and therefore outlives every use of the spec.
    static const ClassTypeSpec spec = frames_transform_classes_local::R::spec(
        R"doc(The ITRF-to-TEME rotation at one epoch, built once and applied to many vectors.

Construction converts the epoch to UTC, looks up UT1-UTC and polar motion in the finals.1980 table and builds the polar-motion matrix W (ITRF to PEF) and the IAU 1982 sidereal matrix S (PEF to TEME); the apply methods only multiply by them, so a NaN component gives NaN in the result. Suited to the ground sites of a coverage grid or the sensors of an access sweep.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.

Raises:
    ValueError: "UTC conversion failed: ..." when the epoch has no UTC, or "IERS Finals 1980 EOP lookup failed at MJD UTC ...: ..." when the finals.1980 table is missing or does not cover the epoch.)doc",
        frames_transform_classes_local::kRotationItems);
    // The reference stays valid between calls, and each call returns the same object.
    return spec;
}

// Uses the same build-once pattern as the spec above. Its doc quotes error texts produced
// elsewhere, so a change to those messages has to be repeated here.
const ClassTypeSpec& ClassInfo<frames_transform_classes_local::TEMEFrameTransform>::spec() {
    static const ClassTypeSpec spec = frames_transform_classes_local::F::spec(
        R"doc(The rotation from TEME to a target frame at one epoch, built once and applied to many vectors.

The pattern of batch propagation: one transform per epoch, applied to every satellite of that epoch; a NaN component of a vector gives NaN in its result. Targets: TEME (identity, no data needed), J2000 (IAU 1976/1980 with the finals.1980 corrections), ITRF (IAU 1982 sidereal time and finals.1980 polar motion), PEF (sidereal time at the epoch's UT1) and GCRS (through ITRF, then the IAU 2006/2000B CIO-based rotation with the finals.2000 values). RIC is refused.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.
    target (ReferenceFrame): the target frame.

Raises:
    ValueError: "TEMEFrameTransform does not support target frame RIC", or "TEMEFrameTransform missing EOP data: ..." when the Earth-orientation data of the target is missing or does not cover the epoch.)doc",
        frames_transform_classes_local::kTransformItems);
    // Returns the shared instance; callers must not expect a fresh copy.
    return spec;
}

}  // namespace velunor::bindings
