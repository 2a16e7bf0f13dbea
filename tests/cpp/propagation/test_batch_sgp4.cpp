// Batch SGP4 against python-sgp4 2.27 (mode 'a') on a sample of the 2013 catalogue snapshot
// (tests/data/batch_sgp4, made by make_reference.py), against Vallado's verification states
// (tests/data/tle/SGP4-VER.TLE, tests/data/sgp4_verification), and against the single-set SGP4
// bit for bit; its partition and columns, grid, frames, device handling, bad input and log lines.
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "frames/transform.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/integrator/stepper.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "scratch_dir.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation {
namespace {
namespace test_batch_sgp4 {

using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using Frame = core::ReferenceFrame;
using Device = gpu::DevicePreference;

// ---- fixtures ----------------------------------------------------------------------------------

struct TwoLines {
    std::string line1, line2, tail;  // tail: what line 2 carries after column 69
};

std::vector<TwoLines> read_two_lines(const char* path) {
    std::istringstream in(testing::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<TwoLines> sets;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with("1 ") || !lines[i + 1].starts_with("2 ")) continue;
        sets.push_back({lines[i].substr(0, 69), lines[i + 1].substr(0, 69),
                        lines[i + 1].size() > 69 ? lines[i + 1].substr(69) : ""});
        ++i;
    }
    return sets;
}

// The sets SGP4 accepts, with their catalogue numbers and positions in the file.
struct Catalog {
    std::vector<std::string> ids;
    std::vector<SGP4> propagators;
    std::vector<std::size_t> source;

    [[nodiscard]] std::vector<BatchSGP4Member> members() const {
        std::vector<BatchSGP4Member> out;
        for (std::size_t i = 0; i < ids.size(); ++i) out.push_back({ids[i], &propagators[i]});
        return out;
    }
};

Catalog load_catalog(const std::vector<TwoLines>& sets) {
    Catalog catalog;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        auto tle = elements::TLE::from_lines(sets[k].line1, sets[k].line2);
        if (!tle) continue;
        auto sgp4 = SGP4::create(*tle);
        if (!sgp4) continue;
        catalog.ids.push_back(sets[k].line1.substr(2, 5));
        catalog.propagators.push_back(std::move(*sgp4));
        catalog.source.push_back(k);
    }
    return catalog;
}

const Catalog& sample() {
    static const Catalog catalog = load_catalog(read_two_lines(VELUNOR_TEST_DATA_DIR "batch_sgp4/sets.tle"));
    return catalog;
}

// The reference grid of make_reference.py: 2013-10-08 to 2013-10-30 UTC every 3 d 1 h 7 min.
const ModifiedJulianDate kStart{56573, 0, TimeSystem::UTC};
const ModifiedJulianDate kEnd{56595, 0, TimeSystem::UTC};
const TimeSpan kStep{3, (3600 + 420) * 1'000'000'000LL};
constexpr std::size_t kGridSize = 9;

TimeSpan span_of_minutes(double minutes) {
    const auto ns = static_cast<std::int64_t>(std::llround(minutes * 60e9));
    const std::int64_t day = 86'400'000'000'000;
    std::int64_t days = ns / day;
    std::int64_t rest = ns % day;
    if (rest < 0) {
        rest += day;
        --days;
    }
    return {days, rest};
}

struct Row {
    double t = 0.0;  // minutes, or the grid index
    std::array<double, 6> rv{};
    int error = 0;
};
struct RowSet {
    std::string satnum;
    std::vector<Row> rows;
};

// "<satnum> xx" headers, then "t x y z vx vy vz ..." or "t error code" rows.
std::vector<RowSet> read_rows(const char* path) {
    std::istringstream in(testing::read_file(path));
    std::vector<RowSet> sets;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        if (line.find("xx") != std::string::npos) {
            sets.push_back({});
            fields >> sets.back().satnum;
            continue;
        }
        Row row;
        std::string word;
        fields >> row.t >> word;
        if (word == "error") {
            fields >> row.error;
        } else {
            row.rv[0] = std::stod(word);
            for (int k = 1; k < 6; ++k) fields >> row.rv[k];
        }
        sets.back().rows.push_back(row);
    }
    return sets;
}

const Ephemeris* ephemeris_of(const BatchSGP4Result& result) { return std::get_if<Ephemeris>(&result.outcome); }
const CoreError* error_of(const BatchSGP4Result& result) { return std::get_if<CoreError>(&result.outcome); }

// The single-set agreement: 1e-9 km and 1e-12 km/s, relative 1e-14 for the absurd states far past
// a decay that both propagators still deliver (1e18 km, where an ulp is hundreds of km).
::testing::AssertionResult near_single(const CartesianState& a, const CartesianState& b) {
    if (a.epoch != b.epoch) return ::testing::AssertionFailure() << "epochs differ";
    const auto& r = b.position.inner;
    const auto& v = b.velocity->inner;
    const double radius = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) {
        const double dp = std::fabs(a.position.inner[k] - r[k]);
        const double dv = std::fabs(a.velocity->inner[k] - v[k]);
        if (!(dp <= 1e-9 + 1e-14 * radius) || !(dv <= 1e-12 + 1e-14 * speed)) {
            return ::testing::AssertionFailure() << "component " << k << ": " << dp << " km, " << dv << " km/s";
        }
    }
    return ::testing::AssertionSuccess();
}

bool same_bits(const CartesianState& a, const CartesianState& b) {
    return a.epoch == b.epoch && a.position.inner == b.position.inner && a.velocity && b.velocity &&
           a.velocity->inner == b.velocity->inner && a.reference_frame == b.reference_frame;
}

// ---- partition and columns ---------------------------------------------------------------------

TEST(BatchSgp4Set, PartitionKeepsInputOrderAndPutsResonanceLast) {
    const Catalog& catalog = sample();
    const auto members = catalog.members();
    const BatchSGP4 batch = BatchSGP4::create(members);
    const std::size_t n = members.size();
    ASSERT_EQ(batch.ids, catalog.ids);
    ASSERT_EQ(batch.epochs.size(), n);
    ASSERT_EQ(batch.near_earth.size() + batch.deep_space.size(), n);
    ASSERT_EQ(batch.near_earth.size(), batch.near_earth_indices.size());
    ASSERT_EQ(batch.deep_space.size(), batch.deep_space_indices.size());

    std::vector<int> seen(n, 0);
    for (std::size_t k = 0; k < batch.near_earth.size(); ++k) {
        const std::uint64_t i = batch.near_earth_indices[k];
        ++seen[i];
        EXPECT_EQ(catalog.propagators[i].satrec()->method, 'n');
        if (k > 0) {
            EXPECT_LT(batch.near_earth_indices[k - 1], i);
        }
    }
    std::size_t resonant = 0;
    for (std::size_t k = 0; k < batch.deep_space.size(); ++k) {
        const std::uint64_t i = batch.deep_space_indices[k];
        ++seen[i];
        const Satrec& s = *catalog.propagators[i].satrec();
        EXPECT_EQ(s.method, 'd');
        EXPECT_EQ(s.irez == 0, k < batch.nonresonant_count) << k;
        resonant += s.irez != 0;
        const bool same_group = k > 0 && (k == batch.nonresonant_count) == false;
        if (same_group) {
            EXPECT_LT(batch.deep_space_indices[k - 1], i);
        }
    }
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << i;
    // The sample holds every kind: near Earth, deep space with and without resonance.
    EXPECT_GT(batch.near_earth.size(), 150u);
    EXPECT_GT(batch.nonresonant_count, 0u);
    EXPECT_GT(resonant, 5u);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(batch.epochs[i], *catalog.propagators[i].epoch_utc());

    const BatchSGP4 empty = BatchSGP4::create({});
    EXPECT_TRUE(empty.ids.empty());
    EXPECT_EQ(empty.near_earth.size() + empty.deep_space.size() + empty.nonresonant_count, 0u);
    EXPECT_TRUE(empty.propagate(kStart, kEnd, kStep, Device::CPU, Frame::TEME).empty());
}

TEST(BatchSgp4Set, ColumnsCopyTheRecords) {
    const Catalog& catalog = sample();
    const BatchSGP4 batch = BatchSGP4::create(catalog.members());
    for (const bool deep : {false, true}) {
        const std::vector<const Satrec*>& records = deep ? batch.deep_space : batch.near_earth;
        const auto& indices = deep ? batch.deep_space_indices : batch.near_earth_indices;
        for (std::size_t k = 0; k < records.size(); ++k) EXPECT_EQ(records[k], catalog.propagators[indices[k]].satrec());
        // The pool's build and a job's gather give the same columns.
        const SGP4ColumnSet set = SGP4ColumnSet::build(records);
        const SGP4ColumnSet gathered = SGP4ColumnSet::gather(records);
        ASSERT_EQ(set.count, records.size());
        ASSERT_EQ(gathered.count, records.size());
        for (std::size_t k = 0; k < set.count; ++k) {
            const Satrec& s = *catalog.propagators[indices[k]].satrec();
            EXPECT_EQ(set.isimp[k], s.isimp);
#define CHECK_COLUMN(name, expr) EXPECT_EQ(set.name[k], expr) << #name << " " << k;
            VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(CHECK_COLUMN)
            VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(CHECK_COLUMN)
#undef CHECK_COLUMN
            EXPECT_EQ(set.rx[k], 0.0);
            EXPECT_EQ(set.vz[k], 0.0);
            EXPECT_EQ(set.error[k], 0);
            if (deep) {
                EXPECT_EQ(s.isimp, 1);
                if (s.irez != 0) {
                    EXPECT_EQ(set.atime[k], 0.0);
                    EXPECT_EQ(set.xli[k], set.xlamo[k]);
                    EXPECT_EQ(set.xni[k], set.no_unkozai[k]);
                }
            } else {
                EXPECT_EQ(set.irez[k], 0);
                EXPECT_EQ(set.dedt[k], 0.0);
                EXPECT_EQ(set.xfact[k], 0.0);
            }
        }
#define SAME_COLUMN(name, expr) EXPECT_EQ(gathered.name, set.name) << #name;
        VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(SAME_COLUMN)
        VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(SAME_COLUMN)
#undef SAME_COLUMN
        EXPECT_EQ(gathered.isimp, set.isimp);
        EXPECT_EQ(gathered.irez, set.irez);
        EXPECT_EQ(gathered.rx, set.rx);
        EXPECT_EQ(gathered.error, set.error);
    }

    const SGP4ColumnSet none = SGP4ColumnSet::gather({});
    EXPECT_EQ(none.count, 0u);
    EXPECT_TRUE(none.xni.empty() && none.error.empty() && none.irez.empty());
}

// ---- states ------------------------------------------------------------------------------------

// Every set of the sample within 1e-6 km and 1e-9 km/s of python-sgp4 at every grid epoch; a
// member fails exactly when python-sgp4 reports an error at one of them (decay included).
TEST(BatchSgp4States, MatchPythonSgp4OnTheCatalogueSample) {
    const Catalog& catalog = sample();
    const auto reference = read_rows(VELUNOR_TEST_DATA_DIR "batch_sgp4/reference.out");
    ASSERT_EQ(reference.size(), read_two_lines(VELUNOR_TEST_DATA_DIR "batch_sgp4/sets.tle").size());
    const auto results = BatchSGP4::create(catalog.members()).propagate(kStart, kEnd, kStep, Device::CPU, Frame::TEME);
    ASSERT_EQ(results.size(), catalog.ids.size());
    std::size_t failing = 0;
    for (std::size_t m = 0; m < results.size(); ++m) {
        const RowSet& expected = reference[catalog.source[m]];
        ASSERT_EQ(results[m].id, catalog.ids[m]);
        ASSERT_EQ(expected.rows.size(), kGridSize);
        int first_code = 0;
        for (const Row& row : expected.rows) {
            if (first_code == 0) first_code = row.error;
        }
        if (first_code != 0) {
            ++failing;
            const CoreError* error = error_of(results[m]);
            ASSERT_NE(error, nullptr) << expected.satnum;
            EXPECT_EQ(error->kind(), CoreErrorKind::InvalidSGP4State);
            // The cause in the single-object path's words, from the first epoch that fails.
            EXPECT_EQ(error->display(), sgp4_status_message(static_cast<Sgp4Status>(first_code))) << expected.satnum;
            continue;
        }
        const Ephemeris* ephemeris = ephemeris_of(results[m]);
        ASSERT_NE(ephemeris, nullptr) << expected.satnum << ": " << error_of(results[m])->display();
        ASSERT_EQ(ephemeris->states.size(), kGridSize);
        EXPECT_EQ(ephemeris->satellite_id, catalog.ids[m]);
        EXPECT_EQ(ephemeris->norad_id, 99999);
        for (std::size_t j = 0; j < kGridSize; ++j) {
            const CartesianState& state = ephemeris->states[j];
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(state.position.inner[k], expected.rows[j].rv[k], 1e-6) << expected.satnum << " " << j;
                EXPECT_NEAR(state.velocity->inner[k], expected.rows[j].rv[3 + k], 1e-9) << expected.satnum << " " << j;
            }
        }
        EXPECT_EQ(ephemeris->states.front().epoch, kStart);
        EXPECT_EQ(ephemeris->states.back().epoch, kEnd);
    }
    EXPECT_GE(failing, 2u);  // the sample holds sets that decay or lose their eccentricity
}

// The batch gives the single-set SGP4's states within 1e-9 km and 1e-12 km/s at every epoch (its
// vector sine and cosine differ from the library's by an ulp or so), fails where it fails, and
// gives the same bits whatever the pool's size and for Auto as for CPU.
TEST(BatchSgp4States, EqualTheSingleSetAndTheSameBitsForEveryThreadCount) {
    const Catalog& catalog = sample();
    const BatchSGP4 batch = BatchSGP4::create(catalog.members());
    // A window on both sides of most element epochs, resonant members integrating both ways.
    const ModifiedJulianDate start{56570, 3'000'000'000'000, TimeSystem::UTC};
    const ModifiedJulianDate end{56600, 0, TimeSystem::UTC};
    const TimeSpan step{0, 21'600'000'000'000};  // 6 h
    const auto results = propagate_batch_sgp4(batch, start, end, step, Device::CPU, Frame::TEME, 1);
    std::vector<ModifiedJulianDate> grid;
    for (const CartesianState& s : ephemeris_of(results[0])->states) grid.push_back(s.epoch);
    ASSERT_EQ(grid.size(), 121u);

    for (std::size_t m = 0; m < results.size(); ++m) {
        SGP4 single = catalog.propagators[m];
        const auto states = single.get_states_at_epochs(grid);
        if (!states) {
            EXPECT_NE(error_of(results[m]), nullptr) << catalog.ids[m];
            continue;
        }
        const Ephemeris* ephemeris = ephemeris_of(results[m]);
        ASSERT_NE(ephemeris, nullptr) << catalog.ids[m];
        ASSERT_EQ(ephemeris->states.size(), grid.size());
        for (std::size_t j = 0; j < grid.size(); ++j) {
            EXPECT_TRUE(near_single(ephemeris->states[j], (*states)[j])) << catalog.ids[m] << " epoch " << j;
        }
        // Finalised as an arc made of its states is: the uniform grid and the radius bounds.
        EXPECT_EQ(*ephemeris, *Ephemeris::from_states(ephemeris->satellite_id, ephemeris->states)) << catalog.ids[m];
    }

    for (const std::size_t threads : {2u, 3u, 16u, 200u}) {
        for (const Device device : {Device::CPU, Device::Auto}) {
            const auto other = propagate_batch_sgp4(batch, start, end, step, device, Frame::TEME, threads);
            ASSERT_EQ(other.size(), results.size());
            for (std::size_t m = 0; m < results.size(); ++m) {
                const Ephemeris* a = ephemeris_of(results[m]);
                const Ephemeris* b = ephemeris_of(other[m]);
                ASSERT_EQ(a == nullptr, b == nullptr) << threads << " " << m;
                if (a == nullptr) continue;
                for (std::size_t j = 0; j < a->states.size(); ++j) {
                    ASSERT_TRUE(same_bits(a->states[j], b->states[j])) << threads << " " << m << " " << j;
                }
            }
        }
    }
}

// The stages give the same bits on every vector unit the build carries and the processor has:
// each one forced in turn (the scalar or emulated unit among them) against the widest, which the
// dispatch picks by itself; the members that fail, fail alike.
TEST(BatchSgp4States, SameBitsOnEveryVectorUnit) {
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    ASSERT_GT(batch.deep_space.size(), 0u);
    const ModifiedJulianDate start{56570, 3'000'000'000'000, TimeSystem::UTC};
    const ModifiedJulianDate end{56600, 0, TimeSystem::UTC};
    const TimeSpan step{0, 21'600'000'000'000};  // 6 h
    const auto widest = propagate_batch_sgp4(batch, start, end, step, Device::CPU, Frame::TEME, 1);
    // Whatever an assertion does, the dispatch gets every unit back.
    struct Restore {
        ~Restore() { hwy::SetSupportedTargetsForTest(0); }
    } restore;
    const std::vector<std::int64_t> units = hwy::SupportedAndGeneratedTargets();
    const auto scalar = [](std::int64_t unit) { return unit == HWY_EMU128 || unit == HWY_SCALAR; };
    ASSERT_TRUE(std::any_of(units.begin(), units.end(), scalar));
    for (const std::int64_t unit : units) {
        hwy::SetSupportedTargetsForTest(unit);
        const auto forced = propagate_batch_sgp4(batch, start, end, step, Device::CPU, Frame::TEME, 1);
        ASSERT_EQ(forced.size(), widest.size());
        for (std::size_t m = 0; m < widest.size(); ++m) {
            const Ephemeris* a = ephemeris_of(widest[m]);
            const Ephemeris* b = ephemeris_of(forced[m]);
            ASSERT_EQ(a == nullptr, b == nullptr) << hwy::TargetName(unit) << " " << m;
            if (a == nullptr) {
                EXPECT_EQ(error_of(widest[m])->display(), error_of(forced[m])->display());
                continue;
            }
            ASSERT_EQ(a->states.size(), b->states.size());
            for (std::size_t j = 0; j < a->states.size(); ++j) {
                ASSERT_TRUE(same_bits(a->states[j], b->states[j])) << hwy::TargetName(unit) << " " << m << " " << j;
            }
        }
    }
}

// Vallado's verification sets over their schedules: within 1e-6 km and 1e-9 km/s of the published
// states (of python-sgp4 in mode 'a' for 23599, whose Lyddane branch differs between the modes;
// 23333 within 5e-6 km of the published states, whose driver rounds its epoch, see
// test_propagation_sgp4.cpp), and a member whose schedule reaches a published failure fails.
TEST(BatchSgp4States, VerificationSetsOverTheirSchedules) {
    const auto sets = read_two_lines(VELUNOR_TEST_DATA_DIR "tle/SGP4-VER.TLE");
    const auto published = read_rows(VELUNOR_TEST_DATA_DIR "sgp4_verification/tcppver.out");
    const auto peer = read_rows(VELUNOR_TEST_DATA_DIR "sgp4_verification/peer_afspc.out");
    ASSERT_EQ(sets.size(), published.size());
    ASSERT_EQ(sets.size(), peer.size());
    std::size_t checked = 0, failed = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const Catalog one = load_catalog({sets[i]});
        if (one.ids.empty()) continue;  // 33334 fails already at construction
        const std::string satnum = published[i].satnum;
        const bool use_peer = satnum == "23599";
        const RowSet& expected = use_peer ? peer[i] : published[i];
        const double position_tolerance = satnum == "23333" ? 5e-6 : 1e-6;
        const double velocity_tolerance = satnum == "23333" ? 2e-9 : 1e-9;
        double start_min = 0.0, stop_min = 0.0, step_min = 0.0;
        std::istringstream(sets[i].tail) >> start_min >> stop_min >> step_min;
        // The published rows after the one at 0 minutes (which precedes a schedule not starting at 0).
        std::vector<Row> rows;
        for (std::size_t r = start_min == 0.0 ? 0 : 1; r < expected.rows.size(); ++r) {
            if (expected.rows[r].error == 0) rows.push_back(expected.rows[r]);
        }
        const bool fails = peer[i].rows.back().error != 0 || rows.back().t < stop_min - 1e-6;
        const BatchSGP4 batch = BatchSGP4::create(one.members());
        const ModifiedJulianDate epoch = *one.propagators[0].epoch_utc();
        const TimeSpan step = span_of_minutes(step_min);
        const ModifiedJulianDate start = epoch + span_of_minutes(start_min);
        if (fails) {
            ++failed;
            const auto whole =
                batch.propagate(start, epoch + span_of_minutes(stop_min), step, Device::CPU, Frame::TEME);
            const CoreError* error = error_of(whole[0]);
            ASSERT_NE(error, nullptr) << satnum;
            if (peer[i].rows.back().error != 0) {
                EXPECT_EQ(error->display(), sgp4_status_message(static_cast<Sgp4Status>(peer[i].rows.back().error)))
                    << satnum;
            } else {
                EXPECT_TRUE(error->display().starts_with("produced ") || error->display().starts_with("encountered "))
                    << satnum << ": " << error->display();
            }
        }
        // Up to the last published state the member succeeds and meets the published states.
        const auto results =
            batch.propagate(start, epoch + span_of_minutes(rows.back().t), step, Device::CPU, Frame::TEME);
        const Ephemeris* ephemeris = ephemeris_of(results[0]);
        ASSERT_NE(ephemeris, nullptr) << satnum << ": " << error_of(results[0])->display();
        ASSERT_EQ(ephemeris->states.size(), rows.size()) << satnum;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const CartesianState& s = ephemeris->states[j];
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(s.position.inner[k], rows[j].rv[k], position_tolerance) << satnum << " " << rows[j].t;
                EXPECT_NEAR(s.velocity->inner[k], rows[j].rv[3 + k], velocity_tolerance) << satnum << " " << rows[j].t;
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, 32u);
    EXPECT_EQ(failed, 6u);
}

// ---- the short-period step ----------------------------------------------------------------------

// One near-Earth member's columns with hand-set mean elements: the step's codes and outputs.
TEST(BatchSgp4Step, CodesOfTheShortPeriodStep) {
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    struct Case {
        const char* name;
        double ep, am, radius;
        std::int32_t entering;
        std::int32_t code;
    };
    const Case cases[] = {
        {"ordinary", 1e-3, 1.2, sgp4_constants::kEarthRadius, 0, 0},
        // Below one Earth radius: the state under the surface fails the epoch.
        {"decayed", 1e-3, 0.9, sgp4_constants::kEarthRadius, 0, 6},
        // An overflowing y with a finite x (the argument of latitude is near 90°) still fails.
        {"y overflows", 1e-3, 1.2, 1.6e308, 0, 7},
        {"negative semi-latus rectum", 1.5, 1.2, sgp4_constants::kEarthRadius, 0, 4},
        {"code of the mean-element stage", 1e-3, 1.2, sgp4_constants::kEarthRadius, 1, 1},
    };
    for (const Case& c : cases) {
        SGP4ColumnSet set = SGP4ColumnSet::gather(std::span(batch.near_earth).first(1));
        set.radiusearthkm[0] = c.radius;
        set.error[0] = c.entering;
        const double ep = c.ep, xincp = 0.3, sinip = std::sin(0.3), cosip = std::cos(0.3), argpp = 0.0, nodep = 0.0;
        const double mp = 0.5 * sgp4_constants::kPi, am = c.am, sqrt_am = std::sqrt(c.am);
        const double nm = sgp4_constants::kXke / (am * sqrt_am);
        SGP4Scratch scratch(set);
        short_period_step(set, {&ep, &xincp, &sinip, &cosip, &argpp, &nodep, &mp, &nm, &am, &sqrt_am}, scratch);
        EXPECT_EQ(set.error[0], c.code) << c.name;
        const std::array<double, 6> out{set.rx[0], set.ry[0], set.rz[0], set.vx[0], set.vy[0], set.vz[0]};
        switch (c.code) {
            case 0:
            case 6:
                for (double v : out) EXPECT_TRUE(std::isfinite(v)) << c.name;
                EXPECT_NEAR(std::hypot(out[0], out[1], out[2]) / c.radius, c.am, 0.01) << c.name;
                break;
            case 7:
                EXPECT_TRUE(std::isnan(out[0])) << c.name;
                EXPECT_TRUE(std::isinf(out[1])) << c.name;
                break;
            case 4: EXPECT_TRUE(std::isnan(out[0])) << c.name; break;
            default:
                for (double v : out) EXPECT_TRUE(std::isnan(v)) << c.name;
        }
    }
}

// A job delivers no state at a failed epoch, copies the epoch's failure text (or "epoch setup
// failed") to every member, and goes on with the next epoch; t is 0 exactly at the element epoch.
// Each member keeps its first failure only.
TEST(BatchSgp4Step, JobReportsFailedEpochsPerMember) {
    const Catalog& catalog = sample();
    const BatchSGP4 batch = BatchSGP4::create(catalog.members());
    const ModifiedJulianDate element = batch.epochs[batch.near_earth_indices[0]];
    const std::vector<ModifiedJulianDate> requested{element, element + TimeSpan{0, 60'000'000'000},
                                                    element + TimeSpan{0, 120'000'000'000}};
    std::vector<PreparedEpoch> prepared(3);
    for (std::size_t j = 0; j < 3; ++j) prepared[j] = {PreparedEpochKind::Identity, {}, requested[j]};
    for (const bool with_text : {false, true}) {
        prepared[1].kind = PreparedEpochKind::Failed;
        const std::vector<std::optional<std::string>> failures{
            std::nullopt, with_text ? std::optional<std::string>("failed to convert epoch to UTC") : std::nullopt,
            std::nullopt};
        const SGP4EpochContext context{3, requested, prepared, failures, batch.epochs, Frame::J2000};
        SGP4CpuChunk chunk{SGP4ColumnSet::gather(std::span(batch.near_earth).first(2)),
                           {batch.near_earth_indices[0], batch.near_earth_indices[1]}, false};
        const SGP4CpuChunkResult result = propagate_chunk_cpu(context, std::move(chunk));
        ASSERT_EQ(result.states.size(), 2u);
        ASSERT_EQ(result.errors.size(), 2u);
        const char* text = with_text ? "failed to convert epoch to UTC" : "epoch setup failed";
        EXPECT_EQ(result.errors[0], (std::pair<std::uint64_t, std::string>{batch.near_earth_indices[0], text}));
        EXPECT_EQ(result.errors[1], (std::pair<std::uint64_t, std::string>{batch.near_earth_indices[1], text}));
        ASSERT_EQ(result.states[0].size(), 2u);
        EXPECT_EQ(result.states[0][1].epoch, requested[2]);
        EXPECT_EQ(result.states[0][0].reference_frame, Frame::J2000);  // identity kind, frame as asked
        SGP4 single = catalog.propagators[batch.near_earth_indices[0]];
        const auto at_epoch = single.get_state_at_epoch(requested[0]);
        EXPECT_TRUE(near_single(result.states[0][0], *at_epoch));
    }
    // A member's first failure is the one kept: with the first epoch failing too, each member has
    // one text, the first epoch's, and the epoch between the failures is still delivered.
    prepared[0].kind = PreparedEpochKind::Failed;
    const std::vector<std::optional<std::string>> failures{std::string("first"), std::string("second"),
                                                           std::nullopt};
    const SGP4EpochContext context{3, requested, prepared, failures, batch.epochs, Frame::J2000};
    SGP4CpuChunk chunk{SGP4ColumnSet::gather(std::span(batch.near_earth).first(2)),
                       {batch.near_earth_indices[0], batch.near_earth_indices[1]}, false};
    const SGP4CpuChunkResult result = propagate_chunk_cpu(context, std::move(chunk));
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0], (std::pair<std::uint64_t, std::string>{batch.near_earth_indices[0], "first"}));
    EXPECT_EQ(result.errors[1], (std::pair<std::uint64_t, std::string>{batch.near_earth_indices[1], "first"}));
    ASSERT_EQ(result.states[0].size(), 1u);
    EXPECT_EQ(result.states[0][0].epoch, requested[2]);
}

// The vector count of the minutes since each element epoch is the single-set propagator's count,
// bit for bit, on every vector unit, for spans up to 2^53 ns either way (the widest a job gives
// it), in whole vectors and in the lanes past them.
TEST(BatchSgp4Step, MinutesSinceElementEpochsAreTheSingleSetCount) {
    constexpr std::int64_t kDay = 86'400'000'000'000;
    constexpr std::int64_t kWidest = std::int64_t{1} << 53;
    const std::vector<ModifiedJulianDate> elements{
        {56588, 0, TimeSystem::UTC},           {56588, 43'200'123'456'789, TimeSystem::UTC},
        {56587, kDay - 1, TimeSystem::UTC},    {56590, 1, TimeSystem::UTC},
        {56540, 3'141'592'653'589, TimeSystem::UTC}, {56620, 86'399'000'000'001, TimeSystem::UTC},
        {56588, 59'999'999'999, TimeSystem::UTC}, {56589, 12'345, TimeSystem::UTC},
        {56585, 7'777'777'777'777, TimeSystem::UTC}, {56600, 0, TimeSystem::UTC},
        {56588, 1, TimeSystem::UTC}};
    const std::int64_t origin = elements.front().days;
    const auto on_scale = [&](const ModifiedJulianDate& e) { return (e.days - origin) * kDay + e.nanoseconds; };
    std::vector<std::int64_t> since;
    for (const ModifiedJulianDate& e : elements) since.push_back(on_scale(e));
    const auto [least, most] = std::minmax_element(since.begin(), since.end());
    // Grid epochs at the edges the job allows (every span within 2^53 ns) and inside them.
    std::vector<std::int64_t> grid{*most - kWidest, *least + kWidest, 0, 1, -1, 60'000'000'000, 1'000'000'007};
    for (std::int64_t s : since) grid.push_back(s);
    const auto epoch_at = [&](std::int64_t nanoseconds) {
        const std::int64_t days = nanoseconds >= 0 ? nanoseconds / kDay : -((-nanoseconds + kDay - 1) / kDay);
        return ModifiedJulianDate{origin + days, nanoseconds - days * kDay, TimeSystem::UTC};
    };
    struct Restore {
        ~Restore() { hwy::SetSupportedTargetsForTest(0); }
    } restore;
    for (const std::int64_t unit : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(unit);
        for (const std::int64_t at : grid) {
            ASSERT_TRUE(at - *most >= -kWidest && at - *least <= kWidest);
            std::vector<double> out(since.size()), copy(since.size());
            minutes_since(at, since, out.data(), copy.data());
            for (std::size_t i = 0; i < since.size(); ++i) {
                const double expected = minutes_between(elements[i], epoch_at(at));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(expected))
                    << hwy::TargetName(unit) << " at " << at << " member " << i;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(copy[i]), std::bit_cast<std::uint64_t>(expected));
            }
        }
    }
}

// Every delivered state is finite: a state that a transform carries past the largest double fails
// its epoch as a non-finite TEME state does, while the same state unrotated is delivered.
TEST(BatchSgp4Step, TransformThatOverflowsFailsTheEpoch) {
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const ModifiedJulianDate element = batch.epochs[batch.near_earth_indices[0]];
    const std::vector<ModifiedJulianDate> requested{element};
    // Near 5e307 km every TEME component and their sum stay finite; eight times the largest
    // component (at least a third of the length) does not.
    frames::rotations::TEMEFrameTransform scale{};
    scale.kind = frames::rotations::TransformKind::Inertial;
    scale.first = {{{8.0, 0.0, 0.0}, {0.0, 8.0, 0.0}, {0.0, 0.0, 8.0}}};
    for (const PreparedEpochKind kind : {PreparedEpochKind::Identity, PreparedEpochKind::Rotated}) {
        const std::vector<PreparedEpoch> prepared{{kind, scale, element}};
        const std::vector<std::optional<std::string>> failures(1);
        const SGP4EpochContext context{1, requested, prepared, failures, batch.epochs, Frame::J2000};
        SGP4CpuChunk chunk{SGP4ColumnSet::gather(std::span(batch.near_earth).first(1)), {batch.near_earth_indices[0]}, false};
        chunk.columns.radiusearthkm[0] = 5e307;
        const SGP4CpuChunkResult result = propagate_chunk_cpu(context, std::move(chunk));
        if (kind == PreparedEpochKind::Identity) {
            ASSERT_EQ(result.states[0].size(), 1u);
            EXPECT_TRUE(std::isfinite(result.states[0][0].position.inner[0]));
            EXPECT_TRUE(result.errors.empty());
        } else {
            EXPECT_TRUE(result.states[0].empty());
            ASSERT_EQ(result.errors.size(), 1u);
            EXPECT_EQ(result.errors[0].second, "produced a non-finite state");
        }
    }
}

// ---- grid, frames, devices and bad input --------------------------------------------------------

// A grid from a UTC start to a TAI end counts on the converted span: one instant never twice. A
// TAI grid keeps its epochs while t is measured in UTC (the single-set states at those epochs).
TEST(BatchSgp4Grid, MixedAndTaiGrids) {
    ASSERT_TRUE(testing::load_fixture_tables());
    const Catalog& catalog = sample();
    const BatchSGP4 batch = BatchSGP4::create(catalog.members());
    const ModifiedJulianDate start{57740, 0, TimeSystem::UTC};
    const ModifiedJulianDate end = *time::to_system(start + TimeSpan{0, 600'000'000'000}, TimeSystem::TAI);
    const TimeSpan five_minutes{0, 300'000'000'000};
    const auto mixed = batch.propagate(start, end, five_minutes, Device::CPU, Frame::TEME);
    const Ephemeris* first = nullptr;
    for (const auto& r : mixed) first = first ? first : ephemeris_of(r);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->states.size(), 3u);
    EXPECT_EQ(first->states[1].epoch, (ModifiedJulianDate{57740, 300'000'000'000, TimeSystem::UTC}));
    EXPECT_EQ(first->states[2].epoch, end);

    // Not a multiple of the step: 10 minutes by 3 gives 0, 3, 6, 9 and 10.
    const auto uneven = batch.propagate(start, start + TimeSpan{0, 600'000'000'000}, {0, 180'000'000'000},
                                        Device::CPU, Frame::TEME);
    for (const auto& r : uneven) {
        if (const Ephemeris* e = ephemeris_of(r)) {
            EXPECT_EQ(e->states.size(), 5u);
        }
    }

    const ModifiedJulianDate tai_start = *time::to_system(start, TimeSystem::TAI);
    const auto tai = batch.propagate(tai_start, tai_start + TimeSpan{1, 0}, {0, 7'200'000'000'000}, Device::CPU,
                                     Frame::TEME);
    std::size_t compared = 0;
    for (std::size_t m = 0; m < tai.size(); ++m) {
        const Ephemeris* e = ephemeris_of(tai[m]);
        if (e == nullptr) continue;
        SGP4 single = catalog.propagators[m];
        for (const CartesianState& state : e->states) {
            ASSERT_EQ(state.epoch.time_system, TimeSystem::TAI);
            const auto expected = single.get_state_at_epoch(state.epoch);
            ASSERT_TRUE(expected.ok());
            EXPECT_TRUE(near_single(state, *expected)) << catalog.ids[m];
        }
        ++compared;
    }
    EXPECT_GT(compared, 50u);
}

// ITRF, PEF, J2000 and GCRS states are the TEME states rotated at their epochs.
TEST(BatchSgp4Grid, FramesAreTemeRotatedAtEachEpoch) {
    ASSERT_TRUE(testing::load_fixture_tables());
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const ModifiedJulianDate start{57740, 0, TimeSystem::UTC};
    const ModifiedJulianDate end{57741, 0, TimeSystem::UTC};
    const TimeSpan step{0, 10'800'000'000'000};
    const auto teme = batch.propagate(start, end, step, Device::CPU, Frame::TEME);
    for (const Frame frame : {Frame::ITRF, Frame::PEF, Frame::J2000, Frame::GCRS}) {
        const auto rotated = batch.propagate(start, end, step, Device::CPU, frame);
        std::size_t compared = 0;
        for (std::size_t m = 0; m < teme.size(); ++m) {
            const Ephemeris* a = ephemeris_of(teme[m]);
            const Ephemeris* b = ephemeris_of(rotated[m]);
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a == nullptr) continue;
            for (std::size_t j = 0; j < a->states.size(); ++j) {
                const auto transform = frames::rotations::rotation_between(a->states[j].epoch, frame);
                ASSERT_TRUE(transform.ok());
                const auto [r, v] = frames::rotations::apply_rotation(*transform, a->states[j].position.inner,
                                                                      a->states[j].velocity->inner);
                EXPECT_EQ(b->states[j].position.inner, r);
                EXPECT_EQ(b->states[j].velocity->inner, v);
                EXPECT_EQ(b->states[j].reference_frame, frame);
                EXPECT_EQ(b->states[j].epoch, a->states[j].epoch);
            }
            ++compared;
        }
        EXPECT_GT(compared, 50u) << core::variant_name(frame);
    }
}

// Whole-request failures and the device handling without a GPU, with the log lines.
std::string bad_input_and_log_lines() {
    ::unsetenv("VELUNOR_GPU_ALLOW_SOFTWARE");  // no software adapter: no device on a machine without a GPU
    const Catalog& catalog = sample();
    const auto& recorder = testing::install_log_recorder();
    const auto members = catalog.members();
    const BatchSGP4 batch = BatchSGP4::create(members);
    const std::string target = "velunor::propagation::sgp4_batch";
    // The driver's own lines (the device context and the configuration log theirs elsewhere).
    const auto driver_lines = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : recorder.records()) {
            if (line.find(" " + target + ": ") != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> building{
        "INFO " + target + ": Building BatchSGP4 from " + std::to_string(members.size()) + " GP satellites",
        "INFO " + target + ": BatchSGP4 partitioned: " + std::to_string(batch.near_earth.size()) + " near-earth, " +
            std::to_string(batch.deep_space.size()) + " deep-space (" + std::to_string(batch.nonresonant_count) +
            " non-resonant)"};
    if (auto d = testing::compare_records(driver_lines(), building); !d.empty()) return d;

    const auto every = [&](const std::vector<BatchSGP4Result>& results, const std::string& text) -> std::string {
        if (results.size() != members.size()) return "one result per member";
        for (std::size_t i = 0; i < results.size(); ++i) {
            const CoreError* e = error_of(results[i]);
            if (results[i].id != catalog.ids[i]) return "input order";
            if (e == nullptr || e->display() != text) return "expected '" + text + "' for " + catalog.ids[i];
        }
        return "";
    };
    // Invalid steps and a grid beyond the cap: every member, and no line.
    struct StepCase {
        TimeSpan step;
        const char* text;
    };
    const StepCase steps[] = {{{0, 0}, "Integrator step size 0 is not valid"},
                              {{0, -1'000'000'000}, "Integrator step size -1 is not valid"},
                              {{0, 1},
                               "BatchSGP4 grid of 1900800000000001 epochs exceeds the limit of 10000000 epochs per "
                               "satellite; use a larger step or a shorter span"}};
    for (const StepCase& c : steps) {
        if (auto d = every(batch.propagate(kStart, kEnd, c.step, Device::CPU, Frame::TEME), c.text); !d.empty()) {
            return d;
        }
    }
    if (driver_lines().size() != 2) return testing::compare_records(driver_lines(), building);

    // RIC on the pool: every member, with the frame's text.
    if (auto d = every(batch.propagate(kStart, kEnd, kStep, Device::Auto, Frame::RIC),
                       "TEMEFrameTransform does not support target frame RIC");
        !d.empty()) {
        return d;
    }
    // GPU without a device: every member runs on the CPU instead, with the CPU's outcome (one
    // line says so), never an error for want of a device.
    const TimeSpan day{1, 0};
    const TimeSpan five_minutes{0, 300'000'000'000};
    const auto gpu = batch.propagate(kStart, kStart + day, five_minutes, Device::GPU, Frame::TEME);
    const auto cpu = batch.propagate(kStart, kStart + day, five_minutes, Device::CPU, Frame::TEME);
    std::size_t propagated = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Ephemeris* g = ephemeris_of(gpu[i]);
        const Ephemeris* c = ephemeris_of(cpu[i]);
        if ((g == nullptr) != (c == nullptr)) return "GPU fall-back outcome of " + catalog.ids[i];
        if (g == nullptr) {
            if (error_of(gpu[i])->display() != error_of(cpu[i])->display()) return "fall-back error of " + catalog.ids[i];
            continue;
        }
        if (g->states != c->states) return "fall-back states of " + catalog.ids[i];
        ++propagated;
    }
    if (propagated < members.size() / 2) return "fall-back propagated too few members";
    // A clean run: the all-succeeded line.
    const std::vector<BatchSGP4Member> two{members[0], members[1]};
    const BatchSGP4 small = BatchSGP4::create(two);
    const auto ok = small.propagate(kStart, kStart + TimeSpan{0, 600'000'000'000}, {0, 300'000'000'000}, Device::CPU,
                                    Frame::TEME);
    if (!ephemeris_of(ok[0]) || !ephemeris_of(ok[1])) return "two clean members";
    std::vector<std::string> expected = building;
    const std::string n = std::to_string(members.size());
    expected.push_back("INFO " + target + ": BatchSGP4 propagating " + n +
                       " satellites over 22.00 days (9 epochs, frame=RIC)");
    expected.push_back("WARN " + target + ": BatchSGP4 propagation complete: 0/" + n + " satellites succeeded, " + n +
                       " skipped");
    const std::size_t failed_on_cpu = members.size() - propagated;
    const std::string summary =
        failed_on_cpu == 0 ? "INFO " + target + ": BatchSGP4 propagation complete: all " + n + " satellites succeeded"
                           : "WARN " + target + ": BatchSGP4 propagation complete: " + std::to_string(propagated) + "/" +
                                 n + " satellites succeeded, " + std::to_string(failed_on_cpu) + " skipped";
    expected.push_back("INFO " + target + ": BatchSGP4 propagating " + n +
                       " satellites over 1.00 days (289 epochs, frame=TEME)");
    expected.push_back("INFO " + target + ": BatchSGP4: " + n + " satellites the GPU pass did not take run on the CPU");
    expected.push_back(summary);
    expected.push_back("INFO " + target + ": BatchSGP4 propagating " + n +
                       " satellites over 1.00 days (289 epochs, frame=TEME)");
    expected.push_back(summary);
    expected.push_back("INFO " + target + ": Building BatchSGP4 from 2 GP satellites");
    expected.push_back("INFO " + target + ": BatchSGP4 partitioned: 2 near-earth, 0 deep-space (0 non-resonant)");
    expected.push_back("INFO " + target + ": BatchSGP4 propagating 2 satellites over 0.01 days (3 epochs, frame=TEME)");
    expected.push_back("INFO " + target + ": BatchSGP4 propagation complete: all 2 satellites succeeded");
    return testing::compare_records(driver_lines(), expected);
}

TEST(BatchSgp4Driver, BadInputDevicesAndLogLines) { EXPECT_IN_FRESH_PROCESS(bad_input_and_log_lines); }

// Without the tables that relate a UTC start to a TAI end, every member gets the leap-second
// table's own refusal, naming the missing file, and the process goes on.
std::string span_without_tables() {
    const testing::ScratchDir empty;
    ::setenv("VELUNOR_ASSET_DIRECTORY", empty.path().c_str(), 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const ModifiedJulianDate end{56595, 0, TimeSystem::TAI};
    const auto results = batch.propagate(kStart, end, kStep, Device::CPU, Frame::TEME);
    const std::string text = "Leap-second data is unavailable for propagation: the time from 2013-10-08T00:00:00.000000000Z "
                             "to 2013-10-30T00:00:00.000000000 TAI needs TAI-UTC: Data file tai-utc.dat is not "
                             "available at " + (empty.path() / "tai-utc.dat").string() + ": ";
    for (const auto& r : results) {
        const CoreError* e = error_of(r);
        if (e == nullptr) return "expected the conversion's failure";
        if (e->display().rfind(text, 0) != 0) return "text: " + e->display();
    }
    return results.size() == sample().ids.size() ? "" : "one result per member";
}

TEST(BatchSgp4Driver, SpanWithoutTables) { EXPECT_IN_FRESH_PROCESS(span_without_tables); }

// Calls that replace the previous call's arcs, as a cache does, on a pool of several threads: the
// state lists reuse the memory the replaced ones gave back, so after the first calls their states
// map no fresh page (lists that each worker took from its own heap grew that heap with fresh
// pages whenever the worker ran more members than before).
std::string replacing_calls_reuse_the_freed_state_memory() {
    if (!core::init_thread_pool(4)) return "the pool was already running";
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const ModifiedJulianDate start{56588, 0, TimeSystem::UTC};
    const TimeSpan step{0, 60'000'000'000};
    const ModifiedJulianDate end = start + TimeSpan{0, 479 * 60'000'000'000LL};
    const auto minor_faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    std::vector<BatchSGP4Result> kept = batch.propagate(start, end, step, Device::CPU, Frame::TEME);
    long faults = 0;
    for (int call = 0; call < 16; ++call) {
        const long before = minor_faults();
        // Jobs of 64 members and of 8 in turn: the workers' shares change from call to call.
        const std::size_t chunking = call % 2 == 0 ? 1 : 16;
        std::vector<BatchSGP4Result> next =
            propagate_batch_sgp4(batch, start, end, step, Device::CPU, Frame::TEME, chunking);
        kept = std::move(next);
        if (call >= 4) faults += minor_faults() - before;
    }
    const Ephemeris* arc = ephemeris_of(kept[0]);
    if (arc == nullptr || arc->states.size() != 480) return "480 states per arc";
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer's allocator holds freed blocks in quarantine instead of handing them to the
    // next allocation, so there the count says nothing about how the lists are allocated.
    static_cast<void>(faults);
    return "";
#else
    // A call's states fill about 2,800 pages; what the workers' stacks and small working arrays
    // still map afresh now and then stays far below that.
    return faults < 64 ? "" : std::to_string(faults) + " pages mapped afresh in 12 calls";
#endif
}

TEST(BatchSgp4Driver, ReplacingCallsReuseTheFreedStateMemory) { EXPECT_IN_FRESH_PROCESS(replacing_calls_reuse_the_freed_state_memory); }

// State lists handed in for reuse: a list with room for the whole grid becomes its member's
// states (emptied first, filled in place), a shorter one is left as it was, and the results are
// the bits of a call without lists.
TEST(BatchSgp4Driver, GivenStateListsAreFilledInPlace) {
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const std::size_t n = batch.ids.size();
    const auto plain = propagate_batch_sgp4(batch, kStart, kEnd, kStep, Device::CPU, Frame::TEME, 3);
    const CartesianState stale = *ephemeris_of(plain[0])->states.begin();
    std::vector<std::vector<CartesianState>> lists(n);
    std::vector<const CartesianState*> storage(n, nullptr);
    for (std::size_t m = 0; m < n; ++m) {
        // Every third list too short for the grid; the others hold stale states.
        lists[m].reserve(m % 3 == 0 ? kGridSize - 1 : kGridSize + m % 5);
        lists[m].assign(2, stale);
        storage[m] = lists[m].data();
    }
    const auto reused = propagate_batch_sgp4(batch, kStart, kEnd, kStep, Device::CPU, Frame::TEME, 3, lists);
    ASSERT_EQ(reused.size(), n);
    std::size_t filled = 0;
    for (std::size_t m = 0; m < n; ++m) {
        const Ephemeris* a = ephemeris_of(plain[m]);
        const Ephemeris* b = ephemeris_of(reused[m]);
        ASSERT_EQ(a == nullptr, b == nullptr) << m;
        if (a != nullptr) {
            EXPECT_EQ(*a, *b) << m;
            for (std::size_t j = 0; j < a->states.size(); ++j) ASSERT_TRUE(same_bits(a->states[j], b->states[j])) << m;
        }
        if (m % 3 == 0) {
            EXPECT_EQ(lists[m].data(), storage[m]) << m;
            EXPECT_EQ(lists[m].size(), 2u) << m;
        } else {
            EXPECT_TRUE(lists[m].empty()) << m;
            if (b != nullptr) {
                EXPECT_EQ(b->states.data(), storage[m]) << m;
                ++filled;
            }
        }
    }
    EXPECT_GT(filled, n / 2);
}

// Outcomes handed to a sink: every member exactly once, from the pool threads, the same outcomes
// as the list, and the count of failures returned; a grid that fails as a whole fails everyone.
TEST(BatchSgp4Driver, SinkReceivesEveryMemberOnce) {
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const std::size_t n = batch.ids.size();
    const auto listed = propagate_batch_sgp4(batch, kStart, kEnd, kStep, Device::CPU, Frame::TEME, 4);
    std::vector<std::atomic<int>> calls(n);
    std::vector<BatchSGP4Outcome> outcomes(n);
    const auto keep = [&](std::size_t position, BatchSGP4Outcome&& outcome) {
        calls[position].fetch_add(1);
        outcomes[position] = std::move(outcome);
    };
    const std::size_t failed = propagate_batch_sgp4(batch, kStart, kEnd, kStep, Device::CPU, Frame::TEME, 4, {}, keep);
    std::size_t listed_failures = 0;
    for (std::size_t m = 0; m < n; ++m) {
        ASSERT_EQ(calls[m].load(), 1) << m;
        const Ephemeris* a = ephemeris_of(listed[m]);
        const Ephemeris* b = std::get_if<Ephemeris>(&outcomes[m]);
        ASSERT_EQ(a == nullptr, b == nullptr) << m;
        if (a != nullptr) {
            EXPECT_EQ(*a, *b) << m;
        } else {
            ++listed_failures;
            EXPECT_EQ(error_of(listed[m])->display(), std::get<CoreError>(outcomes[m]).display()) << m;
        }
    }
    EXPECT_GT(listed_failures, 0u);
    EXPECT_EQ(failed, listed_failures);

    for (auto& count : calls) count.store(0);
    const std::size_t all = propagate_batch_sgp4(batch, kStart, kEnd, TimeSpan{0, 0}, Device::CPU, Frame::TEME, 4, {}, keep);
    EXPECT_EQ(all, n);
    for (std::size_t m = 0; m < n; ++m) {
        ASSERT_EQ(calls[m].load(), 1) << m;
        EXPECT_TRUE(std::holds_alternative<CoreError>(outcomes[m])) << m;
    }
}

}  // namespace test_batch_sgp4
}  // namespace
}  // namespace velunor::propagation
