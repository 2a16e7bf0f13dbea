// The success model. tests/data/rpo/success_reference.txt is written by
// scripts/gen_rpo_success_reference.py: scipy's ndtr and Owen's-T bivariate normal, the
// covariance walk through scipy's expm of the Clohessy-Wiltshire system, and a numpy
// re-implementation of requirement sampling, placement, scoring and composition on
// natural-motion, drift and perch trajectories (lighting from pyerfa's Sun).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "planning/rpo/success_model.hpp"
#include "eop/time_conversions.hpp"

namespace {
namespace test_rpo_success_model {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::InspectionWaypoint;
using velunor::propagation::rpo::Matrix6;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::rpo::RPOConstraints;
using velunor::propagation::rpo::RPODispersion;
using velunor::propagation::rpo::RPOEffectVerdict;
using velunor::propagation::rpo::RPONavigationSigmas;
using velunor::propagation::rpo::RPORequirement;
using velunor::propagation::rpo::RPOSuccessModel;
using velunor::propagation::rpo::RPOWindow;
using velunor::propagation::rpo::SuccessErrorKind;
using velunor::propagation::rpo::SuccessGate;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace success = velunor::propagation::rpo::success;

// The z-score of a gate with no spread: plus infinity when it is met for certain, minus infinity
// when it is missed or cannot be judged.
constexpr double kInf = std::numeric_limits<double>::infinity();
const ModifiedJulianDate kStart{60480, 0, TimeSystem::TT};

// Takes whole nanoseconds, as the reference file stores them, so that epochs can be compared
// exactly without a trip through seconds in a double.
ModifiedJulianDate at_ns(long long ns) { return velunor::time::add_span(kStart, TimeSpan{0, ns}); }
ModifiedJulianDate at(double seconds) { return velunor::time::add_span(kStart, TimeSpan::from_seconds(seconds)); }

// Consumes the rest of the row, so labels and integer epochs must be read first. Tokens go through
// std::stod because it accepts "inf" and "nan", which stream extraction into a double does not
// reliably do; a token that is not a number throws.
std::vector<double> numbers(std::istringstream& in) {
    std::vector<double> out;
    for (std::string token; in >> token;) out.push_back(std::stod(token));
    return out;
}

// One case of the reference file: the inputs and the expected results.
struct PeerCase {
    std::string name;
    double n = 0.0;
    std::vector<double> state;
    // Nanoseconds after kStart, as are the reference epoch, the requirement limits and the gate
    // epochs.
    long long end = 0;
    // Two separate lists: these burns shape the path, while model_burns feed the execution error
    // of the covariance.
    std::vector<RelativeBurn> trajectory_burns;
    std::vector<RelativeBurn> model_burns;
    RPODispersion dispersion;
    long long reference = 0;
    double step = 0.0;
    RPOConstraints constraints;
    std::optional<std::vector<double>> chief;  // radius, u0, first ns, last ns
    std::vector<RPORequirement> requirements;
    // A pair of epochs with the 36 entries of the matrix for that pair, row by row.
    std::vector<std::pair<std::pair<long long, long long>, std::vector<double>>> covariances;
    // An empty value means that the peer found no window for the requirement, which is an expected
    // result and not a gap in the file.
    std::map<std::string, std::optional<std::pair<long long, long long>>> placements;
    double probability = 0.0;
    struct Gate {
        std::string requirement;
        // The number is cast to SuccessGate to get the gate's text, so it depends on the order of
        // that enumeration; 3 to 5 are the lighting gates.
        int code = 0;
        long long epoch = 0;
        double margin, sigma, z, probability;
    };
    std::vector<Gate> gates;
};

struct PeerFile {
    std::vector<std::pair<double, double>> ndtr;
    // Each row holds the three arguments of bivariate_normal_cdf and then the expected value.
    std::vector<std::vector<double>> bvn;
    std::vector<PeerCase> cases;
};

// A case is gathered in current and stored when its "done" row arrives, so a case cut off before
// that row is dropped. The ndtr and bvn rows belong to the file and not to a case.
PeerFile read_reference() {
    PeerFile file;
    std::ifstream in(VELUNOR_TEST_DATA_DIR "rpo/success_reference.txt");
    std::string line;
    PeerCase current;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string key;
        row >> key;
        if (key == "ndtr") {
            const auto v = numbers(row);
            file.ndtr.emplace_back(v[0], v[1]);
        } else if (key == "bvn") {
            file.bvn.push_back(numbers(row));
        } else if (key == "case") {
            // Starting from a fresh record keeps the burns, requirements and optional chief of the
            // previous case from leaking into this one.
            current = PeerCase{};
            row >> current.name;
        } else if (key == "n") {
            row >> current.n;
        } else if (key == "state") {
            current.state = numbers(row);
        } else if (key == "end") {
            row >> current.end;
        } else if (key == "trajburn" || key == "modelburn") {
            long long t = 0;
            row >> t;
            const auto dv = numbers(row);
            (key == "trajburn" ? current.trajectory_burns : current.model_burns)
                .push_back({at_ns(t), CartesianVector{dv[0], dv[1], dv[2]}});
        } else if (key == "sigmas") {
            const auto s = numbers(row);
            current.dispersion.navigation_sigmas = RPONavigationSigmas{s[0], s[1], s[2]};
        } else if (key == "fraction") {
            row >> current.dispersion.execution_fraction;
        } else if (key == "reference") {
            row >> current.reference;
        } else if (key == "step") {
            row >> current.step;
        } else if (key == "constraints") {
            // The columns have a fixed order: range floor, range ceiling, range-rate ceiling, sun
            // angle, then the two eclipse permissions as numbers, where nonzero means allowed.
            const auto c = numbers(row);
            current.constraints.minimum_range = c[0];
            current.constraints.maximum_range = c[1];
            current.constraints.maximum_range_rate = c[2];
            current.constraints.minimum_sun_angle = c[3];
            current.constraints.allow_target_eclipse = c[4] != 0.0;
            current.constraints.allow_sensor_eclipse = c[5] != 0.0;
        } else if (key == "chief") {
            current.chief = numbers(row);
        } else if (key == "requirement") {
            RPORequirement r;
            long long s = 0, e = 0;
            // The label is read as one word, so it cannot contain spaces. The two limits are read
            // as integers to keep their nanoseconds exact.
            row >> r.label >> s >> e;
            const auto rest = numbers(row);
            r.start_epoch = at_ns(s);
            r.end_epoch = at_ns(e);
            r.required_duration = TimeSpan::from_seconds(rest[0]);
            // One remaining number is a plain requirement. Five make it a waypoint as well: the
            // duration, which the waypoint shares, three position components and the waypoint's
            // last field.
            if (rest.size() == 5) r.waypoint = InspectionWaypoint{r.required_duration, {rest[1], rest[2], rest[3]}, rest[4]};
            current.requirements.push_back(r);
        } else if (key == "cov") {
            long long a = 0, b = 0;
            row >> a >> b;
            current.covariances.push_back({{a, b}, numbers(row)});
        } else if (key == "placement") {
            std::string label, s, e;
            row >> label >> s;
            // A "none" row has no second epoch, so the end is read only in the other branch.
            if (s == "none") {
                current.placements[label] = std::nullopt;
            } else {
                row >> e;
                current.placements[label] = std::make_pair(std::stoll(s), std::stoll(e));
            }
        } else if (key == "probability") {
            row >> current.probability;
        } else if (key == "gate") {
            PeerCase::Gate g;
            row >> g.requirement >> g.code >> g.epoch;
            const auto v = numbers(row);
            g.margin = v[0];
            g.sigma = v[1];
            g.z = v[2];
            g.probability = v[3];
            current.gates.push_back(g);
        } else if (key == "done") {
            // This copies the finished case; the next "case" row then resets current.
            file.cases.push_back(current);
        }
    }
    return file;
}

// A circular equatorial chief, one TEME knot a minute.
std::shared_ptr<const Ephemeris> circular_chief(const std::vector<double>& c, double n) {
    std::vector<CartesianState> knots;
    // The loop counts integer nanoseconds, so the knots fall on exact minutes. The limits passed
    // through a double, which holds whole numbers exactly up to 2^53 ns, about 104 days.
    for (long long t = static_cast<long long>(c[2]); t <= static_cast<long long>(c[3]); t += 60'000'000'000LL) {
        // The angle needs seconds, hence the 1e-9. The rate is the case's own n, and the velocity
        // below uses the same value, so position and velocity agree with each other.
        const double u = c[1] + n * (static_cast<double>(t) * 1e-9);
        knots.push_back(CartesianState{at_ns(t), {c[0] * std::cos(u), c[0] * std::sin(u), 0.0},
                                       CartesianVector{-c[0] * n * std::sin(u), c[0] * n * std::cos(u), 0.0},
                                       std::nullopt, ReferenceFrame::TEME});
    }
    return std::make_shared<const Ephemeris>(*Ephemeris::from_states("chief", std::move(knots)));
}

// Uses the trajectory burns alone. The result is dereferenced without a check, so the reference
// cases must be ones that polygonal accepts.
ClosedFormTrajectory trajectory_of(const PeerCase& c) {
    const CartesianState initial{kStart, {c.state[0], c.state[1], c.state[2]},
                                 CartesianVector{c.state[3], c.state[4], c.state[5]}, std::nullopt, ReferenceFrame::RIC};
    return *ClosedFormTrajectory::polygonal(initial, c.n, c.trajectory_burns, at_ns(c.end));
}

RPOSuccessModel model_of(const PeerCase& c) {
    RPOSuccessModel model;
    // Without a chief row the model has no chief arc, and a case that forbids eclipse could then
    // not be judged.
    if (c.chief) model.chief = circular_chief(*c.chief, c.n);
    model.dispersion = c.dispersion;
    model.reference_epoch = at_ns(c.reference);
    model.mean_motion = c.n;
    model.step = TimeSpan::from_seconds(c.step);
    // with_burns returns the model that carries the burns, so its result has to be used; calling
    // it for effect would leave them out.
    return model.with_burns(c.model_burns);
}

const PeerFile& reference() {
    // Read once on first use and shared by the tests, which must therefore leave it unchanged.
    static const PeerFile file = read_reference();
    return file;
}

TEST(RpoSuccessModel, NormalDistributionsMatchScipy) {
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(reference().ndtr.empty());
    // The tolerance is absolute, so far out in the lower tail, where the value itself is below
    // 1e-15, this says little about relative accuracy.
    for (const auto& [z, value] : reference().ndtr) EXPECT_NEAR(success::normal_cdf(z), value, 1e-15) << z;
    ASSERT_FALSE(reference().bvn.empty());
    for (const auto& v : reference().bvn) {
        EXPECT_NEAR(success::bivariate_normal_cdf(v[0], v[1], v[2]), v[3], 1e-9) << v[0] << " " << v[1] << " " << v[2];
    }
}

TEST(RpoSuccessModel, CovarianceWalkMatchesExpmSums) {
    ASSERT_EQ(reference().cases.size(), 3U);
    for (const PeerCase& c : reference().cases) {
        const RPOSuccessModel model = model_of(c);
        const success::CovarianceWalk walk(model.dispersion, model.burns, model.reference_epoch, model.mean_motion);
        for (const auto& [epochs, expected] : c.covariances) {
            const Matrix6 got = walk.covariance_at(at_ns(epochs.first), at_ns(epochs.second));
            // Position and velocity entries differ by orders of magnitude, so the tolerance is
            // scaled by the largest entry of the matrix. With a largest entry of 0.01 the limit is
            // 1e-14 for the small entries too.
            double scale = 0.0;
            for (double v : expected) scale = std::max(scale, std::abs(v));
            for (int i = 0; i < 36; ++i) {
                EXPECT_NEAR(got[i / 6][i % 6], expected[i], 1e-12 * scale) << c.name << " entry " << i;
            }
        }
    }
}

TEST(RpoSuccessModel, EvaluateAndPlacementMatchPeerReimplementation) {
    for (const PeerCase& c : reference().cases) {
        SCOPED_TRACE(c.name);
        const RPOSuccessModel model = model_of(c);
        const ClosedFormTrajectory trajectory = trajectory_of(c);
        const auto scored = model.evaluate(trajectory, c.constraints, c.requirements);
        ASSERT_TRUE(scored.ok());
        EXPECT_NEAR(scored->probability, c.probability, 1e-9);
        // The sizes must agree before the loop indexes both lists. Gates are compared by position,
        // so their order is tested as well.
        ASSERT_EQ(scored->gates.size(), c.gates.size());
        for (std::size_t i = 0; i < c.gates.size(); ++i) {
            const auto& got = scored->gates[i];
            const auto& want = c.gates[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(got.requirement, want.requirement);
            EXPECT_EQ(got.gate, velunor::propagation::rpo::gate_text(static_cast<SuccessGate>(want.code)));
            // Lighting gates see the library's Sun, the peer pyerfa's: only their tenths of a
            // milliradian differ, and none of them is near binding.
            const bool lighting = want.code >= 3 && want.code <= 5;
            if (!lighting) {
                EXPECT_EQ(got.epoch, at_ns(want.epoch));
            }
            // The allowance is relative above 1 and absolute below: a margin of 40 may differ by
            // 4e-8, one of 0.01 by 1e-9. Sigma uses the same form with a floor of 1e-6, so that an
            // expected zero still leaves some room.
            const double tight = lighting ? 1e-3 : 1e-9;
            EXPECT_NEAR(got.margin, want.margin, tight * std::max(1.0, std::abs(want.margin)));
            EXPECT_NEAR(got.sigma, want.sigma, (lighting ? 2e-2 : 1e-9) * std::max(1e-6, want.sigma));
            // The difference of two equal infinities is NaN, which EXPECT_NEAR rejects, so
            // infinite scores are compared directly, sign included.
            if (std::isinf(want.z)) {
                EXPECT_EQ(got.z_score, want.z);
            } else {
                EXPECT_NEAR(got.z_score, want.z, (lighting ? 2e-2 : 1e-9) * std::max(1.0, std::abs(want.z)));
            }
            // Held to 1e-9 for lighting gates too: far from binding, a small change of z hardly
            // moves the probability.
            EXPECT_NEAR(got.probability, want.probability, 1e-9);
        }
        for (const RPORequirement& r : c.requirements) {
            const auto placed = model.get_placement(trajectory, c.constraints, r);
            // Two levels of answer: ok() says that the search ran, and has_value() says that it
            // found a window. The double dereference below unwraps both.
            ASSERT_TRUE(placed.ok());
            const auto& want = c.placements.at(r.label);
            ASSERT_EQ(placed->has_value(), want.has_value()) << r.label;
            if (want) {
                EXPECT_EQ(**placed, (RPOWindow{at_ns(want->first), at_ns(want->second)})) << r.label;
            }
        }
    }
}

// A five-minute stationary perch 1.5 km ahead with a range band: the smallest fixture.
struct Perch {
    // The velocity is that of a chaser at rest in the rotating frame: -1.5e-3 is minus n times the
    // in-track offset, 1e-3 x 1.5, which cancels the frame's turning. The range thus stays at 1.5
    // km up to the end at 3600 s.
    ClosedFormTrajectory trajectory = *ClosedFormTrajectory::polygonal(
        CartesianState{kStart, {0.0, 1.5, 0.0}, CartesianVector{-1.5e-3, 0.0, 0.0}, std::nullopt, ReferenceFrame::RIC},
        1e-3, {}, at(3600.0));
    // The perch sits mid-band, 0.5 km from either limit. These two limits are the gates that the
    // tests below count.
    RPOConstraints band = [] {
        RPOConstraints c;
        c.minimum_range = 1.0;
        c.maximum_range = 2.0;
        return c;
    }();
    // No burns and no chief arc: the spread comes from the navigation sigmas, and lighting gates
    // cannot be judged.
    RPOSuccessModel model = [] {
        RPOSuccessModel m;
        m.dispersion = RPODispersion::create(RPONavigationSigmas{0.1, 0.2, 0.1}, 0.01);
        m.reference_epoch = kStart;
        m.mean_motion = 1e-3;
        m.step = TimeSpan::from_seconds(60.0);
        return m;
    }();
    // Times are seconds after kStart, the last one being the required duration. There is no
    // waypoint.
    static RPORequirement requirement(double start, double end, double required) {
        return {"window", at(start), at(end), TimeSpan::from_seconds(required), std::nullopt};
    }
};

TEST(RpoSuccessModel, SampleCountAboveTheCapIsRefusedBeforeAllocating) {
    Perch p;
    p.model.step = TimeSpan::from_seconds(1.0);
    // Both ends are sampled, so 1e7 s at 1 s needs 10000001 samples, one above the cap. The span
    // also runs far past the trajectory's end, yet the count is what gets reported.
    const std::vector<RPORequirement> asks{Perch::requirement(0.0, 1e7, 0.0)};
    const auto scored = p.model.evaluate(p.trajectory, p.band, asks);
    ASSERT_FALSE(scored.ok());
    EXPECT_EQ(scored.error().kind(), SuccessErrorKind::TooManySamples);
    EXPECT_EQ(scored.error().display(),
              "requirement 'window' needs 10000001 samples at a 1 s step; at most 10000000 are allowed");
    // Both entry points apply the cap and give the same text.
    const auto placed = p.model.get_placement(p.trajectory, p.band, asks[0]);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().display(), scored.error().display());
}

TEST(RpoSuccessModel, MixedTimeSystemsWithoutTablesAreAnError) {
    Perch p;
    // UT1 can be related to TT only through Earth-orientation data. The test relies on a process
    // that has loaded none.
    p.model.reference_epoch = ModifiedJulianDate{60480, 0, TimeSystem::UT1};
    const std::vector<RPORequirement> asks{Perch::requirement(0.0, 600.0, 0.0)};
    std::string expected;
    // The expected text is taken from the exception itself, so the test checks that the model
    // passes it on and does not fix its wording.
    try {
        (void)velunor::time::subtract(at(0.0), p.model.reference_epoch);
    } catch (const velunor::time::EpochSubtractionError& e) {
        expected = e.what();
    }
    // Stops here if the subtraction did not throw, for instance because tables were loaded; the
    // comparisons below would then mean nothing.
    ASSERT_FALSE(expected.empty());
    const auto scored = p.model.evaluate(p.trajectory, p.band, asks);
    ASSERT_FALSE(scored.ok());
    EXPECT_EQ(scored.error().kind(), SuccessErrorKind::EpochSubtraction);
    EXPECT_EQ(scored.error().display(), expected);
    // The covariance query reports the same situation as an error result and does not let the
    // exception out.
    EXPECT_FALSE(p.model.get_covariance_at(at(60.0)).ok());
}

// A requirement that cannot be sampled or judged is not an error: evaluate succeeds with
// probability zero and a single gate with a NaN margin, and get_placement succeeds without a
// window. Callers that look at ok() alone would miss it.
TEST(RpoSuccessModel, UnsamplableRequirementsFailClosed) {
    Perch p;
    RPOConstraints nan_floor = p.band;
    // Comparisons with NaN are false, so a floor of NaN would never count as violated if it were
    // not handled on its own.
    nan_floor.minimum_range = std::nan("");
    RPOConstraints dark = p.band;
    dark.allow_target_eclipse = false;  // no chief arc: lighting cannot be judged
    struct Case {
        const char* what;
        TimeSpan step;
        RPORequirement requirement;
        RPOConstraints constraints;
    } cases[] = {
        {"zero step", TimeSpan{}, Perch::requirement(0, 600, 0), p.band},
        {"negative step", TimeSpan::from_seconds(-60), Perch::requirement(0, 600, 0), p.band},
        {"end before start", TimeSpan::from_seconds(60), Perch::requirement(600, 0, 0), p.band},
        {"NaN constraint", TimeSpan::from_seconds(60), Perch::requirement(0, 600, 0), nan_floor},
        {"lighting without a chief", TimeSpan::from_seconds(60), Perch::requirement(0, 600, 0), dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The step belongs to the model, while the constraints and the requirement are arguments,
        // so it is set again for each case.
        p.model.step = c.step;
        const auto scored = p.model.evaluate(p.trajectory, c.constraints, std::vector{c.requirement});
        ASSERT_TRUE(scored.ok());
        EXPECT_EQ(scored->probability, 0.0);
        ASSERT_EQ(scored->gates.size(), 1U);
        const auto& g = scored->gates[0];
        // The gate is named "minimum range" whatever the cause, even for the lighting case, so the
        // name does not tell what went wrong.
        EXPECT_EQ(g.gate, "minimum range");
        EXPECT_EQ(g.epoch, c.requirement.start_epoch);
        // NaN is not equal to itself, so EXPECT_EQ could not test this.
        EXPECT_TRUE(std::isnan(g.margin));
        EXPECT_EQ(g.sigma, 0.0);
        EXPECT_EQ(g.z_score, -kInf);
        const auto placed = p.model.get_placement(p.trajectory, c.constraints, c.requirement);
        ASSERT_TRUE(placed.ok());
        EXPECT_FALSE(placed->has_value());
    }
}

TEST(RpoSuccessModel, NothingAskedScoresOne) {
    Perch p;
    // With no requirements there is nothing to fail, and the empty product is one.
    EXPECT_EQ(p.model.evaluate(p.trajectory, p.band, {})->probability, 1.0);
    const auto open = p.model.evaluate(p.trajectory, RPOConstraints{}, std::vector{Perch::requirement(0, 600, 60)});
    EXPECT_EQ(open->probability, 1.0);
    EXPECT_TRUE(open->gates.empty());
    // With no gates binding_gate returns null, so callers must test it before use.
    EXPECT_EQ(open->binding_gate(), nullptr);
    // With no gate every placement folds to +inf: the earliest one of the required length.
    EXPECT_EQ(**p.model.get_placement(p.trajectory, RPOConstraints{}, Perch::requirement(0, 600, 120)),
              (RPOWindow{at(0), at(120)}));
}

TEST(RpoSuccessModel, DeterministicModelGivesCertainties) {
    Perch p;
    // No navigation sigmas and no execution error give zero spread, so a z-score is decided by the
    // sign of the margin alone.
    p.model.dispersion = RPODispersion::create(std::nullopt, 0.0);
    ASSERT_TRUE(p.model.dispersion.is_deterministic());
    const auto held = p.model.evaluate(p.trajectory, p.band, std::vector{Perch::requirement(0, 600, 0)});
    EXPECT_EQ(held->probability, 1.0);
    for (const auto& g : held->gates) EXPECT_EQ(g.z_score, kInf);
    RPOConstraints tight = p.band;
    // The perch is at 1.5 km, so this ceiling leaves a margin of -0.1 km. With zero spread that is
    // a certain failure, and it comes ahead of the range floor, which is still met.
    tight.maximum_range = 1.4;
    const auto broken = p.model.evaluate(p.trajectory, tight, std::vector{Perch::requirement(0, 600, 0)});
    EXPECT_EQ(broken->probability, 0.0);
    EXPECT_EQ(broken->gates.front().gate, "maximum range");
    EXPECT_EQ(broken->gates.front().z_score, -kInf);
}

TEST(RpoSuccessModel, ZeroLengthSpanIsOnePlacedEpoch) {
    Perch p;
    // The required 600 s cannot fit in a span of zero length, yet the single epoch is accepted as
    // the placement: the duration is not enforced for such a span.
    const auto placed = p.model.get_placement(p.trajectory, p.band, Perch::requirement(300, 300, 600));
    EXPECT_EQ(**placed, (RPOWindow{at(300), at(300)}));
    const auto scored = p.model.evaluate(p.trajectory, p.band, std::vector{Perch::requirement(300, 300, 0)});
    // One gate for each limit of the band, both taken at the only sample.
    ASSERT_EQ(scored->gates.size(), 2U);
    for (const auto& g : scored->gates) EXPECT_EQ(g.epoch, at(300));
}

TEST(RpoSuccessModel, BurnsCountAtTheirEpochAndNotAfter) {
    RPOSuccessModel m;
    m.dispersion = RPODispersion::create(std::nullopt, -0.1);  // acts as 0.1
    m.reference_epoch = kStart;
    m.mean_motion = 1e-3;
    const ModifiedJulianDate burn = at(100.0);
    // The burns are given out of order, with the one that is 1 ns later first, so the covariance
    // at the burn epoch shows both the ordering and the cut-off.
    m = m.with_burns({{velunor::time::add_span(burn, TimeSpan{0, 1}), {0, 0, 1e-3}}, {burn, {3e-3, 0, 4e-3}}});
    const Matrix6 at_burn = *m.get_covariance_at(burn);
    // Only the burn at the epoch counts: q = (0.1 * 5e-3)^2 / 3 on the velocity diagonal.
    EXPECT_NEAR(at_burn[3][3], 0.25e-6 / 3.0, 1e-20);
    // An impulse changes velocity at once but position only with time, so at the burn epoch the
    // position variance and the position-velocity terms are still exactly zero.
    EXPECT_EQ(at_burn[0][0], 0.0);
    EXPECT_EQ(at_burn[2][5], 0.0);
    // One second earlier no burn has happened, and without navigation sigmas the covariance is
    // zero.
    EXPECT_EQ((*m.get_covariance_at(at(99.0)))[3][3], 0.0);
    const Matrix6 later = *m.get_covariance_at(at(500.0));
    for (int i = 0; i < 6; ++i) {
        // Symmetry is tested for exact equality, so rounding must not make the two halves differ
        // even after propagation.
        for (int j = 0; j < 6; ++j) EXPECT_EQ(later[i][j], later[j][i]);
    }
    // Navigation sigmas alone at the reference epoch.
    RPOSuccessModel nav;
    nav.dispersion = RPODispersion::create(RPONavigationSigmas{0.1, 0.2, 0.3}, 0.0);
    nav.reference_epoch = kStart;
    nav.mean_motion = 1e-3;
    const Matrix6 p0 = *nav.get_covariance_at(kStart);
    // The sigmas are squared onto the position diagonal in the order given: 0.1, 0.2 and 0.3
    // become 0.01, 0.04 and 0.09. They set no velocity variance at the reference epoch.
    EXPECT_DOUBLE_EQ(p0[0][0], 0.01);
    EXPECT_DOUBLE_EQ(p0[1][1], 0.04);
    EXPECT_DOUBLE_EQ(p0[2][2], 0.09);
    EXPECT_EQ(p0[3][3], 0.0);
    EXPECT_EQ(p0[0][1], 0.0);
}

TEST(RpoSuccessModel, ZScoreSortKeepsNaNInPlace) {
    std::vector<success::GateMarginRecord> records(6);
    // NaN has no order against other numbers, and handing such values to std::sort with a plain
    // less-than is undefined behaviour, so the library's own sort is tested with one in the list.
    const double z[] = {3.0, std::nan(""), 1.0, 2.0, -1.0, 1.0};
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].z_score = z[i];
        records[i].margin = static_cast<double>(i);  // marks the input position
    }
    success::sort_by_z_score(records);
    // The NaN acts as a wall: 3.0 stays ahead of it although it is the largest, and the four after
    // it are sorted among themselves to -1, 1, 1, 2. With a NaN present the first record need not
    // have the lowest score.
    const double order[] = {0, 1, 4, 2, 5, 3};  // NaN stays second; equal z-scores keep input order
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].margin, order[i]) << i;
}

TEST(RpoSuccessModel, CompositionMergesCorrelatedMargins) {
    const success::CovarianceWalk walk(RPODispersion::create(RPONavigationSigmas{0.1, 0.1, 0.1}, 0.0), {}, kStart,
                                       1e-3);
    success::GateMarginRecord a;
    a.epoch = kStart;
    a.sigma = 0.1;
    // The gradient picks the radial position, whose variance is 0.1 squared, so the sigma of 0.1
    // set above matches the covariance.
    a.gradient = {1, 0, 0, 0, 0, 0};
    a.z_score = 1.0;
    a.probability = success::normal_cdf(1.0);
    success::GateMarginRecord same = a;
    success::GateMarginRecord other = a;
    other.gradient = {0, 1, 0, 0, 0, 0};
    other.z_score = 0.5;
    other.probability = success::normal_cdf(0.5);
    // The correlation is the covariance of the two margins over the product of their sigmas: 0.01
    // / (0.1 x 0.1) = 1. The other gradient points in-track, and the radial to in-track covariance
    // is zero at this epoch.
    EXPECT_DOUBLE_EQ(success::margin_correlation(walk, a, same), 1.0);
    EXPECT_EQ(success::margin_correlation(walk, a, other), 0.0);
    const std::vector<success::GateMarginRecord> list{a, same, other};
    // The duplicate of the first margin is dropped; counting it twice would lower the probability
    // for a single risk.
    const auto kept = success::independent_margins(walk, list);
    ASSERT_EQ(kept.size(), 2U);
    // The result holds pointers into list, so list must outlive it and must not be resized
    // meanwhile.
    EXPECT_EQ(kept[1], &list[2]);
    // Uncorrelated margins multiply: 0.8413 x 0.6915 is about 0.5818.
    EXPECT_NEAR(success::compose_probability(walk, kept), a.probability * other.probability, 1e-15);
    EXPECT_EQ(success::compose_probability(walk, {}), 1.0);
}

// The four flags stand for the condition window, the waypoints, the deadline and the probability
// floor. Each false one adds its phrase in that order, joined by semicolons.
TEST(RpoEffectVerdict, SummaryNamesTheUnmetRequirementsInOrder) {
    EXPECT_EQ((RPOEffectVerdict{true, true, true, true}).summary(), "effect achieved");
    EXPECT_EQ((RPOEffectVerdict{false, true, true, false}).summary(),
              "effect not achieved: no condition window of the required length; success probability below the floor");
    EXPECT_EQ((RPOEffectVerdict{true, false, false, true}).summary(),
              "effect not achieved: not every waypoint was visited; completion falls after the deadline");
}

}  // namespace test_rpo_success_model
}  // namespace
