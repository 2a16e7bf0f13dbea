// Cost of turning one tracklet fit into its hypothesis cloud: admissible-region sampling with the
// curvature gate armed (256 quasi-Monte-Carlo particles) and the promotion of every particle to a
// state with a propagated 6 x 6 covariance, for a geostationary and a low-orbit tracklet; and the
// sampling alone under a 64 x 64 grid. Grouping builds one cloud per tracklet, never per pair. The
// fits come from the ASTRA 1KR and ISS (ZARYA) detections of tests/data/uct/cloud_truth.txt.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "estimation/tracklet_fitting.hpp"
#include "estimation/uct/admissible_region_sampler.hpp"
#include "estimation/uct/hypothesis_clouds.hpp"

namespace {

namespace uct = velunor::estimation::uct;
using velunor::estimation::Observation;
using velunor::estimation::Tracklet;
using velunor::estimation::TrackletFit;

// Time counts from the start of the day; angles are in radians, positions in km and velocities in
// km/s. The z velocity has no field, and fit_of() writes it as zero.
struct Row {
    std::int64_t nanoseconds;
    double ra, dec, px, py, pz, vx, vy;
};

// Rows of tests/data/uct/cloud_truth.txt (MJD 61190 UTC; observer TEME position and velocity, vz 0).
constexpr std::array<Row, 5> kAstra{{
    {0, 4.666989377048987, -0.12453439147724396, -850.8755597669704, -4190.541092160557, 4717.247902528144, 0.30557908171042003, -0.06204682557339504},
    {10000000000, 4.667712233688119, -0.12453221153862389, -847.8195470025013, -4191.160445391637, 4717.247902528144, 0.3056242456611952, -0.061823977603711895},
    {20000000000, 4.668438455683513, -0.12452686063054745, -844.763071059497, -4191.777572470786, 4717.247902528144, 0.30566924727840833, -0.06160109585851662},
    {30000000000, 4.669164972930794, -0.12453815108272714, -841.7061582352586, -4192.392468088334, 4717.247902528144, 0.30571408617487195, -0.06137818225543871},
    {40000000000, 4.6698920692785855, -0.12454460485662087, -838.6487978659408, -4193.005134403363, 4717.247902528144, 0.3057587625080289, -0.061155236016858266},
}};
// Same 10 s spacing as the rows above, but the right ascension moves about 0.068 rad between the
// first two rows against 0.0007 rad for the geostationary object. This fast track is what makes
// the second hypothesis benchmark a different case.
constexpr std::array<Row, 5> kIss{{
    {40000000000000, 1.5818596341700812, -0.3185827946173055, 1763.3766614815158, 3895.52648727194, 4717.247902528144, -0.28406627702233944, 0.12858745662538948},
    {40010000000000, 1.6501763017068116, -0.2884132675192879, 1760.5355337957012, 3896.8113243442563, 4717.247902528144, -0.28415996882110034, 0.1283802783230749},
    {40020000000000, 1.7191346207853742, -0.2569333114881728, 1757.6934700052998, 3898.0940892692265, 4717.247902528144, -0.28425350951649075, 0.12817303175893596},
    {40030000000000, 1.7882114799847841, -0.22453965646902152, 1754.8504600743522, 3899.3747865615314, 4717.247902528144, -0.2843468994377264, 0.12796571620113895},
    {40040000000000, 1.85684339364438, -0.19167615391945628, 1752.0065284635334, 3900.6534052022757, 4717.247902528144, -0.28444013778129673, 0.12775833343338444},
}};

// Rebuilds the observations a tracklet would carry and runs the fit on them. Rows must stay in
// time order, as they are appended unsorted.
TrackletFit fit_of(const std::array<Row, 5>& rows) {
    Tracklet tracklet;
    tracklet.id = "bench";
    tracklet.sensor_id = "site";
    for (const Row& row : rows) {
        Observation o;
        o.id = std::to_string(row.nanoseconds);
        // One arcsecond in radians.
        o.sensor.angular_noise = 4.848136811095359e-6;
        const velunor::time::ModifiedJulianDate epoch{61190, row.nanoseconds, velunor::time::TimeSystem::UTC};
        // The observation and the observer's state share one epoch, because each row gives both
        // for the same instant.
        o.topocentric_state.epoch = epoch;
        // Right ascension and declination are the sole measurements set. The range stays unset,
        // and that is the unknown the admissible region has to cover.
        o.topocentric_state.elements.right_ascension = row.ra;
        o.topocentric_state.elements.declination = row.dec;
        o.topocentric_state.origin_state.epoch = epoch;
        o.topocentric_state.origin_state.position = {{row.px, row.py, row.pz}};
        o.topocentric_state.origin_state.velocity = velunor::elements::CartesianVector{{row.vx, row.vy, 0.0}};
        tracklet.observations.push_back(o);
    }
    // Two layers are unwrapped, the result of the call and the fit inside it, so the rows passed
    // in must form a tracklet that can be fitted.
    return **velunor::estimation::tracklet_fitting::fit(tracklet);
}

void BM_UCTHypothesizeGeo(benchmark::State& state) {
    // Fitting happens once, ahead of the loop, so the time covers the step from fit to cloud and
    // nothing earlier.
    const TrackletFit fit = fit_of(kAstra);
    const uct::UCTIODDispatcher dispatcher{};
    for (auto _ : state) benchmark::DoNotOptimize(dispatcher.hypothesize(fit));
    // One more call after the timed loop gets the cloud size. It costs no measured time, and it
    // gives the figure needed to turn time per cloud into time per hypothesis.
    state.counters["hypotheses"] = static_cast<double>(dispatcher.hypothesize(fit).size());
}
BENCHMARK(BM_UCTHypothesizeGeo);

void BM_UCTHypothesizeLeo(benchmark::State& state) {
    // Apart from the rows, this matches the geostationary case, dispatcher settings included, so a
    // difference between the two timings comes from the tracklet.
    const TrackletFit fit = fit_of(kIss);
    const uct::UCTIODDispatcher dispatcher{};
    for (auto _ : state) benchmark::DoNotOptimize(dispatcher.hypothesize(fit));
    state.counters["hypotheses"] = static_cast<double>(dispatcher.hypothesize(fit).size());
}
BENCHMARK(BM_UCTHypothesizeLeo);

void BM_UCTSampleGrid64(benchmark::State& state) {
    const TrackletFit fit = fit_of(kAstra);
    // A 64 by 64 grid has 4,096 nodes, sixteen times the 256 particles of the quasi-random
    // sampling. Compare the timings with that ratio in mind.
    const uct::AdmissibleRegionSampling grid{uct::AdmissibleRegionSampling::Grid{64, 64}};
    // Calls the sampler directly, which leaves out the promotion to states and covariances that
    // hypothesize() includes.
    for (auto _ : state) {
        benchmark::DoNotOptimize(uct::admissible_region::sample_particles(fit, uct::ARBounds{}, grid, 398600.4415));
    }
}
BENCHMARK(BM_UCTSampleGrid64);

}  // namespace
