// The constellation container and its shared ephemeris cache: identifiers and membership, the
// stage assignment of the cache build (the batch-integrator roster in identifier order with
// members equal to the reference in every setting), purging only when asked, the frame-flip
// snapshot, and the states at an epoch against each member's own dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "objects/constellation/member_stages.hpp"
#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "frames/transform.hpp"
#include "eop/calendar.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"

namespace velunor::bodies {
namespace {
namespace test_constellation {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::TLE;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using Device = gpu::DevicePreference;

// The first `count` element sets of tests/data/tle/stations_2026-05-30.tle as satellites.
std::vector<Satellite> station_satellites(std::size_t count) {
    // Element sets come in groups of three lines, a title and then the two element lines. Only
    // complete groups are read, so a stray last line is ignored, and a file with fewer than
    // `count` sets gives a shorter vector instead of an error.
    std::istringstream text(testing::read_file(VELUNOR_TEST_DATA_DIR "tle/stations_2026-05-30.tle"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        // std::getline leaves the carriage return of a CRLF file at the end of the line. It is
        // dropped so that the element lines reach from_lines at their proper length.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<Satellite> out;
    // lines[k] is the title and is skipped. The bound k + 2 < size keeps both element lines in
    // range, and an empty file ends the loop at once because the test adds to k and subtracts
    // nothing from the unsigned size.
    for (std::size_t k = 0; k + 2 < lines.size() && out.size() < count; k += 3) {
        out.push_back(Satellite::from_tle(TLE::from_lines(lines[k + 1], lines[k + 2]).value()));
    }
    return out;
}

// Around the element epochs (2026-05-30 12:25 UTC).
const ModifiedJulianDate kStart{61190, 36'000'000'000'000, TimeSystem::UTC};
// The window runs from 36000 s to 43200 s of the same UTC day, 10:00 to 12:00, so it is 7200 s
// long.
const ModifiedJulianDate kEnd{61190, 43'200'000'000'000, TimeSystem::UTC};
// 600 s in nanoseconds. Over the 7200 s window this gives 7200 / 600 + 1 = 13 grid states with
// both ends included, the count the arc test expects.
const TimeSpan kStep{0, 600'000'000'000};

// Members are keyed by their own id, so a key taken from sorted_ids() also equals the id of the
// satellite stored under it.
Constellation stations(std::size_t count) {
    Constellation c = Constellation::create("stations");
    for (const Satellite& s : station_satellites(count)) c.add_satellite(s.id, s);
    return c;
}

// A Gauss-Jackson member on the ISS state at the start of the window.
Satellite integrated_member(const std::string& id) {
    // The state is taken from the element set in TEME at kStart, and the new satellite carries
    // only that Cartesian state. With no element set to fall back on, it has to go through the
    // numerical integrator.
    Satellite iss = station_satellites(1).front();
    CartesianState state = iss.state_at_epoch(kStart, ReferenceFrame::TEME).value();
    Satellite s = Satellite{}.with_cartesian_state(state);
    // The id is set on the new object because it starts from a default Satellite and not from the
    // station's own. The integrator choice likewise changes this member alone.
    s.id = id;
    s.integrator.settings.integrator_type = propagation::IntegratorType::GaussJackson8;
    return s;
}

// The checks follow the textual form of a UUID: 36 characters, hyphens after 8, 4, 4 and 4 digits,
// a version digit and a variant digit. Both ways of creating a constellation without a name are
// covered.
TEST(Constellation, IdentifiersAreFreshVersionFourUuids) {
    const Constellation a = Constellation::create(std::nullopt);
    const Constellation b = Constellation::new_unnamed();
    EXPECT_NE(a.id, b.id);
    for (const std::string& id : {a.id, b.id}) {
        // ASSERT and not EXPECT, because the checks below index up to position 23 and would read
        // past the end of a shorter string.
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
        EXPECT_EQ(id[14], '4');
        // Position 19 holds the variant digit. Its two top bits are fixed to 10, which leaves the
        // hexadecimal digits 8, 9, a and b.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        // The digits have to be lower case. Identifiers are compared byte by byte, so the same
        // UUID in upper case would be a different key.
        EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
    }
    EXPECT_FALSE(a.name);
    EXPECT_TRUE(a.satellites.empty());
    EXPECT_FALSE(a.ephemeris_cache_start);
}

TEST(Constellation, RemovalResetsTheDescriptionOnlyWhenAMemberGoes) {
    Constellation c = stations(3);
    // The fifth argument is the purge flag and is false here, so a member that fails would stay in
    // the constellation. The build fills the description fields that the removal is later expected
    // to reset.
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU));
    ASSERT_TRUE(c.ephemeris_cache_device);
    // A key that is not a member gives an empty result and must leave the whole description
    // standing, which the && chain below checks field by field.
    EXPECT_FALSE(c.remove_satellite("absent"));
    EXPECT_TRUE(c.ephemeris_cache_start && c.ephemeris_cache_end && c.ephemeris_cache_step &&
                c.ephemeris_cache_frame && c.ephemeris_cache_device);
    const std::vector<std::string> ids = c.sorted_ids();
    auto removed = c.remove_satellite(ids.front());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->id, ids.front());
    // The fields are joined with ||, so a single one left set fails the check. The description
    // speaks for the whole membership and is dropped as a unit, together with the snapshot.
    EXPECT_FALSE(c.ephemeris_cache_start || c.ephemeris_cache_end || c.ephemeris_cache_step ||
                 c.ephemeris_cache_frame || c.ephemeris_cache_device || c.frame_flip_snapshot);
    // Only the description goes. The remaining members keep their arcs, which are still valid for
    // each of them taken alone.
    for (const auto& [key, member] : c.satellites) EXPECT_TRUE(member.ephemeris) << key;
    // The listings agree with each other and sort byte-wise with a prefix first.
    EXPECT_EQ(c.collect_ids(), c.collect_ids());
    EXPECT_EQ(constellation::collect_satellite_entries(c).size(), c.satellites.size());
    Constellation keyed = Constellation::new_unnamed();
    // The keys mix digits with both cases. Byte order puts "1000" before "123" because '0' is
    // below '2', "123" before its extension "1234", digits before capitals, and capitals before
    // small letters. A numeric order or one that ignores case would give another list.
    for (const char* key : {"B", "25544", "1000", "abc", "ABC", "123", "1234"}) keyed.add_satellite(key, Satellite{});
    EXPECT_EQ(keyed.sorted_ids(), (std::vector<std::string>{"1000", "123", "1234", "25544", "ABC", "B", "abc"}));
}

TEST(Constellation, CachedArcsAreTheMembersOwnStates) {
    Constellation c = stations(6);
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU));
    ASSERT_EQ(c.satellites.size(), 6u);
    for (const auto& [key, member] : c.satellites) {
        ASSERT_TRUE(member.ephemeris) << key;
        const auto& states = member.ephemeris->states;
        // The size is asserted before front() and back() are read, since both are undefined on an
        // empty list.
        ASSERT_EQ(states.size(), 13u);
        EXPECT_EQ(states.front().epoch, kStart);
        EXPECT_EQ(states.back().epoch, kEnd);
        // With its caches removed, the copy has to compute each state from its orbit. Asking the
        // member itself could return the cached state, and the comparison would then prove
        // nothing.
        Satellite bare = member.clone_without_caches();
        for (const CartesianState& s : states) {
            const auto expected = bare.state_at_epoch(s.epoch, ReferenceFrame::TEME).value();
            // A small tolerance is used instead of equality, so the arc and the single-epoch call
            // may differ by rounding. Velocity gets a tighter bound than position because its
            // numbers are about a thousand times smaller.
            EXPECT_TRUE(testing::vectors_near(s.position.inner, expected.position.inner, 1e-9)) << key;
            EXPECT_TRUE(testing::vectors_near(s.velocity->inner, expected.velocity->inner, 1e-12)) << key;
        }
    }
    EXPECT_EQ(c.ephemeris_cache_step, kStep);
    EXPECT_EQ(c.ephemeris_cache_frame, ReferenceFrame::TEME);
    EXPECT_EQ(c.ephemeris_cache_device, Device::CPU);
    // The report serves the covering cache without copying.
    const auto report = c.report_ephemerides(kStart, kEnd, TimeSpan{0, 60'000'000'000});
    ASSERT_EQ(report.size(), 6u);
    // The requested step of 60 s is finer than the cached 600 s, yet the cached arcs are still
    // what is returned: coverage of the window decides. Comparing addresses, not contents, shows
    // that the arc is shared.
    for (const ReportEphemeris& r : report) {
        const auto* shared = std::get_if<std::shared_ptr<const elements::Ephemeris>>(&r.outcome);
        // get_if gives null when the outcome holds another alternative, so the pointer is asserted
        // before it is dereferenced.
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->get(), c.satellites.at(r.satellite_id).ephemeris.get());
    }
}

// Rebuilds refill the arcs the cache alone held, in place, and never an arc anything else holds
// (a Python object, a copy of the constellation): the held ones keep their states, every member's
// arc equals a fresh build's, and a copy starts without the original's spare arcs.
TEST(Constellation, RebuildsRefillOnlyTheArcsTheCacheAloneHolds) {
    // Half the usual step, so an arc holds 25 states instead of 13. Each switch between the two
    // steps therefore changes both the contents and the length of an arc that is refilled.
    const TimeSpan other_step{0, 300'000'000'000};
    const auto fresh = [](const TimeSpan& step) {
        Constellation f = stations(6);
        // EXPECT is needed here because the ASSERT macros return without a value and do not
        // compile in a lambda that returns a Constellation.
        EXPECT_TRUE(f.cache_ephemeris(kStart, kEnd, step, ReferenceFrame::TEME, false, Device::CPU));
        return f;
    };
    // These two are built once and left alone, and serve as the reference contents for each step.
    // Their arcs belong to other constellations, so the rebuilds of `c` cannot touch them.
    const Constellation by_step = fresh(kStep);
    const Constellation by_other_step = fresh(other_step);
    // Compares contents, not addresses. A missing arc on either side counts as a difference, and
    // the size check at the end catches members that only `b` has, which the loop over `a` would
    // not see.
    const auto same_arcs = [](const Constellation& a, const Constellation& b) {
        for (const auto& [key, member] : a.satellites) {
            if (!member.ephemeris || !b.satellites.at(key).ephemeris) return false;
            if (!(*member.ephemeris == *b.satellites.at(key).ephemeris)) return false;
        }
        return a.satellites.size() == b.satellites.size();
    };

    Constellation c = stations(6);
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU));
    // Weak pointers watch the arcs without owning them. A shared_ptr here would count as an
    // outside holder, and the cache could then no longer refill these arcs.
    std::vector<std::weak_ptr<const elements::Ephemeris>> first;
    for (const auto& [key, member] : c.satellites) first.push_back(member.ephemeris);
    // The second build replaces the first build's arcs. They stay behind as spares, since nothing
    // but the cache owns them.
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU));
    // One arc of the second build held outside the cache, as get_ephemeris hands it to Python.
    const std::string held_key = c.sorted_ids().front();
    const std::shared_ptr<const elements::Ephemeris> held = c.satellites.at(held_key).ephemeris;
    // A copy by value, taken before further builds. If a rebuild wrote into the held arc, `held`
    // would change along with it and only this copy would reveal it.
    const elements::Ephemeris held_copy = *held;

    // The third build writes into the spares of the first, and the second build's arcs become
    // spare in their turn, except for the one that `held` also owns.
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, other_step, ReferenceFrame::TEME, false, Device::CPU));
    EXPECT_TRUE(same_arcs(c, by_other_step));
    // The first build's arcs were kept and refilled: they are the members' arcs again.
    for (const auto& arc : first) {
        // lock() makes a temporary owner that ends with the loop pass, so by the next build the
        // arcs are again held by the cache alone.
        const auto alive = arc.lock();
        ASSERT_TRUE(alive);
        EXPECT_TRUE(std::any_of(c.satellites.begin(), c.satellites.end(),
                                [&](const auto& entry) { return entry.second.ephemeris == alive; }));
    }
    // Two more builds go through both sets of arcs once more, giving a wrongly reused held arc the
    // chance to be overwritten before it is compared.
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU));
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, other_step, ReferenceFrame::TEME, false, Device::CPU));
    EXPECT_EQ(*held, held_copy);
    EXPECT_NE(c.satellites.at(held_key).ephemeris, held);

    // A copy shares the arcs, so neither refills them; nor do the two ever refill one spare arc.
    Constellation copy = c.clone();
    // At this point each current arc has two owners, `c` and `copy`. The builds alternate with
    // different steps, so a refill of an arc the other still uses would leave that one with states
    // on the wrong grid.
    ASSERT_TRUE(copy.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU));
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, other_step, ReferenceFrame::TEME, false, Device::CPU));
    ASSERT_TRUE(copy.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU));
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, other_step, ReferenceFrame::TEME, false, Device::CPU));
    EXPECT_TRUE(same_arcs(copy, by_step));
    EXPECT_TRUE(same_arcs(c, by_other_step));
    // Clearing has to release the spares as well as the members' arcs, otherwise their memory
    // would stay in use after the cache is gone.
    c.clear_ephemeris_cache();
    EXPECT_TRUE(c.spare_arcs.arcs.empty());
}

// The J2000 rotation of 2026 needs the finals.1980 rows of that year (tests/data/ephemeris): the
// checks that rotate run in a process of their own whose data directory holds them.
std::string use_2026_tables(const testing::ScratchDir& dir) {
    // Both tables go into one directory because the environment variable names a single place to
    // look. copy_file throws if a source is absent, so a missing table stops the check at once.
    std::filesystem::copy_file(VELUNOR_TEST_DATA_DIR "ephemeris/finals.1980", dir.path() / "finals.1980");
    std::filesystem::copy_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat", dir.path() / "tai-utc.dat");
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);
    return "";
}

// Returns the reason for a failure, or an empty string when all went well, as do the other
// functions run in a fresh process. The scratch directory is the first local, so it stays in scope
// for all the builds that read tables from it.
std::string frame_flip_swaps_the_arcs() {
    const testing::ScratchDir dir;
    use_2026_tables(dir);
    Constellation c = stations(4);
    if (!c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU)) return "the build failed";
    // Plain addresses are recorded for a later identity check. Owning pointers would make this map
    // an outside holder of the arcs and change what the cache may do with them.
    MemberMap<const elements::Ephemeris*> teme = new_member_map<const elements::Ephemeris*>();
    for (const auto& [key, member] : c.satellites) teme.emplace(key, member.ephemeris.get());
    // Same window and step, other frame: this is the case that counts as a flip. The TEME arcs
    // being replaced move into the snapshot instead of being dropped.
    if (!c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::J2000, false, Device::CPU)) return "the build failed";
    if (!c.frame_flip_snapshot || c.frame_flip_snapshot->frame != ReferenceFrame::TEME) return "no TEME snapshot";
    for (const auto& [key, member] : c.satellites) {
        if (!member.ephemeris || member.ephemeris->states.front().reference_frame != ReferenceFrame::J2000) {
            return "no J2000 arc for " + key;
        }
    }
    // The request matches the snapshot, so the two sets trade places: the TEME arcs return at
    // their old addresses and the J2000 arcs become the snapshot.
    if (!c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU)) return "the build failed";
    for (const auto& [key, member] : c.satellites) {
        if (member.ephemeris.get() != teme.at(key)) return "the flip back did not restore the arc of " + key;
    }
    if (!c.frame_flip_snapshot || c.frame_flip_snapshot->frame != ReferenceFrame::J2000) return "no J2000 snapshot";
    // Another step is a new grid: propagated, and the J2000 arcs stay the snapshot.
    if (!c.cache_ephemeris(kStart, kEnd, TimeSpan{0, 300'000'000'000}, ReferenceFrame::TEME, false, Device::CPU)) {
        return "the build failed";
    }
    for (const auto& [key, member] : c.satellites) {
        if (member.ephemeris.get() == teme.at(key)) return "a new grid served the old arc of " + key;
    }
    // The snapshot must survive the change of step. The build replaced TEME arcs by TEME arcs, so
    // there was no flip and nothing to put in its place.
    if (!c.frame_flip_snapshot || c.frame_flip_snapshot->frame != ReferenceFrame::J2000) return "snapshot lost";
    // A frame change while a member has no arc keeps no snapshot.
    c.satellites.begin()->second.ephemeris.reset();
    if (!c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::J2000, false, Device::CPU)) return "the build failed";
    if (c.frame_flip_snapshot) return "a snapshot of an incomplete cache";
    return "";
}

TEST(Constellation, AFrameFlipBackSwapsTheArcsWithoutPropagating) {
    EXPECT_IN_FRESH_PROCESS(frame_flip_swaps_the_arcs);
}

TEST(Constellation, TheSnapshotCapIsInclusive) {
    // 559240 states of 120 bytes fit under the 64 MiB cap, one more does not; two members share
    // one arc so that no state list is built twice.
    for (const auto& [states, kept] : {std::pair{279'620u, true}, std::pair{279'621u, false}}) {
        auto arc = std::make_shared<elements::Ephemeris>();
        arc->states.resize(states);
        Constellation c = Constellation::new_unnamed();
        c.add_satellite("a", Satellite{});
        c.add_satellite("b", Satellite{});
        for (auto& [key, member] : c.satellites) member.ephemeris = arc;
        // The description is filled in by hand because no build ran. A snapshot stands for a
        // complete cache, so it needs the grid, frame and device as well as the arcs.
        c.ephemeris_cache_start = kStart;
        c.ephemeris_cache_end = kEnd;
        c.ephemeris_cache_step = kStep;
        c.ephemeris_cache_frame = ReferenceFrame::TEME;
        c.ephemeris_cache_device = Device::CPU;
        const auto snapshot = c.take_frame_flip_snapshot();
        EXPECT_EQ(snapshot.has_value(), kept) << states;
        if (snapshot) {
            // The snapshot shares the arc and does not copy it, so taking one costs no second
            // state list.
            EXPECT_EQ(snapshot->ephemerides.at("a").get(), arc.get());
        }
    }
}

TEST(Constellation, OnlyAnExplicitPurgeRemovesFailedMembers) {
    Constellation c = stations(2);
    Satellite orbitless;
    // A default satellite has no orbit of any kind, so each attempt to propagate it fails whatever
    // the device.
    orbitless.id = "orbitless";
    c.add_satellite("orbitless", orbitless);
    // The refresh of the screens keeps the member, and so does a plain build.
    c.ensure_teme_cache(kStart, kEnd, Device::CPU);
    EXPECT_EQ(c.satellites.size(), 3u);
    // The refresh chooses its own grid of 300 s. This also shows that a build really ran, since no
    // step had been recorded before.
    EXPECT_EQ(c.ephemeris_cache_step, (TimeSpan{0, 300'000'000'000}));
    EXPECT_FALSE(c.satellites.at("orbitless").ephemeris);
    // The build reports success although one member failed. A failure shows as a missing arc, and
    // the caller must check each member for it.
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU));
    EXPECT_EQ(c.satellites.size(), 3u);
    // The same request with the purge flag set: the member without an arc is now erased, and the
    // two stations stay.
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, true, Device::CPU));
    EXPECT_EQ(c.satellites.size(), 2u);
    EXPECT_FALSE(c.satellites.contains("orbitless"));
    // An explicit GPU request carries no numerical member: it stays uncached, or goes when purging.
    c.add_satellite("integrated", integrated_member("integrated"));
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::GPU));
    // The two stations left by the purge and the integrated member. Its orbit is valid, so it
    // lacks an arc only because of the requested device.
    EXPECT_EQ(c.satellites.size(), 3u);
    EXPECT_FALSE(c.satellites.at("integrated").ephemeris);
    ASSERT_TRUE(c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, true, Device::GPU));
    EXPECT_FALSE(c.satellites.contains("integrated"));
}

// The records of the constellation's own target, the elapsed times cut off after " in ".
std::vector<std::string> constellation_records(const testing::LogRecorder& recorder) {
    std::vector<std::string> out;
    // Each record is taken by value since its tail may be cut, which must not alter the recorder's
    // own list.
    for (std::string record : recorder.records()) {
        if (record.find(" velunor::bodies::constellation: ") == std::string::npos) continue;
        // Elapsed times differ from run to run. The last " in " is searched for, and the text
        // after it is dropped only when the record ends in 's', as a duration does. "... with SGP4
        // in 1.5ms" becomes "... with SGP4 in ", the form the expected lists use.
        if (const auto at = record.rfind(" in "); at != std::string::npos && record.back() == 's') {
            record.erase(at + 4);
        }
        out.push_back(std::move(record));
    }
    return out;
}

std::string failed_members_are_named_and_kept() {
    // The recorder is installed before the first build so that no record is missed.
    const auto& recorder = testing::install_log_recorder();
    Constellation c = stations(1);
    const std::string iss = c.sorted_ids().front();
    c.add_satellite("orbitless", Satellite{});
    c.ensure_teme_cache(kStart, kEnd, Device::CPU);
    if (c.satellites.size() != 2) return "the refresh removed a member";
    // The core count depends on the machine, so it is read from the thread pool and not written
    // into the expected text.
    const std::string cores = std::to_string(core::thread_count()) + " CPU cores";
    // The same failure is provoked on a lone satellite with the refresh's grid, which yields the
    // exact message without repeating its wording here.
    Satellite probe;
    const std::string failure = probe.build_ephemeris(kStart, kEnd, TimeSpan{0, 300'000'000'000}, ReferenceFrame::TEME)
                                    .error()
                                    .display();
    const std::string prefix = "INFO velunor::bodies::constellation: ";
    // Order matters as well as content: the SGP4 stage comes before the numerical one. The totals
    // count the members dispatched, so the orbitless one is included in "Propagated 2 satellites".
    std::string failures = testing::compare_records(
        constellation_records(recorder),
        {prefix + "Dispatching 2 satellites for ephemeris propagation",
         prefix + "Dispatching 1 TLEs for SGP4 propagation with " + cores, prefix + "Propagated 1 TLEs with SGP4 in ",
         prefix + "Dispatching 1 vectors for numerical propagation with " + cores,
         prefix + "Propagated 1 satellites numerically in ",
         "DEBUG velunor::bodies::constellation: Numerical cache_ephemeris failed for orbitless: " + failure,
         prefix + "Propagated 2 satellites from 2026-05-30T10:00:00.000000000Z to 2026-05-30T12:00:00.000000000Z at "
                  "300.0s step in "});
    if (!failures.empty()) return failures;
    // A flip back to a snapshot propagates and logs nothing.
    Constellation flip = stations(2);
    if (!flip.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU)) return "the build failed";
    // The snapshot is taken from the TEME arcs and merely relabelled J2000. The restore can then
    // be tested without a real rotation, which would need the 2026 tables that this process does
    // not set up.
    flip.frame_flip_snapshot = flip.take_frame_flip_snapshot();
    flip.frame_flip_snapshot->frame = ReferenceFrame::J2000;
    // The builds above have logged already, so the restore is judged by the growth of the list and
    // not by its being empty.
    const std::size_t before = recorder.records().size();
    if (!flip.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::J2000, false, Device::CPU)) {
        return "the build failed";
    }
    if (recorder.records().size() != before) return "the restore logged";
    if (flip.ephemeris_cache_frame != ReferenceFrame::J2000) return "the restore did not record its frame";
    return "";
}

TEST(Constellation, FailedMembersAreNamedAndKept) { EXPECT_IN_FRESH_PROCESS(failed_members_are_named_and_kept); }

// The build walks its members in byte-wise identifier order, keys that share their first eight
// bytes included: the failures of the numerical stage are named in that order.
std::string members_go_in_identifier_order() {
    const auto& recorder = testing::install_log_recorder();
    Constellation c = Constellation::new_unnamed();
    // "orbitles" is exactly eight bytes and a prefix of four other keys, so an order based on the
    // first eight bytes alone cannot separate them. The byte 0xff sorts last only when bytes
    // compare as unsigned; as a signed char it would come before the 's' of "orbitless".
    for (const char* key : {"orbitless-b", "orbitles\xff", "b", "orbitless", "orbitless-a", "orbitles", "a"}) {
        c.add_satellite(key, Satellite{});
    }
    // None of these members has an orbit, so each one fails in the numerical stage and leaves one
    // record. That makes the order of the walk visible in the log.
    if (!c.cache_ephemeris(kStart, kEnd, kStep, ReferenceFrame::TEME, false, Device::CPU)) return "the build failed";
    std::vector<std::string> named;
    const std::string marker = "Numerical cache_ephemeris failed for ";
    for (const std::string& record : constellation_records(recorder)) {
        const auto at = record.find(marker);
        // The key lies between the marker and the next colon. This works because no key in the
        // list contains a colon itself.
        if (at != std::string::npos) named.push_back(record.substr(at + marker.size(), record.find(':', at) - at - marker.size()));
    }
    const std::vector<std::string> expected = {"a", "b", "orbitles", "orbitless", "orbitless-a", "orbitless-b",
                                               "orbitles\xff"};
    if (named == expected) return "";
    std::string text = "named:";
    for (const std::string& key : named) text += " " + key;
    return text;
}

TEST(Constellation, MembersGoInIdentifierOrder) { EXPECT_IN_FRESH_PROCESS(members_go_in_identifier_order); }

TEST(Constellation, EnsureTemeCacheRefreshesOnlyWhatTheDescriptionDoesNotCover) {
    Constellation c = stations(2);
    // Only the description is written and no arc is built. The members are therefore empty while
    // the constellation claims to cover the window in TEME.
    c.set_cache_grid(kStart, kEnd, kStep, ReferenceFrame::TEME);
    c.ensure_teme_cache(kStart, kEnd, Device::CPU);
    EXPECT_FALSE(c.ephemeris_cache_device);  // a covering TEME description is taken at its word
    // The grid still covers the window, but the frame is not TEME, and that alone is enough to
    // force a build. The device, unset until now, is recorded by it.
    c.set_cache_grid(kStart, kEnd, kStep, ReferenceFrame::ITRF);
    c.ensure_teme_cache(kStart, kEnd, Device::CPU);
    EXPECT_EQ(c.ephemeris_cache_frame, ReferenceFrame::TEME);
    EXPECT_EQ(c.ephemeris_cache_device, Device::CPU);
    for (const auto& [key, member] : c.satellites) EXPECT_TRUE(member.ephemeris) << key;
}

// Gauss-Jackson members on 2016-06-01 (inside the Sun and Moon tables of tests/data/sun_moon),
// gravity, Sun and Moon without drag: "a" and "b" share one batch-integrator call under Auto, "c",
// whose step differs by 2e-9 s, is integrated on its own; every one gets an arc over the window
// and the two paths agree.
std::string integrated_members_take_both_paths() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "sun_moon", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    const ModifiedJulianDate start{57540, 0, TimeSystem::UTC};
    const ModifiedJulianDate end{57540, 600'000'000'000, TimeSystem::UTC};
    // Steps of 60 s over a window of 600 s give 600 / 60 + 1 = 11 states, the size checked for the
    // batch arc.
    const TimeSpan step{0, 60'000'000'000};
    const auto member = [&](double step_size) {
        CartesianState state;
        state.epoch = start;
        state.position = {{6878.0, 0.0, 0.0}};
        // The speed of a circular orbit, sqrt(mu / r), about 7.61 km/s at 6878 km. The factors 0.6
        // and 0.8 keep that length since 0.36 + 0.64 = 1, and they tilt the orbit by about 53
        // degrees.
        const double v = std::sqrt(398600.4415 / 6878.0);
        state.velocity = elements::CartesianVector{{0.0, 0.6 * v, 0.8 * v}};
        Satellite s = Satellite{}.with_cartesian_state(state);
        s.integrator.settings = propagation::IntegratorSettings::preset(frames::PerformancePriority::Balanced);
        s.integrator.settings.force_model.include_drag = false;
        s.integrator.settings.step_size = step_size;
        return s;
    };
    for (const Device device : {Device::Auto, Device::CPU}) {
        Constellation c = Constellation::new_unnamed();
        // The difference of 2e-9 s is above the 1e-9 s within which two steps count as equal, so
        // "c" cannot join the batch. It is still too small to change the orbit noticeably, which
        // is why the two paths can be compared.
        c.add_satellite("c", member(30.0 + 2e-9));
        c.add_satellite("b", member(30.0));
        c.add_satellite("a", member(30.0));
        // Purging is on, so a member whose integration fails disappears and is caught by the count
        // that follows.
        if (!c.cache_ephemeris(start, end, step, ReferenceFrame::TEME, true, device)) return "the build failed";
        if (c.satellites.size() != 3) return "a member was purged";
        for (const auto& [key, s] : c.satellites) {
            if (!ephemeris_covers(s.ephemeris.get(), start, end)) return "no covering arc for " + key;
        }
        const auto& a = *c.satellites.at("a").ephemeris;
        const auto& other = *c.satellites.at("c").ephemeris;
        // The grid is checked only under Auto, where "a" comes from the batch call. For the CPU
        // setting, coverage and agreement with "c" are enough.
        if (device == Device::Auto && (a.states.front().epoch != start || a.states.back().epoch != end ||
                                       a.states.size() != 11)) {
            return "the batch arc is not on the grid";
        }
        for (const CartesianState& state : a.states) {
            // The arc of "c" is evaluated at the epochs of "a", since the two need not store
            // states at the same times.
            const auto there = other.get_state_at_epoch(state.epoch);
            if (!there) return "no state of c at a grid epoch";
            for (int i = 0; i < 3; ++i) {
                // Written as a negated <= so that a NaN counts as a disagreement; a plain > would
                // let it pass. The bound is 1e-3 km, that is one metre.
                if (!(std::fabs(there->position.inner[i] - state.position.inner[i]) <= 1e-3)) {
                    return "the two paths disagree at " + time::to_iso(state.epoch);
                }
            }
        }
    }
    return "";
}

TEST(ConstellationStages, IntegratedMembersTakeTheBatchAndTheSingleRoad) {
    EXPECT_IN_FRESH_PROCESS(integrated_members_take_both_paths);
}

TEST(ConstellationStages, TheSharedTableTakesTheSmallestStepAndTheEarliestState) {
    // Whatever the members' order: spacing min(30 s orbit cap, smallest base step 20 s) = 20 s;
    // the earliest state (start + 50 s) reaches ceil(50 / 20) + 4 = 7 steps back.
    Satellite late = integrated_member("late");
    late.cartesian_state->epoch = kStart + TimeSpan{0, 100'000'000'000};
    late.integrator.settings.step_size = 60.0;
    Satellite early = integrated_member("early");
    early.cartesian_state->epoch = kStart + TimeSpan{0, 50'000'000'000};
    // A negative step still counts by its size: the table is expected to use 20 s, not -20 s and
    // not the 60 s of the other member.
    early.integrator.settings.step_size = -20.0;
    // Both orders are tried because a result that depended on the first member alone could pass in
    // one of them.
    for (const bool swapped : {false, true}) {
        std::vector<Satellite*> members = {&late, &early};
        if (swapped) std::swap(members[0], members[1]);
        const auto table = constellation::shared_environment_table(members, kStart, kEnd);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->spacing, 20'000'000'000);
        // Seven steps of 20 s are 140 s, and 50 - 140 = -90 s from the window start. The same sum
        // for "late" gives ceil(100 / 20) + 4 = 9 steps, or 100 - 180 = -80 s, so its reach is the
        // shorter one.
        const ModifiedJulianDate expected_start = kStart - TimeSpan{0, 90'000'000'000};
        EXPECT_EQ(table->start, expected_start);
    }
}

TEST(ConstellationStages, BatchSettingsMustAgreeInEveryField) {
    using propagation::IntegratorSettings;
    const IntegratorSettings base = IntegratorSettings::defaults();
    // `apply` is a plain function pointer, which a lambda without captures converts to. `change`
    // is the label printed when a row fails.
    struct Case {
        const char* change;
        void (*apply)(IntegratorSettings&);
        bool same;
    };
    const Case cases[] = {
        {"nothing", [](IntegratorSettings&) {}, true},
        {"step within 1e-9 s", [](IntegratorSettings& s) { s.step_size += 5e-10; }, true},
        {"step by 2e-9 s", [](IntegratorSettings& s) { s.step_size += 2e-9; }, false},
        {"include_tides", [](IntegratorSettings& s) { s.force_model.include_tides = !s.force_model.include_tides; },
         false},
        {"atmosphere_radius", [](IntegratorSettings& s) { s.force_model.atmosphere_radius += 1.0; }, false},
        {"central_body", [](IntegratorSettings& s) { s.force_model.central_body = CelestialBody::Moon; }, false},
        {"absolute_tolerance", [](IntegratorSettings& s) { s.absolute_tolerance *= 2.0; }, false},
        {"relative_tolerance", [](IntegratorSettings& s) { s.relative_tolerance *= 2.0; }, false},
        {"drag_model", [](IntegratorSettings& s) { s.force_model.drag_model = DragModel::HarrisPriester; }, false},
        {"use_adaptive_gravity",
         [](IntegratorSettings& s) { s.force_model.use_adaptive_gravity = !s.force_model.use_adaptive_gravity; },
         false},
    };
    for (const Case& c : cases) {
        // Each row starts again from the defaults, so a difference can only come from the one
        // field that row changes.
        IntegratorSettings changed = base;
        c.apply(changed);
        EXPECT_EQ(constellation::same_batch_settings(base, changed), c.same) << c.change;
    }
}

TEST(ConstellationStages, TheBatchReferenceIsTheFirstMemberInIdentifierOrder) {
    // Insertion order and map order put "c" first; identifier order makes "a" the reference, whose
    // tide setting excludes "c" while "b" (equal to "a") joins.
    for (const bool reversed : {false, true}) {
        MemberMap<Satellite> members = new_member_map<Satellite>();
        std::vector<std::string> keys = {"c", "b", "a"};
        if (reversed) std::reverse(keys.begin(), keys.end());
        for (const std::string& key : keys) {
            Satellite s = integrated_member(key);
            // "a" and "b" have tides on and "c" has them off. Had "c" been the reference, the
            // batch would hold "c" alone with tides off, and both the size and the settings checks
            // would fail.
            s.integrator.settings.force_model.include_tides = key != "c";
            members.emplace(key, std::move(s));
        }
        std::vector<std::string> ordered = {"a", "b", "c"};
        const auto batch = constellation::integrator_batch(members, ordered);
        ASSERT_TRUE(batch);
        // The size is asserted first because the next lines index both entries. Their order has to
        // follow `ordered`.
        ASSERT_EQ(batch->satellites.size(), 2u);
        EXPECT_EQ(batch->satellites[0].satellite_id, "a");
        EXPECT_EQ(batch->satellites[1].satellite_id, "b");
        EXPECT_TRUE(batch->settings.force_model.include_tides);
    }
}

std::string rotated_states_are_the_transform_of_the_teme_states() {
    const testing::ScratchDir dir;
    use_2026_tables(dir);
    Constellation c = stations(5);
    // 40000 s is 4000 s into the window and no multiple of the 600 s step. No cache has been built
    // here either, so the states come from propagation to this very epoch.
    const ModifiedJulianDate epoch{61190, 40'000'000'000'000, TimeSystem::UTC};
    const auto teme = c.states_at_epoch(epoch);
    if (teme.size() != 5) return "TEME states: " + std::to_string(teme.size());
    const auto j2000 = c.states_at_epoch_in_frame(epoch, ReferenceFrame::J2000);
    if (!j2000) return j2000.error();
    // One rotation serves all members because it depends on the epoch and the target frame, not on
    // the satellite.
    const auto transform = frames::rotations::rotation_between(epoch, ReferenceFrame::J2000).value();
    for (const auto& [key, state] : teme) {
        const auto own = c.satellites.at(key).state_at_epoch(epoch, ReferenceFrame::TEME).value();
        // Exact equality is intended, as the constellation and the member's own call should run
        // the same computation on the same input.
        if (state.position.inner != own.position.inner) return "TEME state of " + key;
        const auto [r, v] = frames::rotations::apply_rotation(transform, state.position.inner, state.velocity->inner);
        const CartesianState& rotated = j2000->at(key);
        if (rotated.position.inner != r || rotated.velocity->inner != v) return "rotated state of " + key;
        // The rotated states carry position and velocity only. The acceleration must be absent so
        // that no TEME value travels under a J2000 label.
        if (rotated.reference_frame != ReferenceFrame::J2000 || rotated.acceleration) return "frame of " + key;
    }
    const auto ric = c.states_at_epoch_in_frame(epoch, ReferenceFrame::RIC);
    // The error is read only when `ric` holds no value, since || stops at the first true operand.
    // RIC axes depend on a satellite's own motion, so one rotation per epoch cannot produce them.
    if (ric || ric.error() != "TEMEFrameTransform does not support target frame RIC") return "RIC accepted";
    // A member without an orbit is left out, not fatal.
    c.add_satellite("orbitless", Satellite{});
    // The count stays at five although the constellation now has six members, so callers must look
    // keys up in the result and not assume that each member has one.
    if (c.states_at_epoch(epoch).size() != 5) return "the orbitless member";
    return "";
}

TEST(ConstellationStates, RotatedStatesAreTheTransformOfTheTemeStates) {
    EXPECT_IN_FRESH_PROCESS(rotated_states_are_the_transform_of_the_teme_states);
}

}  // namespace test_constellation
}  // namespace
}  // namespace velunor::bodies
