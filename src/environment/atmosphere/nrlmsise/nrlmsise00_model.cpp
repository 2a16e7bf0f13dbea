// NRLMSISE-00 (Picone, Hedin, Drob and Aikin 2002): the published routines gtd7, gtd7d, gts7,
// globe7, glob7s, densu, densm, the spline helpers and the small corrections, in the published
// order of operations so that the results match the published test outputs to their digits.
//
// The published code keeps its intermediate values (Legendre terms, local-time harmonics, the ap
// functions, the node temperatures) in globals; here they live in one Evaluation per call. Each
// thread keeps two caches: the seasonal cosines of the coefficient arrays for the last day of year,
// and the variation terms G(L) of the arrays for the last inputs other than the altitude (they do
// not depend on it), so a profile of many altitudes at one place and time evaluates them once.
// Two published quirks that depend on call order are kept: glob7s reads the ap function apt[0]
// of the last globe7 call whose array has a non-zero p[51] (with switch 9 = -1), and densu leaves
// the node temperature and gradient at ZA in the node arrays for the later calls.
#include "environment/atmosphere/nrlmsise/nrlmsise00_model.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "environment/atmosphere/nrlmsise/nrlmsise00_tables.hpp"

namespace velunor::bodies::atmosphere::nrlmsise {
namespace {

using tables::kPavgm;
using tables::kPd;
using tables::kPdl;
using tables::kPdm;
using tables::kPma;
using tables::kPs;
using tables::kPt;
using tables::kPtl;
using tables::kPtm;

// The published constants, with their published precision.
constexpr double kDgtr = 1.74533E-2;  // degrees to radians
constexpr double kDr = 1.72142E-2;    // 2π / 365
constexpr double kHr = 0.2618;        // hours to radians
constexpr double kSr = 7.2722E-5;     // seconds to radians
// The gas constant in this code's mixed units: with gravity in cm/s² and molecular mass in g/mol,
// kRgas · T / (g · M) comes out as a length in km, the unit of the altitudes here. Changing the
// units of gsurf_ in glatf would need a matching change here.
constexpr double kRgas = 831.4;

// The 25 coefficient arrays that globe7 and glob7s evaluate, for the per-thread cosine cache.
enum ArrayId : int {
    kIdPt = 0,
    kIdPs = 1,
    kIdPd0 = 2,    // kPd[0..8] are 2..10
    kIdPtl0 = 11,  // kPtl[0..3] are 11..14
    kIdPma0 = 15,  // kPma[0..9] are 15..24
    // Each id is an index into the cache arrays and also a bit position in the 32-bit mask
    // ThreadCaches::have, so the ids must stay dense and below 32.
    kArrayCount = 25,
};

// The seasonal cosines of one array at one day of year: cos(dr(d - p31)), cos(2dr(d - p17)),
// cos(dr(d - p13)), cos(2dr(d - p38)), cos(dr(d - p81)), cos(2dr(d - p86)), cos(dr(d - p84)),
// cos(2dr(d - p88)).
using Seasonal = std::array<double, 8>;

// The comparisons run in rising order of id, so each test needs only an upper bound: id 17 passes
// kIdPt, kIdPs, kIdPtl0 and kIdPma0 and becomes kPma[2]. The id must lie in 0 to 24, as nothing
// checks it.
const double* array_of(int id) noexcept {
    if (id == kIdPt) return kPt.data();
    if (id == kIdPs) return kPs.data();
    if (id < kIdPtl0) return kPd[static_cast<std::size_t>(id - kIdPd0)].data();
    if (id < kIdPma0) return kPtl[static_cast<std::size_t>(id - kIdPtl0)].data();
    return kPma[static_cast<std::size_t>(id - kIdPma0)].data();
}

// The per-thread caches, on the heap: the module's static TLS block is small.
struct ThreadCaches {
    // Seasonal cosines of every array for the day of year `doy`.
    double doy = std::numeric_limits<double>::quiet_NaN();
    std::array<Seasonal, kArrayCount> seasonal{};

    // The terms of the arrays for the inputs `input` (altitude aside) and `switches`: bit id of
    // `have` marks array id done. Beside each globe7 value the ap functions it left behind (apt[0]
    // with switch 9 = -1, apdf otherwise), which later glob7s calls read; each glob7s array is
    // always evaluated at the same point of the call sequence, so its value alone is kept.
    ModelInput input;
    Switches switches{};
    // Zero means that nothing is cached. A first evaluation whose inputs and switches happen to
    // equal the default ones above is therefore still computed, although no reset takes place for
    // it.
    std::uint32_t have = 0;
    std::array<double, kArrayCount> term{};
    std::array<double, kArrayCount> apt0{};
    std::array<double, kArrayCount> apdf{};
};

// The comparison is exact, so a change in the last bit counts as new inputs, and a NaN in a
// compared field never matches and disables reuse. A new ModelInput field that globe7_terms,
// glob7s or legendre reads has to be added here, or stale terms would be returned for it.
bool same_inputs(const ModelInput& a, const ModelInput& b) noexcept {
    return a.doy == b.doy && a.sec == b.sec && a.g_lat == b.g_lat && a.g_long == b.g_long && a.lst == b.lst &&
           a.f107a == b.f107a && a.f107 == b.f107 && a.ap == b.ap && a.ap_a == b.ap_a;
}

// This thread's caches, brought to the evaluation's day of year and inputs.
ThreadCaches& thread_caches(const ModelInput& input, const Switches& switches) noexcept {
    // Allocated on a thread's first evaluation and freed when the thread ends. The returned
    // reference stays valid between calls because the object itself is never replaced.
    thread_local std::unique_ptr<ThreadCaches> owned;
    if (!owned) owned = std::make_unique<ThreadCaches>();
    ThreadCaches& cache = *owned;
    // Written as a negated equality so that the initial NaN counts as a different day and forces
    // the first fill. A refill costs 25 × 8 cosines, which evaluations on the same day of year
    // then share.
    if (!(cache.doy == input.doy)) {
        for (int id = 0; id < kArrayCount; ++id) {
            const double* p = array_of(id);
            Seasonal& c = cache.seasonal[static_cast<std::size_t>(id)];
            c[0] = std::cos(kDr * (input.doy - p[31]));
            c[1] = std::cos(2.0 * kDr * (input.doy - p[17]));
            c[2] = std::cos(kDr * (input.doy - p[13]));
            c[3] = std::cos(2.0 * kDr * (input.doy - p[38]));
            c[4] = std::cos(kDr * (input.doy - p[81]));
            c[5] = std::cos(2.0 * kDr * (input.doy - p[86]));
            c[6] = std::cos(kDr * (input.doy - p[84]));
            c[7] = std::cos(2.0 * kDr * (input.doy - p[88]));
        }
        cache.doy = input.doy;
    }
    // Clearing `have` is enough to drop the old terms, since term, apt0 and apdf are read only
    // where their bit is set. A new day of year also fails this comparison, so terms never outlive
    // the seasonal cosines they were formed from.
    if (!same_inputs(cache.input, input) || cache.switches != switches) {
        cache.input = input;
        cache.switches = switches;
        cache.have = 0;
    }
    return cache;
}

// Natural cubic spline through up to 10 nodes with the given end derivatives (a derivative above
// 0.99e30 means a natural end).
constexpr int kMaxNodes = 10;

// Solves the tridiagonal system for the second derivatives y2 by one forward sweep and one back
// substitution. The x must be strictly monotonic, as their differences are divisors, and n must
// lie between 2 and kMaxNodes, the size of the scratch array.
void spline(const double* x, const double* y, int n, double yp1, double ypn, double* y2) noexcept {
    double u[kMaxNodes];
    if (yp1 > 0.99E30) {
        y2[0] = 0.0;
        u[0] = 0.0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
    }
    // Forward elimination over the inner nodes: y2[i] temporarily holds the factor that multiplies
    // y2[i + 1], and u[i] the reduced right-hand side. Neither is a second derivative until the
    // loop at the end has run.
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                    (x[i + 1] - x[i - 1]) -
                sig * u[i - 1]) /
               p;
    }
    double qn = 0.0;
    double un = 0.0;
    if (!(ypn > 0.99E30)) {
        qn = 0.5;
        un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    // For a natural end qn and un are both zero, which makes this last value 0. The loop after it
    // must run downward, because each y2[k] needs the finished y2[k + 1].
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
    for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// The spline's value at x.
double splint(const double* xa, const double* ya, const double* y2a, int n, double x) noexcept {
    int klo = 0;
    int khi = n - 1;
    // Bisection for the interval that holds x; with five nodes the first probe is index 2. An x
    // equal to an inner node takes the interval that starts there. An x outside the nodes ends in
    // the first or last interval, whose cubic is then extended.
    while (khi - klo > 1) {
        const int k = (khi + klo) / 2;
        if (xa[k] > x) {
            khi = k;
        } else {
            klo = k;
        }
    }
    const double h = xa[khi] - xa[klo];
    const double a = (xa[khi] - x) / h;
    const double b = (x - xa[klo]) / h;
    return a * ya[klo] + b * ya[khi] + ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * h * h / 6.0;
}

// The spline's integral from xa[0] to x.
double splini(const double* xa, const double* ya, const double* y2a, int n, double x) noexcept {
    double yi = 0.0;
    int klo = 0;
    int khi = 1;
    while (x > xa[klo] && khi < n) {
        double xx = x;
        // Inner intervals stop at their right node, while the last one runs to x itself, even
        // beyond the final node. With nodes 0, 0.25, 0.5, 0.75, 1 and x = 0.6 the loop adds 0 to
        // 0.25, 0.25 to 0.5 and 0.5 to 0.6, then ends because x is not above 0.75. An x at or
        // below xa[0] gives 0.
        if (khi < n - 1) xx = x < xa[khi] ? x : xa[khi];
        const double h = xa[khi] - xa[klo];
        const double a = (xa[khi] - xx) / h;
        const double b = (xx - xa[klo]) / h;
        const double a2 = a * a;
        const double b2 = b * b;
        yi += ((1.0 - a2) * ya[klo] / 2.0 + b2 * ya[khi] / 2.0 +
               ((-(1.0 + a2 * a2) / 4.0 + a2 / 2.0) * y2a[klo] + (b2 * b2 / 4.0 - b2 / 2.0) * y2a[khi]) * h * h /
                   6.0) *
              h;
        ++klo;
        ++khi;
    }
    return yi;
}

// Chemistry and dissociation correction.
double ccor(double alt, double r, double h1, double zh) noexcept {
    // The factor goes from exp(r) far below zh to 1 far above it, over a width set by h1. At alt =
    // zh the exponent is r / 2, so r = ln 4 gives 2 there. The limits at ±70 return the end values
    // directly and keep std::exp(e) from growing without bound.
    double e = (alt - zh) / h1;
    if (e > 70.0) return std::exp(0.0);
    if (e < -70.0) return std::exp(r);
    const double ex = std::exp(e);
    e = r / (1.0 + ex);
    return std::exp(e);
}

// The same with two scale heights.
double ccor2(double alt, double r, double h1, double zh, double h2) noexcept {
    const double e1 = (alt - zh) / h1;
    const double e2 = (alt - zh) / h2;
    // One large exponent already makes the denominator huge, so either alone gives the upper limit
    // 1. The lower limit exp(r) needs both to be negligible. With h1 equal to h2 the result is
    // that of ccor.
    if (e1 > 70.0 || e2 > 70.0) return std::exp(0.0);
    if (e1 < -70.0 && e2 < -70.0) return std::exp(r);
    const double ex1 = std::exp(e1);
    const double ex2 = std::exp(e2);
    return std::exp(r / (1.0 + 0.5 * (ex1 + ex2)));
}

// Turbopause correction: the blend of the diffusive density dd and the mixed density dm.
double dnet(double dd, double dm, double zhm, double xmm, double xm) noexcept {
    // The exponent of the blend (dd^a + dm^a)^(1/a). It is positive for a species lighter than the
    // mean mass xmm, where the larger density dominates, and negative for a heavier one, where the
    // smaller does. xm must differ from xmm.
    const double a = zhm / (xmm - xm);
    // Zeros are settled before the logarithm: one zero density gives the other density, and two
    // zeros give 1.
    if (!(dm > 0.0 && dd > 0.0)) {
        if (dd == 0.0 && dm == 0.0) dd = 1.0;
        if (dm == 0.0) return dd;
        if (dd == 0.0) return dm;
    }
    const double ylog = a * std::log(dm / dd);
    if (ylog < -10.0) return dd;
    if (ylog > 10.0) return dm;
    // The blend with dd factored out, which avoids raising the densities themselves to a large
    // power. Equal densities give dd · 2^(1/a), about 1.035 · dd for a = 20. Beyond ±10 in ylog
    // the smaller term is negligible and the tests above return one density unchanged.
    return dd * std::pow(1.0 + std::exp(ylog), 1.0 / a);
}

// The published ap functions of the 3-hour history.
double g0(double a, const double* p) noexcept {
    // Zero at the quiet level a = 4. Close to it the response rises with slope 1, and for large a
    // the exponential dies out and the slope tends to p[25]. The root of the square is the
    // absolute value of p[24], which must not be zero because it divides.
    return a - 4.0 + (p[25] - 1.0) * (a - 4.0 + (std::exp(-std::sqrt(p[24] * p[24]) * (a - 4.0)) - 1.0) /
                                                    std::sqrt(p[24] * p[24]));
}

// The normaliser of sg0. The quotient is the closed form of a geometric sum of 19 terms, so ex = 1
// would be 0 / 0; globe7_terms caps ex below 1 for this reason.
double sumex(double ex) noexcept { return 1.0 + (1.0 - std::pow(ex, 19.0)) / (1.0 - ex) * std::pow(ex, 0.5); }

// A weighted mean of g0 over the ap history, in which each further 3-hour step back is damped by
// ex. Elements 1 to 4 are single slots with weights 1, ex, ex² and ex³. Elements 5 and 6 are means
// of eight slots each, so they start at ex⁴ and ex¹² and share the eight-term sum (1 − ex⁸) / (1 −
// ex). Element 0, the daily value, is not used.
double sg0(double ex, const double* p, const std::array<double, 7>& ap) noexcept {
    return (g0(ap[1], p) + (g0(ap[2], p) * ex + g0(ap[3], p) * ex * ex + g0(ap[4], p) * std::pow(ex, 3.0) +
                            (g0(ap[5], p) * std::pow(ex, 4.0) + g0(ap[6], p) * std::pow(ex, 12.0)) *
                                (1.0 - std::pow(ex, 8.0)) / (1.0 - ex))) /
           sumex(ex);
}

// One evaluation's shared state: what the published code keeps in globals.
class Evaluation {
public:
    // cache_ must be initialised before seasonal_, which refers into it, so the declaration order
    // of these members matters. The cache belongs to the thread, not to the object: constructing a
    // second Evaluation with other inputs while one is in use would replace the terms under the
    // first.
    Evaluation(const ModelInput& input, const Switches& switches) noexcept
        : in_(input), cache_(thread_caches(input, switches)), seasonal_(cache_.seasonal) {
        for (std::size_t i = 0; i < 24; ++i) {
            if (i != 9) {
                // A switch of 1 turns on both the main effect (sw_) and its cross terms (swc_), 0
                // turns off both, and 2 leaves just the cross terms. Switch 9 is copied as it is,
                // because its value −1 selects the 3-hour ap history instead of the daily Ap.
                sw_[i] = switches[i] == 1 ? 1.0 : 0.0;
                swc_[i] = switches[i] > 0 ? 1.0 : 0.0;
            } else {
                sw_[i] = switches[i];
                swc_[i] = switches[i];
            }
        }
    }

    ModelOutput gtd7() noexcept;
    // Forms the total mass again with the anomalous oxygen d[8] added at mass 16, which gtd7
    // leaves out of its own d[5]. Below 72.5 km d[8] is zero, so both totals agree there.
    ModelOutput gtd7d() noexcept {
        ModelOutput out = gtd7();
        const auto& d = out.d;
        out.d[5] = 1.66E-24 * (4.0 * d[0] + 16.0 * d[1] + 28.0 * d[2] + 32.0 * d[3] + 40.0 * d[4] + d[6] +
                               14.0 * d[7] + 16.0 * d[8]);
        if (sw_[0] != 0.0) out.d[5] = out.d[5] / 1000.0;
        return out;
    }

private:
    void legendre() noexcept;
    // Done on the first cache miss, so an evaluation served wholly from the cache skips the
    // trigonometry. plg_, the local-time harmonics and dfa_ stay zero until then, so code that
    // reads them must call this first.
    void ensure_legendre() noexcept {
        if (!have_legendre_) {
            legendre();
            have_legendre_ = true;
        }
    }
    double globe7_terms(int id) noexcept;
    // Sets surface gravity in cm/s² and an effective Earth radius in km for the latitude. At 45°
    // the cosine vanishes, which gives 980.616 cm/s² and about 6356 km. It has to run before zeta,
    // scalh, densu and densm, which divide by re_ or by sums that contain it.
    void glatf(double lat) noexcept {
        const double c2 = std::cos(2.0 * kDgtr * lat);
        gsurf_ = 980.616 * (1.0 - 0.0026373 * c2);
        re_ = 2.0 * gsurf_ / (3.085462E-6 + 2.27E-9 * c2) * 1.0E-5;
    }
    // Geopotential height difference from zl to zz, which allows for gravity falling with height;
    // negative when zz lies below zl. With re_ = 6356, zl = 120 and zz = 300 it is 180 · 6476 /
    // 6656, about 175.1 km.
    [[nodiscard]] double zeta(double zz, double zl) const noexcept { return (zz - zl) * (re_ + zl) / (re_ + zz); }
    // Scale height in km of a gas of mass xm at the given altitude. The local g first holds
    // gravity there and is then reused for the result.
    [[nodiscard]] double scalh(double alt, double xm, double temp) const noexcept {
        double g = gsurf_ / std::pow(1.0 + alt / re_, 2.0);
        g = kRgas * temp / (g * xm);
        return g;
    }
    double globe7(int id) noexcept;
    double glob7s(int id) noexcept;
    // Although const, it writes through tz, tn1 and tgn1. Below ZA it overwrites tn1[0] and
    // tgn1[0] with the profile it was just given, so those two entries belong to the latest such
    // call and not to the caller.
    double densu(double alt, double dlb, double tinf, double tlb, double xm, double alpha, double* tz, double zlb,
                 double s2, int mn1, const double* zn1, double* tn1, double* tgn1) const noexcept;
    double densm(double alt, double d0, double xm, double* tz, int mn3, const double* zn3, const double* tn3,
                 const double* tgn3, int mn2, const double* zn2, const double* tn2, const double* tgn2) const noexcept;
    ModelOutput gts7(const ModelInput& input) noexcept;

    ModelInput in_;
    ThreadCaches& cache_;
    const std::array<Seasonal, kArrayCount>& seasonal_;
    bool have_legendre_ = false;
    double sw_[24]{};
    double swc_[24]{};
    double gsurf_ = 0.0;
    double re_ = 0.0;
    // Indexed as [order][degree]; the entries that legendre does not set remain zero.
    double plg_[4][9]{};
    double ctloc_ = 0.0, stloc_ = 0.0, c2tloc_ = 0.0, s2tloc_ = 0.0, c3tloc_ = 0.0, s3tloc_ = 0.0;
    double dfa_ = 0.0;
    // These two hold the ap response that the last globe7 call left behind: apdf_ for the daily
    // Ap, apt0_ for the 3-hour history. glob7s reads them without computing them, so the order of
    // globe7 and glob7s calls affects results.
    double apdf_ = 0.0;
    double apt0_ = 0.0;
    // The fully mixed N2 density that gts7 finds at its altitude, in cm⁻³ whatever switch 0 says.
    // gtd7 takes it as the starting density of the profile below 72.5 km.
    double dm28_ = 0.0;
    // Node temperatures and end gradients of the three spline sections, handed from gts7 to gtd7.
    // The last node of one section is copied to the first node of the next, with its gradient, so
    // that temperature and slope are continuous at 72.5 and 32.5 km.
    double meso_tn1_[5]{};
    double meso_tgn1_[2]{};
    double meso_tn2_[4]{};
    double meso_tgn2_[2]{};
    double meso_tn3_[5]{};
    double meso_tgn3_[2]{};
};

// The Legendre functions of the latitude and the local-time harmonics, the same for every array
// of one evaluation.
void Evaluation::legendre() noexcept {
    // Here c is the sine of the latitude and s the cosine, since the functions are written in
    // colatitude. At the equator c = 0 and s = 1, giving plg_[0][2] = −0.5, plg_[1][1] = 1 and
    // plg_[2][2] = 3.
    const double c = std::sin(in_.g_lat * kDgtr);
    const double s = std::cos(in_.g_lat * kDgtr);
    const double c2 = c * c;
    const double c4 = c2 * c2;
    const double s2 = s * s;
    plg_[0][1] = c;
    plg_[0][2] = 0.5 * (3.0 * c2 - 1.0);
    plg_[0][3] = 0.5 * (5.0 * c * c2 - 3.0 * c);
    plg_[0][4] = (35.0 * c4 - 30.0 * c2 + 3.0) / 8.0;
    plg_[0][5] = (63.0 * c2 * c2 * c - 70.0 * c2 * c + 15.0 * c) / 8.0;
    // The higher degrees come from the recurrence over the two degrees before them, here (11 · c ·
    // P5 − 5 · P4) / 6, so the assignments within an order must keep their sequence.
    plg_[0][6] = (11.0 * c * plg_[0][5] - 5.0 * plg_[0][4]) / 6.0;
    plg_[1][1] = s;
    plg_[1][2] = 3.0 * c * s;
    plg_[1][3] = 1.5 * (5.0 * c2 - 1.0) * s;
    plg_[1][4] = 2.5 * (7.0 * c2 * c - 3.0 * c) * s;
    plg_[1][5] = 1.875 * (21.0 * c4 - 14.0 * c2 + 1.0) * s;
    plg_[1][6] = (11.0 * c * plg_[1][5] - 6.0 * plg_[1][4]) / 5.0;
    plg_[2][2] = 3.0 * s2;
    plg_[2][3] = 15.0 * s2 * c;
    plg_[2][4] = 7.5 * (7.0 * c2 - 1.0) * s2;
    plg_[2][5] = 3.0 * c * plg_[2][4] - 2.0 * plg_[2][3];
    plg_[2][6] = (11.0 * c * plg_[2][5] - 7.0 * plg_[2][4]) / 4.0;
    plg_[2][7] = (13.0 * c * plg_[2][6] - 8.0 * plg_[2][5]) / 5.0;
    plg_[3][3] = 15.0 * s2 * s;
    plg_[3][4] = 105.0 * s2 * s * c;
    plg_[3][5] = (9.0 * c * plg_[3][4] - 7.0 * plg_[3][3]) / 2.0;
    plg_[3][6] = (11.0 * c * plg_[3][5] - 8.0 * plg_[3][4]) / 3.0;

    // The harmonics are needed by the diurnal, semidiurnal and terdiurnal terms alone. With all
    // three switches off they stay zero and nothing reads them.
    if (!((sw_[7] == 0.0 && sw_[8] == 0.0) && sw_[14] == 0.0)) {
        const double tloc = in_.lst;
        stloc_ = std::sin(kHr * tloc);
        ctloc_ = std::cos(kHr * tloc);
        s2tloc_ = std::sin(2.0 * kHr * tloc);
        c2tloc_ = std::cos(2.0 * kHr * tloc);
        s3tloc_ = std::sin(3.0 * kHr * tloc);
        c3tloc_ = std::cos(3.0 * kHr * tloc);
    }
    dfa_ = in_.f107a - 150.0;
}

// G(L) of an array, from the thread's cache when these inputs have evaluated it, restoring the ap
// functions that the evaluation left behind.
double Evaluation::globe7(int id) noexcept {
    const std::uint32_t bit = 1u << id;
    const auto k = static_cast<std::size_t>(id);
    if ((cache_.have & bit) != 0) {
        // A cache hit must leave the same ap function behind as a real evaluation. An array with
        // p[51] = 0 does not touch apt0_, so the hit leaves it alone too. Otherwise a value stored
        // under another sequence of calls could come back, for example when an altitude below ZA
        // has skipped the kPt array.
        if (sw_[9] == -1.0) {
            if (array_of(id)[51] != 0.0) apt0_ = cache_.apt0[k];
        } else {
            apdf_ = cache_.apdf[k];
        }
        return cache_.term[k];
    }
    ensure_legendre();
    const double value = globe7_terms(id);
    cache_.term[k] = value;
    // Stored after the evaluation, since globe7_terms may have just changed them. The bit is set
    // last, once the whole entry is filled.
    cache_.apt0[k] = apt0_;
    cache_.apdf[k] = apdf_;
    cache_.have |= bit;
    return value;
}

// G(L): the thermospheric variation function of one coefficient array.
double Evaluation::globe7_terms(int id) noexcept {
    const double* p = array_of(id);
    const Seasonal& cs = seasonal_[static_cast<std::size_t>(id)];
    const double cd32 = cs[0];
    const double cd18 = cs[1];
    const double cd14 = cs[2];
    const double cd39 = cs[3];
    const double tloc = in_.lst;
    double t[15] = {};

    // F10.7 effect
    const double df = in_.f107 - in_.f107a;
    const double dfa = dfa_;
    // df is the previous day's flux against the 81-day mean, dfa the mean against 150. With both
    // fluxes at 150 this term is zero and the factors f1 and f2 below are exactly 1.
    t[0] = p[19] * df * (1.0 + p[59] * dfa) + p[20] * df * df + p[21] * dfa + p[29] * std::pow(dfa, 2.0);
    // f1 scales the asymmetrical annual term and f2 the local-time terms. With the cross terms of
    // switch 1 off both are 1, so the flux then acts through its own term alone.
    const double f1 = 1.0 + (p[47] * dfa + p[19] * df + p[20] * df * df) * swc_[1];
    const double f2 = 1.0 + (p[49] * dfa + p[19] * df + p[20] * df * df) * swc_[1];

    // time independent
    t[1] = (p[1] * plg_[0][2] + p[2] * plg_[0][4] + p[22] * plg_[0][6]) + (p[14] * plg_[0][2]) * dfa * swc_[1] +
           p[26] * plg_[0][1];
    // symmetrical annual
    t[2] = p[18] * cd32;
    // symmetrical semiannual
    t[3] = (p[15] + p[16] * plg_[0][2]) * cd18;
    // asymmetrical annual
    t[4] = f1 * (p[9] * plg_[0][1] + p[10] * plg_[0][3]) * cd14;
    // asymmetrical semiannual
    t[5] = p[37] * plg_[0][1] * cd39;

    // diurnal
    if (sw_[7] != 0.0) {
        // The t71 and t72 pair lets the diurnal amplitude vary with the season through cd14. It is
        // a cross term and follows swc_[5], so it can stay on while the annual term itself is off.
        const double t71 = (p[11] * plg_[1][2]) * cd14 * swc_[5];
        const double t72 = (p[12] * plg_[1][2]) * cd14 * swc_[5];
        t[6] = f2 * ((p[3] * plg_[1][1] + p[4] * plg_[1][3] + p[27] * plg_[1][5] + t71) * ctloc_ +
                     (p[6] * plg_[1][1] + p[7] * plg_[1][3] + p[28] * plg_[1][5] + t72) * stloc_);
    }
    // semidiurnal
    if (sw_[8] != 0.0) {
        const double t81 = (p[23] * plg_[2][3] + p[35] * plg_[2][5]) * cd14 * swc_[5];
        const double t82 = (p[33] * plg_[2][3] + p[36] * plg_[2][5]) * cd14 * swc_[5];
        t[7] = f2 * ((p[5] * plg_[2][2] + p[41] * plg_[2][4] + t81) * c2tloc_ +
                     (p[8] * plg_[2][2] + p[42] * plg_[2][4] + t82) * s2tloc_);
    }
    // terdiurnal
    if (sw_[14] != 0.0) {
        t[13] = f2 * ((p[39] * plg_[3][3] + (p[93] * plg_[3][4] + p[46] * plg_[3][6]) * cd14 * swc_[5]) * s3tloc_ +
                      (p[40] * plg_[3][3] + (p[94] * plg_[3][4] + p[48] * plg_[3][6]) * cd14 * swc_[5]) * c3tloc_);
    }

    // magnetic activity
    if (sw_[9] == -1.0) {
        if (p[51] != 0.0) {
            // The damping of the ap response over one 3-hour step (10800 s), with a time constant
            // that depends on the distance of the absolute latitude from 45°. The roots of squares
            // stand for absolute values.
            double exp1 = std::exp(-10800.0 * std::sqrt(p[51] * p[51]) /
                                   (1.0 + p[138] * (45.0 - std::sqrt(in_.g_lat * in_.g_lat))));
            // Keeps 1 − ex away from zero in sg0 and sumex, which divide by it.
            if (exp1 > 0.99999) exp1 = 0.99999;
            // The published code raises p[24] to 1e-4 in place; no array here has it lower.
            apt0_ = sg0(exp1, p, in_.ap_a);
            if (sw_[9] != 0.0) {
                t[8] = apt0_ * (p[50] + p[96] * plg_[0][2] + p[54] * plg_[0][4] +
                                (p[125] * plg_[0][1] + p[126] * plg_[0][3] + p[127] * plg_[0][5]) * cd14 * swc_[5] +
                                (p[128] * plg_[1][1] + p[129] * plg_[1][3] + p[130] * plg_[1][5]) * swc_[7] *
                                    std::cos(kHr * (tloc - p[131])));
            }
        }
    } else {
        const double apd = in_.ap - 4.0;
        double p44 = p[43];
        const double p45 = p[44];
        if (p44 < 0.0) p44 = 1.0E-5;
        // The same shape as g0, applied to the daily Ap: zero at Ap = 4, slope 1 close to it and
        // slope p45 far above. p44 divides, which is why a negative value has been replaced by a
        // small positive one. The result stays in the member for the glob7s calls that follow.
        apdf_ = apd + (p45 - 1.0) * (apd + (std::exp(-p44 * apd) - 1.0) / p44);
        if (sw_[9] != 0.0) {
            t[8] = apdf_ * (p[32] + p[45] * plg_[0][2] + p[34] * plg_[0][4] +
                            (p[100] * plg_[0][1] + p[101] * plg_[0][3] + p[102] * plg_[0][5]) * cd14 * swc_[5] +
                            (p[121] * plg_[1][1] + p[122] * plg_[1][3] + p[123] * plg_[1][5]) * swc_[7] *
                                std::cos(kHr * (tloc - p[124])));
        }
    }

    // A longitude of −1000 or less is a marker that drops the longitude and universal-time terms
    // altogether. Switch 10 gates the whole block in the same way; its own slot t[9] is never
    // filled.
    if (sw_[10] != 0.0 && in_.g_long > -1000.0) {
        const double clong = std::cos(kDgtr * in_.g_long);
        const double slong = std::sin(kDgtr * in_.g_long);
        // longitudinal
        if (sw_[11] != 0.0) {
            t[10] = (1.0 + p[80] * dfa * swc_[1]) *
                    ((p[64] * plg_[1][2] + p[65] * plg_[1][4] + p[66] * plg_[1][6] + p[103] * plg_[1][1] +
                      p[104] * plg_[1][3] + p[105] * plg_[1][5] +
                      swc_[5] * (p[109] * plg_[1][1] + p[110] * plg_[1][3] + p[111] * plg_[1][5]) * cd14) *
                         clong +
                     (p[90] * plg_[1][2] + p[91] * plg_[1][4] + p[92] * plg_[1][6] + p[106] * plg_[1][1] +
                      p[107] * plg_[1][3] + p[108] * plg_[1][5] +
                      swc_[5] * (p[112] * plg_[1][1] + p[113] * plg_[1][3] + p[114] * plg_[1][5]) * cd14) *
                         slong);
        }
        // ut and mixed ut, longitude
        if (sw_[12] != 0.0) {
            t[11] = (1.0 + p[95] * plg_[0][1]) * (1.0 + p[81] * dfa * swc_[1]) *
                    (1.0 + p[119] * plg_[0][1] * swc_[5] * cd14) *
                    ((p[68] * plg_[0][1] + p[69] * plg_[0][3] + p[70] * plg_[0][5]) *
                     std::cos(kSr * (in_.sec - p[71])));
            // The part that depends on longitude as well as on universal time. It follows the
            // cross-term flag of switch 11, so universal time alone can be kept while longitude
            // effects are off.
            t[11] += swc_[11] * (p[76] * plg_[2][3] + p[77] * plg_[2][5] + p[78] * plg_[2][7]) *
                     std::cos(kSr * (in_.sec - p[79]) + 2.0 * kDgtr * in_.g_long) * (1.0 + p[137] * dfa * swc_[1]);
        }
        // ut, longitude magnetic activity
        if (sw_[13] != 0.0) {
            // Must choose by switch 9 as the magnetic block above does, and must come after it,
            // because it multiplies by the apt0_ or apdf_ just computed there.
            if (sw_[9] == -1.0) {
                if (p[51] != 0.0) {
                    t[12] = apt0_ * swc_[11] * (1.0 + p[132] * plg_[0][1]) *
                                ((p[52] * plg_[1][2] + p[98] * plg_[1][4] + p[67] * plg_[1][6]) *
                                 std::cos(kDgtr * (in_.g_long - p[97]))) +
                            apt0_ * swc_[11] * swc_[5] *
                                (p[133] * plg_[1][1] + p[134] * plg_[1][3] + p[135] * plg_[1][5]) * cd14 *
                                std::cos(kDgtr * (in_.g_long - p[136])) +
                            apt0_ * swc_[12] * (p[55] * plg_[0][1] + p[56] * plg_[0][3] + p[57] * plg_[0][5]) *
                                std::cos(kSr * (in_.sec - p[58]));
                }
            } else {
                t[12] = apdf_ * swc_[11] * (1.0 + p[120] * plg_[0][1]) *
                            ((p[60] * plg_[1][2] + p[61] * plg_[1][4] + p[62] * plg_[1][6]) *
                             std::cos(kDgtr * (in_.g_long - p[63]))) +
                        apdf_ * swc_[11] * swc_[5] * (p[115] * plg_[1][1] + p[116] * plg_[1][3] + p[117] * plg_[1][5]) *
                            cd14 * std::cos(kDgtr * (in_.g_long - p[118])) +
                        apdf_ * swc_[12] * (p[83] * plg_[0][1] + p[84] * plg_[0][3] + p[85] * plg_[0][5]) *
                            std::cos(kSr * (in_.sec - p[75]));
            }
        }
    }

    // parameters not used: 82, 89, 99, 139-149
    double tinf = p[30];
    // Term t[i] belongs to switch i + 1, so t[8] is weighted by switch 9. The absolute value is
    // needed because that switch is −1 in the ap-history mode, and the magnetic term would
    // otherwise be subtracted. The sum is a relative variation, which callers use as 1 + G or
    // exp(G).
    for (int i = 0; i < 14; ++i) tinf = tinf + std::abs(sw_[i + 1]) * t[i];
    return tinf;
}

// The simplified G(L) of the lower-atmosphere arrays (ptl, pma).
double Evaluation::glob7s(int id) noexcept {
    const std::uint32_t bit = 1u << id;
    const auto k = static_cast<std::size_t>(id);
    // A hit returns the value alone: glob7s reads the ap functions and never changes them, so
    // there is nothing to restore.
    if ((cache_.have & bit) != 0) return cache_.term[k];
    ensure_legendre();
    const double* p = array_of(id);
    const Seasonal& cs = seasonal_[static_cast<std::size_t>(id)];
    const double cd32 = cs[0];
    const double cd18 = cs[1];
    const double cd14 = cs[2];
    const double cd39 = cs[3];
    double t[14] = {};

    // F10.7
    t[0] = p[21] * dfa_;
    // time independent
    t[1] = p[1] * plg_[0][2] + p[2] * plg_[0][4] + p[22] * plg_[0][6] + p[26] * plg_[0][1] + p[14] * plg_[0][3] +
           p[59] * plg_[0][5];
    // symmetrical annual
    t[2] = (p[18] + p[47] * plg_[0][2] + p[29] * plg_[0][4]) * cd32;
    // symmetrical semiannual
    t[3] = (p[15] + p[16] * plg_[0][2] + p[30] * plg_[0][4]) * cd18;
    // asymmetrical annual
    t[4] = (p[9] * plg_[0][1] + p[10] * plg_[0][3] + p[20] * plg_[0][5]) * cd14;
    // asymmetrical semiannual
    t[5] = (p[37] * plg_[0][1]) * cd39;
    // diurnal
    if (sw_[7] != 0.0) {
        const double t71 = p[11] * plg_[1][2] * cd14 * swc_[5];
        const double t72 = p[12] * plg_[1][2] * cd14 * swc_[5];
        t[6] = ((p[3] * plg_[1][1] + p[4] * plg_[1][3] + t71) * ctloc_ +
                (p[6] * plg_[1][1] + p[7] * plg_[1][3] + t72) * stloc_);
    }
    // semidiurnal
    if (sw_[8] != 0.0) {
        const double t81 = (p[23] * plg_[2][3] + p[35] * plg_[2][5]) * cd14 * swc_[5];
        const double t82 = (p[33] * plg_[2][3] + p[36] * plg_[2][5]) * cd14 * swc_[5];
        t[7] = ((p[5] * plg_[2][2] + p[41] * plg_[2][4] + t81) * c2tloc_ +
                (p[8] * plg_[2][2] + p[42] * plg_[2][4] + t82) * s2tloc_);
    }
    // terdiurnal
    if (sw_[14] != 0.0) t[13] = p[39] * plg_[3][3] * s3tloc_ + p[40] * plg_[3][3] * c3tloc_;
    // magnetic activity
    if (sw_[9] != 0.0) {
        // Both forms use the response left by an earlier globe7 call, so at least one must have
        // run or been restored before. Here swc_[2] governs the latitude part, whereas
        // globe7_terms applies no such flag to its own.
        if (sw_[9] == 1.0) t[8] = apdf_ * (p[32] + p[45] * plg_[0][2] * swc_[2]);
        if (sw_[9] == -1.0) t[8] = (p[50] * apt0_ + p[96] * plg_[0][2] * apt0_ * swc_[2]);
    }
    // longitudinal
    if (!(sw_[10] == 0.0 || sw_[11] == 0.0 || in_.g_long <= -1000.0)) {
        // The longitude wave is modulated by the season through the last four seasonal cosines,
        // which globe7_terms does not use. Each part carries the cross-term flag of its seasonal
        // effect, switches 3 to 6.
        t[10] = (1.0 + plg_[0][1] * (p[80] * swc_[5] * cs[4] + p[85] * swc_[6] * cs[5]) + p[83] * swc_[3] * cs[6] +
                 p[87] * swc_[4] * cs[7]) *
                ((p[64] * plg_[1][2] + p[65] * plg_[1][4] + p[66] * plg_[1][6] + p[74] * plg_[1][1] +
                  p[75] * plg_[1][3] + p[76] * plg_[1][5]) *
                     std::cos(kDgtr * in_.g_long) +
                 (p[90] * plg_[1][2] + p[91] * plg_[1][4] + p[92] * plg_[1][6] + p[77] * plg_[1][1] +
                  p[78] * plg_[1][3] + p[79] * plg_[1][5]) *
                     std::sin(kDgtr * in_.g_long));
    }
    double tt = 0.0;
    for (int i = 0; i < 14; ++i) tt += std::abs(sw_[i + 1]) * t[i];
    cache_.term[k] = tt;
    cache_.have |= bit;
    return tt;
}

// Temperature and diffusive density above the lower boundary: the Bates profile above ZA, the
// spline of the node temperatures below it. With xm = 0 the temperature alone.
double Evaluation::densu(double alt, double dlb, double tinf, double tlb, double xm, double alpha, double* tz,
                         double zlb, double s2, int mn1, const double* zn1, double* tn1, double* tgn1) const noexcept {
    double xs[5], ys[5], y2out[5];
    const double za = zn1[0];
    // Below ZA the Bates formula is evaluated at ZA itself, which gives the value where the spline
    // takes over. The formula equals tlb at zlb and tends to tinf high up: tinf = 1000, tlb = 400,
    // s2 = 0.02 and zg2 = 50 give 1000 − 600 · e⁻¹, about 779 K.
    double z = alt > za ? alt : za;
    // geopotential altitude difference from ZLB
    const double zg2 = zeta(z, zlb);
    // Bates temperature
    const double tt = tinf - (tinf - tlb) * std::exp(-s2 * zg2);
    const double ta = tt;
    *tz = tt;
    double densu_temp = *tz;

    double z1 = 0.0, t1 = 0.0, zgdif = 0.0, x = 0.0;
    int mn = 0;
    if (alt < za) {
        // temperature gradient at ZA from the Bates profile
        const double dta = (tinf - ta) * s2 * std::pow((re_ + zlb) / (re_ + za), 2.0);
        // The top node takes the temperature and slope of the Bates profile, so the two pieces
        // join smoothly at ZA. gts7 leaves these two entries to this step and fills just the other
        // nodes.
        tgn1[0] = dta;
        tn1[0] = ta;
        z = alt > zn1[mn1 - 1] ? alt : zn1[mn1 - 1];
        mn = mn1;
        z1 = zn1[0];
        const double z2 = zn1[mn - 1];
        t1 = tn1[0];
        const double t2 = tn1[mn - 1];
        const double zg = zeta(z, z1);
        zgdif = zeta(z2, z1);
        for (int k = 0; k < mn; ++k) {
            // The abscissa is scaled to run from 0 at ZA to 1 at the lowest node; both differences
            // are negative, so it rises as the spline helpers need. The ordinate is 1 / T, because
            // the hydrostatic exponent is the integral of 1 / T over geopotential height and
            // splini can then give it directly.
            xs[k] = zeta(zn1[k], z1) / zgdif;
            ys[k] = 1.0 / tn1[k];
        }
        const double yd1 = -tgn1[0] / (t1 * t1) * zgdif;
        // The end gradients are dT/dz and the spline needs d(1/T)/dx, hence −1 / T² and the length
        // zgdif. The squared ratio of radii turns the geometric gradient at z2 into one per unit
        // of geopotential height measured from z1, a factor that is 1 at the upper end.
        const double yd2 = -tgn1[1] / (t2 * t2) * zgdif * std::pow((re_ + z2) / (re_ + z1), 2.0);
        spline(xs, ys, mn, yd1, yd2, y2out);
        x = zg / zgdif;
        const double y = splint(xs, ys, y2out, mn, x);
        *tz = 1.0 / y;
        densu_temp = *tz;
    }
    // Zero mass is the callers' request for a temperature, so the return value changes meaning
    // from density to kelvin.
    if (xm == 0.0) return densu_temp;

    // density above ZA
    double glb = gsurf_ / std::pow(1.0 + zlb / re_, 2.0);
    const double gamma = xm * glb / (s2 * kRgas * tinf);
    double expl = std::exp(-s2 * gamma * zg2);
    // Here the limit of 50 applies to the exponential factor itself. Further down the same number
    // limits the exponent, before exp(−expl) is taken.
    if (expl > 50.0) expl = 50.0;
    if (tt <= 0.0) expl = 50.0;
    const double densa = dlb * std::pow(tlb / tt, 1.0 + alpha + gamma) * expl;
    densu_temp = densa;
    if (alt >= za) return densu_temp;

    // density below ZA
    glb = gsurf_ / std::pow(1.0 + z1 / re_, 2.0);
    // Continues from the density at ZA by integrating down the spline. xs, ys, y2out, mn and x
    // were set by the block for alt < za, so this part relies on the return just above. zgdif is
    // negative and yi positive, which makes expl negative and lets the density grow downward.
    const double gamm = xm * glb * zgdif / kRgas;
    const double yi = splini(xs, ys, y2out, mn, x);
    expl = gamm * yi;
    if (expl > 50.0) expl = 50.0;
    if (*tz <= 0.0) expl = 50.0;
    densu_temp = densu_temp * std::pow(t1 / *tz, 1.0 + alpha) * std::exp(-expl);
    return densu_temp;
}

// Temperature and density of the stratosphere, mesosphere and troposphere: spline profiles of the
// inverse temperature over the nodes zn2 and zn3. With xm = 0 the temperature alone.
double Evaluation::densm(double alt, double d0, double xm, double* tz, int mn3, const double* zn3, const double* tn3,
                         const double* tgn3, int mn2, const double* zn2, const double* tn2,
                         const double* tgn2) const noexcept {
    double xs[10], ys[10], y2out[10];
    double densm_tmp = d0;
    // Above the top node there is nothing to integrate: the density d0 given for zn2[0] is
    // returned as it is, or the temperature the caller had already placed in *tz. Below it the
    // altitude is first held at the bottom of zn2, so a request for 15 km integrates the whole of
    // 72.5 to 32.5 km before the lower section adds 32.5 to 15 km.
    if (alt > zn2[0]) return xm == 0.0 ? *tz : d0;

    // stratosphere and mesosphere temperature
    double z = alt > zn2[mn2 - 1] ? alt : zn2[mn2 - 1];
    int mn = mn2;
    double z1 = zn2[0];
    double z2 = zn2[mn - 1];
    double t1 = tn2[0];
    double t2 = tn2[mn - 1];
    double zg = zeta(z, z1);
    double zgdif = zeta(z2, z1);
    for (int k = 0; k < mn; ++k) {
        xs[k] = zeta(zn2[k], z1) / zgdif;
        ys[k] = 1.0 / tn2[k];
    }
    double yd1 = -tgn2[0] / (t1 * t1) * zgdif;
    double yd2 = -tgn2[1] / (t2 * t2) * zgdif * std::pow((re_ + z2) / (re_ + z1), 2.0);
    spline(xs, ys, mn, yd1, yd2, y2out);
    double x = zg / zgdif;
    double y = splint(xs, ys, y2out, mn, x);
    *tz = 1.0 / y;
    if (xm != 0.0) {
        const double glb = gsurf_ / std::pow(1.0 + z1 / re_, 2.0);
        const double gamm = xm * glb * zgdif / kRgas;
        const double yi = splini(xs, ys, y2out, mn, x);
        double expl = gamm * yi;
        if (expl > 50.0) expl = 50.0;
        // The density follows the temperature ratio to the first power, without the thermal
        // diffusion exponent of densu, because the air down here is treated as one mixed gas of
        // mass xm.
        densm_tmp = densm_tmp * (t1 / *tz) * std::exp(-expl);
    }
    if (alt > zn3[0]) return xm == 0.0 ? *tz : densm_tmp;

    // troposphere and stratosphere temperature
    z = alt;
    // The second section starts from the density and temperature at 32.5 km. Its altitude is not
    // held at the lowest node, so a height below 0 km gives x > 1 and splint and splini extend the
    // last interval.
    mn = mn3;
    z1 = zn3[0];
    z2 = zn3[mn - 1];
    t1 = tn3[0];
    t2 = tn3[mn - 1];
    zg = zeta(z, z1);
    zgdif = zeta(z2, z1);
    for (int k = 0; k < mn; ++k) {
        xs[k] = zeta(zn3[k], z1) / zgdif;
        ys[k] = 1.0 / tn3[k];
    }
    yd1 = -tgn3[0] / (t1 * t1) * zgdif;
    yd2 = -tgn3[1] / (t2 * t2) * zgdif * std::pow((re_ + z2) / (re_ + z1), 2.0);
    spline(xs, ys, mn, yd1, yd2, y2out);
    x = zg / zgdif;
    y = splint(xs, ys, y2out, mn, x);
    *tz = 1.0 / y;
    if (xm != 0.0) {
        const double glb = gsurf_ / std::pow(1.0 + z1 / re_, 2.0);
        const double gamm = xm * glb * zgdif / kRgas;
        const double yi = splini(xs, ys, y2out, mn, x);
        double expl = gamm * yi;
        if (expl > 50.0) expl = 50.0;
        densm_tmp = densm_tmp * (t1 / *tz) * std::exp(-expl);
    }
    return xm == 0.0 ? *tz : densm_tmp;
}

// The thermosphere (72.5 km and above): every species from its diffusive profile, mixed below
// the turbopause and corrected for chemistry.
ModelOutput Evaluation::gts7(const ModelInput& input) noexcept {
    ModelOutput out;
    constexpr int mn1 = 5;
    double zn1[mn1] = {120.0, 110.0, 100.0, 90.0, 72.5};
    // Thermal diffusion exponents, indexed like the output densities: He, O, N2, O2, Ar, an idle
    // slot for the total mass, H, N and anomalous O. A changed order in ModelOutput::d would have
    // to be followed here and in altl.
    constexpr double alpha[9] = {-0.38, 0.0, 0.0, 0.0, 0.17, 0.0, -0.38, 0.0, 0.0};
    // The altitude in km up to which each species gets its mixing correction. Above it the purely
    // diffusive density stands, so O at 320 km skips the dnet and ccor steps that it takes at 280
    // km.
    constexpr double altl[8] = {200.0, 300.0, 160.0, 250.0, 240.0, 450.0, 320.0, 450.0};
    const double za = kPdl[1][15];
    zn1[0] = za;
    const double z = input.alt;
    double tz = 0.0;
    double t2 = 0.0;

    // exospheric temperature; its variations do not matter below ZA
    double tinf;
    if (input.alt > zn1[0]) {
        // Skipping globe7 for kPt at or below ZA also means that it leaves no ap function behind,
        // so the terms that follow see the one set by a later array.
        tinf = kPtm[0] * kPt[0] * (1.0 + sw_[16] * globe7(kIdPt));
    } else {
        tinf = kPtm[0] * kPt[0];
    }
    out.t[0] = tinf;
    // gradient variations do not matter below zn1[4]
    double g0v;
    if (input.alt > zn1[4]) {
        g0v = kPtm[3] * kPs[0] * (1.0 + sw_[19] * globe7(kIdPs));
    } else {
        g0v = kPtm[3] * kPs[0];
    }
    const double tlb = kPtm[1] * (1.0 + sw_[17] * globe7(kIdPd0 + 3)) * kPd[3][0];
    // The Bates shape parameter chosen so that the temperature gradient at the lower boundary, s ·
    // (tinf − tlb), equals g0v.
    const double s = g0v / (tinf - tlb);

    // lower thermosphere temperature variations do not matter for the density above 300 km
    if (input.alt < 300.0) {
        // The variation divides instead of multiplying because the inverse temperature is the
        // quantity that varies linearly: G = 0.1 raises the node by 1 / 0.9, about 11 %. Node 0 is
        // missing here since densu sets it.
        meso_tn1_[1] = kPtm[6] * kPtl[0][0] / (1.0 - sw_[18] * glob7s(kIdPtl0 + 0));
        meso_tn1_[2] = kPtm[2] * kPtl[1][0] / (1.0 - sw_[18] * glob7s(kIdPtl0 + 1));
        meso_tn1_[3] = kPtm[7] * kPtl[2][0] / (1.0 - sw_[18] * glob7s(kIdPtl0 + 2));
        meso_tn1_[4] = kPtm[4] * kPtl[3][0] / (1.0 - sw_[18] * sw_[20] * glob7s(kIdPtl0 + 3));
        // The gradient is scaled by the square of the node temperature over its mean. As d(1/T)/dz
        // = −(dT/dz) / T², this keeps the slope of the inverse temperature tied to the coefficient
        // and its variation, whatever the node temperature is. The node must therefore be computed
        // first.
        meso_tgn1_[1] = kPtm[8] * kPma[8][0] * (1.0 + sw_[18] * sw_[20] * glob7s(kIdPma0 + 8)) * meso_tn1_[4] *
                        meso_tn1_[4] / std::pow(kPtm[4] * kPtl[3][0], 2.0);
    } else {
        // The mean nodes are filled even this high, because the calls for the mixed density ask
        // densu for the turbopause heights, and it reads the nodes for any height below ZA.
        meso_tn1_[1] = kPtm[6] * kPtl[0][0];
        meso_tn1_[2] = kPtm[2] * kPtl[1][0];
        meso_tn1_[3] = kPtm[7] * kPtl[2][0];
        meso_tn1_[4] = kPtm[4] * kPtl[3][0];
        meso_tgn1_[1] =
            kPtm[8] * kPma[8][0] * meso_tn1_[4] * meso_tn1_[4] / std::pow(kPtm[4] * kPtl[3][0], 2.0);
    }

    // N2 variation factor at Zlb
    const double g28 = sw_[21] * globe7(kIdPd0 + 2);
    // variation of the turbopause height
    const double zhf = kPdl[1][24] * (1.0 + sw_[5] * kPdl[0][24] * std::sin(kDgtr * input.g_lat) *
                                                seasonal_[kIdPt][2]);
    out.t[0] = tinf;
    const double xmm = kPdm[2][4];

    // N2: diffusive density at Zlb and at the altitude
    const double db28 = kPdm[2][0] * std::exp(g28) * kPd[2][0];
    out.d[2] = densu(z, db28, tinf, tlb, 28.0, alpha[2], &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    // turbopause
    const double zh28 = kPdm[2][2] * zhf;
    const double zhm28 = kPdm[2][3] * kPdl[1][5];
    // Asking densu for the mass difference and alpha − 1 gives the ratio of the diffusive to the
    // mixed profile. Evaluated at the turbopause height and started from the diffusive boundary
    // density, it yields the boundary density b28 for which the mixed profile meets the diffusive
    // one exactly at zh28. The other species find their mixed boundary density in the same way.
    const double xmd = 28.0 - xmm;
    // mixed density at Zlb
    const double b28 =
        densu(zh28, db28, tinf, tlb, xmd, alpha[2] - 1.0, &tz, kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    if (sw_[15] != 0.0 && z <= altl[2]) {
        // mixed density at the altitude, then the net density
        dm28_ = densu(z, b28, tinf, tlb, xmm, alpha[2], &tz, kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
        // The diffusive value is replaced by the blend, while dm28_ keeps the mixed value for
        // gtd7. The later species reuse zhm28 and b28, so N2 has to come first.
        out.d[2] = dnet(out.d[2], dm28_, zhm28, xmm, 28.0);
    }

    // He
    const double g4 = sw_[21] * globe7(kIdPd0 + 0);
    const double db04 = kPdm[0][0] * std::exp(g4) * kPd[0][0];
    out.d[0] = densu(z, db04, tinf, tlb, 4.0, alpha[0], &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    if (sw_[15] != 0.0 && z < altl[0]) {
        const double zh04 = kPdm[0][2];
        const double b04 = densu(zh04, db04, tinf, tlb, 4.0 - xmm, alpha[0] - 1.0, &out.t[1], kPtm[5], s, mn1, zn1,
                                 meso_tn1_, meso_tgn1_);
        const double dm04 =
            densu(z, b04, tinf, tlb, xmm, 0.0, &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
        const double zhm04 = zhm28;
        out.d[0] = dnet(out.d[0], dm04, zhm04, xmm, 4.0);
        // chemical equilibrium
        const double rl = std::log(b28 * kPdm[0][1] / b04);
        const double zc04 = kPdm[0][4] * kPdl[1][0];
        const double hc04 = kPdm[0][5] * kPdl[1][1];
        // rl is the logarithm of the density wanted at full mixing, a fixed fraction of N2, over
        // the species' own mixed density. Far below zc04 ccor multiplies by exp(rl) and so imposes
        // that fraction; far above it leaves the density alone. If the own density is half the
        // wanted one, the factor falls from 2 to 1 with height.
        out.d[0] = out.d[0] * ccor(z, rl, hc04, zc04);
    }

    // O
    const double g16 = sw_[21] * globe7(kIdPd0 + 1);
    const double db16 = kPdm[1][0] * std::exp(g16) * kPd[1][0];
    out.d[1] = densu(z, db16, tinf, tlb, 16.0, alpha[1], &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    if (sw_[15] != 0.0 && z <= altl[1]) {
        const double zh16 = kPdm[1][2];
        const double b16 = densu(zh16, db16, tinf, tlb, 16.0 - xmm, alpha[1] - 1.0, &out.t[1], kPtm[5], s, mn1, zn1,
                                 meso_tn1_, meso_tgn1_);
        const double dm16 =
            densu(z, b16, tinf, tlb, xmm, 0.0, &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
        const double zhm16 = zhm28;
        out.d[1] = dnet(out.d[1], dm16, zhm16, xmm, 16.0);
        // Unlike He, O2, Ar, H and N, atomic oxygen is not tied to a fraction of N2. Its
        // correction is a coefficient that varies with the 81-day flux and equals the plain
        // product at f107a = 150.
        const double rl = kPdm[1][1] * kPdl[1][16] * (1.0 + sw_[1] * kPdl[0][23] * (input.f107a - 150.0));
        const double hc16 = kPdm[1][5] * kPdl[1][3];
        const double zc16 = kPdm[1][4] * kPdl[1][2];
        const double hc216 = kPdm[1][5] * kPdl[1][4];
        out.d[1] = out.d[1] * ccor2(z, rl, hc16, zc16, hc216);
        // chemistry correction
        const double hcc16 = kPdm[1][7] * kPdl[1][13];
        const double zcc16 = kPdm[1][6] * kPdl[1][12];
        const double rc16 = kPdm[1][3] * kPdl[1][14];
        // A second correction multiplies the first, each with its own height and width, so their
        // order does not matter.
        out.d[1] = out.d[1] * ccor(z, rc16, hcc16, zcc16);
    }

    // O2
    const double g32 = sw_[21] * globe7(kIdPd0 + 4);
    const double db32 = kPdm[3][0] * std::exp(g32) * kPd[4][0];
    out.d[3] = densu(z, db32, tinf, tlb, 32.0, alpha[3], &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    // Two nested conditions, because the mixing part ends at 250 km while the departure from
    // diffusive equilibrium below applies at any altitude as long as switch 15 is on.
    if (sw_[15] != 0.0) {
        if (z <= altl[3]) {
            const double zh32 = kPdm[3][2];
            const double b32 = densu(zh32, db32, tinf, tlb, 32.0 - xmm, alpha[3] - 1.0, &out.t[1], kPtm[5], s, mn1,
                                     zn1, meso_tn1_, meso_tgn1_);
            const double dm32 =
                densu(z, b32, tinf, tlb, xmm, 0.0, &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
            const double zhm32 = zhm28;
            out.d[3] = dnet(out.d[3], dm32, zhm32, xmm, 32.0);
            // chemical equilibrium
            const double rl = std::log(b28 * kPdm[3][1] / b32);
            const double hc32 = kPdm[3][5] * kPdl[1][7];
            const double zc32 = kPdm[3][4] * kPdl[1][6];
            out.d[3] = out.d[3] * ccor(z, rl, hc32, zc32);
        }
        // departure from diffusive equilibrium above Zlb
        const double hcc32 = kPdm[3][7] * kPdl[1][22];
        const double hcc232 = kPdm[3][7] * kPdl[0][22];
        const double zcc32 = kPdm[3][6] * kPdl[1][21];
        const double rc32 = kPdm[3][3] * kPdl[1][23] * (1.0 + sw_[1] * kPdl[0][23] * (input.f107a - 150.0));
        // Uses the same flux coefficient, kPdl[0][23], as the oxygen correction, so changing it
        // moves O and O2 together.
        out.d[3] = out.d[3] * ccor2(z, rc32, hcc32, zcc32, hcc232);
    }

    // Ar
    const double g40 = sw_[21] * globe7(kIdPd0 + 5);
    const double db40 = kPdm[4][0] * std::exp(g40) * kPd[5][0];
    out.d[4] = densu(z, db40, tinf, tlb, 40.0, alpha[4], &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    if (sw_[15] != 0.0 && z <= altl[4]) {
        const double zh40 = kPdm[4][2];
        const double b40 = densu(zh40, db40, tinf, tlb, 40.0 - xmm, alpha[4] - 1.0, &out.t[1], kPtm[5], s, mn1, zn1,
                                 meso_tn1_, meso_tgn1_);
        const double dm40 =
            densu(z, b40, tinf, tlb, xmm, 0.0, &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
        const double zhm40 = zhm28;
        out.d[4] = dnet(out.d[4], dm40, zhm40, xmm, 40.0);
        const double rl = std::log(b28 * kPdm[4][1] / b40);
        const double hc40 = kPdm[4][5] * kPdl[1][9];
        const double zc40 = kPdm[4][4] * kPdl[1][8];
        // The logarithm needs b28 and b40 to be positive; both are densu results, started from the
        // N2 and Ar boundary densities.
        out.d[4] = out.d[4] * ccor(z, rl, hc40, zc40);
    }

    // H
    const double g1 = sw_[21] * globe7(kIdPd0 + 6);
    const double db01 = kPdm[5][0] * std::exp(g1) * kPd[6][0];
    out.d[6] = densu(z, db01, tinf, tlb, 1.0, alpha[6], &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    if (sw_[15] != 0.0 && z <= altl[6]) {
        const double zh01 = kPdm[5][2];
        const double b01 = densu(zh01, db01, tinf, tlb, 1.0 - xmm, alpha[6] - 1.0, &out.t[1], kPtm[5], s, mn1, zn1,
                                 meso_tn1_, meso_tgn1_);
        const double dm01 =
            densu(z, b01, tinf, tlb, xmm, 0.0, &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
        const double zhm01 = zhm28;
        out.d[6] = dnet(out.d[6], dm01, zhm01, xmm, 1.0);
        // chemical equilibrium
        const double rl = std::log(b28 * kPdm[5][1] * std::sqrt(kPdl[1][17] * kPdl[1][17]) / b01);
        const double hc01 = kPdm[5][5] * kPdl[1][11];
        const double zc01 = kPdm[5][4] * kPdl[1][10];
        out.d[6] = out.d[6] * ccor(z, rl, hc01, zc01);
        const double hcc01 = kPdm[5][7] * kPdl[1][19];
        const double zcc01 = kPdm[5][6] * kPdl[1][18];
        const double rc01 = kPdm[5][3] * kPdl[1][20];
        // H takes two corrections: the one above ties it to N2 low down, and this one adds a
        // chemical change with its own height. N below follows the same pattern with other
        // coefficients.
        out.d[6] = out.d[6] * ccor(z, rc01, hcc01, zcc01);
    }

    // N
    const double g14 = sw_[21] * globe7(kIdPd0 + 7);
    const double db14 = kPdm[6][0] * std::exp(g14) * kPd[7][0];
    out.d[7] = densu(z, db14, tinf, tlb, 14.0, alpha[7], &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    if (sw_[15] != 0.0 && z <= altl[7]) {
        const double zh14 = kPdm[6][2];
        const double b14 = densu(zh14, db14, tinf, tlb, 14.0 - xmm, alpha[7] - 1.0, &out.t[1], kPtm[5], s, mn1, zn1,
                                 meso_tn1_, meso_tgn1_);
        const double dm14 =
            densu(z, b14, tinf, tlb, xmm, 0.0, &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
        const double zhm14 = zhm28;
        out.d[7] = dnet(out.d[7], dm14, zhm14, xmm, 14.0);
        // chemical equilibrium
        const double rl = std::log(b28 * kPdm[6][1] * std::sqrt(kPdl[0][2] * kPdl[0][2]) / b14);
        const double hc14 = kPdm[6][5] * kPdl[0][1];
        const double zc14 = kPdm[6][4] * kPdl[0][0];
        out.d[7] = out.d[7] * ccor(z, rl, hc14, zc14);
        const double hcc14 = kPdm[6][7] * kPdl[0][4];
        const double zcc14 = kPdm[6][6] * kPdl[0][3];
        const double rc14 = kPdm[6][3] * kPdl[0][5];
        out.d[7] = out.d[7] * ccor(z, rc14, hcc14, zcc14);
    }

    // anomalous oxygen
    const double g16h = sw_[21] * globe7(kIdPd0 + 8);
    const double db16h = kPdm[7][0] * std::exp(g16h) * kPd[8][0];
    // Passing this temperature as both tinf and tlb makes the Bates profile isothermal, and s then
    // cancels out of the density above ZA. The temperature goes to t2 so that out.t[1] is not
    // disturbed. Below ZA the call still overwrites the top node in the shared arrays, which the
    // last densu call of this method sets back to the real profile.
    const double tho = kPdm[7][9] * kPdl[0][6];
    const double dd = densu(z, db16h, tho, tho, 16.0, alpha[8], &t2, kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    const double zsht = kPdm[7][5];
    const double zmho = kPdm[7][4];
    const double zsho = scalh(zmho, 16.0, tho);
    // Equals dd at z = zmho. For positive zsht the inner exponential grows quickly below that
    // height and drives the density to zero, while above it the factor levels off at exp(zsht /
    // zsho).
    out.d[8] = dd * std::exp(-zsht / zsho * (std::exp(-(z - zmho) / zsht) - 1.0));

    // total mass density
    out.d[5] = 1.66E-24 * (4.0 * out.d[0] + 16.0 * out.d[1] + 28.0 * out.d[2] + 32.0 * out.d[3] + 40.0 * out.d[4] +
                           out.d[6] + 14.0 * out.d[7]);

    // temperature at the altitude
    const double za2 = std::sqrt(input.alt * input.alt);
    (void)densu(za2, 1.0, tinf, tlb, 0.0, 0.0, &out.t[1], kPtm[5], s, mn1, zn1, meso_tn1_, meso_tgn1_);
    // Converts cm⁻³ to m⁻³ for the number densities. The total mass goes through the same loop,
    // from g/cm³ to g/m³, and needs the further division by 1000 to reach kg/m³: 1e−15 g/cm³
    // becomes 1e−12 kg/m³. dm28_ is not converted here.
    if (sw_[0] != 0.0) {
        for (double& d : out.d) d = d * 1.0E6;
        out.d[5] = out.d[5] / 1000.0;
    }
    return out;
}

ModelOutput Evaluation::gtd7() noexcept {
    constexpr int mn3 = 5;
    constexpr double zn3[mn3] = {32.5, 20.0, 15.0, 10.0, 0.0};
    constexpr int mn2 = 4;
    constexpr double zn2[mn2] = {72.5, 55.0, 45.0, 32.5};
    constexpr double zmix = 62.5;

    // With switch 2 off gravity and radius are those of 45°, so that no latitude effect enters
    // through them. glatf must come before gts7, whose densu calls need re_ and gsurf_.
    const double xlat = sw_[2] == 0.0 ? 45.0 : in_.g_lat;
    glatf(xlat);
    const double xmm = kPdm[2][4];

    // the thermosphere at no less than 72.5 km
    ModelInput upper = in_;
    // For lower altitudes the thermosphere is evaluated at its 72.5 km base. That supplies the
    // starting N2 density, the composition there and the node that the lower profile joins.
    upper.alt = in_.alt > zn2[0] ? in_.alt : zn2[0];
    const ModelOutput soutput = gts7(upper);
    // Brings the mixed N2 density to the unit of soutput, which gts7 has already converted; the
    // ratio dmr below would otherwise be off by a factor of a million.
    const double dm28m = sw_[0] != 0.0 ? dm28_ * 1.0E6 : dm28_;

    ModelOutput out;
    out.t = soutput.t;
    if (in_.alt >= zn2[0]) {
        out.d = soutput.d;
        return out;
    }

    // lower mesosphere and upper stratosphere: node temperatures and end gradients (the inverse
    // temperature is linear in spherical harmonics)
    meso_tgn2_[0] = meso_tgn1_[1];
    // Copies the base node of gts7, with its gradient on the line above, so this section starts
    // with the temperature and slope where the thermosphere ends.
    meso_tn2_[0] = meso_tn1_[4];
    meso_tn2_[1] = kPma[0][0] * kPavgm[0] / (1.0 - sw_[20] * glob7s(kIdPma0 + 0));
    meso_tn2_[2] = kPma[1][0] * kPavgm[1] / (1.0 - sw_[20] * glob7s(kIdPma0 + 1));
    meso_tn2_[3] = kPma[2][0] * kPavgm[2] / (1.0 - sw_[20] * sw_[22] * glob7s(kIdPma0 + 2));
    meso_tgn2_[1] = kPavgm[8] * kPma[9][0] * (1.0 + sw_[20] * sw_[22] * glob7s(kIdPma0 + 9)) * meso_tn2_[3] *
                    meso_tn2_[3] / std::pow(kPma[2][0] * kPavgm[2], 2.0);
    meso_tn3_[0] = meso_tn2_[3];

    if (in_.alt < zn3[0]) {
        // lower stratosphere and troposphere
        meso_tgn3_[0] = meso_tgn2_[1];
        meso_tn3_[1] = kPma[3][0] * kPavgm[3] / (1.0 - sw_[22] * glob7s(kIdPma0 + 3));
        meso_tn3_[2] = kPma[4][0] * kPavgm[4] / (1.0 - sw_[22] * glob7s(kIdPma0 + 4));
        meso_tn3_[3] = kPma[5][0] * kPavgm[5] / (1.0 - sw_[22] * glob7s(kIdPma0 + 5));
        meso_tn3_[4] = kPma[6][0] * kPavgm[6] / (1.0 - sw_[22] * glob7s(kIdPma0 + 6));
        meso_tgn3_[1] = kPma[7][0] * kPavgm[7] * (1.0 + sw_[22] * glob7s(kIdPma0 + 7)) * meso_tn3_[4] * meso_tn3_[4] /
                        std::pow(kPma[6][0] * kPavgm[6], 2.0);
    }

    // linear transition to full mixing below zn2[0]
    double dmc = 0.0;
    // Weight of the thermospheric composition: 1 at 72.5 km, 0.5 at 67.5 km, and 0 at 62.5 km and
    // below, where the air is fully mixed.
    if (in_.alt > zmix) dmc = 1.0 - (zn2[0] - in_.alt) / (zn2[0] - zmix);
    const double dz28 = soutput.d[2];
    double tz = 0.0;

    // N2
    double dmr = soutput.d[2] / dm28m - 1.0;
    out.d[2] = densm(in_.alt, dm28m, xmm, &tz, mn3, zn3, meso_tn3_, meso_tgn3_, mn2, zn2, meso_tn2_, meso_tgn2_);
    // At 72.5 km densm returns dm28m and the full weight turns it into soutput.d[2], so N2 is
    // continuous there. Lower down the departure dmr fades out with dmc.
    out.d[2] = out.d[2] * (1.0 + dmr * dmc);
    // He
    dmr = soutput.d[0] / (dz28 * kPdm[0][1]) - 1.0;
    // He, O2 and Ar are set as a fixed fraction of the N2 just computed, corrected by how far the
    // ratio at 72.5 km departs from that fraction. N2 must be finished first.
    out.d[0] = out.d[2] * kPdm[0][1] * (1.0 + dmr * dmc);
    // O and anomalous O
    out.d[1] = 0.0;
    // Atomic oxygen, its anomalous part, H and N are set to zero below 72.5 km, so they add
    // nothing to the total mass there.
    out.d[8] = 0.0;
    // O2
    dmr = soutput.d[3] / (dz28 * kPdm[3][1]) - 1.0;
    out.d[3] = out.d[2] * kPdm[3][1] * (1.0 + dmr * dmc);
    // Ar
    dmr = soutput.d[4] / (dz28 * kPdm[4][1]) - 1.0;
    out.d[4] = out.d[2] * kPdm[4][1] * (1.0 + dmr * dmc);
    // H and N
    out.d[6] = 0.0;
    out.d[7] = 0.0;
    // total mass density
    out.d[5] = 1.66E-24 * (4.0 * out.d[0] + 16.0 * out.d[1] + 28.0 * out.d[2] + 32.0 * out.d[3] + 40.0 * out.d[4] +
                           out.d[6] + 14.0 * out.d[7]);
    // One division is enough here: the number densities are already per m³ through dm28m, so the
    // sum is in g/m³ when switch 0 is on.
    if (sw_[0] != 0.0) out.d[5] = out.d[5] / 1000.0;

    // temperature at the altitude
    (void)densm(in_.alt, 1.0, 0.0, &tz, mn3, zn3, meso_tn3_, meso_tgn3_, mn2, zn2, meso_tn2_, meso_tgn2_);
    // Replaces the temperature that came from the 72.5 km evaluation. out.t[0], the exospheric
    // temperature, is kept from gts7.
    out.t[1] = tz;
    return out;
}

}  // namespace

// A fresh Evaluation per call keeps the node arrays and ap functions apart between calls. What
// carries over is the thread's cache, so a profile runs fastest when it varies the altitude and
// holds the other inputs fixed.
ModelOutput gtd7(const ModelInput& input, const Switches& switches) noexcept {
    return Evaluation(input, switches).gtd7();
}

ModelOutput gtd7d(const ModelInput& input, const Switches& switches) noexcept {
    return Evaluation(input, switches).gtd7d();
}

}  // namespace velunor::bodies::atmosphere::nrlmsise
