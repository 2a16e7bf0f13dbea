// Phase classification by dwell inside the range boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "planning/rpo/phase_classifier.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace {
namespace test_rpo_phase_classifier {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::RPOPhaseClassifier;
using velunor::propagation::rpo::RPOStay;
using velunor::propagation::targeting::seconds_between;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

const ModifiedJulianDate kStart{60000, 0, TimeSystem::TT};
// Gives a period of 2 pi / 0.0011, about 5712 s, the rounded value used as a literal in the later
// cases.
constexpr double kN = 0.0011;

ModifiedJulianDate at(double seconds) { return velunor::time::add_span(kStart, TimeSpan::from_seconds(seconds)); }

// A centred ellipse of in-track semi-axis 2 km: range between 1 and 2 km, inside 1.5 km twice a
// period for a quarter period or so each time.
ClosedFormTrajectory ellipse(double span) {
    const CartesianState s{kStart, {1.0, 0.0, 0.0}, CartesianVector{0.0, -1.0 * kN, 0.0}, std::nullopt,
                           ReferenceFrame::RIC};
    return *ClosedFormTrajectory::polygonal(s, kN, {}, at(span));
}

TEST(RpoPhaseClassifier, StaysAreBoundaryWindowsJudgedByDwell) {
    const Ephemeris chief{};
    // 10000 s is about 1.75 periods. The first stay is cut in half by the start of the span and
    // lasts about 638 s, so stays[1] is the first complete one and the one to measure.
    const auto trajectory = ellipse(10000.0);
    const double period = 2.0 * M_PI / kN;
    RPOPhaseClassifier rendezvous{1.5, period, 0.25};
    const auto stays = rendezvous.classify(trajectory, chief, TimeSpan::from_seconds(30));
    ASSERT_GE(stays.size(), 3U);
    EXPECT_EQ(stays.front().start_epoch, kStart);  // inside from the start (range 1 km)
    for (const RPOStay& stay : stays) {
        // x = cos(nt), y = -2 sin(nt): range^2 = 1 + 3 sin^2, inside 1.5 while |sin| <= sqrt(5/12).
        const double dwell = seconds_between(stay.end_epoch, stay.start_epoch);
        EXPECT_EQ(stay.proximity_operations, dwell >= 0.25 * period);
    }
    // asin(sqrt(5/12)) is about 0.702 rad, so a full pass lasts 2 * 0.702 / 0.0011, about 1276 s.
    // The threshold is 0.25 * 5712 = 1428 s, which leaves the pass on the rendezvous side.
    const double full = 2.0 * std::asin(std::sqrt(5.0 / 12.0)) / kN;  // an interior stay
    // A millisecond tolerance with a 30 s step means the window edges must be located between
    // samples: edges snapped to the samples would give a multiple of 30 s.
    EXPECT_NEAR(seconds_between(stays[1].end_epoch, stays[1].start_epoch), full, 1e-3);
    EXPECT_FALSE(stays[1].proximity_operations);  // 0.223 periods < 0.25
    // The threshold is inclusive, and a stay one nanosecond short of it is rendezvous.
    const TimeSpan exact = velunor::time::subtract(stays[1].end_epoch, stays[1].start_epoch);
    // The measured dwell is used instead of the analytic one, which may differ by up to the
    // millisecond allowed above. A ratio of 1.0 then makes the period argument itself the
    // threshold, so a single nanosecond decides the outcome.
    const double exact_s = velunor::time::in_seconds(exact);
    EXPECT_TRUE((RPOPhaseClassifier{1.5, exact_s, 1.0}.classify(trajectory, chief, TimeSpan::from_seconds(30))[1]
                     .proximity_operations));
    EXPECT_FALSE((RPOPhaseClassifier{1.5, exact_s + 1e-9, 1.0}
                      .classify(trajectory, chief, TimeSpan::from_seconds(30))[1]
                      .proximity_operations));
}

TEST(RpoPhaseClassifier, ThresholdEdgesAndDegenerateInput) {
    const Ephemeris chief{};
    const auto trajectory = ellipse(10000.0);
    const TimeSpan step = TimeSpan::from_seconds(30);
    struct Case {
        double period, ratio;
        bool all_proximity;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A zero ratio or a negative period gives a threshold that any dwell meets. A NaN product must
    // also count as no minimum, although a direct dwell >= NaN comparison would be false. An
    // infinite period must leave each stay as rendezvous.
    for (const Case& c : std::vector<Case>{{5712.0, 0.0, true}, {-5712.0, 1.0, true}, {std::nan(""), 1.0, true},
                                           {inf, 1.0, false}}) {
        const auto stays = RPOPhaseClassifier{1.5, c.period, c.ratio}.classify(trajectory, chief, step);
        // Without this check, the loop below would pass on an empty result without testing
        // anything.
        ASSERT_FALSE(stays.empty());
        for (const RPOStay& s : stays) EXPECT_EQ(s.proximity_operations, c.all_proximity) << c.period << " " << c.ratio;
    }
    // An infinite product saturates to a finite span, given as days and nanoseconds of the day,
    // instead of overflowing. It is far longer than the 10000 s trajectory, hence the false in the
    // infinite case above.
    EXPECT_EQ((RPOPhaseClassifier{1.0, inf, 1.0}.dwell_threshold()), (TimeSpan{106751991167300, 86399999999999}));
    // Always inside: one stay over the whole span.
    const auto whole = RPOPhaseClassifier{5.0, 5712.0, 0.5}.classify(trajectory, chief, step);
    EXPECT_EQ(whole, (std::vector<RPOStay>{{kStart, at(10000.0), true}}));
    for (double boundary : {0.0, -1.0, std::nan("")}) {
        EXPECT_TRUE((RPOPhaseClassifier{boundary, 5712.0, 0.5}.classify(trajectory, chief, step).empty()));
    }
    // A zero step could never advance a scan, so the expected answer is no stays.
    EXPECT_TRUE((RPOPhaseClassifier{1.5, 5712.0, 0.5}.classify(trajectory, chief, TimeSpan{}).empty()));
}

}  // namespace test_rpo_phase_classifier
}  // namespace
