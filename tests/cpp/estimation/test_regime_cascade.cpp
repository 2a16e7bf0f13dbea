// The RegimeCascade frame tracker: real interleaved frames of four GEOs and the ISS (python-sgp4
// 2.27 from CelesTrak sets, tests/data/tracklets/cascade_frames.txt) give one track per object and
// window; small constructed streams show the tracker's rules (births, suppression, band order, the
// fit window) and the final re-examination's splits.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/regime_cascade.hpp"

namespace velunor::estimation {
namespace {
namespace test_regime_cascade {

using namespace tracklet_formation;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr double kArcsecond = 4.848136811095359e-6;
constexpr ModifiedJulianDate kOrigin{61190, 0, TimeSystem::UTC};

TrackletFormation::RegimeCascade defaults() {
    return {std::vector<double>(std::begin(TrackletFormation::kDefaultRateBands),
                                std::end(TrackletFormation::kDefaultRateBands)),
            TrackletFormation::kDefaultCascadeKSigmaGate, TrackletFormation::kDefaultMaxGap,
            TrackletFormation::kDefaultFitWindow};
}

Observation detection(std::string id, double seconds, double ra, double dec, double noise = kArcsecond) {
    Observation o;
    o.id = std::move(id);
    o.sensor.id = "telescope";
    o.sensor.angular_noise = noise;
    o.topocentric_state.epoch = time::add_span(kOrigin, TimeSpan::from_seconds(seconds));
    o.topocentric_state.origin_state.epoch = o.topocentric_state.epoch;
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    return o;
}

CascadeSegments track(const std::vector<Observation>& observations, std::size_t minimum,
                      const TrackletFormation::RegimeCascade& parameters = defaults()) {
    auto segments = track_regime_cascade(observations, parameters, minimum);
    EXPECT_TRUE(segments);
    return segments ? *segments : CascadeSegments{};
}

TEST(RegimeCascade, RealGeoClusterAndIssOneTrackPerObjectAndWindow) {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "tracklets/cascade_frames.txt");
    ASSERT_TRUE(in) << "missing fixture";
    std::vector<Observation> observations;
    std::vector<std::string> truth;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string object;
        std::int64_t days = 0, nanoseconds = 0;
        double ra = 0, dec = 0, x = 0, y = 0, z = 0;
        fields >> object >> days >> nanoseconds >> ra >> dec >> x >> y >> z;
        ASSERT_TRUE(fields) << line;
        Observation o = detection("d" + std::to_string(observations.size()), 0.0, ra, dec);
        o.topocentric_state.epoch = {days, nanoseconds, TimeSystem::UTC};
        o.topocentric_state.origin_state.epoch = o.topocentric_state.epoch;
        o.topocentric_state.origin_state.position = {x, y, z};
        observations.push_back(std::move(o));
        truth.push_back(object);
    }
    ASSERT_EQ(observations.size(), 279u);
    const CascadeSegments segments = track(observations, 3);

    // Every segment holds one object of one window; every (object, window) is one whole segment.
    std::map<std::pair<std::string, int>, std::size_t> expected;  // detections per object and window
    for (std::size_t k = 0; k < observations.size(); ++k) {
        const int window = observations[k].topocentric_state.epoch.nanoseconds < 41'000'000'000'000 ? 0 : 1;
        ++expected[{truth[k], window}];
    }
    ASSERT_EQ(expected.size(), 9u);  // five objects in the first window, the four GEOs in the second
    std::set<std::pair<std::string, int>> seen;
    for (const auto& segment : segments) {
        ASSERT_FALSE(segment.empty());
        const std::string object = truth[segment.front()];
        const int window = observations[segment.front()].topocentric_state.epoch.nanoseconds < 41'000'000'000'000;
        for (std::size_t k = 1; k < segment.size(); ++k) {
            EXPECT_EQ(truth[segment[k]], object);
            EXPECT_LT(segment[k - 1], segment[k]);
        }
        const std::pair<std::string, int> key{object, window ? 0 : 1};
        EXPECT_TRUE(seen.insert(key).second) << object << " split in window " << key.second;
        EXPECT_EQ(segment.size(), expected[key]) << object << " window " << key.second;
    }
    EXPECT_EQ(seen.size(), 9u);

    // Identical inputs, identical segments; the pointer form agrees with the value form.
    std::vector<const Observation*> pointers;
    for (const Observation& o : observations) pointers.push_back(&o);
    EXPECT_EQ(*track_regime_cascade(pointers, defaults(), 3), segments);
}

TEST(RegimeCascade, ConstructedStreams) {
    struct Case {
        const char* what;
        std::vector<Observation> observations;
        std::size_t minimum;
        CascadeSegments expected;
    };
    const double slow = 1e-5;  // rad/s, inside the slowest band
    const double fast = 1e-3;  // rad/s, between the first and second bands
    const Case cases[] = {
        {"three detections of a slow object one minute apart",
         {detection("a", 0, 1.0, 0.2), detection("b", 60, 1.0 + 60 * slow, 0.2),
          detection("c", 120, 1.0 + 120 * slow, 0.2)},
         2,
         {{0, 1, 2}}},
        {"two objects in the same frames, well apart, and a duplicate report within 3 (σ1 + σ2)",
         {detection("a0", 0, 1.0, 0.2), detection("b0", 0, 2.0, -0.3), detection("a1", 60, 1.0 + 60 * slow, 0.2),
          detection("a1dup", 60, 1.0 + 60 * slow + 4 * kArcsecond, 0.2), detection("b1", 60, 2.0 + 60 * slow, -0.3),
          detection("a2", 120, 1.0 + 120 * slow, 0.2), detection("b2", 120, 2.0 + 120 * slow, -0.3)},
         3,
         // b's pair is born first: it moves 1e-5 rad/s in right ascension at declination −0.3, so its
         // apparent rate is the smaller one.
         {{1, 4, 6}, {0, 2, 5}}},
        {"a birth pair more than fit_window apart gains no third member",
         {detection("a", 0, 1.0, 0.2), detection("b", 200, 1.0 + 200 * slow, 0.2),
          detection("c", 260, 1.0 + 260 * slow, 0.2)},
         2,
         {{0, 1}}},
        {"a fast object pairs only in the second band, after the slow one",
         {detection("f0", 0, 0.5, 0.1), detection("s0", 0, 1.0, 0.2), detection("f1", 60, 0.5 + 60 * fast, 0.1),
          detection("s1", 60, 1.0 + 60 * slow, 0.2), detection("f2", 120, 0.5 + 120 * fast, 0.1),
          detection("s2", 120, 1.0 + 120 * slow, 0.2)},
         3,
         {{1, 3, 5}, {0, 2, 4}}},
        {"too few members for the minimum", {detection("a", 0, 1.0, 0.2), detection("b", 60, 1.0, 0.2)}, 3, {}},
        {"nothing at all", {}, 2, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(track(c.observations, c.minimum), c.expected) << c.what;
}

TEST(RegimeCascade, MissingAngleFailsWithItsText) {
    std::vector<Observation> observations{detection("a", 0, 1.0, 0.2), detection("b", 60, 1.0, 0.2)};
    observations[1].topocentric_state.elements.declination.reset();
    const auto result = track_regime_cascade(observations, defaults(), 2);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kMissingDeclination);
}

// The final re-examination alone, on a straight equator track at 1e-5 rad/s every 60 s.
TEST(RegimeCascade, ReexaminationSplits) {
    const auto stream = [](std::vector<double> offsets_north, std::vector<double> times = {},
                           std::vector<double> offsets_along = {}) {
        offsets_along.resize(offsets_north.size(), 0.0);
        if (times.empty()) {
            for (std::size_t k = 0; k < offsets_north.size(); ++k) times.push_back(60.0 * k);
        }
        MotionSamples s;
        std::vector<ModifiedJulianDate> epochs;
        for (std::size_t k = 0; k < offsets_north.size(); ++k) {
            s.times.push_back(times[k]);
            s.directions.push_back(direction_of(1.0 + 1e-5 * times[k] + offsets_along[k], offsets_north[k]));
            s.noise.push_back(kArcsecond);
            epochs.push_back(time::add_span(kOrigin, TimeSpan::from_seconds(times[k])));
        }
        return std::pair{s, epochs};
    };
    const auto run = [](const std::pair<MotionSamples, std::vector<ModifiedJulianDate>>& in, TimeSpan gap) {
        std::vector<std::size_t> all(in.first.size());
        for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
        CascadeSegments out;
        reexamine_track(all, in.first, in.second, gap, out);
        return out;
    };
    const TimeSpan gap{0, 300'000'000'000};
    const double off = 1e-2;  // far beyond 30 residuals of one arcsecond
    struct Case {
        const char* what;
        std::vector<double> north;
        CascadeSegments expected;
    };
    const Case cases[] = {
        {"a clean track stays whole", {0, 0, 0, 0, 0, 0, 0, 0}, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {"a lone outlier is dropped", {0, 0, 0, 0, off, 0, 0}, {{0, 1, 2, 3, 5, 6}}},
        {"two outliers in a row cut the stretch", {0, 0, 0, 0, off, off, 0}, {{0, 1, 2, 3}, {4, 5}, {6}}},
        {"two members pass untested", {0, off}, {{0, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(stream(c.north), gap), c.expected) << c.what;

    // The first two members 60σ ahead along the track pass the outlier split (their two-point fit
    // extrapolates with leverage 5), but the loose test of a clean five-point sample (without
    // leverage) refuses them: the majority keeps the six clean members. Eight members try stride 1
    // from starts 0 to 3.
    const double ahead = 60.0 * kArcsecond;
    EXPECT_EQ(run(stream({0, 0, 0, 0, 0, 0, 0, 0}, {}, {ahead, ahead}), gap),
              (CascadeSegments{{2, 3, 4, 5, 6, 7}}));
    // With five members there is no re-selection: the same start stays.
    EXPECT_EQ(run(stream({0, 0, 0, 0, 0}, {}, {ahead, ahead}), gap), (CascadeSegments{{0, 1, 2, 3, 4}}));

    // A gap of exactly max_gap stays; one nanosecond more cuts.
    EXPECT_EQ(run(stream({0, 0, 0}, {0, 60, 360}), gap), (CascadeSegments{{0, 1, 2}}));
    EXPECT_EQ(run(stream({0, 0, 0}, {0, 60, 360.000000001}), gap), (CascadeSegments{{0, 1}, {2}}));
}

}  // namespace test_regime_cascade
}  // namespace
}  // namespace velunor::estimation
