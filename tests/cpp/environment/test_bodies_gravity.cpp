// The built-in gravity tables, the Earth model records and the spherical-harmonic field.
//
// Tables: checked value by value against the published fully normalised coefficients
// (tests/data/gravity: EGM96 egm96_to360.ascii to degree 36; EGM2008 tide-free to degree 36), each
// stored value divided by N(n, m) computed here independently in long double.
// Field: checked against Cunningham's V/W recursion (Montenbruck & Gill, Satellite Orbits, 3.2.4),
// written below on the same unnormalised coefficients and evaluated directly in the body-fixed
// frame; 1e-13 relative to the acceleration from LEO to GEO and on the poles.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "environment/acceleration_functions.hpp"
#include "environment/earth_gravity_model.hpp"
#include "environment/gravity_field.hpp"
#include "environment/gravity_tables.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_gravity {

using frames::Matrix3;
using frames::Vector3;

// Euclidean length, used by relatively_near for both the error and the scale it is judged against.
double norm(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

::testing::AssertionResult relatively_near(const Vector3& actual, const Vector3& expected, double tolerance) {
    // The scale is the expected vector alone, so the order of arguments matters. An expected zero
    // vector passes only on an exact match, since the bound is then 0, and a NaN component fails
    // because the comparison below is false.
    const double scale = norm(expected);
    const Vector3 diff{actual[0] - expected[0], actual[1] - expected[1], actual[2] - expected[2]};
    if (norm(diff) <= tolerance * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") vs ("
                                         << expected[0] << ", " << expected[1] << ", " << expected[2]
                                         << "): relative difference " << norm(diff) / scale;
}

// ---- tables ----------------------------------------------------------------------------------

using Published = std::map<std::pair<int, int>, std::pair<double, double>>;

// Rows are keyed by (n, m), and a repeated pair keeps the last values read. A file that can't be
// opened gives an empty map rather than an error here; the row count in expect_published is what
// turns that into a failure.
Published read_published(const std::string& file) {
    Published rows;
    std::ifstream in(std::string(VELUNOR_TEST_DATA_DIR) + "gravity/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int n = 0, m = 0;
        double c = 0.0, s = 0.0;
        // Lines that don't parse as two integers and two reals are dropped silently, as are
        // degrees above 36, so a longer coefficient file can be used unchanged.
        if (fields >> n >> m >> c >> s && n <= 36) rows[{n, m}] = {c, s};
    }
    return rows;
}

// N(n, m) = sqrt((2 - d)(2n + 1)(n - m)! / (n + m)!), with d = 1 for m = 0 and 0 otherwise. N(2,
// 0) is sqrt(5), and N(2, 2) is sqrt(2 * 5 / 24), about 0.6455.
long double normalisation(int n, int m) {
    long double ratio = (m == 0 ? 1.0L : 2.0L) * (2 * n + 1);
    // The factorial ratio is divided out one factor at a time from n - m + 1 to n + m, so no
    // factorial is ever formed. For m = 0 the range is empty and only 2n + 1 remains.
    for (int k = n - m + 1; k <= n + m; ++k) ratio /= k;
    return std::sqrt(ratio);
}

// A stored value over N gives back the published one: the stored value is the published double
// times N with one rounding, so the quotient agrees to a few units in the last place.
void expect_published(const GravityCoefficientTable& table, const Published& published) {
    // Degrees 2 to 36 with orders 0 to n make 3 + 4 + ... + 37 = 700 rows. Without this check an
    // empty or truncated file would pass the loop below. The assertion leaves only this helper, so
    // the caller still goes on to its next table.
    ASSERT_EQ(published.size(), 700u);
    for (const auto& [nm, cs] : published) {
        const auto [n, m] = nm;
        const long double factor = normalisation(n, m);
        // The quotient is formed in long double and rounded to double once, which keeps the
        // check's own error below the tolerance.
        const double c = static_cast<double>(table.cnm(n, m) / factor);
        const double s = static_cast<double>(table.snm(n, m) / factor);
        // The tolerance is relative, as the coefficients span many orders of magnitude. A
        // published zero gives a tolerance of 0, so the stored value must be exactly zero too.
        EXPECT_NEAR(c, cs.first, 1e-15 * std::abs(cs.first)) << "C(" << n << ", " << m << ")";
        EXPECT_NEAR(s, cs.second, 1e-15 * std::abs(cs.second)) << "S(" << n << ", " << m << ")";
    }
}

TEST(GravityTables, EveryCoefficientIsThePublishedOneTimesItsNormalisation) {
    expect_published(egm96_table(), read_published("EGM96_to_36.txt"));
    expect_published(egm2008_table(), read_published("EGM-08norm100_to_36.txt"));
}

TEST(GravityTables, TellingRowsToTheLastBit) {
    struct Row {
        const GravityCoefficientTable* table;
        int n, m;
        double c, s;
    };
    // Exact doubles, compared without tolerance, so a change of one last bit in how the tables are
    // built shows up here. The (36, 36) rows sit near 1e-60 because N(36, 36) is about 1.5e-51:
    // small, but far inside the range of a double.
    const Row rows[] = {
        {&egm96_table(), 2, 0, -1.0826266835531513e-3, 0.0},
        {&egm96_table(), 2, 1, -2.414000000001367e-10, 1.5431000000044758e-9},
        {&egm96_table(), 2, 2, 1.574460374564035e-6, -9.03803806638557e-7},
        {&egm96_table(), 3, 0, 2.5326564853322355e-6, 0.0},
        {&egm96_table(), 36, 36, 7.105171713148185e-60, -9.175806984938767e-60},
        {&egm2008_table(), 2, 0, -1.0826261738522227e-3, 0.0},
        {&egm2008_table(), 2, 1, -2.667394752374837e-10, 1.7872706485240434e-9},
        {&egm2008_table(), 2, 2, 1.574615325722917e-6, -9.038727891965667e-7},
        {&egm2008_table(), 36, 36, 7.67412297430404e-60, -8.968868510540206e-60},
        {&wgs72_table(), 2, 0, -1.082615790020287e-3, 0.0},
        {&wgs72_table(), 2, 2, 1.576497871073729e-6, -9.060199041227884e-7},
        {&wgs72_table(), 3, 0, 2.53881004307136e-6, 0.0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.table->cnm(row.n, row.m), row.c) << row.n << ", " << row.m;
        EXPECT_EQ(row.table->snm(row.n, row.m), row.s) << row.n << ", " << row.m;
    }
}

// Pins the storage layout: square arrays in row-major order, with (n, m) at n * stride + m and
// stride one more than the degree. Degree 28 gives stride 29 and 841 entries in each array.
TEST(GravityTables, ShapeConstantsAndZeroEntries) {
    struct Shape {
        const GravityCoefficientTable* table;
        std::uint32_t degree;
        double mu, radius;
    };
    for (const Shape& shape : {Shape{&egm96_table(), 36, 398600.4415, 6378.1363},
                               Shape{&egm2008_table(), 36, 398600.4415, 6378.136},
                               Shape{&wgs72_table(), 28, 398600.8, 6378.135}}) {
        const GravityCoefficientTable& t = *shape.table;
        EXPECT_EQ(t.max_degree, shape.degree);
        EXPECT_EQ(t.stride, shape.degree + 1);
        EXPECT_EQ(t.c.size(), t.stride * t.stride);
        EXPECT_EQ(t.s.size(), t.stride * t.stride);
        EXPECT_EQ(t.mu, shape.mu);
        EXPECT_EQ(t.radius, shape.radius);
        // C(0, 0) = 1 carries the central term. The entries at stride and stride + 1 are (1, 0)
        // and (1, 1), which are zero when the origin is the centre of mass.
        EXPECT_EQ(t.c[0], 1.0);
        EXPECT_EQ(t.c[t.stride], 0.0);
        EXPECT_EQ(t.c[t.stride + 1], 0.0);
        EXPECT_EQ(t.s[t.stride + 1], 0.0);
        for (std::uint32_t n = 0; n <= t.max_degree; ++n) {
            EXPECT_EQ(t.snm(n, 0), 0.0);
            // Orders above the degree have no meaning, but the square layout still has room for
            // them, so they must hold zeros.
            for (std::uint32_t m = n + 1; m <= t.max_degree; ++m) {
                EXPECT_EQ(t.cnm(n, m), 0.0);
                EXPECT_EQ(t.snm(n, m), 0.0);
            }
        }
    }
    // The WGS 72 table carries C(0, 0), C20, C22, S22 and C30 only.
    int nonzero = 0;
    // Each comparison adds 1 for a nonzero entry. Four come from c and one from s, so a stray
    // value anywhere in either array breaks the total.
    for (double v : wgs72_table().c) nonzero += v != 0.0;
    for (double v : wgs72_table().s) nonzero += v != 0.0;
    EXPECT_EQ(nonzero, 5);
}

// Identity is tested by address: repeated calls must return the same object, which is what lets
// other tests and the model records compare or keep pointers to a table.
TEST(GravityTables, OneTablePerProcess) {
    EXPECT_EQ(&egm96_table(), &egm96_table());
    EXPECT_NE(&egm96_table(), &egm2008_table());
}

// ---- Earth models ----------------------------------------------------------------------------

TEST(EarthModels, RecordsAndTheirTables) {
    struct Expected {
        const EarthModel* model;
        const GravityCoefficientTable* table;
        double radius, mu, j2, j3, j4, flattening;
    };
    // The scalar constants belong to the record and needn't equal those of its table. WGS84 points
    // to the EGM96 table but has its own radius and mu, and the EGM2008 j2 differs from -C(2, 0)
    // of its table in the sixth significant digit.
    const Expected rows[] = {
        {&earth_model(EarthGravityModel::EGM96), &egm96_table(), 6378.1363, 398600.4415, 0.00108262668355315,
         -2.53265648533224e-06, -1.619621591367e-06, 0.0033528106647474805},
        {&earth_model(EarthGravityModel::EGM2008), &egm2008_table(), 6378.136, 398600.4415, 0.0010826358542068,
         -2.53215306865e-06, -1.61998168565e-06, 0.0033528106647474805},
        {&earth_model(EarthGravityModel::WGS84), &egm96_table(), 6378.137, 398600.4418, 0.001082629989052,
         -2.53241e-06, -1.61989e-06, 0.0033528106647474805},
        {&wgs72_earth_model(), &wgs72_table(), 6378.135, 398600.8, 0.001082616, -2.53881e-06, -1.65597e-06,
         0.003352779454167505},
    };
    for (const Expected& row : rows) {
        // Compares addresses, so a record holding its own copy of the table would fail even with
        // equal values.
        EXPECT_EQ(&row.model->gravity_field, row.table);
        EXPECT_EQ(row.model->equatorial_radius, row.radius);
        EXPECT_EQ(row.model->mu, row.mu);
        EXPECT_EQ(row.model->j2, row.j2);
        EXPECT_EQ(row.model->j3, row.j3);
        EXPECT_EQ(row.model->j4, row.j4);
        EXPECT_EQ(row.model->flattening, row.flattening);
    }
    EXPECT_EQ(&earth_model(EarthGravityModel::EGM2008), &earth_model(EarthGravityModel::EGM2008));
    EXPECT_NEAR(1.0 / wgs72_earth_model().flattening, 298.26, 1e-10);
    EXPECT_NEAR(1.0 / earth_model(EarthGravityModel::WGS84).flattening, 298.257223563, 1e-10);
}

// The two GP types and MeanKozaiPPT3 take the WGS 72 value of mu, while MeanBrouwerXP and
// Osculating take the EGM96 one. Mixing them would shift any conversion between mean motion and
// semi-major axis.
TEST(EarthModels, TheoryGravityParameter) {
    using elements::KeplerianType;
    EXPECT_EQ(bodies::theory_gravity_parameter(KeplerianType::MeanKozaiGP), 398600.8);
    EXPECT_EQ(bodies::theory_gravity_parameter(KeplerianType::MeanBrouwerGP), 398600.8);
    EXPECT_EQ(bodies::theory_gravity_parameter(KeplerianType::MeanKozaiPPT3), 398600.8);
    EXPECT_EQ(bodies::theory_gravity_parameter(KeplerianType::MeanBrouwerXP), 398600.4415);
    EXPECT_EQ(bodies::theory_gravity_parameter(KeplerianType::Osculating), 398600.4415);
}

// ---- field -----------------------------------------------------------------------------------

// Cunningham's recursion of V(n, m), W(n, m) to degree N + 1 and the body-fixed acceleration of
// degrees 0..N (the central term is C(0, 0) = 1).
Vector3 cunningham(const Vector3& p, const GravityCoefficientTable& table, int degree) {
    // The acceleration of degree n needs V and W of degree n + 1 and order up to n + 1, so indices
    // run from 0 to degree + 1.
    const int size = degree + 2;
    std::vector<double> v(size * size, 0.0), w(size * size, 0.0);
    auto at = [size](int n, int m) { return n * size + m; };
    const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const double R = table.radius;
    // Every term divides by r2, so p must not be the origin. Nothing divides by the distance from
    // the polar axis, which is why this reference also holds on the poles.
    const double x0 = R * p[0] / r2, y0 = R * p[1] / r2, z0 = R * p[2] / r2, rho = R * R / r2;
    // The seed is V(0, 0) = R / r; W(0, 0) stays at its initial zero.
    v[at(0, 0)] = R / std::sqrt(r2);
    for (int m = 0; m <= degree + 1; ++m) {
        if (m > 0) {
            // The diagonal term comes from the previous diagonal, so m must run upwards. On a pole
            // x0 and y0 are zero and all terms with m > 0 vanish.
            v[at(m, m)] = (2 * m - 1) * (x0 * v[at(m - 1, m - 1)] - y0 * w[at(m - 1, m - 1)]);
            w[at(m, m)] = (2 * m - 1) * (x0 * w[at(m - 1, m - 1)] + y0 * v[at(m - 1, m - 1)]);
        }
        // The first step off the diagonal has no n - 2 term, because V(m - 1, m) doesn't exist.
        // The guard stops the last column from writing past the final row.
        if (m + 1 <= degree + 1) {
            v[at(m + 1, m)] = (2 * m + 1) * z0 * v[at(m, m)];
            w[at(m + 1, m)] = (2 * m + 1) * z0 * w[at(m, m)];
        }
        for (int n = m + 2; n <= degree + 1; ++n) {
            v[at(n, m)] = ((2 * n - 1) * z0 * v[at(n - 1, m)] - (n + m - 1) * rho * v[at(n - 2, m)]) / (n - m);
            w[at(n, m)] = ((2 * n - 1) * z0 * w[at(n - 1, m)] - (n + m - 1) * rho * w[at(n - 2, m)]) / (n - m);
        }
    }
    double ax = 0.0, ay = 0.0, az = 0.0;
    for (int n = 0; n <= degree; ++n) {
        for (int m = 0; m <= n; ++m) {
            const double c = table.cnm(n, m), s = table.snm(n, m);
            // Order zero needs its own branch: m - 1 would be -1, and at() would then land on the
            // last column of the row before.
            if (m == 0) {
                ax -= c * v[at(n + 1, 1)];
                ay -= c * w[at(n + 1, 1)];
            } else {
                // This is (n - m + 2)! / (n - m)!, the weight of the order m - 1 terms; for n = m
                // = 2 it is 2.
                const double f = (n - m + 2.0) * (n - m + 1.0);
                ax += 0.5 * ((-c * v[at(n + 1, m + 1)] - s * w[at(n + 1, m + 1)]) +
                             f * (c * v[at(n + 1, m - 1)] + s * w[at(n + 1, m - 1)]));
                ay += 0.5 * ((-c * w[at(n + 1, m + 1)] + s * v[at(n + 1, m + 1)]) +
                             f * (-c * w[at(n + 1, m - 1)] + s * v[at(n + 1, m - 1)]));
            }
            az += (n - m + 1) * (-c * v[at(n + 1, m)] - s * w[at(n + 1, m)]);
        }
    }
    // The sums are in units of mu / R^2. For degree 0 on the pole (0, 0, r), V(1, 0) = (R / r)^2,
    // so az becomes -mu / r^2, the point-mass value.
    const double k = table.mu / (R * R);
    return {k * ax, k * ay, k * az};
}

// A rotation that is neither diagonal nor a pure spin: body = M r.
const Matrix3 kRotation = frames::multiply(frames::rotation_z(1.234), frames::rotation_x(0.003));

// Body-fixed positions from LEO to GEO, including both poles exactly and a point just off one.
std::vector<Vector3> body_fixed_positions() {
    std::vector<Vector3> out;
    const double radii[] = {6378.1363 + 200.0, 6378.1363 + 800.0, 12000.0, 26560.0, 42164.0};
    const double latitudes[] = {-1.2, -0.4, 0.0, 0.3, 1.0, 1.5};
    const double longitudes[] = {-2.5, 0.0, 0.7, 2.0};
    for (double r : radii) {
        for (double lat : latitudes) {
            for (double lon : longitudes) {
                const double c = r * std::cos(lat);
                out.push_back({c * std::cos(lon), c * std::sin(lon), r * std::sin(lat)});
            }
        }
        out.push_back({0.0, 0.0, r});
        out.push_back({0.0, 0.0, -r});
        // The offset is a few millimetres at the lowest radius, where longitude is still defined
        // but the cosine of latitude is about 1e-9, so a formula dividing by it would lose
        // accuracy.
        out.push_back({1e-9 * r, 0.0, r});
    }
    return out;
}

TEST(GravityField, MatchesCunninghamFromLeoToGeoAndOnThePoles) {
    for (const GravityCoefficientTable* table : {&egm96_table(), &egm2008_table()}) {
        GravityWorkspace workspace(36);
        for (const std::uint32_t degree : {2u, 12u, 36u}) {
            for (const Vector3& p : body_fixed_positions()) {
                // As body = M r, the transpose takes the body-fixed point to the inertial frame,
                // and below it takes the reference acceleration back the same way.
                const Vector3 inertial = frames::multiply_transposed(kRotation, p);
                const Vector3 actual = spherical_harmonic_acceleration(workspace, inertial, kRotation, *table, degree);
                const Vector3 expected = frames::multiply_transposed(kRotation, cunningham(p, *table, degree));
                EXPECT_TRUE(relatively_near(actual, expected, 1e-13))
                    << "degree " << degree << " at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
                // The non-central part alone, so the harmonics are checked and not only the
                // dominant point mass.
                const Vector3 central = acceleration_point_mass(inertial, table->mu);
                // Each side subtracts its own central term, which cancels leading digits. At 42164
                // km the J2 part is only about 4e-5 of the total, so rounding grows by that ratio
                // and the bound is 1e-10 instead of 1e-13.
                const Vector3 central_c = frames::multiply_transposed(kRotation, cunningham(p, *table, 0));
                const Vector3 harmonic{actual[0] - central[0], actual[1] - central[1], actual[2] - central[2]};
                const Vector3 harmonic_c{expected[0] - central_c[0], expected[1] - central_c[1],
                                         expected[2] - central_c[2]};
                EXPECT_TRUE(relatively_near(harmonic, harmonic_c, 1e-10)) << "degree " << degree;
            }
        }
    }
}

TEST(GravityField, IdentityMatrixGivesTheBodyFixedField) {
    GravityWorkspace workspace(36);
    const Vector3 p{4000.0, -3000.0, 4500.0};
    EXPECT_TRUE(relatively_near(
        spherical_harmonic_acceleration(workspace, p, frames::kIdentity3, egm96_table(), std::nullopt),
        cunningham(p, egm96_table(), 36), 1e-13));
}

// The degree used is the smallest of the one requested, the table's and the workspace's capacity,
// with nullopt asking for no limit of its own. Results are compared exactly, as equal degrees must
// run the same arithmetic.
TEST(GravityField, DegreeIsCutToTheTableAndTheWorkspace) {
    const Vector3 r{5000.0, 3000.0, -4000.0};
    GravityWorkspace full(36);
    const Vector3 at36 = spherical_harmonic_acceleration(full, r, kRotation, egm96_table(), 36u);
    EXPECT_EQ(spherical_harmonic_acceleration(full, r, kRotation, egm96_table(), std::nullopt), at36);
    EXPECT_EQ(spherical_harmonic_acceleration(full, r, kRotation, egm96_table(), 50u), at36);
    GravityWorkspace wide(100);
    EXPECT_EQ(spherical_harmonic_acceleration(wide, r, kRotation, egm96_table(), 100u), at36);
    // A workspace of capacity 12 serves degree 12 whatever is asked.
    GravityWorkspace small(12);
    EXPECT_EQ(spherical_harmonic_acceleration(small, r, kRotation, egm96_table(), std::nullopt),
              spherical_harmonic_acceleration(full, r, kRotation, egm96_table(), 12u));
    // Reusing a workspace after a higher degree leaves nothing behind.
    GravityWorkspace fresh(36);
    // By now the first workspace has run degrees 36 and 12, while the second has never been used;
    // any stale term read at degree 5 would make them differ.
    EXPECT_EQ(spherical_harmonic_acceleration(full, r, kRotation, egm96_table(), 5u),
              spherical_harmonic_acceleration(fresh, r, kRotation, egm96_table(), 5u));
}

// Degrees 0 and 1 must equal the point-mass function exactly, and the origin must give a zero
// vector instead of the NaN a division by r would produce.
TEST(GravityField, LowDegreesAndTheOrigin) {
    GravityWorkspace workspace(36);
    const Vector3 r{7000.0, -100.0, 300.0};
    for (const std::uint32_t degree : {0u, 1u}) {
        EXPECT_EQ(spherical_harmonic_acceleration(workspace, r, kRotation, egm2008_table(), degree),
                  acceleration_point_mass(r, 398600.4415));
    }
    EXPECT_EQ(spherical_harmonic_acceleration(workspace, {0.0, 0.0, 0.0}, kRotation, egm96_table(), std::nullopt),
              (Vector3{0.0, 0.0, 0.0}));
}

TEST(GravityField, J2OnlyTableEqualsTheZonalFormula) {
    GravityCoefficientTable table;
    table.max_degree = 2;
    table.stride = 3;
    table.mu = 398600.4415;
    table.radius = 6378.1363;
    table.c.assign(9, 0.0);
    table.s.assign(9, 0.0);
    table.c[0] = 1.0;
    const double j2 = 1.0826266835531513e-3;
    // Index 6 is (2, 0) at stride 3, and the sign flips because J2 = -C(2, 0).
    table.c[2 * 3 + 0] = -j2;
    GravityWorkspace workspace(2);
    // An equatorial, a general and a polar point. J2 strengthens the pull by about 0.135 % at the
    // first and weakens it by about 0.206 % at the last, so a wrong sign can't pass.
    for (const Vector3& r : {Vector3{7000.0, 0.0, 0.0}, Vector3{3000.0, -4000.0, 5000.0}, Vector3{0.0, 0.0, 8000.0}}) {
        EXPECT_TRUE(relatively_near(spherical_harmonic_acceleration(workspace, r, frames::kIdentity3, table, {}),
                                    acceleration_zonal(r, table.mu, j2, 0.0, 0.0, table.radius), 1e-14));
    }
}

TEST(GravityField, Wgs84IsTheEgm96Field) {
    for (const Vector3& r : {Vector3{6800.0, 10.0, -20.0}, Vector3{-20000.0, 15000.0, 9000.0}}) {
        // Exact equality means the WGS84 call also uses the table's mu and radius, not the
        // slightly different ones in the WGS84 record.
        EXPECT_EQ(acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::WGS84, std::nullopt),
                  acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::EGM96, std::nullopt));
        // Guards against the model argument being ignored, which the equality above couldn't
        // reveal.
        EXPECT_NE(acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::EGM2008, std::nullopt),
                  acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::EGM96, std::nullopt));
    }
}

TEST(GravityField, ModelFunctionCutsTheDegree) {
    const Vector3 r{-3000.0, 6000.0, 1000.0};
    const Vector3 full = acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::EGM2008, std::nullopt);
    EXPECT_EQ(acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::EGM2008, 100u), full);
    EXPECT_EQ(acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::EGM2008, 36u), full);
    EXPECT_EQ(acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::EGM2008, 1u),
              acceleration_point_mass(r, 398600.4415));
    // A workspace of exactly the requested capacity must be enough, and must give the same bits as
    // the function that takes no workspace.
    GravityWorkspace workspace(8);
    EXPECT_EQ(acceleration_spherical_harmonics(r, kRotation, EarthGravityModel::EGM2008, 8u),
              spherical_harmonic_acceleration(workspace, r, kRotation, egm2008_table(), 8u));
}

}  // namespace test_bodies_gravity
}  // namespace
}  // namespace velunor::bodies
