// Span seeding on real geostationary tracklets (tests/data/uct/geo_pairs.txt: python-sgp4 2.27
// light-time angles of CelesTrak sets of 2026-05-30, one-arcsecond noise): every classical method
// against its solver called directly, the failure texts, the cloud seeds (first hypothesis, and
// the midpoint of the best particle pair against a brute-force search and against python-sgp4
// truth), the fallbacks, the epoch order, cached clouds, and the pooled run in span order for one
// and several workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/thread_pool.hpp"
#include "estimation/iod/angles_only.hpp"
#include "estimation/iod/angles_only_methods.hpp"
#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/sighting_fit.hpp"
#include "elements/iod_common.hpp"
#include "estimation/uct/iod_dispatcher.hpp"
#include "fresh_process.hpp"
#include "propagation/two_body.hpp"
#include "scratch_dir.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_iod_dispatcher {

namespace dispatch = iod_dispatcher;
using testing::uct::geo_arc;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kMu = 398600.4415;

UCTCandidateSpan span_of(std::vector<std::string> ids) {
    auto span = candidate_span::make(std::move(ids), ModifiedJulianDate{}, ModifiedJulianDate{}, 1.0);
    EXPECT_TRUE(span.ok());
    return span.ok() ? *span : UCTCandidateSpan{};
}

// Fits of the geostationary arcs under their own ids.
FitsByTrackletId arc_fits(std::initializer_list<const char*> ids) {
    FitsByTrackletId fits;
    for (const char* id : ids) fits.emplace(id, geo_arc(id).fit);
    return fits;
}

AnglesOnlyObservation record_of(const TrackletFit& fit) {
    return {fit.right_ascension, fit.declination, fit.observer_state.position.inner, fit.epoch};
}

// Everything of two seeds that the pipeline reads.
void expect_same_seed(const std::optional<SpanSeed>& actual, const std::optional<SpanSeed>& expected,
                      const std::string& what) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (!actual) return;
    EXPECT_EQ(actual->satellite.id, expected->satellite.id) << what;
    EXPECT_EQ(actual->satellite.cartesian_state, expected->satellite.cartesian_state) << what;
    EXPECT_EQ(actual->satellite.covariance, expected->satellite.covariance) << what;
    EXPECT_EQ(actual->ar_particle_count, expected->ar_particle_count) << what;
}

std::optional<SpanSeed> seed_of(const UCTIODDispatcher& dispatcher, const UCTCandidateSpan& span,
                                const FitsByTrackletId& fits, const CloudsByTrackletId* clouds = nullptr) {
    auto seed = dispatch::seed_span(dispatcher, span, fits, clouds);
    EXPECT_TRUE(seed.ok()) << (seed.ok() ? "" : seed.error().message);
    return seed.ok() ? std::move(*seed) : std::nullopt;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST(UCTIODDispatcher, FixtureArcsAllFit) {
    const auto& arcs = testing::uct::geo_arcs();
    ASSERT_EQ(arcs.size(), 8u);
    for (const auto& [id, arc] : arcs) EXPECT_EQ(arc.tracklet.observations.size(), 5u) << id;
}

// ---- span fits and method resolution ----------------------------------------------------------

TEST(UCTIODDispatcher, SpanFitsInEpochOrderThenSpanOrder) {
    const auto fit_at = [](std::int64_t days, std::int64_t nanoseconds, TimeSystem system) {
        TrackletFit fit;
        fit.epoch = {days, nanoseconds, system};
        return fit;
    };
    // Same clock reading in TAI and UTC: ordered by the time-system code as stored (UTC first), not
    // by the instant; b and e are equal keys and keep the span's order; d has no fit.
    const FitsByTrackletId fits{{"a", fit_at(100, 5, TimeSystem::TAI)},
                                {"b", fit_at(100, 5, TimeSystem::UTC)},
                                {"c", fit_at(99, 86'399'999'999'999, TimeSystem::TT)},
                                {"e", fit_at(100, 5, TimeSystem::UTC)}};
    const auto span = span_of({"e", "d", "c", "b", "a"});
    const auto members = dispatch::span_fits(span, fits);
    std::vector<std::string> order;
    for (const auto& member : members) {
        order.push_back(*member.tracklet_id);
        EXPECT_EQ(member.fit, &fits.at(*member.tracklet_id));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "e", "a"}));
    EXPECT_TRUE(dispatch::span_fits(span_of({"x", "y"}), fits).empty());
}

TEST(UCTIODDispatcher, AutoResolvesByMeasuredRadarRange) {
    TrackletFit optical;
    TrackletFit radar;
    radar.modality = TrackletModality::Radar;
    radar.range = std::pair{36000.0, 0.1};
    TrackletFit radar_without_range;
    radar_without_range.modality = TrackletModality::Radar;
    TrackletFit bistatic = radar;
    bistatic.modality = TrackletModality::Bistatic;
    const struct {
        UCTIODMethod method;
        const TrackletFit* middle;
        UCTIODMethod expected;
    } cases[] = {
        {UCTIODMethod::Auto, &optical, UCTIODMethod::Gauss},
        {UCTIODMethod::Auto, &radar, UCTIODMethod::KarimiMortari},
        {UCTIODMethod::Auto, &radar_without_range, UCTIODMethod::Gauss},
        // A bistatic range is a path length, not a topocentric range.
        {UCTIODMethod::Auto, &bistatic, UCTIODMethod::Gauss},
        {UCTIODMethod::Laplace, &radar, UCTIODMethod::Laplace},
        {UCTIODMethod::ARSeed, &optical, UCTIODMethod::ARSeed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dispatch::resolve_method(c.method, optical, *c.middle, optical), c.expected)
            << variant_name(c.method) << " " << variant_name(c.middle->modality);
        EXPECT_EQ(dispatch::resolve_method(c.method, *c.middle, optical, optical), c.expected);
    }
}

// ---- solve_triplet ------------------------------------------------------------------------------

// ASTRA 1KR at t0, t0 + 600 s and t0 + 1500 s: consecutive positions 2.5° and 3.75° apart, inside
// the Herrick-Gibbs bound.
struct Triplet {
    const TrackletFit& f0 = geo_arc("A0").fit;
    const TrackletFit& f1 = geo_arc("A1").fit;
    const TrackletFit& f2 = geo_arc("A2").fit;
    AnglesOnlyTriplet obs{record_of(f0), record_of(f1), record_of(f2)};
};

TEST(UCTIODDispatcher, EachMethodEqualsItsSolverCalledDirectly) {
    const Triplet t;
    using Solved = Result<elements::CartesianState, std::string>;
    const auto herrick_gibbs = [&]() -> Solved {
        auto gauss = GaussIOD::solve(t.obs[0], t.obs[1], t.obs[2], kMu, 100);
        if (!gauss) return gauss;
        const double dt0 = *iod::seconds_between(t.f0.epoch, t.f1.epoch);
        const double dt2 = *iod::seconds_between(t.f2.epoch, t.f1.epoch);
        const auto& r = gauss->position.inner;
        const auto& v = gauss->velocity->inner;
        const auto before = propagation::two_body::propagate(r, v, dt0, kMu, 200);
        const auto after = propagation::two_body::propagate(r, v, dt2, kMu, 200);
        const auto fix = [](const ModifiedJulianDate& epoch, const std::array<double, 3>& p) {
            return elements::CartesianState{epoch, {p}, std::nullopt, std::nullopt, core::ReferenceFrame::TEME};
        };
        return HerrickGibbsIOD{
            {fix(t.f0.epoch, before->position), fix(t.f1.epoch, r), fix(t.f2.epoch, after->position)}, kMu}
            .solve();
    };
    const auto multi_rev = [&]() -> Solved {
        auto list = MultiRevGaussIOD::solve(t.obs, kMu, 0, 100);
        if (!list) return Err{list.error()};
        if (list->empty()) return Err{std::string("multi-rev Gauss returned no candidates")};
        return list->front();
    };
    const struct {
        UCTIODMethod method;
        Solved expected;
    } cases[] = {
        {UCTIODMethod::Auto, GaussIOD::solve(t.obs[0], t.obs[1], t.obs[2], kMu, 100)},
        {UCTIODMethod::Gauss, GaussIOD::solve(t.obs[0], t.obs[1], t.obs[2], kMu, 100)},
        {UCTIODMethod::HerrickGibbs, herrick_gibbs()},
        {UCTIODMethod::Laplace, LaplaceIOD::solve(t.obs, kMu)},
        {UCTIODMethod::DoubleR, DoubleRIOD::solve(t.obs, kMu, 100)},
        {UCTIODMethod::Gooding, GoodingIOD::solve(t.obs, kMu, 100)},
        {UCTIODMethod::MultiRevGauss, multi_rev()},
        {UCTIODMethod::KarimiMortari, KarimiMortariIOD::solve({}, t.obs, kMu)},
    };
    int solved = 0;
    for (const auto& c : cases) {
        UCTIODDispatcher dispatcher;
        dispatcher.iod_method = c.method;
        const auto actual = dispatch::solve_triplet(dispatcher, t.f0, t.f1, t.f2);
        ASSERT_EQ(actual.ok(), c.expected.ok()) << variant_name(c.method);
        if (!actual.ok()) {
            EXPECT_EQ(actual.error(), c.expected.error()) << variant_name(c.method);
            continue;
        }
        ++solved;
        EXPECT_EQ(*actual, *c.expected) << variant_name(c.method);
        EXPECT_FALSE(actual->acceleration);
    }
    EXPECT_GE(solved, 6) << "most methods solve three well-spaced real GEO arcs";
}

// Every answer the dispatcher accepts, whatever the method, meets the three fitted lines of sight:
// flown by the two-body propagator, each direction from the fit's observer lies within 1e-6 rad of
// the fit's (the fits carry one-arcsecond noise; three of them fix an orbit exactly).
TEST(UCTIODDispatcher, AcceptedAnswersMeetTheFits) {
    const std::vector<std::array<const char*, 3>> triplets = {
        {"A0", "A1", "A2"}, {"A0", "A2", "A3"}, {"A1", "A2", "A3"}, {"A0", "A1", "A3"}};
    const UCTIODMethod methods[] = {UCTIODMethod::Gauss,    UCTIODMethod::HerrickGibbs,  UCTIODMethod::Laplace,
                                    UCTIODMethod::DoubleR,  UCTIODMethod::Gooding,       UCTIODMethod::MultiRevGauss,
                                    UCTIODMethod::KarimiMortari};
    int accepted = 0;
    for (const auto& ids : triplets) {
        const TrackletFit* fits[3] = {&geo_arc(ids[0]).fit, &geo_arc(ids[1]).fit, &geo_arc(ids[2]).fit};
        for (const UCTIODMethod method : methods) {
            UCTIODDispatcher dispatcher;
            dispatcher.iod_method = method;
            const auto actual = dispatch::solve_triplet(dispatcher, *fits[0], *fits[1], *fits[2]);
            const std::string what = std::string(ids[0]) + ids[1] + ids[2] + " " + std::string(variant_name(method));
            if (!actual.ok()) continue;
            ++accepted;
            for (const TrackletFit* fit : fits) {
                const double dt = *iod::seconds_between(fit->epoch, actual->epoch);
                const auto flown = propagation::two_body::propagate(actual->position.inner,
                                                                    actual->velocity->inner, dt, kMu, 200);
                ASSERT_TRUE(flown) << what;
                const auto& o = fit->observer_state.position.inner;
                const std::array<double, 3> d{flown->position[0] - o[0], flown->position[1] - o[1],
                                              flown->position[2] - o[2]};
                const double cd = std::cos(fit->declination);
                const std::array<double, 3> l{cd * std::cos(fit->right_ascension), cd * std::sin(fit->right_ascension),
                                              std::sin(fit->declination)};
                const double n = std::hypot(d[0], d[1], d[2]);
                const std::array<double, 3> c{d[1] * l[2] - d[2] * l[1], d[2] * l[0] - d[0] * l[2],
                                              d[0] * l[1] - d[1] * l[0]};
                EXPECT_LT(std::hypot(c[0], c[1], c[2]) / n, 1e-6) << what;
                EXPECT_GT(d[0] * l[0] + d[1] * l[1] + d[2] * l[2], 0.0) << what;
            }
        }
    }
    EXPECT_GE(accepted, 20);
}

TEST(UCTIODDispatcher, ClassicalSeedsOfRealGeoArcsNearTruth) {
    // Three-arc spans of ASTRA 1KR seeded classically; the seed sits at the middle fit's epoch, the
    // middle detection of that arc, where the fixture holds the python-sgp4 state.
    const struct {
        UCTIODMethod method;
        std::vector<std::string> arcs;
        double position_km, velocity_kms;
        const char* why;
    } cases[] = {
        // Laplace with the observer's motion over 5000 s: 3.4 km and 0.08 km/s here.
        {UCTIODMethod::Laplace, {"A0", "A2", "A3"}, 50.0, 0.15, "a long arc pins the range"},
        // Gauss on a 25-minute arc of a co-rotating object is 2,370 km and 0.17 km/s off here: the
        // bounds of a usable seed, which refinement then corrects.
        {UCTIODMethod::Auto, {"A0", "A1", "A2"}, 5000.0, 0.5, "a short arc leaves the range loose"},
    };
    for (const auto& c : cases) {
        FitsByTrackletId fits;
        for (const auto& id : c.arcs) fits.emplace(id, geo_arc(id).fit);
        const auto span = span_of(c.arcs);
        UCTIODDispatcher dispatcher;
        dispatcher.iod_method = c.method;
        const auto seed = seed_of(dispatcher, span, fits);
        ASSERT_TRUE(seed) << c.why;
        EXPECT_EQ(seed->ar_particle_count, 0u) << c.why;
        const auto& middle = geo_arc(c.arcs[1]);
        const auto& state = *seed->satellite.cartesian_state;
        ASSERT_EQ(state.epoch, middle.truth_epoch) << c.why;
        ASSERT_TRUE(state.velocity);
        EXPECT_LT(distance(state.position.inner, {middle.truth[0], middle.truth[1], middle.truth[2]}), c.position_km)
            << c.why;
        EXPECT_LT(distance(state.velocity->inner, {middle.truth[3], middle.truth[4], middle.truth[5]}), c.velocity_kms)
            << c.why;
    }
}

TEST(UCTIODDispatcher, SolveTripletTextsAndFrames) {
    const Triplet t;
    const std::string mixed =
        "UCT IOD requires all three tracklet fits to share a reference frame; got a mix including ";
    TrackletFit j2000_first = t.f0;
    j2000_first.observer_state.reference_frame = core::ReferenceFrame::J2000;
    TrackletFit j2000_middle = t.f1;
    j2000_middle.observer_state.reference_frame = core::ReferenceFrame::J2000;
    const struct {
        UCTIODMethod method;
        const TrackletFit* f0;
        const TrackletFit* f1;
        std::string text;
    } cases[] = {
        {UCTIODMethod::Lambert, &t.f0, &t.f1,
         "Lambert requires two inertial positions; UCT fitted-tracklet IOD only supplies angles. Resolve the triplet "
         "via Gauss first, then refine."},
        {UCTIODMethod::ARSeed, &t.f0, &t.f1,
         "ARSeed is a single-tracklet ensemble method; use UCTIODDispatcher::hypothesize with one fit"},
        // The frame is checked first, for every method, and names the middle fit's frame.
        {UCTIODMethod::Gauss, &j2000_first, &t.f1, mixed + "TEME"},
        {UCTIODMethod::Lambert, &t.f0, &j2000_middle, mixed + "J2000"},
        {UCTIODMethod::ARSeed, &j2000_first, &t.f1, mixed + "TEME"},
    };
    for (const auto& c : cases) {
        UCTIODDispatcher dispatcher;
        dispatcher.iod_method = c.method;
        const auto result = dispatch::solve_triplet(dispatcher, *c.f0, *c.f1, t.f2);
        ASSERT_FALSE(result.ok()) << variant_name(c.method);
        EXPECT_EQ(result.error(), c.text);
    }

    // Three fits in one frame: the solvers see the same numbers, the state carries that frame.
    TrackletFit f0 = t.f0, f1 = t.f1, f2 = t.f2;
    for (TrackletFit* f : {&f0, &f1, &f2}) f->observer_state.reference_frame = core::ReferenceFrame::J2000;
    for (const UCTIODMethod method : {UCTIODMethod::Gauss, UCTIODMethod::HerrickGibbs}) {
        UCTIODDispatcher dispatcher;
        dispatcher.iod_method = method;
        const auto teme = dispatch::solve_triplet(dispatcher, t.f0, t.f1, t.f2);
        const auto j2000 = dispatch::solve_triplet(dispatcher, f0, f1, f2);
        ASSERT_TRUE(teme.ok() && j2000.ok()) << variant_name(method);
        EXPECT_EQ(j2000->reference_frame, core::ReferenceFrame::J2000);
        EXPECT_EQ(j2000->position, teme->position);
        EXPECT_EQ(j2000->velocity, teme->velocity);
    }

    // One rotating frame for all three: inertial dynamics would solve Earth-fixed lines of sight
    // into a wrong orbit, so the solve fails before any method runs, and the span (whose clouds
    // are empty in such a frame too) gets no seed.
    for (const auto frame : {core::ReferenceFrame::ITRF, core::ReferenceFrame::PEF}) {
        FitsByTrackletId rotating = arc_fits({"A0", "A1", "A2"});
        for (auto& [id, fit] : rotating) fit.observer_state.reference_frame = frame;
        for (const UCTIODMethod method : {UCTIODMethod::Auto, UCTIODMethod::Laplace, UCTIODMethod::Lambert}) {
            UCTIODDispatcher dispatcher;
            dispatcher.iod_method = method;
            const auto result =
                dispatch::solve_triplet(dispatcher, rotating.at("A0"), rotating.at("A1"), rotating.at("A2"));
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(),
                      "UCT IOD requires the tracklet fits' common reference frame to be inertial (TEME, "
                      "J2000 or GCRS); got " +
                          std::string(core::variant_name(frame)));
            EXPECT_FALSE(seed_of(dispatcher, span_of({"A0", "A1", "A2"}), rotating)) << variant_name(method);
        }
    }

    // Herrick-Gibbs over arcs 1500 s and 3500 s apart: beyond its 5° small-angle bound.
    UCTIODDispatcher hg;
    hg.iod_method = UCTIODMethod::HerrickGibbs;
    const auto wide = dispatch::solve_triplet(hg, t.f0, t.f2, geo_arc("A3").fit);
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(
        wide.error().rfind("inter-observation separation exceeds the Herrick-Gibbs small-angle validity bound (", 0),
        0u)
        << wide.error();
}

TEST(UCTIODDispatcher, RadarRangesReachKarimiMortariBistaticOnesDoNot) {
    const Triplet t;
    // Each fit given the true slant range of ASTRA 1KR at its epoch (python-sgp4 state minus the
    // observer, no light-time: a fraction of a km at this range).
    const auto ranged = [](const char* id, TrackletModality modality) {
        const auto& arc = geo_arc(id);
        TrackletFit fit = arc.fit;
        fit.modality = modality;
        const double rho = distance({arc.truth[0], arc.truth[1], arc.truth[2]}, fit.observer_state.position.inner);
        fit.range = std::pair{rho, 0.0};
        return fit;
    };
    const TrackletFit r0 = ranged("A0", TrackletModality::Radar), r1 = ranged("A1", TrackletModality::Radar),
                      r2 = ranged("A2", TrackletModality::Radar);
    const auto radar = dispatch::solve_triplet(UCTIODDispatcher{}, r0, r1, r2);
    const auto direct = KarimiMortariIOD::solve({r0.range->first, r1.range->first, r2.range->first}, t.obs, kMu);
    ASSERT_TRUE(radar.ok() && direct.ok());
    EXPECT_EQ(*radar, *direct);

    const TrackletFit b0 = ranged("A0", TrackletModality::Bistatic), b1 = ranged("A1", TrackletModality::Bistatic),
                      b2 = ranged("A2", TrackletModality::Bistatic);
    const auto bistatic_auto = dispatch::solve_triplet(UCTIODDispatcher{}, b0, b1, b2);
    const auto gauss = GaussIOD::solve(t.obs[0], t.obs[1], t.obs[2], kMu, 100);
    ASSERT_TRUE(bistatic_auto.ok() && gauss.ok());
    EXPECT_EQ(*bistatic_auto, *gauss);
    UCTIODDispatcher km;
    km.iod_method = UCTIODMethod::KarimiMortari;
    const auto bistatic_km = dispatch::solve_triplet(km, b0, b1, b2);
    const auto no_ranges = KarimiMortariIOD::solve({}, t.obs, kMu);
    ASSERT_EQ(bistatic_km.ok(), no_ranges.ok());
    if (bistatic_km.ok()) {
        EXPECT_EQ(*bistatic_km, *no_ranges);
    } else {
        EXPECT_EQ(bistatic_km.error(), no_ranges.error());
    }

    // A one-tracklet radar span: the single measured-range hypothesis.
    const FitsByTrackletId fits{{"r", r1}};
    const auto seed = seed_of(UCTIODDispatcher{}, span_of({"r"}), fits);
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->ar_particle_count, 1u);
    const auto cloud = UCTIODDispatcher{}.hypothesize(r1);
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(seed->satellite.cartesian_state, cloud.hypotheses[0].state);
}

// ---- cloud seeds --------------------------------------------------------------------------------

TEST(UCTIODDispatcher, OneTrackletSpanSeedsFromFirstHypothesis) {
    const UCTIODDispatcher dispatcher;
    const auto span = span_of({"A1"});
    const auto seed = seed_of(dispatcher, span, arc_fits({"A1"}));
    ASSERT_TRUE(seed);
    const auto cloud = dispatcher.hypothesize(geo_arc("A1").fit);
    ASSERT_FALSE(cloud.is_empty());
    EXPECT_EQ(seed->ar_particle_count, 256u) << "the default sampling fills its quota on a GEO arc";
    EXPECT_EQ(seed->ar_particle_count, cloud.size());
    EXPECT_EQ(seed->satellite.id, span.id);
    EXPECT_EQ(seed->satellite.cartesian_state, cloud.hypotheses[0].state);
    EXPECT_EQ(seed->satellite.covariance, cloud.hypotheses[0].covariance);
    EXPECT_FALSE(seed->satellite.tle);
    EXPECT_EQ(seed->satellite.mass, 1000.0);
    EXPECT_EQ(seed->satellite.drag_area, 10.0);
}

TEST(UCTIODDispatcher, TwoTrackletSpanSeedsFromBestPairMidpoint) {
    const UCTIODDispatcher dispatcher;
    const auto& early = geo_arc("A0");
    const auto& late = geo_arc("A1");
    const auto seed = seed_of(dispatcher, span_of({"A0", "A1"}), arc_fits({"A0", "A1"}));
    ASSERT_TRUE(seed);
    const auto a = dispatcher.hypothesize(early.fit);
    const auto b = dispatcher.hypothesize(late.fit);
    EXPECT_EQ(seed->ar_particle_count, a.size() + b.size());
    EXPECT_EQ(seed->ar_particle_count, 512u);
    EXPECT_FALSE(seed->satellite.covariance);
    const auto& state = *seed->satellite.cartesian_state;
    EXPECT_EQ(state.epoch, late.fit.epoch) << "the later cloud epoch";

    // Brute force: every pair of the two clouds at the later epoch, the strictly smallest distance,
    // ties to the earlier pair; the seed is that pair's midpoint.
    const auto pa = propagate_cloud(a, std::nullopt, late.fit.epoch, kMu);
    const auto pb = propagate_cloud(b, std::nullopt, late.fit.epoch, kMu);
    ASSERT_TRUE(pa.ok() && pb.ok());
    double best = std::numeric_limits<double>::infinity();
    std::size_t bi = 0, bj = 0;
    for (std::size_t i = 0; i < pa->size(); ++i) {
        for (std::size_t j = 0; j < pb->size(); ++j) {
            const auto d = particle_pair_distance((*pa)[i], (*pb)[j]);
            if (d && *d < best) best = *d, bi = i, bj = j;
        }
    }
    ASSERT_TRUE(std::isfinite(best));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(state.position.inner[k], ((*pa)[bi].state[k] + (*pb)[bj].state[k]) * 0.5);
        EXPECT_EQ(state.velocity->inner[k], ((*pa)[bi].state[k + 3] + (*pb)[bj].state[k + 3]) * 0.5);
    }

    // Against python-sgp4 at the later arc's middle detection.
    ASSERT_EQ(late.fit.epoch, late.truth_epoch);
    EXPECT_LT(distance(state.position.inner, {late.truth[0], late.truth[1], late.truth[2]}), 5000.0);
    EXPECT_LT(distance(state.velocity->inner, {late.truth[3], late.truth[4], late.truth[5]}), 0.5);
}

TEST(UCTIODDispatcher, PairSearchBoundNeverChangesTheBestPair) {
    // Small constructed particles where the trace bound prunes: the search equals the brute force,
    // keeps the first of two equal distances and never pairs across frames.
    const auto particle = [](double x, double variance, core::ReferenceFrame frame = core::ReferenceFrame::TEME) {
        PropagatedParticle p;
        p.state = {x, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < 6; ++k) p.covariance[7 * k] = variance;
        p.reference_frame = frame;
        return p;
    };
    const std::vector<PropagatedParticle> a{particle(0.0, 1.0), particle(50.0, 1.0), particle(10.0, 4.0),
                                            particle(3.0, 1.0, core::ReferenceFrame::J2000)};
    const std::vector<PropagatedParticle> b{particle(20.0, 1.0), particle(12.0, 1.0), particle(8.0, 1.0),
                                            particle(3.0, 1.0, core::ReferenceFrame::GCRS)};
    std::vector<ParticleSpread> sa, sb;
    for (const auto& p : a) sa.push_back(particle_spread(p.covariance));
    for (const auto& p : b) sb.push_back(particle_spread(p.covariance));
    // (2, 1) and (2, 2) are both 4 / 5 apart in Mahalanobis terms: the earlier one wins.
    const auto best = dispatch::best_particle_pair(a, sa, b, sb);
    ASSERT_TRUE(best);
    EXPECT_EQ(*best, (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_EQ(*particle_pair_distance(a[2], b[1]), *particle_pair_distance(a[2], b[2]));

    // Only cross-frame pairs: nothing.
    const std::vector<PropagatedParticle> j2000{a[3]};
    const std::vector<PropagatedParticle> gcrs{b[3]};
    EXPECT_FALSE(dispatch::best_particle_pair(j2000, {&sa[3], 1}, gcrs, {&sb[3], 1}));
}

TEST(UCTIODDispatcher, FourTrackletSpanWithAutoSolvesTheThreeEarliest) {
    // Ids whose byte order is not the epoch order: the three earliest fits (A0, A1, A2) are solved.
    const FitsByTrackletId fits{{"d-first", geo_arc("A0").fit},
                                {"c-second", geo_arc("A1").fit},
                                {"b-third", geo_arc("A2").fit},
                                {"a-fourth", geo_arc("A3").fit}};
    const auto span = span_of({"a-fourth", "b-third", "c-second", "d-first"});
    const auto seed = seed_of(UCTIODDispatcher{}, span, fits);
    ASSERT_TRUE(seed);
    const Triplet t;
    const auto expected = dispatch::solve_triplet(UCTIODDispatcher{}, t.f0, t.f1, t.f2);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(seed->ar_particle_count, 0u);
    EXPECT_EQ(seed->satellite.cartesian_state, *expected);
    EXPECT_FALSE(seed->satellite.covariance);
    EXPECT_EQ(seed->satellite.id, span.id);
}

TEST(UCTIODDispatcher, ClassicalStateWithoutVelocitySeedsNothing) {
    // Gauss may return a position alone; such a state cannot be refined, so it gives no classical
    // seed and the span goes to its clouds.
    const auto span = span_of({"A0", "A1", "A2"});
    const Triplet t;
    auto state = *GaussIOD::solve(t.obs[0], t.obs[1], t.obs[2], kMu, 100);
    const auto seed = dispatch::classical_seed(span, state);
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->satellite.cartesian_state, state);
    EXPECT_EQ(seed->ar_particle_count, 0u);
    EXPECT_EQ(seed->satellite.id, span.id);
    EXPECT_FALSE(seed->satellite.covariance);
    state.velocity.reset();
    EXPECT_FALSE(dispatch::classical_seed(span, state));
}

TEST(UCTIODDispatcher, FailedClassicalSolvesSeedFromClouds) {
    const auto fits = arc_fits({"A0", "A1", "A2"});
    const auto span = span_of({"A0", "A1", "A2"});
    const auto pair_seed = seed_of(UCTIODDispatcher{}, span_of({"A0", "A1"}), arc_fits({"A0", "A1"}));
    ASSERT_TRUE(pair_seed);
    const std::uint64_t three_clouds = UCTIODDispatcher{}.hypothesize(geo_arc("A0").fit).size() +
                                       UCTIODDispatcher{}.hypothesize(geo_arc("A1").fit).size() +
                                       UCTIODDispatcher{}.hypothesize(geo_arc("A2").fit).size();
    // Lambert and ARSeed always fail with three fits: the first two clouds seed the span, and the
    // count covers every member's cloud.
    for (const UCTIODMethod method : {UCTIODMethod::Lambert, UCTIODMethod::ARSeed}) {
        UCTIODDispatcher dispatcher;
        dispatcher.iod_method = method;
        const auto seed = seed_of(dispatcher, span, fits);
        ASSERT_TRUE(seed) << variant_name(method);
        EXPECT_EQ(seed->ar_particle_count, three_clouds);
        EXPECT_EQ(seed->ar_particle_count, 768u);
        EXPECT_EQ(seed->satellite.cartesian_state, pair_seed->satellite.cartesian_state);
        EXPECT_FALSE(seed->satellite.covariance);
    }

    // Observer frames that differ: the frame check fails the solve; the first two clouds are then
    // in different frames, no pair is compared, and the first hypothesis of the earliest cloud
    // seeds the span with its covariance.
    FitsByTrackletId mixed = fits;
    mixed.at("A1").observer_state.reference_frame = core::ReferenceFrame::J2000;
    const auto seed = seed_of(UCTIODDispatcher{}, span, mixed);
    ASSERT_TRUE(seed);
    const auto first = UCTIODDispatcher{}.hypothesize(fits.at("A0"));
    EXPECT_EQ(seed->satellite.cartesian_state, first.hypotheses[0].state);
    EXPECT_EQ(seed->satellite.covariance, first.hypotheses[0].covariance);
    EXPECT_EQ(seed->ar_particle_count, three_clouds);
}

TEST(UCTIODDispatcher, SpansWithoutSeed) {
    const UCTIODDispatcher dispatcher;
    auto fits = arc_fits({"A0", "A1"});
    // No member has a fit.
    EXPECT_FALSE(seed_of(dispatcher, span_of({"X", "Y"}), fits));
    // An observer in ITRF gives an empty cloud; as the earliest cloud it ends the fallback even
    // though the second cloud has hypotheses.
    fits.at("A0").observer_state.reference_frame = core::ReferenceFrame::ITRF;
    EXPECT_FALSE(seed_of(dispatcher, span_of({"A0"}), fits));
    EXPECT_FALSE(seed_of(dispatcher, span_of({"A0", "A1"}), fits));
    EXPECT_TRUE(seed_of(dispatcher, span_of({"A1"}), fits));
}

TEST(UCTIODDispatcher, CachedCloudsAreReusedWhereTheMapHoldsThem) {
    const UCTIODDispatcher dispatcher;
    UCTIODDispatcher grid = dispatcher;
    grid.ar_sampling = AdmissibleRegionSampling{AdmissibleRegionSampling::Grid{4, 3}};
    const auto cached = grid.hypothesize(geo_arc("A0").fit);
    ASSERT_FALSE(cached.is_empty());
    ASSERT_LT(cached.size(), 256u);
    const auto fits = arc_fits({"A0", "A1"});

    const CloudsByTrackletId clouds{{"A0", &cached}};
    const auto one = seed_of(dispatcher, span_of({"A0"}), fits, &clouds);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->ar_particle_count, cached.size());
    EXPECT_EQ(one->satellite.cartesian_state, cached.hypotheses[0].state);
    // A1 is not in the map: its cloud is computed.
    const auto two = seed_of(dispatcher, span_of({"A0", "A1"}), fits, &clouds);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->ar_particle_count, cached.size() + 256u);

    // An empty map and a null entry are the same as no map.
    const CloudsByTrackletId empty;
    const CloudsByTrackletId null_entry{{"A0", nullptr}};
    const auto computed = seed_of(dispatcher, span_of({"A0", "A1"}), fits);
    expect_same_seed(seed_of(dispatcher, span_of({"A0", "A1"}), fits, &empty), computed, "empty map");
    expect_same_seed(seed_of(dispatcher, span_of({"A0", "A1"}), fits, &null_entry), computed, "null entry");
}

// ---- the pooled run ---------------------------------------------------------------------------

struct SpanSet {
    FitsByTrackletId fits = arc_fits({"A0", "A1", "A2", "A3", "A4", "S1", "B0", "C1"});
    std::vector<UCTCandidateSpan> spans{
        span_of({"A1"}),      span_of({"A0", "A1"}),      span_of({"A0", "A1", "A2", "A3"}),
        span_of({"missing"}), span_of({"B0", "C1"}),      span_of({"A4", "S1"}),
        span_of({"C1"}),      span_of({"A2", "A3", "A4"})};
};

// seed_spans against seed_span on the calling thread, span by span; "" when they agree.
std::string pooled_equals_serial(UCTIODMethod method) {
    const SpanSet set;
    UCTIODDispatcher dispatcher;
    dispatcher.iod_method = method;
    const auto pooled = dispatch::seed_spans(dispatcher, set.spans, set.fits, nullptr);
    if (!pooled.ok()) return "seed_spans failed: " + pooled.error().message;
    if (pooled->size() != set.spans.size()) return "one seed per span expected";
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < set.spans.size(); ++i) {
        const auto serial = dispatch::seed_span(dispatcher, set.spans[i], set.fits, nullptr);
        if (!serial.ok()) return "seed_span failed";
        const auto& p = (*pooled)[i];
        const auto& s = *serial;
        if (p.has_value() != s.has_value()) return "span " + std::to_string(i) + ": seed presence differs";
        if (!p) continue;
        total += s->ar_particle_count;
        if (p->satellite.id != set.spans[i].id || p->satellite.id != s->satellite.id ||
            p->satellite.cartesian_state != s->satellite.cartesian_state ||
            p->satellite.covariance != s->satellite.covariance || p->ar_particle_count != s->ar_particle_count) {
            return "span " + std::to_string(i) + ": pooled seed differs from the serial one";
        }
    }
    if ((*pooled)[3]) return "the span without fits was seeded";
    if (dispatch::total_ar_particle_count(*pooled) != total) return "particle total differs";
    return "";
}

TEST(UCTIODDispatcher, SeedSpansInSpanOrderOnThePool) {
    for (const UCTIODMethod method : {UCTIODMethod::Auto, UCTIODMethod::ARSeed, UCTIODMethod::Gooding}) {
        EXPECT_EQ(pooled_equals_serial(method), "") << variant_name(method);
    }
    const auto none = dispatch::seed_spans(UCTIODDispatcher{}, {}, {}, nullptr);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

std::string on_workers(std::uint64_t workers) {
    if (!core::init_thread_pool(workers)) return "the pool was already running";
    if (core::thread_count() != workers) return "pool size not taken";
    for (const UCTIODMethod method : {UCTIODMethod::Auto, UCTIODMethod::ARSeed}) {
        if (auto failure = pooled_equals_serial(method); !failure.empty()) return failure;
    }
    return "";
}

TEST(UCTIODDispatcher, SeedSpansOnOneWorker) {
    EXPECT_IN_FRESH_PROCESS([] { return on_workers(1); });
}

TEST(UCTIODDispatcher, SeedSpansOnThreeWorkers) {
    EXPECT_IN_FRESH_PROCESS([] { return on_workers(3); });
}

// Without the leap-second table the pair seed's common epoch of a UTC and a TAI fit cannot be
// formed: the call fails with the time code's text instead of guessing the offset. A single fit
// needs no difference and still seeds.
std::string mixed_time_systems_without_tables() {
    testing::ScratchDir empty;
    ::setenv("VELUNOR_ASSET_DIRECTORY", empty.path().c_str(), 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    ::setenv("VELUNOR_DATA_URL_TAI_UTC", "http://127.0.0.1:9/tai-utc.dat", 1);
    auto fits = arc_fits({"A0", "A1"});
    fits.at("A1").epoch.time_system = TimeSystem::TAI;
    const auto spans = std::vector<UCTCandidateSpan>{span_of({"A0"}), span_of({"A0", "A1"})};
    const auto single = dispatch::seed_span(UCTIODDispatcher{}, spans[0], fits, nullptr);
    if (!single.ok() || !*single) return "the one-fit span was not seeded";
    const auto pair = dispatch::seed_spans(UCTIODDispatcher{}, spans, fits, nullptr);
    if (pair.ok()) return "seed_spans succeeded across time systems without tables";
    if (pair.error().kind != GroupingFailure::Kind::EpochDifference) return "wrong failure kind";
    if (pair.error().message != iod::kEpochDifferenceFailure) return "text: " + pair.error().message;
    return "";
}

TEST(UCTIODDispatcher, MixedTimeSystemsWithoutTablesFailTheCall) {
    EXPECT_IN_FRESH_PROCESS(mixed_time_systems_without_tables);
}

}  // namespace test_uct_iod_dispatcher
}  // namespace
}  // namespace velunor::estimation::uct
