// The doc strings of the `velunor.frames` functions (their text signatures are added in front).
#pragma once

namespace velunor::bindings::frames_function_docs {

// Example: psi = 90° takes the vector (0, 1, 0) to (0, 0, -1). Code that expects an active
// rotation, which would give (0, 0, 1), must pass -psi.
inline constexpr const char* kXRotationDoc = R"doc(Returns the elementary frame rotation about the x axis.

Rows (1, 0, 0), (0, cos psi, sin psi), (0, -sin psi, cos psi): the frame rotates by psi, so a fixed vector turns by -psi.

A NaN argument gives NaN in the result.

Args:
    psi (float): the angle [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// The minus sign sits in the first row here, unlike the x and z matrices, because the axes run in
// the cyclic order z, x. For theta = 90°, (1, 0, 0) becomes (0, 0, 1).
inline constexpr const char* kYRotationDoc = R"doc(Returns the elementary frame rotation about the y axis.

Rows (cos theta, 0, -sin theta), (0, 1, 0), (sin theta, 0, cos theta).

A NaN argument gives NaN in the result.

Args:
    theta (float): the angle [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// For psi = 90°, (1, 0, 0) becomes (0, -1, 0). With psi = GMST this is the TEME-to-PEF rotation,
// so a fixed direction appears to move westward as the Earth turns.
inline constexpr const char* kZRotationDoc = R"doc(Returns the elementary frame rotation about the z axis.

Rows (cos psi, sin psi, 0), (-sin psi, cos psi, 0), (0, 0, 1).

A NaN argument gives NaN in the result.

Args:
    psi (float): the angle [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// Rx acts first and Ry second, the reverse of the order in kPolarMotionDoc. The two products
// differ by about polar_x · polar_y: for 0.2" and 0.4" that is 1.9e-12 rad, or 0.01 mm at the
// Earth's surface. The element sx·sy in the first row shows the difference.
inline constexpr const char* kPefToItrfDoc = R"doc(Returns the PEF-to-ITRF polar-motion matrix Ry(-polar_x)·Rx(-polar_y).

Rows (cx, sx·sy, sx·cy), (0, cy, -sy), (-sx, cx·sy, cx·cy) with c and s the cosines and sines of the two angles; the transpose maps ITRF to PEF.

A NaN argument gives NaN in the result.

Args:
    polar_x (float): polar motion x [rad].
    polar_y (float): polar motion y [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// The documented UT1 source is finals.2000, whereas `TEME.to_pef` documents finals.1980. Where the
// tables disagree, this matrix and that method give slightly different positions.
inline constexpr const char* kTemeToPefDoc = R"doc(Returns the TEME-to-PEF matrix Rz(GMST) at the epoch.

GMST is the IAU 1982 Greenwich mean sidereal time at the epoch converted to UT1 (UT1-UTC from the finals.2000 table).

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.

Raises:
    ValueError: when the epoch cannot be converted to UT1.)doc";

// Polar motion comes from the caller and is not looked up, so the UT1 conversion is the one
// failure listed. With both angles zero the product reduces to Rz(GMST), the TEME-to-PEF matrix.
inline constexpr const char* kTemeToItrfDoc = R"doc(Returns the TEME-to-ITRF matrix at the epoch with the given polar motion.

The product of the PEF-to-ITRF polar-motion matrix and Rz(GMST), written out element by element; GMST is the IAU 1982 sidereal time at the epoch converted to UT1.

A NaN argument gives NaN in the result.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.
    polar_x (float): polar motion x [rad].
    polar_y (float): polar motion y [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.

Raises:
    ValueError: when the epoch cannot be converted to UT1.)doc";

// Mind the argument order: delta_epsilon comes before delta_psi, while the nutation function
// returns (Δψ, Δε). Unpacking that pair straight into this call would swap the corrections without
// an error.
inline constexpr const char* kJ2000ToTemeDoc = R"doc(Returns the J2000-to-TEME matrix at the epoch.

IAU 1976 precession, IAU 1980 nutation with the given corrections and the IAU 1994 equation of the equinoxes with the corrected dPsi, at the epoch converted to TT (memoised per thread).

A NaN argument gives NaN in the result.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.
    delta_epsilon (float): correction to the nutation in obliquity [rad].
    delta_psi (float): correction to the nutation in longitude [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// The three angles are -0.0068192" for dε, -0.041775" · 0.39778 = -0.016617" for dψ·sin ε0, and
// -0.0146" for dα0. The root of their summed squares is 0.02315", the 23 mas quoted in the class
// docs.
inline constexpr const char* kGcrsToJ2000BiasDoc = R"doc(Returns the constant IAU 2000 frame-bias matrix B from GCRS to J2000.

B = Rx(-dε)·Ry(dψ·sin ε0)·Rz(dα0) with dψ = -0.041775", dε = -0.0068192", dα0 = -0.0146" and ε0 = 84381.448".

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// For a rotation the transpose is the inverse, so no second set of constants is needed and the two
// matrices undo each other up to rounding.
inline constexpr const char* kJ2000ToGcrsBiasDoc = R"doc(Returns the transpose of the frame-bias matrix: J2000 to GCRS.

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// Starts from J2000 and not GCRS, so no frame bias is included, and the matrix is the identity at
// J2000.0 TT. Precession of about 50.3" a year adds up to roughly 0.35° over 25 years.
inline constexpr const char* k1976PrecessionDoc = R"doc(Returns the IAU 1976 precession matrix from J2000 to the mean equator and equinox of date.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT).

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// Starts from GCRS because the bias is already inside; multiplying by the bias matrix as well
// would count it twice, about 0.8 m at 7000 km. At J2000.0 the result is therefore close to the
// identity but not equal to it.
inline constexpr const char* k2006PrecessionDoc = R"doc(Returns the IAU 2006 bias-precession matrix at the epoch.

`fw2m` of the four Fukushima-Williams angles of `get_2006_precession_angles`: frame bias and precession, no nutation.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT).

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// The tuple is in the argument order of `fw2m`, so it can be passed on directly to give the
// bias-precession matrix. To include nutation, add Δψ to the third angle and Δε to the fourth
// first.
inline constexpr const char* k2006AnglesDoc = R"doc(Returns the IAU 2006 Fukushima-Williams precession angles at the epoch.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT).

Returns:
    tuple[float, float, float, float]: (gamb, phib, psib, epsa) [rad].

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// This is the same quantity as epsa, the last of the four Fukushima-Williams angles. It belongs to
// the IAU 2006 model and should not replace the ε0 of the 1976/1980 chain.
inline constexpr const char* k2006ObliquityDoc = R"doc(Returns the IAU 2006 mean obliquity of the ecliptic at the epoch.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT).

Returns:
    float: the mean obliquity [rad].

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// The rightmost factor acts first, so gamb is applied first and eps last, matching the argument
// order. Four zero angles give the identity. What the matrix contains depends on the angles: bias
// and precession alone, or nutation too if Δψ and Δε were added to psi and eps.
inline constexpr const char* kFw2mDoc = R"doc(Returns the matrix of four Fukushima-Williams angles.

Rx(-eps)·Rz(-psi)·Rx(phib)·Rz(gamb).

A NaN argument gives NaN in the result.

Args:
    gamb (float): F-W angle gamma_bar [rad].
    phib (float): F-W angle phi_bar [rad].
    psi (float): F-W angle psi [rad].
    eps (float): F-W angle epsilon [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// Obliquity enters twice, as ε0 before nutation and as ε after it, so delta_epsilon affects the
// last factor alone. With zero corrections the result is the plain 1980 theory. As in the
// J2000-to-TEME function, delta_epsilon precedes delta_psi.
inline constexpr const char* k1980NutationDoc = R"doc(Returns the IAU 1980 nutation matrix at the epoch.

Rx(-ε)·Rz(-ψ)·Rx(ε0) with ε0 the IAU 1976 mean obliquity, ψ = delta_psi + Δψ and ε = ε0 + (delta_epsilon + Δε), (Δψ, Δε) of the IAU 1980 theory at the epoch converted to TT: the nutation of the J2000-to-TEME chain, without precession and without the equation of the equinoxes.

A NaN argument gives NaN in the result.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.
    delta_epsilon (float): correction to the nutation in obliquity [rad].
    delta_psi (float): correction to the nutation in longitude [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// Longitude comes first in the returned pair, the opposite of the correction arguments of the 1980
// functions. These values fit the IAU 2006 angles, being adjusted to that precession, and are not
// corrections to the 1980 theory.
inline constexpr const char* kNutationDoc = R"doc(Returns the nutation in longitude and obliquity at the epoch.

Precision takes the IAU 2000A series; Balanced and Speed the IAU 2000B series; both with the IAU 2006 adjustment.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT).
    priority (PerformancePriority): the series to use.

Returns:
    tuple[float, float]: (Δψ, Δε) [rad].

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// The angle is about 280.46° at J2000.0 UT1 and grows by about 15.04" per second of UT1. It wraps
// at 2π, so differences need reducing: from 359.9° to 0.1° is a step of 0.2°, not -359.8°.
inline constexpr const char* kEraDoc = R"doc(Returns the Earth rotation angle (IAU 2000) at the epoch.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to UT1).

Returns:
    float: the angle in [0, 2π) [rad].

Raises:
    ValueError: when the epoch cannot be converted to UT1.)doc";

// Rows count from zero, so row 2 is the bottom one: the pole's unit vector in GCRS axes. X and Y
// are direction cosines given in radians. Angles without nutation yield the mean pole and not the
// CIP.
inline constexpr const char* kFw2xyDoc = R"doc(Returns the CIP X, Y of four Fukushima-Williams angles.

Row 2, columns 0 and 1, of the `fw2m` matrix of the same angles.

A NaN argument gives NaN in the result.

Args:
    gamb (float): F-W angle gamma_bar [rad].
    phib (float): F-W angle phi_bar [rad].
    psi (float): F-W angle psi [rad].
    eps (float): F-W angle epsilon [rad].

Returns:
    tuple[float, float]: (x, y) [rad].)doc";

// X and Y must be those of the same epoch, because the series yields s + XY/2 and the product is
// then subtracted. For X = Y = 0.001 that term is 5e-7 rad, about 0.1".
inline constexpr const char* kS06Doc = R"doc(Returns the CIO locator s (IAU 2006/2000A) at the epoch, given the CIP X, Y.

A NaN argument gives NaN in the result.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT).
    x (float): CIP X [rad].
    y (float): CIP Y [rad].

Returns:
    float: s [rad].

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// The drift is linear, about -47 µas per century of TT. After 25 years it is near -12 µas, or
// 5.7e-11 rad, which moves a point on the equator by about 0.4 mm.
inline constexpr const char* kSp00Doc = R"doc(Returns the TIO locator s' (IERS 2000) at the epoch.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT).

Returns:
    float: s' [rad]; zero at J2000.0 TT.

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// The bottom row of the matrix is the pole itself, (X, Y, Z), and s fixes the origin of right
// ascension around it. With X = Y = 0 the matrix reduces to Rz(-s).
inline constexpr const char* kC2ixysDoc = R"doc(Returns the celestial-to-intermediate matrix of the CIP X, Y and the CIO locator s.

A NaN argument gives NaN in the result.

Args:
    x (float): CIP X [rad].
    y (float): CIP Y [rad].
    s (float): CIO locator s [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// Rz(sp) acts first, as the rightmost factor. TIRS is the Earth-fixed frame of the CIO-based
// chain; for the sidereal-time chain use the PEF-to-ITRF matrix, which has no s'.
inline constexpr const char* kPolarMotionDoc = R"doc(Returns the polar-motion matrix Rx(-yp)·Ry(-xp)·Rz(sp), TIRS to ITRS.

A NaN argument gives NaN in the result.

Args:
    xp (float): polar motion x [rad].
    yp (float): polar motion y [rad].
    sp (float): TIO locator s' [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.)doc";

// The result already contains bias, precession and nutation, so none of them may be added again.
// Observed offsets dX, dY are not part of it; they are separate arguments of the GCRS-to-ITRS
// functions.
inline constexpr const char* kXy06Doc = R"doc(Returns the CIP X, Y (IAU 2006/2000A series) at the epoch.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT).

Returns:
    tuple[float, float]: (x, y) [rad].

Raises:
    ValueError: when the epoch cannot be converted to TT.)doc";

// Read the product from the right: RC2I leads to the intermediate frame of date, Rz(ERA) turns
// with the Earth, RPOM moves to the ITRS pole. The angles are in radians while Earth-orientation
// tables usually list arcseconds: 0.2" must be passed as 9.7e-7. Applied to a velocity, the matrix
// leaves out the ω × r term.
inline constexpr const char* kGcrsToItrsDoc = R"doc(Returns the GCRS-to-ITRS matrix at the epoch with IAU 2000B nutation.

RPOM·Rz(ERA)·RC2I with the given polar motion and celestial-pole offsets, TT and UT1 from the epoch; the same as `get_gcrs_to_itrs_matrix_with_model` at Speed (memoised per thread).

A NaN argument gives NaN in the result.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT, then UT1).
    xp (float): polar motion x [rad].
    yp (float): polar motion y [rad].
    dx (float): celestial-pole offset dX [rad].
    dy (float): celestial-pole offset dY [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row; ITRS = M · GCRS.

Raises:
    ValueError: when the epoch cannot be converted to TT or UT1.)doc";

// Three priorities give two results, as Balanced equals Speed. The series differ by around 1 mas,
// which is about 3 cm at 7000 km.
inline constexpr const char* kGcrsToItrsWithModelDoc = R"doc(Returns the GCRS-to-ITRS matrix at the epoch with the model of `priority`.

RPOM·Rz(ERA)·RC2I with the given polar motion and celestial-pole offsets, TT and UT1 from the epoch. Precision takes the CIP X, Y of the full IAU 2006/2000A series; Balanced and Speed those of the IAU 2006 precession with IAU 2000B nutation (memoised per thread).

A NaN argument gives NaN in the result.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT, then UT1).
    xp (float): polar motion x [rad].
    yp (float): polar motion y [rad].
    dx (float): celestial-pole offset dX [rad].
    dy (float): celestial-pole offset dY [rad].
    priority (PerformancePriority): the precession-nutation model.

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row; ITRS = M · GCRS.

Raises:
    ValueError: when the epoch cannot be converted to TT or UT1.)doc";

// To undo a GCRS-to-ITRS rotation exactly, pass the same epoch, pole and offsets; the function
// cannot tell that they have changed. Velocities also need ω × r put back, which a 3×3 matrix does
// not do.
inline constexpr const char* kItrsToGcrsDoc = R"doc(Returns the ITRS-to-GCRS matrix at the epoch with IAU 2000B nutation.

The transpose of `get_gcrs_to_itrs_matrix` for the same arguments.

A NaN argument gives NaN in the result.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT, then UT1).
    xp (float): polar motion x [rad].
    yp (float): polar motion y [rad].
    dx (float): celestial-pole offset dX [rad].
    dy (float): celestial-pole offset dY [rad].

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row; GCRS = M · ITRS.

Raises:
    ValueError: when the epoch cannot be converted to TT or UT1.)doc";

// Priority has to match as well when reversing an earlier rotation. Going out at Precision and
// back at Speed leaves the difference of the two nutation series in the result.
inline constexpr const char* kItrsToGcrsWithModelDoc = R"doc(Returns the ITRS-to-GCRS matrix at the epoch with the model of `priority`.

The transpose of `get_gcrs_to_itrs_matrix_with_model` for the same arguments.

A NaN argument gives NaN in the result.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system (converted to TT, then UT1).
    xp (float): polar motion x [rad].
    yp (float): polar motion y [rad].
    dx (float): celestial-pole offset dX [rad].
    dy (float): celestial-pole offset dY [rad].
    priority (PerformancePriority): the precession-nutation model.

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row; GCRS = M · ITRS.

Raises:
    ValueError: when the epoch cannot be converted to TT or UT1.)doc";

// Example: r = (7000, 0, 0) km and v = (1, 7.5, 0) km/s give R̂ = (1, 0, 0), Ĉ = (0, 0, 1) and Î =
// (0, 1, 0), so v_ric = (1, 7.5, 0): the in-track axis follows the velocity exactly only when v
// has no radial part. Motion straight along r defines no orbital plane and raises. NaN is not
// caught by the limits and passes through to the result.
inline constexpr const char* kRicFromInertialDoc = R"doc(Returns the RIC axes of a reference state as a 3×3 rotation.

The rows are the radial unit vector R̂ = r/|r|, the in-track vector Î = Ĉ × R̂ and the cross-track unit vector Ĉ = (r × v)/|r × v|, expressed in the state's own frame, so v_ric = R · v. A static rotation: the rotation rate of the RIC axes is not part of it.

A NaN component of the reference state gives NaN in the result.

Args:
    reference_state (CartesianState): the state whose position and velocity define the axes.

Returns:
    tuple[tuple[float, float, float], ...]: the 3×3 matrix, row by row.

Raises:
    ValueError: when the state has no velocity, its position is below 1e-12 km or r × v below 1e-12 km²/s.)doc";

// Each 3×3 block of the covariance is rotated on its own, so position and velocity do not mix. The
// omitted rate is not small for relative states: at 7.5 km/s and 7000 km the axes turn at about
// 1.07e-3 rad/s, so a 1 km offset corresponds to 1.07 m/s as seen from the rotating axes.
inline constexpr const char* kRicFromInertial6Doc = R"doc(Returns the 6×6 rotation from the state's frame to RIC for stacked position and velocity.

The block-diagonal diag(R, R) of `ric_rotation_from_inertial`: it maps [r; v] to RIC, and a 6×6 covariance P as T · P · Tᵀ. No term for the rotation rate of the RIC axes is added.

A NaN component of the reference state gives NaN in the result.

Args:
    reference_state (CartesianState): the state whose position and velocity define the axes.

Returns:
    tuple[tuple[float, ...], ...]: the 6×6 matrix, row by row.

Raises:
    ValueError: as `ric_rotation_from_inertial`.)doc";

// Being the transpose of an orthogonal matrix, it undoes the forward rotation when given the same
// reference state. A covariance goes back as Tᵀ · P · T, with T the forward matrix.
inline constexpr const char* kRicToInertial6Doc = R"doc(Returns the 6×6 rotation from RIC back to the state's frame.

The block-diagonal diag(Rᵀ, Rᵀ), the transpose of `ric_rotation_from_inertial_6`.

A NaN component of the reference state gives NaN in the result.

Args:
    reference_state (CartesianState): the state whose position and velocity define the axes.

Returns:
    tuple[tuple[float, ...], ...]: the 6×6 matrix, row by row.

Raises:
    ValueError: as `ric_rotation_from_inertial`.)doc";

}  // namespace velunor::bindings::frames_function_docs
