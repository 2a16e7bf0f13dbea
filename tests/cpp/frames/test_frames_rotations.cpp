// The IAU 1976/1980 chain: precession, nutation and the J2000-to-TEME matrix with its per-thread
// memo. Reference values are from pyerfa 2.0.1.5 (ERFA, the SOFA routines PMAT76, NUT80, OBL80,
// NUMAT and EQEQ94), computed once at the stated day counts (jd1 = 2400000.5, jd2 = MJD TT).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>

#include "frames/cio.hpp"
#include "frames/rotations.hpp"
#include "frames_fixtures.hpp"

namespace velunor::frames::rotations {
namespace {
namespace test_frames_rotations {

using testing::matrices_near;

constexpr double kArcsecond = 4.848136811095359e-6;

struct EpochReference {
    double mjd_tt;
    double dpsi, deps;      // erfa.nut80
    Matrix3 precession;     // erfa.pmat76
    Matrix3 j2000_to_teme;  // Rz(erfa.eqeq94) · erfa.numat(erfa.obl80, dpsi, deps) · erfa.pmat76, no corrections
    Matrix3 corrected;      // the same with dpsi + Δψ and deps + Δε in NUMAT and Δψ·cos(obl80) added to
                            // EQEQ94 (Δψ = −0.052195″, Δε = −0.003875″)
};

const EpochReference kReferences[] = {
    {45000.25,
     -7.2303234848515311e-05,
     -1.6115645801241772e-05,
     {{{0.99999045877278647, 0.0040063598348517781, 0.0017411043235974256},
       {-0.0040063598350387943, 0.99999197450214983, -3.4876544416634058e-06},
       {-0.0017411043231670927, -3.487869265513179e-06, 0.99999848427063665}}},
     {{{0.99999040823431695, 0.0040063714251291679, 0.001769866483095552},
       {-0.0040064000509795689, 0.99999197426736486, 1.2628899404513824e-05},
       {-0.001769801682558654, -1.9719571439131107e-05, 0.99999843370534491}}},
     {{{0.9999904080561547, 0.004006371424766409, 0.001769967144299987},
       {-0.004006400085863987, 0.9999919742669877, 1.2647692590347804e-05},
       {-0.0017699022676620632, -1.9738767793245987e-05, 0.9999984335269451}}}},
    {57740.000789166668,
     -3.3008858666842809e-05,
     -4.4177271813171405e-05,
     {{{0.99999144727916089, -0.0037932589985290562, -0.0016481974091387163},
       {0.0037932589983788391, 0.99999280556231929, -3.1261243351254298e-06},
       {0.0016481974094844356, -3.1259420550634417e-06, 0.9999986417168415}}},
     {{{0.99999146884813916, -0.0037932542519075203, -0.0016350697605906563},
       {0.0037933264406031296, 0.99999280446876526, 4.1051295030115204e-05},
       {0.0016349022773957038, -4.7253298170331175e-05, 0.99999866242994018}}},
     {{{0.9999914690126828, -0.003793254252216844, -0.001634969123580394},
       {0.0037933264668742923, 0.9999928044678942, 4.107008460147963e-05},
       {0.0016348015698345198, -4.727170588210713e-05, 0.9999986625937123}}}},
};

// Nutation to 1e-15 rad (the series is the same 106 terms in the same order; what remains is the
// rounding of the argument reduction). Matrices to 1e-14 per element.
TEST(Rotations1980, MatchErfa) {
    for (const EpochReference& ref : kReferences) {
        SCOPED_TRACE(ref.mjd_tt);
        const auto [dpsi, deps] = nutation_1980(ref.mjd_tt);
        EXPECT_NEAR(dpsi, ref.dpsi, 1e-15);
        EXPECT_NEAR(deps, ref.deps, 1e-15);
        EXPECT_TRUE(matrices_near(precession_1976_matrix(ref.mjd_tt), ref.precession, 1e-14));
        EXPECT_TRUE(matrices_near(j2000_to_teme_matrix(ref.mjd_tt, 0.0, 0.0), ref.j2000_to_teme, 1e-14));
        EXPECT_TRUE(matrices_near(j2000_to_teme_matrix(ref.mjd_tt, -0.003875 * kArcsecond, -0.052195 * kArcsecond),
                                  ref.corrected, 1e-14));
    }
}

TEST(Rotations1980, PrecessionIsTheIdentityAtJ2000) {
    EXPECT_EQ(precession_1976_matrix(51544.5), kIdentity3);
}

// TEME to J2000 in the worked example of Vallado et al., "Revisiting Spacetrack Report #3" (AIAA
// 2006-6753): 2004-04-06 07:51:28.386009 UTC, TT = UTC + 64.184 s. The paper's J2000 state (mean
// equator and equinox of J2000.0 by IAU-76/FK5) is the uncorrected theory, Δψ = Δε = 0. It prints
// positions to 0.1 m (agreement within half of that) and velocities to 0.1 mm/s (within one unit;
// the z component differs by 0.09 mm/s). Its rounded J2000 position maps back within 0.1 m.
TEST(Rotations1980, Vallado2006TemeToJ2000) {
    const double mjd_tt = 53101.0 + (7 * 3600 + 51 * 60 + 28.386009 + 64.184) / 86400.0;
    const Vector3 teme_r{5094.18016210, 6127.64465950, 6380.34453270};
    const Vector3 teme_v{-4.746131487, 0.785818041, 5.531931288};
    const Vector3 j2000_r{5102.5096, 6123.01152, 6378.1363};
    const Vector3 j2000_v{-4.7432196, 0.7905366, 5.5337561};
    const Matrix3 m = j2000_to_teme_matrix(mjd_tt, 0.0, 0.0);
    EXPECT_TRUE(testing::vectors_near(multiply_transposed(m, teme_r), j2000_r, 5e-5));
    EXPECT_TRUE(testing::vectors_near(multiply_transposed(m, teme_v), j2000_v, 1e-7));
    EXPECT_TRUE(testing::vectors_near(multiply(m, j2000_r), teme_r, 1e-4));
}

// Past the published nutation corrections the chain takes the offsets that put its pole on the
// IAU 2006/2000A pole. References: the same two angles from erfa.xy06, pmat76, obl80 and nut80
// (pyerfa 2.0.1.5). At MJD 57740 the IERS published dPsi −99.752 mas, dEps −9.557 mas: the model
// pole sits 0.14 mas from the observed one (the free core nutation), where zero offsets left 0.1″.
TEST(Rotations1980, ModelPoleOffsetsPutTheChainOnThe2006Pole) {
    struct Reference {
        double mjd_tt, delta_epsilon, delta_psi;
    };
    for (const Reference& ref : {Reference{57740.000789166668, -4.566745369774999e-08, -4.829660230854042e-07},
                                 Reference{61526.0008, -6.429448068073058e-08, -5.489289270129972e-07}}) {
        SCOPED_TRACE(ref.mjd_tt);
        const auto [delta_epsilon, delta_psi] = model_pole_offsets_1980(ref.mjd_tt);
        EXPECT_NEAR(delta_epsilon, ref.delta_epsilon, 5e-12);  // 1 µas
        EXPECT_NEAR(delta_psi, ref.delta_psi, 5e-12);
        const auto [x, y] = cio::xy06(ref.mjd_tt);
        const Matrix3 m = j2000_to_teme_matrix(ref.mjd_tt, delta_epsilon, delta_psi);
        EXPECT_NEAR(m[2][0], x, 1e-15);
        EXPECT_NEAR(m[2][1], y, 1e-15);
    }
    const auto [delta_epsilon, delta_psi] = model_pole_offsets_1980(57740.000789166668);
    EXPECT_NEAR(delta_psi / kArcsecond * 1e3, -99.752, 0.5);
    EXPECT_NEAR(delta_epsilon / kArcsecond * 1e3, -9.557, 0.5);
}

// A whole day reads its own row; a fraction the rows from the day before to two days after.
TEST(Rotations1980, PublishedOffsetsAreReadUpToTheirLastRow) {
    EXPECT_TRUE(reads_published_offsets(61328.0, 61328));
    EXPECT_FALSE(reads_published_offsets(61329.0, 61328));
    EXPECT_TRUE(reads_published_offsets(61326.999, 61328));
    EXPECT_FALSE(reads_published_offsets(61327.001, 61328));
    EXPECT_TRUE(reads_published_offsets(1e9, std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(reads_published_offsets(40000.0, std::numeric_limits<std::int64_t>::min()));
}

// Run on a thread of its own so the memo starts empty.
TEST(Rotations1980, MemoIsAThreeSlotFifoKeyedOnBits) {
    std::thread([] {
        const double tt = 57740.5;
        EXPECT_EQ(detail::j2000_to_teme_memo_slot(tt, 0.0, 0.0), -1);
        const Matrix3 first = j2000_to_teme_matrix(tt, 0.0, 0.0);
        EXPECT_EQ(detail::j2000_to_teme_memo_slot(tt, 0.0, 0.0), 0);
        // -0.0 is another key: it misses and takes the next slot, with the same matrix.
        EXPECT_EQ(detail::j2000_to_teme_memo_slot(tt, -0.0, 0.0), -1);
        EXPECT_EQ(j2000_to_teme_matrix(tt, -0.0, 0.0), first);
        EXPECT_EQ(detail::j2000_to_teme_memo_slot(tt, -0.0, 0.0), 1);
        const Matrix3 third = j2000_to_teme_matrix(tt + 1.0, 0.0, 0.0);
        EXPECT_EQ(detail::j2000_to_teme_memo_slot(tt + 1.0, 0.0, 0.0), 2);
        // A hit changes nothing; a fourth key replaces the oldest entry, slot 0.
        EXPECT_EQ(j2000_to_teme_matrix(tt, 0.0, 0.0), first);
        const Matrix3 fourth = j2000_to_teme_matrix(tt, 1e-8, 0.0);
        EXPECT_EQ(detail::j2000_to_teme_memo_slot(tt, 1e-8, 0.0), 0);
        EXPECT_EQ(detail::j2000_to_teme_memo_slot(tt, 0.0, 0.0), -1);
        EXPECT_EQ(detail::j2000_to_teme_memo_slot(tt, -0.0, 0.0), 1);
        // Every result is the matrix of its own key, hit or miss.
        EXPECT_NE(fourth, first);
        EXPECT_EQ(j2000_to_teme_matrix(tt + 1.0, 0.0, 0.0), third);
        EXPECT_EQ(j2000_to_teme_matrix(tt, 0.0, 0.0), first);
        EXPECT_EQ(j2000_to_teme_matrix(tt, 1e-8, 0.0), fourth);
    }).join();
}

}  // namespace test_frames_rotations
}  // namespace
}  // namespace velunor::frames::rotations
