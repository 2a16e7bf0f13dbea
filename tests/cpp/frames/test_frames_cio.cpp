// The IAU 2006/2000A CIO chain, checked against pyerfa 2.0.1.5 (ERFA 2.0.1, the BSD-licensed C port
// of IAU SOFA), an independent peer. Reference values were computed once with pyerfa, each called
// with the day count split as (2400000.5, MJD), and are pasted below with the call that gave them.
//
// Agreement reached: X, Y, s, the nutations, the precession angles, s' and the rotation builders are
// bitwise equal to pyerfa on x86-64 with glibc (the code keeps SOFA's operation order and summation
// direction). The tolerances below allow a few ulp for another libm; the composed matrices allow a
// few ulp more because the Earth-rotation factor is multiplied in another association than C2TCIO.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <thread>

#include "frames/cio.hpp"
#include "frames/cio_memo.hpp"

namespace velunor::frames::cio {
namespace {
namespace test_frames_cio {

constexpr double kArcsec = 4.848136811095359935899141e-6;  // rad
constexpr double kTwoPi = 6.283185307179586476925287;
constexpr double kEps = std::numeric_limits<double>::epsilon();

// A few ulp of the expected value, plus a floor far below any physical meaning (1e-21 rad is
// 2e-16 µas) for values that are near zero.
void expect_close(double actual, double expected, const char* what, double mjd) {
    EXPECT_NEAR(actual, expected, 4.0 * kEps * std::abs(expected) + 1e-21) << what << " at MJD " << mjd;
}

void expect_matrix_near(const Matrix3& actual, const Matrix3& expected, double tolerance, const char* what,
                        double mjd) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << what << "[" << i << "][" << j << "] at MJD " << mjd;
        }
    }
}

// ERA is reduced from 2π·(Julian-date fraction + 0.78 + 0.0027·(d − 51544.5)); a few ulp of that
// unreduced angle is what two exact evaluations may differ by. For negative day counts pyerfa adds
// the negative MJD fraction where the code adds the fraction made non-negative, one turn apart, so
// the two round differently within that bound (2e-14 rad seen at MJD −0.25).
double era_tolerance(double mjd_ut1) {
    return 4.0 * kEps * kTwoPi * (2.3 + 0.00273781191135448 * std::abs(mjd_ut1 - 51544.5));
}

// Inputs: MJD TT at 1980, 2000 (t = 0), 2024 and 2050; UT1 earlier by 50.54, 63.83, 69.18 and 75.0 s;
// polar motion (0.1342″, 0.2110″), (0.0433″, 0.3775″), (0.1125″, 0.4090″), (−0.0502″, 0.2871″); pole
// offsets (−0.18, −0.05), (−0.20, −0.08), (0.31, −0.12), (0.05, 0.10) mas. Representative magnitudes,
// not observed values.
struct Inputs {
    double mjd_tt, mjd_ut1, xp, yp, dx, dy;
};
constexpr Inputs kInputs[] = {
    {44239.25, 44239.249415046295, 6.5061996004899731e-07, 1.0229568671411209e-06, -8.7266462599716477e-10,
     -2.4240684055476804e-10},
    {51544.5, 51544.499261226854, 2.0992432392042907e-07, 1.8301716461884984e-06, -9.6962736221907217e-10,
     -3.8785094488762884e-10},
    {60370.500372499999, 60370.499571805558, 5.4541539124822801e-07, 1.9828879557380022e-06, 1.5029224114395617e-09,
     -5.8177641733144318e-10},
    {69807.75, 69807.749131944438, -2.4337646791698706e-07, 1.3919000784654779e-06, 2.4240684055476804e-10,
     4.8481368110953609e-10},
};

// Per row of kInputs, all in rad:
//   x, y = erfa.xy06(2400000.5, tt); s = erfa.s06(2400000.5, tt, x, y);
//   dpsi_a, deps_a = erfa.nut06a(2400000.5, tt);
//   dpsi_b, deps_b = erfa.nut00b(2400000.5, tt) with the IAU 2006 adjustment applied in Python as
//     NUT06A applies it to NUT00A (d + d·(0.4697e-6 + j), e + e·j, j = −2.7774e-6 t), because
//     NUT00B itself leaves it out;
//   gamb, phib, psib, epsa = erfa.pfw06(2400000.5, tt) (epsa equal to erfa.obl06);
//   sp = erfa.sp00(2400000.5, tt); era = erfa.era00(2400000.5, ut1).
struct Expected {
    double x, y, s, dpsi_a, deps_a, dpsi_b, deps_b, gamb, phib, psib, epsa, sp, era;
};
constexpr Expected kExpected[] = {
    {-0.0019584396855109117, -4.7033359773733214e-05, -5.2252498610717323e-08, -3.7931572005969825e-05,
     -4.2612392606313045e-05, -3.793392732229397e-05, -4.2611732306678502e-05, -1.0397041901226997e-05,
     0.40913803435015061, -0.0048855169927179594, 0.40913801625435531, 4.5574045657630546e-11, 3.3179632525700882},
    {-2.6946379568574036e-05, -2.8004722822812816e-05, -1.0133965191775003e-08, -6.7544255989695115e-05,
     -2.7970831192374137e-05, -6.7542644264687455e-05, -2.7970923310985653e-05, -2.5660218513765524e-07,
     0.40909263366002779, -2.0253091528350866e-07, 0.40909260060058289, -0.0, 4.8903066557409556},
    {0.0023392652512149183, 3.8011768703347421e-05, -4.8504627992641656e-08, -2.1881327304494318e-05,
     4.4371965733768697e-05, -2.188274191645459e-05, 4.4371692910859406e-05, 1.2249972877937928e-05,
     0.40903780827029479, 0.005902905183716777, 0.40903773061611803, -5.5061297553208875e-11, 5.9222529807101481},
    {0.0048867121098672391, -5.3551633769610905e-05, 1.0615785710337332e-07, 7.3504042517537864e-05,
     -2.5970476762955629e-05, 7.3504088129430341e-05, -2.597241183084698e-05, 2.5931470630197966e-05,
     0.40897921819038846, 0.012215811722756639, 0.40897906139810331, -1.1393589396074345e-10, 0.18554391462899389},
};

TEST(FramesCio, SeriesAndAnglesMatchPyerfa) {
    for (std::size_t k = 0; k < std::size(kInputs); ++k) {
        const Inputs& in = kInputs[k];
        const Expected& e = kExpected[k];
        const double tt = in.mjd_tt;
        const auto [x, y] = xy06(tt);
        expect_close(x, e.x, "xy06 X", tt);
        expect_close(y, e.y, "xy06 Y", tt);
        expect_close(s06(tt, e.x, e.y), e.s, "s06", tt);
        const auto [dpsi_a, deps_a] = nutation(tt, ModelCode::Precision);
        expect_close(dpsi_a, e.dpsi_a, "nutation Precision dpsi", tt);
        expect_close(deps_a, e.deps_a, "nutation Precision deps", tt);
        for (const ModelCode code : {ModelCode::Balanced, ModelCode::Speed}) {
            const auto [dpsi_b, deps_b] = nutation(tt, code);
            expect_close(dpsi_b, e.dpsi_b, "nutation 2000B dpsi", tt);
            expect_close(deps_b, e.deps_b, "nutation 2000B deps", tt);
        }
        const PrecessionAngles a = precession_angles_2006(tt);
        expect_close(a.gamb, e.gamb, "pfw06 gamb", tt);
        expect_close(a.phib, e.phib, "pfw06 phib", tt);
        expect_close(a.psib, e.psib, "pfw06 psib", tt);
        expect_close(a.epsa, e.epsa, "pfw06 epsa", tt);
        expect_close(mean_obliquity_2006(tt), e.epsa, "obl06", tt);
        expect_close(tio_locator_sp00(tt), e.sp, "sp00", tt);
        EXPECT_NEAR(earth_rotation_angle(in.mjd_ut1), e.era, era_tolerance(in.mjd_ut1))
            << "era00 at MJD UT1 " << in.mjd_ut1;
    }
}

TEST(FramesCio, ValuesAtJ2000) {
    // t = 0: the precession angles are the constant terms of their polynomials, s' vanishes.
    const PrecessionAngles a = precession_angles_2006(51544.5);
    EXPECT_DOUBLE_EQ(a.gamb, -0.052928 * kArcsec);
    EXPECT_DOUBLE_EQ(a.phib, 84381.412819 * kArcsec);
    EXPECT_DOUBLE_EQ(a.psib, -0.041775 * kArcsec);
    EXPECT_DOUBLE_EQ(a.epsa, 84381.406 * kArcsec);
    EXPECT_EQ(tio_locator_sp00(51544.5), 0.0);
}

// Rotation builders on their own. Inputs at MJD TT 60370.5003725:
//   fw2m: (gamb, phib, psib + dpsi, epsa + deps) of erfa.pfw06 and erfa.nut06a; expected erfa.fw2m;
//   c2ixys: (x, y, s) of erfa.xy06 and erfa.s06; expected erfa.c2ixys;
//   pom00: xp 0.1125″, yp 0.4090″, s' of erfa.sp00; expected erfa.pom00.
TEST(FramesCio, RotationBuildersMatchPyerfa) {
    const double tt = 60370.500372499999;
    const double gamb = 1.2249972877937928e-05, phib = 0.40903780827029479;
    const double psi = 0.0058810238564122831, eps = 0.40908210258185179;
    const Matrix3 fw = fw2m(gamb, phib, psi, eps);
    expect_matrix_near(fw,
                       {{{0.9999827728528019, -0.0053835816754263599, -0.0023390267133551563},
                         {0.0053834780310533679, 0.99998550769671135, -5.0604741867688041e-05},
                         {0.0023392652502316346, 3.8011771166968078e-05, 0.99999726319285209}}},
                       4e-16, "fw2m", tt);
    const auto [fx, fy] = fw2xy(gamb, phib, psi, eps);
    expect_close(fx, 0.0023392652502316346, "fw2xy X (erfa.fw2xy)", tt);
    expect_close(fy, 3.8011771166968078e-05, "fw2xy Y (erfa.fw2xy)", tt);

    expect_matrix_near(c2ixys(0.0023392652512149183, 3.8011768703347421e-05, -4.8504627992641656e-08),
                       {{{0.99999726391529475, 4.0447622855210863e-09, -0.0023392652530586627},
                         {-9.2964360952352276e-08, 0.99999999927755268, -3.8011655238156599e-05},
                         {0.0023392652512149188, 3.8011768703347428e-05, 0.99999726319284987}}},
                       4e-16, "c2ixys", tt);

    expect_matrix_near(polar_motion_matrix(5.4541539124822801e-07, 1.9828879557380022e-06, -5.5061297553208875e-11),
                       {{{0.99999999999985123, -5.5061297553200681e-11, 5.4541539124820101e-07},
                         {5.6142795163280112e-11, 0.99999999999803413, -1.9828879557364076e-06},
                         {-5.4541539113794835e-07, 1.9828879557667339e-06, 0.99999999999788536}}},
                       4e-16, "pom00", tt);
}

TEST(FramesCio, PoleAtTheOriginGivesRzOfMinusS) {
    // X = Y = 0: E = 0 and d = 0, so only the CIO-locator rotation is left.
    for (const double s : {0.0, 1e-8, -3.5e-7, 0.25}) {
        EXPECT_EQ(c2ixys(0.0, 0.0, s), rotation_z(-s)) << "s = " << s;
    }
}

// Per row of kInputs, the three matrices built by pyerfa from its own routines:
//   C2I  = erfa.c2ixys(x + dx, y + dy, s) with x, y = erfa.xy06, s = erfa.s06(…, x, y);
//   C2T  = erfa.c2tcio(C2I, erfa.era00(2400000.5, ut1), erfa.pom00(xp, yp, erfa.sp00(2400000.5, tt)));
//   C2TB = the same with x, y = erfa.fw2xy(gamb, phib, psib + dpsi_b, epsa + deps_b) of erfa.pfw06 and the
//          adjusted erfa.nut00b above (the IAU 2006 / 2000B pole), s = erfa.s06(…, x, y).
// (For the record: erfa.c2t06a, whose pole comes from the nutation angles instead of the X, Y series,
// differs from C2T by at most 4.7e-12, i.e. 1 µas, at these epochs.)
struct ExpectedMatrices {
    Matrix3 c2i, c2t, c2t_2000b;
};
constexpr ExpectedMatrices kExpectedMatrices[] = {
    {{{{0.99999808225344633, 6.1961974717750223e-09, 0.001958440560633158},
       {-9.8308699802290844e-08, 0.99999999889391999, 4.7033499847160782e-05},
       {-0.0019584405581755376, -4.7033602180573704e-05, 0.99999808114736921}}},
     {{{-0.98448507763954585, -0.17545764480789688, -0.0019356610043214757},
       {0.1754574011743335, -0.98448697938647878, 0.0002962965334337145},
       {-0.0019576205471816713, -4.7926533650927757e-05, 0.99999808271058233}}},
     {{{-0.9844850776379499, -0.17545764480790191, -0.0019356618155804608},
       {0.17545740117278152, -0.9844869793865102, 0.00029629734864324703},
       {-0.0019576214888903853, -4.7925873428169809e-05, 0.99999808270877055}}}},
    {{{{0.99999999963692021, 9.7566334456011816e-09, 2.6947349479739068e-05},
       {-1.0511296999471398e-08, 0.99999999960785702, 2.8005110400674205e-05},
       {-2.694734919593625e-05, -2.8005110673757709e-05, 0.99999999924477712}}},
     {{{0.17698051507196824, -0.98421435509487798, -2.2583951893747623e-05},
       {0.9842143550318021, 0.17698051438031434, 2.964815517721795e-05},
       {-2.5183220504602695e-05, -2.7474595421371738e-05, 0.99999999930547612}}},
     {{{0.17698051507195589, -0.98421435509487532, -2.2584154241667438e-05},
       {0.98421435503182075, 0.17698051438031381, 2.9647540799554806e-05},
       {-2.5182580013648195e-05, -2.747468584222391e-05, 0.99999999930548966}}}},
    {{{{0.99999726391177901, 4.0454141841950175e-09, -0.002339266755981046},
       {-9.2963709046739451e-08, 0.99999999927757477, -3.8011073461666369e-05},
       {0.0023392667541373303, 3.8011186926930097e-05, 0.99999726318935622}}},
     {{{0.93556545666689916, -0.35314663741678481, -0.0021745741822592401},
       {0.35314558362502924, 0.93556798303303468, -0.0008636490242299533},
       {0.0023394567304670828, 4.0058925023758277e-05, 0.99999726266499789}}},
     {{{0.93556545666790725, -0.35314663741678853, -0.0021745737479478503},
       {0.35314558362610238, 0.93556798303304478, -0.00086364857455569714},
       {0.0023394561653383252, 4.0058657697743864e-05, 0.99999726266633071}}}},
    {{{{0.99998805994988249, 2.4687454833888234e-08, -0.004886712357958926},
       {2.3700190135769739e-07, 0.99999999856613675, 5.3550630193017888e-05},
       {0.0048867123522740785, -5.3551148955929787e-05, 0.99998805851603079}}},
     {{{0.98282436146948171, 0.18448116359835554, -0.0047932013834427797},
       {-0.18447871074003158, 0.98283604815808445, 0.0009527458712401632},
       {0.0048866947726686804, -5.2138241009438604e-05, 0.99998805867660367}}},
     {{{0.98282436147124586, 0.18448116359833694, -0.004793201022452228},
       {-0.18447871073071798, 0.98283604815798542, 0.00095274777716432984},
       {0.004886694769480766, -5.2140180839535084e-05, 0.99998805867651808}}}},
};

TEST(FramesCio, GcrsToItrsMatchesPyerfa) {
    for (std::size_t k = 0; k < std::size(kInputs); ++k) {
        const Inputs& in = kInputs[k];
        const ExpectedMatrices& e = kExpectedMatrices[k];
        const double tt = in.mjd_tt;
        expect_matrix_near(celestial_to_intermediate(tt, in.dx, in.dy, ModelCode::Precision), e.c2i, 4e-16,
                           "C2I Precision", tt);
        expect_matrix_near(gcrs_to_itrs_matrix(tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy, ModelCode::Precision),
                           e.c2t, 1e-15, "C2T Precision", tt);
        // Balanced and Speed are one model.
        const Matrix3 balanced = gcrs_to_itrs_matrix(tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy, ModelCode::Balanced);
        expect_matrix_near(balanced, e.c2t_2000b, 1e-15, "C2T Balanced", tt);
        EXPECT_EQ(gcrs_to_itrs_matrix_speed(tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy), balanced) << tt;
        EXPECT_EQ(celestial_to_intermediate(tt, in.dx, in.dy, ModelCode::Speed),
                  celestial_to_intermediate(tt, in.dx, in.dy, ModelCode::Balanced))
            << tt;
    }
}

// erfa.era00(2400000.5, ut1), including negative day counts, whose MJD fraction is negative.
TEST(FramesCio, EarthRotationAngleMatchesPyerfaAndStaysInOneTurn) {
    const struct {
        double mjd_ut1, era;
    } cases[] = {
        {51544.5, 4.8949612128237572},          {0.0, 1.0047517554052376},
        {59999.999999, 2.693129592187212},      {-0.25, 5.7128401908961948},
        {-12345.75, 3.830040035240792},         {-51544.5, 3.397727605166537},
        {100000.12300000001, 0.40488277348548252},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(earth_rotation_angle(c.mjd_ut1), c.era, era_tolerance(c.mjd_ut1)) << c.mjd_ut1;
    }
    for (double mjd = -73000.0; mjd < 88000.0; mjd += 97.3731) {
        for (const double f : {0.0, 0.1, 0.4999999, 0.5, 0.9999999}) {
            const double era = earth_rotation_angle(mjd + f);
            EXPECT_GE(era, 0.0) << mjd + f;
            EXPECT_LT(era, kTwoPi) << mjd + f;
        }
    }
}

// dθ/dt of ERA00 in rad per second of UT1.
constexpr double kEraRate = 7.2921151467069805e-05;

// Analytic derivative from pyerfa routines, for kInputs rows 1 and 2:
//   erfa.pom00(xp, yp, sp) @ dRz(θ)/dθ @ C2I · kEraRate, θ = erfa.era00(2400000.5, ut1), with
//   dRz/dθ rows (−sin θ, cos θ, 0), (−cos θ, −sin θ, 0), (0, 0, 0) (the rate of s' is negligible).
// Tolerance: the ±1 s central difference (divided by the step actually taken, the shifted day
// counts being rounded to their ulp) is exact to sin(δ)/δ − 1 ≈ 9e-10 of the rate: 1e-13 absolute.
TEST(FramesCio, RateMatchesTheAnalyticDerivative) {
    const Matrix3 expected[] = {
        {{{7.1770044055855778e-05, 1.290562289215822e-05, 2.2954358381231125e-09},
          {-1.290562294664663e-05, 7.1770044063395658e-05, 1.6621557001767859e-09},
          {-3.8685783169569085e-11, 1.2864229553025965e-10, 2.5601624175960092e-15}}},
        {{{2.5751782931665573e-05, 6.8222694604140927e-05, -6.2833687232967301e-08},
          {-6.822251027977541e-05, 2.5751859438694526e-05, 1.5861222553005769e-07},
          {-1.493230127071988e-10, 1.3853344249309536e-11, 3.4878073174257164e-13}}},
    };
    for (std::size_t k = 1; k <= 2; ++k) {
        const Inputs& in = kInputs[k];
        const MatrixAndRate mr = gcrs_to_itrs_matrix_and_rate(in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy);
        expect_matrix_near(mr.rate, expected[k - 1], 1e-13, "dM/dt", in.mjd_tt);
        // M is the Precision matrix.
        expect_matrix_near(
            mr.matrix,
            gcrs_to_itrs_matrix(in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy, ModelCode::Precision), 1e-15,
            "M", in.mjd_tt);
    }
}

TEST(FramesCio, RateOfAnEquatorialPointIsTheEarthRotation) {
    // A GCRS position that M takes to (R, 0, 0) in ITRS moves at ω R towards −y: d(M r)/dt = −ω ẑ × (M r).
    // Polar motion tilts the axis by ~2e-6 rad (a 2e-12 change of the speed) and the central
    // difference is exact to ~9e-10: 1e-8 relative.
    constexpr double kRadius = 6378.137;
    for (const Inputs& in : kInputs) {
        const MatrixAndRate mr = gcrs_to_itrs_matrix_and_rate(in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy);
        const Vector3 r = multiply_transposed(mr.matrix, Vector3{kRadius, 0.0, 0.0});
        const Vector3 v = multiply(mr.rate, r);
        const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        EXPECT_NEAR(speed, kEraRate * kRadius, 1e-8 * kEraRate * kRadius) << in.mjd_tt;
        EXPECT_NEAR(speed, kEarthRotationRate * kRadius, 1e-6 * kEarthRotationRate * kRadius) << in.mjd_tt;
        EXPECT_NEAR(v[1], -kEraRate * kRadius, 1e-6 * kEraRate * kRadius) << in.mjd_tt;
        EXPECT_NEAR(v[0], 0.0, 1e-5 * kEraRate * kRadius) << in.mjd_tt;
        EXPECT_NEAR(v[2], 0.0, 1e-5 * kEraRate * kRadius) << in.mjd_tt;
    }
}

// The memos are per thread and never cleared, so each check runs on a thread of its own, which
// starts with empty memos.
template <typename F>
void on_fresh_thread(F&& f) {
    std::thread worker(std::forward<F>(f));
    worker.join();
}

TEST(FramesCio, MemoFillsSlotsInTurnAndReplacesTheOldest) {
    on_fresh_thread([] {
        const double tt[] = {60370.25, 60370.5, 60370.75, 60371.0};
        const auto slot = [](double mjd_tt) {
            return detail::celestial_to_intermediate_memo_slot(mjd_tt, 0.0, 0.0, ModelCode::Precision);
        };
        const auto fill = [](double mjd_tt) {
            return celestial_to_intermediate(mjd_tt, 0.0, 0.0, ModelCode::Precision);
        };
        EXPECT_EQ(slot(tt[0]), -1);
        const Matrix3 first = fill(tt[0]);
        EXPECT_EQ(slot(tt[0]), 0);
        (void)fill(tt[1]);
        EXPECT_EQ(fill(tt[0]), first);  // a hit returns the stored matrix and leaves the cursor
        (void)fill(tt[2]);
        EXPECT_EQ(slot(tt[1]), 1);
        EXPECT_EQ(slot(tt[2]), 2);
        // A fourth key replaces slot 0 (the oldest entry, although it was the last one used).
        (void)fill(tt[3]);
        EXPECT_EQ(slot(tt[3]), 0);
        EXPECT_EQ(slot(tt[0]), -1);
        EXPECT_EQ(slot(tt[1]), 1);
        EXPECT_EQ(slot(tt[2]), 2);
        // The evicted epoch is recomputed to the same matrix.
        EXPECT_EQ(fill(tt[0]), first);
        EXPECT_EQ(slot(tt[0]), 1);
    });
}

TEST(FramesCio, MemoKeysAreBitPatterns) {
    on_fresh_thread([] {
        const double tt = 60370.5;
        (void)celestial_to_intermediate(tt, 0.0, 0.0, ModelCode::Precision);
        // −0.0 equals 0.0 but is another key; so are the two 2000B codes.
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(tt, -0.0, 0.0, ModelCode::Precision), -1);
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(tt, 0.0, -0.0, ModelCode::Precision), -1);
        (void)celestial_to_intermediate(tt, -0.0, 0.0, ModelCode::Precision);
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(tt, -0.0, 0.0, ModelCode::Precision), 1);
        (void)celestial_to_intermediate(tt, 0.0, 0.0, ModelCode::Balanced);
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(tt, 0.0, 0.0, ModelCode::Speed), -1);
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(tt, 0.0, 0.0, ModelCode::Balanced), 2);

        (void)gcrs_to_itrs_matrix(tt, tt, 0.0, 1e-6, 0.0, 0.0, ModelCode::Precision);
        EXPECT_EQ(detail::gcrs_to_itrs_memo_slot(tt, tt, -0.0, 1e-6, 0.0, 0.0, ModelCode::Precision), -1);
        EXPECT_EQ(detail::gcrs_to_itrs_memo_slot(tt, tt, 0.0, 1e-6, 0.0, 0.0, ModelCode::Precision), 0);
    });
}

TEST(FramesCio, GcrsToItrsMemoReusesTheInnerMatrix) {
    on_fresh_thread([] {
        const Inputs& in = kInputs[2];
        (void)gcrs_to_itrs_matrix(in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy, ModelCode::Precision);
        EXPECT_EQ(detail::gcrs_to_itrs_memo_slot(in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy,
                                                 ModelCode::Precision),
                  0);
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(in.mjd_tt, in.dx, in.dy, ModelCode::Precision), 0);
        // Another UT1 and polar motion: a new outer entry, and the inner one is a hit, so the next
        // new inner key still lands in slot 1.
        (void)gcrs_to_itrs_matrix(in.mjd_tt, in.mjd_ut1 + 0.5, -in.xp, in.yp, in.dx, in.dy, ModelCode::Precision);
        EXPECT_EQ(detail::gcrs_to_itrs_memo_slot(in.mjd_tt, in.mjd_ut1 + 0.5, -in.xp, in.yp, in.dx, in.dy,
                                                 ModelCode::Precision),
                  1);
        (void)celestial_to_intermediate(in.mjd_tt + 1.0, in.dx, in.dy, ModelCode::Precision);
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(in.mjd_tt + 1.0, in.dx, in.dy, ModelCode::Precision), 1);
        // The rate function has no memo of its own but goes through the inner one.
        (void)gcrs_to_itrs_matrix_and_rate(in.mjd_tt + 2.0, in.mjd_ut1 + 2.0, in.xp, in.yp, in.dx, in.dy);
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(in.mjd_tt + 2.0, in.dx, in.dy, ModelCode::Precision), 2);
        EXPECT_EQ(detail::gcrs_to_itrs_memo_slot(in.mjd_tt + 2.0, in.mjd_ut1 + 2.0, in.xp, in.yp, in.dx, in.dy,
                                                 ModelCode::Precision),
                  -1);
    });
}

TEST(FramesCio, MemosAreThreadLocal) {
    const Inputs& in = kInputs[3];
    (void)gcrs_to_itrs_matrix(in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy, ModelCode::Precision);
    ASSERT_GE(detail::gcrs_to_itrs_memo_slot(in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy, ModelCode::Precision),
              0);
    on_fresh_thread([&] {
        EXPECT_EQ(detail::gcrs_to_itrs_memo_slot(in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy,
                                                 ModelCode::Precision),
                  -1);
        EXPECT_EQ(detail::celestial_to_intermediate_memo_slot(in.mjd_tt, in.dx, in.dy, ModelCode::Precision), -1);
    });
}

}  // namespace test_frames_cio
}  // namespace
}  // namespace velunor::frames::cio
