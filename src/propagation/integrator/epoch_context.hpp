// What the force evaluation needs at every epoch it is called with: the rotation from TEME to the
// Earth-fixed frame and the positions of the Sun and the Moon. They come, in this order, from a
// shared table precomputed over a uniform grid (EpochContextTable), from the memos of the
// integrator's workspace (IntegrationWorkspace), or from the Earth-orientation table and the body
// position functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "environment/atmosphere/atmosphere_model.hpp"
#include "environment/celestial_body.hpp"
#include "environment/force_model_options.hpp"
#include "environment/gravity_field.hpp"
#include "environment/solid_tides.hpp"
#include "core/core_error.hpp"
#include "core/result.hpp"
#include "eop/finals_1980.hpp"
#include "frames/matrix3.hpp"
#include "propagation/integrator/epoch_memo.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::integrator {

using frames::Matrix3;
using frames::Vector3;

// Rotations and Sun and Moon positions over the grid start + k·spacing, k < n. Immutable once
// built and shared between integrators and threads.
struct EpochContextTable {
    std::vector<std::optional<Matrix3>> rotations;  // TEME → Earth-fixed; absent where it failed
    std::vector<std::optional<Vector3>> sun;        // km, TEME, from the tabulated Sun
    std::vector<std::optional<Vector3>> moon;       // km, TEME, from the tabulated Moon
    time::ModifiedJulianDate start{};
    std::int64_t spacing = 0;  // ns

    // The grid index of an epoch: same time system as `start`, at most 100000 days after it, an
    // exact multiple of the spacing, inside the table. None otherwise.
    [[nodiscard]] std::optional<std::size_t> index_of(const time::ModifiedJulianDate& epoch) const noexcept;
};

// The largest table built: later grid epochs fall through to the workspace memos. It bounds the
// memory of a call over a long span (about 150 bytes per entry).
inline constexpr std::size_t kMaxContextTableEntries = 262'144;

// The grid of n = ceil((end − start) / step) + 1 epochs (1 when the quotient is negative or not a
// number, at most kMaxContextTableEntries), spacing = step rounded to whole nanoseconds. Rotations
// are always tabulated; the tabulated Sun and Moon positions only with `tabulate_bodies`. Grids
// from 512 epochs on are built in parallel chunks on the thread pool; every entry is computed at
// its exact grid epoch, so the table does not depend on the number of threads.
[[nodiscard]] std::shared_ptr<const EpochContextTable> build_epoch_context_table(const time::ModifiedJulianDate& start,
                                                                               const time::ModifiedJulianDate& end,
                                                                               double step_seconds,
                                                                               bool tabulate_bodies);

// The per-integrator memos and scratch storage. Exclusively owned by one integrator and used by one
// thread at a time. Memos are valid within one propagation call (`reset` drops them); the gravity
// scratch and the storage of the hash tables survive.
struct IntegrationWorkspace {
    struct DensityMemo {
        bool valid = false;
        time::ModifiedJulianDate epoch{};
        double altitude = 0.0;
        double density = 0.0;
    };
    struct TideMemo {
        bool valid = false;
        time::ModifiedJulianDate epoch{};
        bodies::SolidTideDeltas deltas{};
    };
    struct BodyCache {
        bool valid = false;
        time::ModifiedJulianDate epoch{};
        bool horizons = false;
        Vector3 position{};
    };
    struct SpaceWeatherMemo {
        bool valid = false;
        std::int64_t day = 0;
        std::int64_t slot = 0;
        std::optional<bodies::atmosphere::NrlmsiseSpaceWeather> inputs;
    };
    struct ThirdBodyMemo {
        bool valid = false;
        time::ModifiedJulianDate epoch{};
        Vector3 sum{};
        std::optional<Vector3> sun;
    };

    DensityMemo density;
    std::optional<double> inclination;
    TideMemo tide;
    BodyCache sun_cache;
    BodyCache moon_cache;
    SpaceWeatherMemo space_weather;
    ThirdBodyMemo third_body;
    std::optional<bodies::GravityWorkspace> gravity;
    EpochMemo<Matrix3> rotation_memo;
    EpochMemo<Vector3> position_memo;
    eop::FinalsStencilCache finals_cache;
    std::shared_ptr<const EpochContextTable> table;

    // Invalidates every memo and empties the hash tables (their storage kept), clears the Finals
    // interpolation cache and refers to `context_table`; the gravity scratch stays.
    void reset(std::shared_ptr<const EpochContextTable> context_table) noexcept;
};

// The TEME → Earth-fixed rotation at an epoch, and the UTC MJD when it had to be computed.
struct EarthRotation {
    Matrix3 rotation{};
    std::optional<double> mjd_utc;
};

// From the table, the memo, or R = R2(−xp)·R1(−yp)·R3(GMST) with the IAU 1982 sidereal time at
// UT1 and the finals.1980 polar motion (no equation of the equinoxes). EOPUnavailable "UTC
// conversion failed: {}" or "Finals 1980 lookup failed: {}" when the tables do not serve the epoch.
[[nodiscard]] Result<EarthRotation, CoreError> earth_rotation_at(const time::ModifiedJulianDate& epoch,
                                                                 IntegrationWorkspace& workspace);

// The Sun or Moon position (km, TEME): Horizons from the tables (the context table first), else
// the analytic series. EphemerisUnavailable "Sun" or "Moon" when there is none.
[[nodiscard]] Result<Vector3, CoreError> body_position(bodies::EphemerisSource source, bodies::CelestialBody body,
                                                       const time::ModifiedJulianDate& epoch,
                                                       IntegrationWorkspace& workspace);

}  // namespace velunor::propagation::integrator
