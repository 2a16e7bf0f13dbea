// Cartesian vectors and states: vector arithmetic, the Earth shadow, the period, relative states
// and the change of reference frame. The frame operations themselves are checked against pyerfa
// in the frame suites; here each route must land on the operation its frame pair names, with the
// epoch handed over in the right time system, and the state's own fields must travel correctly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "core/debug_text.hpp"
#include "elements/cartesian.hpp"
#include "frames/frame_messages.hpp"
#include "frames/gcrs.hpp"
#include "frames/j2000.hpp"
#include "frames/teme.hpp"
#include "frames_fixtures.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_cartesian {

using core::ReferenceFrame;
using frames::PerformancePriority;
using frames::PositionVelocity;
using frames::RelativeFrame;
using frames::Vector3;
using testing::load_fixture_tables;
using testing::vectors_near;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Earth's gravitational parameter in km³/s², which sets the unit of the period cases: positions in
// km, speeds in km/s, periods in seconds.
constexpr double kMu = 398600.4418;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Inside the fixture tables of tests/data/eop (MJD 57730..57780).
const ModifiedJulianDate kEpoch{57750, 21'600'000'000'000, TimeSystem::UTC};
// About 7414 km from the Earth's centre. With kV, about 7.88 km/s, it forms a low orbit with no
// zero component, so a swapped axis or a lost sign shows up in the comparisons.
const CartesianVector kR{{-6045.0, -3490.0, 2500.0}};
const CartesianVector kV{{-3.457, 6.618, 2.533}};
// Non-zero on purpose: the conversion tests start from a state that has an acceleration and then
// check that the result has none, which an empty input could not show.
const CartesianVector kA{{1e-3, -2e-3, 3e-3}};

// The common starting state, with both optional fields filled and the epoch in UTC. Tests copy it
// and change one or two fields, so a failure points at the changed field.
CartesianState teme_state() { return CartesianState{kEpoch, kR, kV, kA, ReferenceFrame::TEME}; }

// The sums and the dot product use values that binary floating point holds exactly, so strict
// equality is fair; for example 1·0.5 − 2·4 − 3.5·1 = −11. The length cases rest on 3² + 4² + 12²
// = 13², the second one after subtracting its two points.
TEST(ElementsCartesianVector, Arithmetic) {
    const CartesianVector a{{1.0, -2.0, 3.5}};
    const CartesianVector b{{0.5, 4.0, -1.0}};
    EXPECT_EQ(a + b, (CartesianVector{{1.5, 2.0, 2.5}}));
    EXPECT_EQ(a - b, (CartesianVector{{0.5, -6.0, 4.5}}));
    EXPECT_EQ(dot(a, b), 0.5 - 8.0 - 3.5);
    EXPECT_DOUBLE_EQ(magnitude(CartesianVector{{3.0, 4.0, 12.0}}), 13.0);
    EXPECT_DOUBLE_EQ(distance(CartesianVector{{1.0, 1.0, 1.0}}, CartesianVector{{4.0, 5.0, 13.0}}), 13.0);

    // Negation flips the sign bit of zeros and NaNs too.
    const CartesianVector negated = -CartesianVector{{0.0, kNaN, -2.0}};
    // Since -0.0 == 0.0, the comparison alone would also accept +0.0, which is what computing 0.0
    // - x gives for x = 0. The sign bit tells the two apart.
    EXPECT_TRUE(std::signbit(negated.x()) && negated.x() == 0.0);
    // A NaN compares unequal even to itself, so its kind and its sign have to be tested
    // separately.
    EXPECT_TRUE(std::isnan(negated.y()) && std::signbit(negated.y()));
    EXPECT_EQ(negated.z(), 2.0);
}

// The angle must come out finite for parallel vectors although rounding can push the cosine beyond
// 1, where acos gives NaN. A vector without a direction must still give NaN, so the clamp may not
// turn that NaN into an ordinary angle.
TEST(ElementsCartesianVector, AngleIsClampedAndNaNForZeroVectors) {
    const CartesianVector x{{2.0, 0.0, 0.0}};
    EXPECT_DOUBLE_EQ(angle_to(x, CartesianVector{{0.0, 5.0, 0.0}}), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(angle_to(x, CartesianVector{{1.0, 1.0, 0.0}}), std::numbers::pi / 4);
    // Parallel and anti-parallel vectors whose normalised product rounds past ±1.
    const CartesianVector v{{0.1, 0.2, 0.3}};
    // The product is 0.03 + 0.12 + 0.27 = 0.42 and the lengths √0.14 · √1.26 also give 0.42, so
    // the cosine is 1 up to rounding. Exact equality with 0, and with π for the negated vector,
    // requires the cosine to end at exactly ±1.
    EXPECT_EQ(angle_to(v, CartesianVector{{0.3, 0.6, 0.9}}), 0.0);
    EXPECT_EQ(angle_to(v, -CartesianVector{{0.3, 0.6, 0.9}}), std::numbers::pi);
    EXPECT_TRUE(std::isnan(angle_to(x, CartesianVector{})));
    EXPECT_TRUE(std::isnan(angle_to(CartesianVector{}, x)));
}

// Indices run from -3 to 2, with negative ones counting from the end: -1 is z and -3 is x. The
// first value beyond either end, 3 and -4, gives an empty optional and does not wrap round.
TEST(ElementsCartesianVector, ComponentIndex) {
    const CartesianVector v{{1.0, 2.0, 3.0}};
    const struct {
        std::int64_t index;
        std::optional<double> expected;
    } cases[] = {{0, 1.0}, {1, 2.0}, {2, 3.0}, {-3, 1.0}, {-2, 2.0}, {-1, 3.0}, {3, std::nullopt}, {-4, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(component(v, c.index), c.expected) << "index " << c.index;
}

// The shadow behaves as a cylinder behind the Earth: a body is dark when it lies on the side away
// from the Sun and its distance from the Earth-Sun line is below the Earth's radius. The cases
// 6378.0 and 6378.2 km enclose that radius. The terminator case is 100 km from the line yet lit,
// because its component along the Sun direction is zero. A Sun vector that is zero, infinite or
// NaN gives no direction and counts as lit. The last case uses a Sun vector of length 1, so its
// direction matters and not its distance.
TEST(ElementsCartesianVector, EarthShadow) {
    const CartesianVector sun{{1.496e8, 0.0, 0.0}};
    const struct {
        const char* what;
        CartesianVector body;
        CartesianVector sun;
        bool shadowed;
    } cases[] = {
        {"behind Earth on the Earth-Sun line", {{-7000.0, 0.0, 0.0}}, sun, true},
        {"behind Earth just inside the radius", {{-7000.0, 6378.0, 0.0}}, sun, true},
        {"behind Earth just outside the radius", {{-7000.0, 0.0, 6378.2}}, sun, false},
        {"sunward side", {{7000.0, 0.0, 0.0}}, sun, false},
        {"terminator plane", {{0.0, 100.0, 0.0}}, sun, false},
        {"zero Sun vector", {{-7000.0, 0.0, 0.0}}, {}, false},
        {"infinite Sun vector", {{-7000.0, 0.0, 0.0}}, {{kInf, 0.0, 0.0}}, false},
        {"NaN Sun vector", {{-7000.0, 0.0, 0.0}}, {{kNaN, 0.0, 0.0}}, false},
        {"Sun along -y", {{0.0, 7000.0, 100.0}}, {{0.0, -1.0, 0.0}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(in_earth_shadow(c.body, c.sun), c.shadowed) << c.what;
}

// For a circular orbit the semi-major axis equals the radius, so the expected period follows
// directly from r: 2π·√(7000³/kMu), about 5828.5 s.
TEST(ElementsCartesianState, Period) {
    const double r = 7000.0;
    // The speed √(kMu/r), about 7.55 km/s at right angles to the radius, is what makes this orbit
    // circular.
    const CartesianState circular{kEpoch, {{r, 0.0, 0.0}}, CartesianVector{{0.0, std::sqrt(kMu / r), 0.0}},
                                  std::nullopt, ReferenceFrame::TEME};
    const auto period = get_period(circular, kMu);
    ASSERT_TRUE(period.ok()) << period.error();
    EXPECT_NEAR(*period, 2.0 * std::numbers::pi * std::sqrt(r * r * r / kMu), 1e-9);

    CartesianState escaping = circular;
    // One millionth above escape speed, so the orbital energy is slightly positive. At exactly
    // √(2·kMu/r) rounding could put the energy on either side of zero and the outcome would depend
    // on the last bit.
    escaping.velocity = CartesianVector{{0.0, std::sqrt(2.0 * kMu / r) * 1.000001, 0.0}};
    EXPECT_EQ(get_period(escaping, kMu).error(), "non-elliptic orbit");
    CartesianState position_only = circular;
    // Without a velocity there is no orbit to classify, so this must yield its own message and not
    // the non-elliptic one.
    position_only.velocity.reset();
    EXPECT_EQ(get_period(position_only, kMu).error(), "state is missing velocity");
}

// Covers both modes of relative_to. Rotating projects the differences on the radial, in-track and
// cross-track axes built from the origin's position and velocity; Inertial leaves them in the axes
// of the input frame. Both label the result RIC, so the label alone does not tell which axes the
// numbers refer to.
TEST(ElementsCartesianState, RelativeStateInRicAxes) {
    // Origin on +x moving along +y: R = x, I = y, C = z, so the differences keep their components.
    const CartesianState origin{kEpoch, {{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, 7.5, 0.0}}, std::nullopt,
                                ReferenceFrame::TEME};
    const CartesianState secondary{kEpoch, {{7010.0, 5.0, 1.0}}, CartesianVector{{0.01, 7.5, -0.02}}, kA,
                                   ReferenceFrame::TEME};
    const auto rotating = relative_to(secondary, origin, RelativeFrame::Rotating);
    ASSERT_TRUE(rotating.ok()) << rotating.error();
    EXPECT_TRUE(vectors_near(rotating->position.inner, {10.0, 5.0, 1.0}, 1e-12));
    // The velocity is the plain difference, projected on the axes, with no term for their
    // rotation. Here the axes turn at 7.5/7000 ≈ 0.00107 rad/s, so an ω × r term would change the
    // radial part by about 0.005 km/s, far above the tolerance.
    EXPECT_TRUE(vectors_near(rotating->velocity->inner, {0.01, 0.0, -0.02}, 1e-15));
    EXPECT_EQ(rotating->reference_frame, ReferenceFrame::RIC);
    // The secondary does carry an acceleration; the relative state drops it.
    EXPECT_FALSE(rotating->acceleration);

    // Origin on +y moving along -x: R = y, C = z, I = C × R = -x.
    const CartesianState turned{kEpoch, {{0.0, 7000.0, 0.0}}, CartesianVector{{-7.5, 0.0, 0.0}}, std::nullopt,
                                ReferenceFrame::TEME};
    const CartesianState near{kEpoch, {{3.0, 7002.0, -4.0}}, CartesianVector{{-7.5, 0.001, 0.0}}, std::nullopt,
                              ReferenceFrame::TEME};
    const auto axes = relative_to(near, turned, RelativeFrame::Rotating);
    ASSERT_TRUE(axes.ok()) << axes.error();
    // The plain difference is (3, 2, -4). Radial takes its y, in-track its negated x and
    // cross-track its z, giving (2, -3, -4). Unlike the first origin, this one would expose an
    // implementation that skips the projection.
    EXPECT_TRUE(vectors_near(axes->position.inner, {2.0, -3.0, -4.0}, 1e-12));
    EXPECT_TRUE(vectors_near(axes->velocity->inner, {0.001, 0.0, 0.0}, 1e-15));

    const auto inertial = relative_to(near, turned, RelativeFrame::Inertial);
    ASSERT_TRUE(inertial.ok()) << inertial.error();
    // The same pair as above, now unprojected: (3, 7002, -4) - (0, 7000, 0).
    EXPECT_EQ(inertial->position, (CartesianVector{{3.0, 2.0, -4.0}}));
    EXPECT_EQ(inertial->reference_frame, ReferenceFrame::RIC);
    EXPECT_EQ(inertial->epoch, kEpoch);

    for (const RelativeFrame mode : {RelativeFrame::Rotating, RelativeFrame::Inertial}) {
        const auto self = relative_to(teme_state(), teme_state(), mode);
        ASSERT_TRUE(self.ok()) << self.error();
        // A state relative to itself must be exactly zero in both modes. The differences are taken
        // before any rotation could add rounding, and zero stays zero when projected.
        EXPECT_EQ(self->position, CartesianVector{});
        EXPECT_EQ(self->velocity, CartesianVector{});
        EXPECT_EQ(self->reference_frame, ReferenceFrame::RIC);
    }
}

// Inputs that break several rules at once must report the first one checked, so the table also
// fixes the order of the checks: changing that order changes the message callers get.
TEST(ElementsCartesianState, RelativeStateFailuresInCheckOrder) {
    ASSERT_TRUE(load_fixture_tables());  // the leap seconds of the UTC-TAI step
    const CartesianState base = teme_state();
    CartesianState tai = base;  // the same instant in TAI does not count as the same epoch
    // Same instant, different fields: the epochs are compared as stored, without conversion, so
    // callers must bring both states to one time system first.
    tai.epoch = time::to_system(kEpoch, TimeSystem::TAI, {}).value();
    CartesianState no_velocity = base;
    no_velocity.velocity.reset();
    // Two faults in one state: no velocity and a frame that differs from the origin's. The frame
    // message is expected, which shows that frames are compared before velocities are looked for.
    CartesianState both_bad = no_velocity;
    both_bad.reference_frame = ReferenceFrame::ITRF;
    CartesianState degenerate = base;
    // Velocity along the position. Doubling is exact, so the terms of r × v cancel completely and
    // the message prints 0.000e0 and not a small rounding residue.
    degenerate.velocity = CartesianVector{{2.0 * kR.x(), 2.0 * kR.y(), 2.0 * kR.z()}};

    const struct {
        const char* what;
        CartesianState secondary;
        CartesianState origin;
        RelativeFrame mode;
        std::string text;
    } cases[] = {
        {"epochs", tai, base, RelativeFrame::Inertial, "Relative state requires matching epochs"},
        {"frames before velocity", both_bad, base, RelativeFrame::Inertial,
         "Relative state requires matching reference frames"},
        {"secondary velocity", no_velocity, base, RelativeFrame::Inertial,
         "Relative state requires velocity in secondary state"},
        {"origin velocity", base, no_velocity, RelativeFrame::Rotating,
         "Relative state requires velocity in origin state"},
        {"parallel origin", base, degenerate, RelativeFrame::Rotating,
         "reference state angular momentum magnitude 0.000e0 km²/s is below singularity tolerance (r and v are "
         "nearly parallel)"},
    };
    for (const auto& c : cases) {
        const auto result = relative_to(c.secondary, c.origin, c.mode);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), c.text) << c.what;
    }
    // A parallel origin is only a fault when it has to define axes.
    EXPECT_TRUE(relative_to(base, degenerate, RelativeFrame::Inertial).ok());
}

// Asking for the frame a state is already in returns it unchanged, acceleration included, whereas
// a real conversion clears that field. This holds for RIC as well, although RIC has no route to or
// from another frame.
TEST(ElementsCartesianState, SameFrameIsAnExactCopyAndUnsupportedPairsNameBothFrames) {
    for (const ReferenceFrame frame : core::kReferenceFrames) {
        CartesianState state = teme_state();
        state.reference_frame = frame;
        const auto same = to_reference_frame(state, frame, PerformancePriority::Precision);
        ASSERT_TRUE(same.ok()) << same.error();
        EXPECT_EQ(*same, state) << core::variant_name(frame);
    }
    // PEF connects to TEME and ITRF alone, so a caller who needs J2000 or GCRS must go through one
    // of those in two calls. RIC axes depend on an origin state, which to_reference_frame does not
    // receive.
    const struct {
        ReferenceFrame source;
        ReferenceFrame target;
        const char* text;
    } cases[] = {
        {ReferenceFrame::PEF, ReferenceFrame::J2000, "Unsupported reference frame transformation from PEF to J2000"},
        {ReferenceFrame::PEF, ReferenceFrame::GCRS, "Unsupported reference frame transformation from PEF to GCRS"},
        {ReferenceFrame::J2000, ReferenceFrame::PEF, "Unsupported reference frame transformation from J2000 to PEF"},
        {ReferenceFrame::GCRS, ReferenceFrame::PEF, "Unsupported reference frame transformation from GCRS to PEF"},
        {ReferenceFrame::TEME, ReferenceFrame::RIC, "Unsupported reference frame transformation from TEME to RIC"},
        {ReferenceFrame::RIC, ReferenceFrame::ITRF, "Unsupported reference frame transformation from RIC to ITRF"},
        {ReferenceFrame::RIC, ReferenceFrame::GCRS, "Unsupported reference frame transformation from RIC to GCRS"},
    };
    for (const auto& c : cases) {
        CartesianState state = teme_state();
        state.reference_frame = c.source;
        const auto result = to_reference_frame(state, c.target, PerformancePriority::Balanced);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.text);
    }
}

TEST(ElementsCartesianState, J2000AndGcrsDifferByTheFrameBiasAlone) {
    // An epoch far outside any Earth-orientation table: the bias needs none.
    const ModifiedJulianDate far{0, 0, TimeSystem::TT};
    // Unit vectors along x and z isolate single rows of the matrix: the position must return its
    // first row and the velocity its third. The acceleration is there to show that it is dropped.
    const CartesianState j2000{far, {{1.0, 0.0, 0.0}}, CartesianVector{{0.0, 0.0, 1.0}}, kA, ReferenceFrame::J2000};
    const auto gcrs = to_reference_frame(j2000, ReferenceFrame::GCRS, PerformancePriority::Speed);
    ASSERT_TRUE(gcrs.ok()) << gcrs.error();
    // GCRS = Bᵀ J2000: the unit vectors pick up the rows of B (IERS Conventions 2003 frame bias).
    EXPECT_EQ(gcrs->position.inner, (Vector3{0.9999999999999942, -7.078279744199197e-08, 8.056217146976131e-08}));
    EXPECT_EQ(gcrs->velocity->inner, (Vector3{-8.056217380986969e-08, -3.306040883980551e-08, 0.9999999999999962}));
    EXPECT_EQ(gcrs->epoch, far);
    EXPECT_FALSE(gcrs->acceleration);

    // The way back applies the transpose, so an error in either direction, or the same direction
    // used twice, would leave an offset of about 1e-7 of the vector, nearly a metre here against a
    // tolerance of 1e-11 km.
    const CartesianState leo{far, kR, kV, std::nullopt, ReferenceFrame::J2000};
    const auto there = to_reference_frame(leo, ReferenceFrame::GCRS, PerformancePriority::Speed);
    ASSERT_TRUE(there.ok()) << there.error();
    const auto back = to_reference_frame(*there, ReferenceFrame::J2000, PerformancePriority::Speed);
    ASSERT_TRUE(back.ok()) << back.error();
    // B is orthonormal to ~1e-16; a 7,500 km vector returns within a few ulp of its components.
    EXPECT_TRUE(vectors_near(back->position.inner, kR.inner, 1e-11));
    EXPECT_TRUE(vectors_near(back->velocity->inner, kV.inner, 1e-14));
}

class ElementsCartesianFrames : public ::testing::Test {
protected:
    // A failed fatal assertion here keeps the test body from running, so missing tables show up as
    // one clear failure and not as a series of conversion errors.
    void SetUp() override { ASSERT_TRUE(load_fixture_tables()); }
};

using Direct = std::function<Result<PositionVelocity, std::string>(const ModifiedJulianDate&, const Vector3&,
                                                                   const std::optional<Vector3>&)>;

// Unwraps the optional velocity to the raw vector type of the frame operations. It serves both to
// build their arguments and to compare results, and an absent velocity stays absent.
std::optional<Vector3> kept(const CartesianState& state) {
    return state.velocity ? std::optional<Vector3>(state.velocity->inner) : std::nullopt;
}

// Turns a typed Earth-orientation error into its text, so that operations with different error
// types fit the one signature of the route table.
Result<PositionVelocity, std::string> from_eop(Result<PositionVelocity, eop::EopError> result) {
    if (!result) return Err{result.error().display()};
    return std::move(result).value();
}

// Each row pairs a source and target frame with the operation the dispatcher should call. Both
// sides run the same code, so the results must match bit for bit; a wrong route, time system or
// priority breaks the equality. A new supported pair needs a row here.
TEST_F(ElementsCartesianFrames, EveryRouteLandsOnItsFrameOperation) {
    using namespace frames;
    using Out = Result<PositionVelocity, std::string>;
    using Epoch = ModifiedJulianDate;
    using V = std::optional<Vector3>;
    constexpr ReferenceFrame TEME = ReferenceFrame::TEME, ITRF = ReferenceFrame::ITRF, PEF = ReferenceFrame::PEF,
                             J2000 = ReferenceFrame::J2000, GCRS = ReferenceFrame::GCRS;
    constexpr auto kP = PerformancePriority::Precision;
    // The TEME operations called with this take a bare day count, which carries no time system, so
    // the caller has to convert first. Passing the TT count as UTC would be silently accepted.
    const auto utc = [](const Epoch& e) { return time::day_count(time::to_system(e, TimeSystem::UTC).value()); };
    // UT1 comes from the Earth-orientation tables, so this works because the fixture has loaded
    // them and the epoch lies inside their range.
    const auto ut1 = [](const Epoch& e) { return time::day_count(time::to_system(e, TimeSystem::UT1).value()); };
    const struct {
        ReferenceFrame source;
        ReferenceFrame target;
        Direct direct;
    } routes[] = {
        {TEME, ITRF,
         [&](const Epoch& e, const Vector3& r, const V& v) { return from_eop(teme::to_itrf(utc(e), r, v)); }},
        {TEME, PEF, [&](const Epoch& e, const Vector3& r, const V& v) { return Out(teme::teme_to_pef(ut1(e), r, v)); }},
        {TEME, J2000, [](const Epoch& e, const Vector3& r, const V& v) { return j2000::from_teme(e, r, v); }},
        {TEME, GCRS, [](const Epoch& e, const Vector3& r, const V& v) { return gcrs::from_teme(e, r, v, kP); }},
        {ITRF, TEME,
         [&](const Epoch& e, const Vector3& r, const V& v) { return from_eop(teme::from_itrf(utc(e), r, v)); }},
        {ITRF, PEF, [](const Epoch& e, const Vector3& r, const V& v) { return itrf::to_pef(e, r, v); }},
        {ITRF, J2000, [](const Epoch& e, const Vector3& r, const V& v) { return j2000::from_itrf(e, r, v, kP); }},
        {ITRF, GCRS, [](const Epoch& e, const Vector3& r, const V& v) { return gcrs::from_itrf(e, r, v, kP); }},
        {PEF, TEME, [&](const Epoch& e, const Vector3& r, const V& v) { return Out(teme::pef_to_teme(ut1(e), r, v)); }},
        {PEF, ITRF, [](const Epoch& e, const Vector3& r, const V& v) { return itrf::from_pef(e, r, v); }},
        {J2000, TEME, [](const Epoch& e, const Vector3& r, const V& v) { return j2000::to_teme(e, r, v); }},
        {J2000, ITRF, [](const Epoch& e, const Vector3& r, const V& v) { return j2000::to_itrf(e, r, v, kP); }},
        {J2000, GCRS, [](const Epoch&, const Vector3& r, const V& v) { return Out(j2000::to_gcrs(r, v)); }},
        {GCRS, TEME, [](const Epoch& e, const Vector3& r, const V& v) { return gcrs::to_teme(e, r, v, kP); }},
        {GCRS, ITRF, [](const Epoch& e, const Vector3& r, const V& v) { return gcrs::to_itrf(e, r, v, kP); }},
        {GCRS, J2000, [](const Epoch&, const Vector3& r, const V& v) { return Out(j2000::from_gcrs(r, v)); }},
    };
    // The epoch in TT, so that the routes needing UTC or UT1 must convert it first.
    const ModifiedJulianDate tt = time::to_system(kEpoch, TimeSystem::TT).value();
    for (const auto& route : routes) {
        const std::string what = std::string(core::variant_name(route.source)) + " to " +
                                 std::string(core::variant_name(route.target));
        for (const bool with_velocity : {true, false}) {
            // The velocity is optional in every route: without one the position must still
            // convert, and the result must not invent a velocity.
            const CartesianState state{tt, kR, with_velocity ? std::optional(kV) : std::nullopt, kA, route.source};
            const auto converted = to_reference_frame(state, route.target, kP);
            ASSERT_TRUE(converted.ok()) << what << ": " << converted.error();
            const auto expected = route.direct(tt, kR.inner, kept(state));
            ASSERT_TRUE(expected.ok()) << what;
            EXPECT_EQ(converted->position.inner, expected->position) << what;
            EXPECT_EQ(kept(*converted), expected->velocity) << what;
            EXPECT_EQ(converted->velocity.has_value(), with_velocity) << what;
            // The epoch returns as it was given, in TT, even where the route converted it
            // internally to UTC or UT1.
            EXPECT_EQ(converted->epoch, tt) << what;
            EXPECT_EQ(converted->reference_frame, route.target) << what;
            EXPECT_FALSE(converted->acceleration) << what;
        }
    }
}

// The inequality proves that the priority argument is passed on and not replaced by a fixed
// choice. The upper bound, 1e-2 km or 10 m, proves that both models still describe the same
// position.
TEST_F(ElementsCartesianFrames, PriorityReachesTheGcrsLegs) {
    const CartesianState state = teme_state();
    const auto precise = to_reference_frame(state, ReferenceFrame::GCRS, PerformancePriority::Precision);
    const auto fast = to_reference_frame(state, ReferenceFrame::GCRS, PerformancePriority::Speed);
    ASSERT_TRUE(precise.ok() && fast.ok());
    // IAU 2000A and 2000B differ by tens of centimetres here, far above rounding.
    EXPECT_NE(precise->position, fast->position);
    EXPECT_LT(distance(precise->position, fast->position), 1e-2);
}

TEST_F(ElementsCartesianFrames, TemeItrfRoundTrip) {
    const CartesianState start = teme_state();
    const auto itrf = to_reference_frame(start, ReferenceFrame::ITRF, PerformancePriority::Balanced);
    ASSERT_TRUE(itrf.ok()) << itrf.error();
    // An Earth-fixed velocity differs from the inertial one by ω × r, about 0.5 km/s here.
    EXPECT_NEAR(magnitude(itrf->position), magnitude(kR), 1e-9);
    EXPECT_GT(std::abs(magnitude(*itrf->velocity) - magnitude(kV)), 0.1);
    EXPECT_FALSE(itrf->acceleration);

    const auto back = to_reference_frame(*itrf, ReferenceFrame::TEME, PerformancePriority::Balanced);
    ASSERT_TRUE(back.ok()) << back.error();
    // Orthonormal rotations there and back: a few ulp of 7,500 km and of 7.9 km/s.
    EXPECT_TRUE(vectors_near(back->position.inner, kR.inner, 1e-8));
    EXPECT_TRUE(vectors_near(back->velocity->inner, kV.inner, 1e-12));
    // Acceleration is lost on the first leg and does not come back, so the round trip restores
    // position, velocity and epoch but not the whole starting state.
    EXPECT_EQ(back->epoch, kEpoch);
    EXPECT_FALSE(back->acceleration);
}

// The dispatcher must hand on the text of the operation that failed without rewording it. Two
// texts are therefore compared with a direct call, and the prefixes show which table each route
// consulted.
TEST_F(ElementsCartesianFrames, FailuresCarryTheFrameOrTimeText) {
    // Years outside the fixture tables.
    const ModifiedJulianDate outside{50000, 0, TimeSystem::UTC};
    CartesianState state = teme_state();
    state.epoch = outside;

    const auto itrf = to_reference_frame(state, ReferenceFrame::ITRF, PerformancePriority::Balanced);
    ASSERT_FALSE(itrf.ok());
    EXPECT_EQ(itrf.error(), frames::teme::to_itrf(50000.0, kR.inner, kV.inner).error().display());

    const auto pef = to_reference_frame(state, ReferenceFrame::PEF, PerformancePriority::Balanced);
    ASSERT_FALSE(pef.ok());
    // TEME → PEF takes its UT1 from finals.1980, as every leg of the TEME chain does.
    const std::string refused = "Stale or limited finals data in finals.1980 cannot support 50000. "
                                "MJD must be between ";
    // rfind with position 0 can match at the start alone, so this is a prefix test. The rest of
    // the message depends on the range of the loaded table and is left open.
    EXPECT_EQ(pef.error().rfind(refused, 0), 0u) << pef.error();

    // The vectors stay as they are and just the label changes, which is enough because the lookup
    // fails on the epoch.
    state.reference_frame = ReferenceFrame::GCRS;
    const auto gcrs = to_reference_frame(state, ReferenceFrame::ITRF, PerformancePriority::Balanced);
    ASSERT_FALSE(gcrs.ok());
    EXPECT_EQ(gcrs.error(), frames::gcrs::to_itrf(outside, kR.inner, kV.inner, PerformancePriority::Balanced).error());
    // The GCRS route names the IERS Finals 2000A data, while the TEME routes name finals.1980. The
    // two chains read different sources, so one may cover an epoch that the other refuses.
    EXPECT_EQ(gcrs.error().rfind("IERS Finals 2000A EOP lookup failed at MJD UTC 50000: ", 0), 0u);
}

TEST(ElementsCartesianState, DebugTextFollowsTheFieldList) {
    const CartesianState state{{1, 2, TimeSystem::UTC}, {{0.0, 0.0, 0.0}}, CartesianVector{{1e-5, 1e16, -0.5}},
                               std::nullopt, ReferenceFrame::ITRF};
    EXPECT_EQ(core::to_debug_text(state),
              "CartesianState { epoch: ModifiedJulianDate { days: 1, nanoseconds: 2, time_system: UTC }, "
              "position: CartesianVector { inner: [0.0, 0.0, 0.0] }, "
              "velocity: Some(CartesianVector { inner: [1e-5, 1e16, -0.5] }), acceleration: None, "
              "reference_frame: ITRF }");
    // The input is const, so with_acceleration must deliver a new state; the original keeps its
    // empty field.
    EXPECT_EQ(with_acceleration(state, kA).acceleration, kA);
}

}  // namespace test_elements_cartesian
}  // namespace
}  // namespace velunor::elements
