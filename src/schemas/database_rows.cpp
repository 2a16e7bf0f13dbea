#include "schemas/database_rows.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/value_checks.hpp"
#include "core/thread_pool.hpp"
#include "elements/geodetic.hpp"
#include "elements/tle/tle.hpp"
#include "elements/topocentric_state/tamro_observation.hpp"
#include "eop/calendar.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_1980.hpp"
#include "frames/teme.hpp"
#include "objects/satellite/tle_history.hpp"
#include "schemas/database_cells.hpp"

namespace velunor::schemas::database {
namespace {

using arrow::Column;
using arrow::Frame;
using core::ReferenceFrame;

// Looks a column up: none when absent; a layout message is returned as is.
Result<std::optional<Column>, std::string> lookup(const Frame& frame, std::string_view name) {
    return frame.column(name);
}

}  // namespace

struct ObservationRows::Columns {
    std::optional<Column> id, epoch, right_ascension, declination, range, visual_magnitude, radar_cross_section,
        sensor_id, provider_id, ravn_id, sensor_latitude, sensor_longitude, sensor_altitude;
};

namespace {

using ObservationColumns = ObservationRows::Columns;

Result<ObservationColumns, std::string> observation_columns(const Frame& frame) {
    ObservationColumns c;
    struct Entry {
        const char* name;
        std::optional<Column> ObservationColumns::*member;
        bool required;
    };
    static constexpr std::array<Entry, 13> kEntries{{
        {"id", &ObservationColumns::id, true},
        {"epoch", &ObservationColumns::epoch, true},
        {"right_ascension", &ObservationColumns::right_ascension, false},
        {"declination", &ObservationColumns::declination, false},
        {"range", &ObservationColumns::range, false},
        {"visual_magnitude", &ObservationColumns::visual_magnitude, false},
        {"radar_cross_section", &ObservationColumns::radar_cross_section, false},
        {"sensor_id", &ObservationColumns::sensor_id, true},
        {"provider_id", &ObservationColumns::provider_id, false},
        {"ravn_id", &ObservationColumns::ravn_id, false},
        {"sensor_latitude", &ObservationColumns::sensor_latitude, true},
        {"sensor_longitude", &ObservationColumns::sensor_longitude, true},
        {"sensor_altitude", &ObservationColumns::sensor_altitude, true},
    }};
    for (const Entry& e : kEntries) {
        auto found = lookup(frame, e.name);
        if (!found) return Err{std::move(found).error()};
        if (!*found && e.required) return Err{fmt::format("missing required RAVN PostgreSQL column {}", e.name)};
        c.*(e.member) = std::move(*found);
    }
    return c;
}

const Column* handle(const std::optional<Column>& column) { return column ? &*column : nullptr; }

// NaN and infinity are legal database floats but neither a measurement nor a site, and a latitude
// or declination lies within the poles: the reason a read value is refused, with its column.
constexpr double kHalfPi = 1.5707963267948966;
enum class Bound : bool { Finite, Polar };

std::optional<std::string> refusal(double value, std::string_view name, Bound bound) {
    if (!std::isfinite(value)) return fmt::format("{} must be finite", name);
    if (bound == Bound::Polar && !(std::fabs(value) <= kHalfPi)) {
        return fmt::format("{} must be within [-pi/2, pi/2] rad", name);
    }
    return std::nullopt;
}
std::optional<std::string> refusal(const std::optional<double>& value, std::string_view name, Bound bound) {
    return value ? refusal(*value, name, bound) : std::nullopt;
}

// The TEME state of a site fixed to the Earth at a UTC epoch, with the Earth-orientation table
// the caller fetched once: the arithmetic of the general ITRF to TEME change, bit for bit, with
// only the three table columns the rotation uses (UT1-UTC and the two polar-motion angles)
// interpolated. None when the epoch is not UTC or the table does not cover it; the general
// change then runs and words any failure.
std::optional<elements::CartesianState> site_in_teme(const eop::Finals1980& table,
                                                     const time::ModifiedJulianDate& epoch,
                                                     const elements::CartesianVector& site) {
    if (epoch.time_system != time::TimeSystem::UTC) return std::nullopt;
    const double mjd_utc = time::day_count(epoch);
    const auto at = eop::finals_detail::locate(table.rows, table.first_mjd, table.last_mjd, mjd_utc);
    if (!at) return std::nullopt;
    constexpr std::size_t kUt1Utc = 0, kPolarX = 2, kPolarY = 4;
    double ut1_utc = 0.0, polar_x = 0.0, polar_y = 0.0;
    if (at->exact) {
        const eop::FinalsRow& row = table.rows[at->index];
        ut1_utc = row[kUt1Utc];
        polar_x = row[kPolarX];
        polar_y = row[kPolarY];
    } else {
        const std::array<const eop::FinalsRow*, 4> stencil{&table.rows[at->index], &table.rows[at->index + 1],
                                                           &table.rows[at->index + 2], &table.rows[at->index + 3]};
        ut1_utc = eop::finals_detail::interpolate_column(stencil, kUt1Utc, at->weights);
        polar_x = eop::finals_detail::interpolate_column(stencil, kPolarX, at->weights);
        polar_y = eop::finals_detail::interpolate_column(stencil, kPolarY, at->weights);
    }
    const double mjd_ut1 = mjd_utc + ut1_utc / time::kNanosPerDayF64;
    const frames::Matrix3 w = frames::teme::itrf_to_pef_matrix(polar_x, polar_y);
    const frames::Vector3 at_rest{};  // the site's Earth-fixed velocity
    const frames::PositionVelocity teme =
        frames::teme::pef_to_teme(mjd_ut1, frames::multiply(w, site.inner), frames::multiply(w, at_rest));
    return elements::CartesianState{epoch, elements::CartesianVector{teme.position},
                                    elements::CartesianVector{*teme.velocity}, std::nullopt, ReferenceFrame::TEME};
}

// One row's values, read in column order, built into a new observation at `slot`
// (uninitialised storage); the first reader message is returned, the slot then left empty.
// The process-wide Earth-orientation table, fetched by the first row of a block that needs it
// (a table that cannot be had is asked for again by the next row, as the general change does).
class FinalsTable {
public:
    const eop::Finals1980* get() {
        if (table_ == nullptr) {
            if (auto table = eop::finals_1980_table()) table_ = *table;
        }
        return table_;
    }

private:
    const eop::Finals1980* table_ = nullptr;
};

std::optional<std::string> convert_row(const ObservationColumns& c, FinalsTable& finals, std::size_t row,
                                       estimation::Observation* slot) {
    // Plain float and text columns are read straight from their arrays; any other layout goes
    // through its cell.
    auto required_text = [&](const std::optional<Column>& column, std::string_view name) -> Result<std::string, std::string> {
        if (column->is_plain_text() && row < column->length()) {
            const std::optional<std::string_view> text = column->text_at(row);
            if (!text) return Err{fmt::format("{} must not be null", name)};
            return std::string(*text);
        }
        auto cell = read_cell(*column, row, name);
        if (!cell) return Err{std::move(cell).error()};
        return required_string(*cell, name);
    };
    auto required_number = [&](const std::optional<Column>& column, std::string_view name) -> Result<double, std::string> {
        if (column->is_plain_float64() && row < column->length()) {
            const std::optional<double> value = column->float64_at(row);
            if (!value) return Err{fmt::format("{} must not be null", name)};
            return *value;
        }
        auto cell = read_cell(*column, row, name);
        if (!cell) return Err{std::move(cell).error()};
        return required_f64(*cell, name);
    };
    auto parse_failure = [&](std::string message) {
        return std::optional<std::string>(fmt::format("failed to parse RAVN PostgreSQL row {}: {}", row, message));
    };
#define VELUNOR_ROW_READ(var, expr)                          \
    auto var = (expr);                                       \
    if (!var) return parse_failure(std::move(var).error())
#define VELUNOR_ROW_CHECK(var, name, bound) \
    if (auto refused = refusal(*var, name, Bound::bound)) return parse_failure(std::move(*refused))
#define VELUNOR_VALUE_CHECK(expr) \
    if (auto checked = (expr); !checked) return parse_failure(std::move(checked).error())

    VELUNOR_ROW_READ(id, required_text(c.id, "id"));
    auto epoch_cell = read_cell(*c.epoch, row, "epoch");
    if (!epoch_cell) return parse_failure(std::move(epoch_cell).error());
    VELUNOR_ROW_READ(epoch, cell_to_epoch(*epoch_cell));
    VELUNOR_ROW_READ(right_ascension, optional_f64(handle(c.right_ascension), row, "right_ascension"));
    VELUNOR_ROW_CHECK(right_ascension, "right_ascension", Finite);
    VELUNOR_ROW_READ(declination, optional_f64(handle(c.declination), row, "declination"));
    VELUNOR_ROW_CHECK(declination, "declination", Polar);
    VELUNOR_ROW_READ(range, optional_f64(handle(c.range), row, "range"));
    VELUNOR_ROW_CHECK(range, "range", Finite);
    if (*range) VELUNOR_VALUE_CHECK(core::check_non_negative("range", **range, " km"));
    // A row is one line of sight or one range: both angles or neither, and something measured.
    if (right_ascension->has_value() != declination->has_value()) {
        return parse_failure(*right_ascension ? "right_ascension without declination"
                                              : "declination without right_ascension");
    }
    if (!*right_ascension && !*range) {
        return parse_failure("no measurement: right_ascension, declination and range are all null");
    }
    VELUNOR_ROW_READ(visual_magnitude, optional_f64(handle(c.visual_magnitude), row, "visual_magnitude"));
    VELUNOR_ROW_CHECK(visual_magnitude, "visual_magnitude", Finite);
    VELUNOR_ROW_READ(radar_cross_section, optional_f64(handle(c.radar_cross_section), row, "radar_cross_section"));
    VELUNOR_ROW_CHECK(radar_cross_section, "radar_cross_section", Finite);
    VELUNOR_ROW_READ(sensor_id, required_text(c.sensor_id, "sensor_id"));
    VELUNOR_ROW_READ(provider_id, optional_string(handle(c.provider_id), row, "provider_id"));
    VELUNOR_ROW_READ(ravn_id, optional_string(handle(c.ravn_id), row, "ravn_id"));
    VELUNOR_ROW_READ(latitude, required_number(c.sensor_latitude, "sensor_latitude"));
    VELUNOR_ROW_CHECK(latitude, "sensor_latitude", Polar);
    VELUNOR_ROW_READ(longitude, required_number(c.sensor_longitude, "sensor_longitude"));
    VELUNOR_ROW_CHECK(longitude, "sensor_longitude", Finite);
    VELUNOR_VALUE_CHECK(core::check_longitude_radians("sensor_longitude", *longitude));
    VELUNOR_ROW_READ(altitude, required_number(c.sensor_altitude, "sensor_altitude"));
    VELUNOR_ROW_CHECK(altitude, "sensor_altitude", Finite);
    VELUNOR_VALUE_CHECK(core::check_site_altitude("sensor_altitude", *altitude));
#undef VELUNOR_ROW_READ
#undef VELUNOR_ROW_CHECK
#undef VELUNOR_VALUE_CHECK

    const elements::CartesianVector site = elements::geodetic::geodetic_to_earth_fixed(*latitude, *longitude, *altitude);
    std::optional<elements::CartesianState> observer;
    if (const eop::Finals1980* table = finals.get()) observer = site_in_teme(*table, *epoch, site);
    if (!observer) {
        const elements::CartesianState fixed{*epoch, site, elements::CartesianVector{}, std::nullopt, ReferenceFrame::ITRF};
        auto changed = elements::to_reference_frame(fixed, ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
        if (!changed) return fmt::format("failed to build RAVN PostgreSQL row {}: {}", row, changed.error());
        observer = std::move(*changed);
    }

    elements::TopocentricElements topocentric{};
    topocentric.right_ascension = *right_ascension;
    topocentric.declination = *declination;
    topocentric.range = *range;
    // Built where it lives: the record is large and a move would copy most of it.
    estimation::Observation& o = *new (slot) estimation::Observation();
    o.id = std::move(*id);
    o.sensor.id = std::move(*sensor_id);
    if (*right_ascension || *declination) o.sensor.angular_noise = elements::DEFAULT_ANGULAR_NOISE_RAD;
    if (*range) o.sensor.range_noise = elements::DEFAULT_RANGE_NOISE_KM;
    o.topocentric_state = elements::TopocentricState{*epoch, topocentric, ReferenceFrame::TEME, std::move(*observer)};
    o.light_time_correction = true;
    o.visual_magnitude = *visual_magnitude;
    o.radar_cross_section = *radar_cross_section;
    o.observed_satellite_id = std::move(*ravn_id);
    o.expected_satellite_id = std::move(*provider_id);
    return std::nullopt;
}

// The refusals one failed call spells out; the rest are counted.
constexpr std::size_t kRavnShownFaults = 5;

}  // namespace

ObservationRows::ObservationRows(std::unique_ptr<Columns> columns, std::size_t height) noexcept
    : columns_(std::move(columns)), height_(height) {}
ObservationRows::ObservationRows(ObservationRows&&) noexcept = default;
ObservationRows& ObservationRows::operator=(ObservationRows&&) noexcept = default;
ObservationRows::~ObservationRows() = default;

Result<ObservationRows, std::string> ObservationRows::from_frame(const Frame& frame) {
    auto columns = observation_columns(frame);
    if (!columns) return Err{std::move(columns).error()};
    return ObservationRows(std::make_unique<Columns>(std::move(*columns)), frame.height());
}

Status<std::string> ObservationRows::build_into(std::span<estimation::Observation* const> slots) const {
    const ObservationColumns& c = *columns_;
    const std::size_t height = std::min(height_, slots.size());

    // Contiguous blocks of rows, four per worker: enough that a worker slowed by a busy machine
    // leaves its share to the others, few enough that each block's rows stay together. Every row
    // is converted, so that a refusal names every bad row (the first few in row order, with their
    // count), whatever the pool size.
    const std::size_t count = std::min<std::size_t>(height, std::max<std::size_t>(1, core::thread_count() * 4));
    struct BlockFaults {
        std::vector<std::size_t> rows;      // every failing row of the block, in order (their slots are empty)
        std::vector<std::string> messages;  // the messages of the first kRavnShownFaults of them
    };
    std::vector<BlockFaults> faults(count);
    // Each built row's id hash, taken on the pool while the id is fresh in the cache.
    std::vector<std::uint64_t> id_hashes(height);
    core::parallel_for(count, [&](std::size_t b) {
        const std::size_t begin = height * b / count;
        const std::size_t end = height * (b + 1) / count;
        FinalsTable finals;
        BlockFaults& mine = faults[b];
        for (std::size_t row = begin; row < end; ++row) {
            if (auto message = convert_row(c, finals, row, slots[row])) {
                if (mine.messages.size() < kRavnShownFaults) mine.messages.push_back(std::move(*message));
                mine.rows.push_back(row);
                continue;
            }
            id_hashes[row] = std::hash<std::string_view>{}(slots[row]->id);
        }
    });
    std::size_t failures = 0;
    for (const BlockFaults& f : faults) failures += f.rows.size();

    std::vector<std::string> shown;
    if (failures == 0) {
        // Each row names one observation: a repeated id is refused with the row that gave it first.
        // An open-addressed table of (hash, row + 1) keeps this pass a small part of the whole: a
        // node-based map over the ids doubled the time of a 500,000-row frame.
        std::size_t capacity = 16;
        while (capacity < 2 * height) capacity *= 2;
        struct Entry {
            std::uint64_t hash = 0;
            std::size_t row_plus_one = 0;  // 0: empty
        };
        std::vector<Entry> table(capacity);
        const std::size_t mask = capacity - 1;
        for (std::size_t row = 0; row < height; ++row) {
            const std::uint64_t hash = id_hashes[row];
            std::size_t at = static_cast<std::size_t>(hash) & mask;
            std::optional<std::size_t> first;
            for (; table[at].row_plus_one != 0; at = (at + 1) & mask) {
                const Entry& e = table[at];
                if (e.hash == hash && slots[e.row_plus_one - 1]->id == slots[row]->id) {
                    first = e.row_plus_one - 1;
                    break;
                }
            }
            if (!first) {
                table[at] = Entry{hash, row + 1};
                continue;
            }
            if (shown.size() < kRavnShownFaults) {
                shown.push_back(fmt::format("failed to parse RAVN PostgreSQL row {}: id {} repeats row {}", row,
                                            slots[row]->id, *first));
            }
            ++failures;
        }
        if (failures == 0) return Unit{};
        for (std::size_t row = 0; row < height; ++row) std::destroy_at(slots[row]);
    } else {
        for (std::size_t b = 0; b < count; ++b) {
            const std::size_t begin = height * b / count;
            const std::size_t end = height * (b + 1) / count;
            const BlockFaults& f = faults[b];
            std::size_t next_fault = 0;
            for (std::size_t row = begin; row < end; ++row) {
                if (next_fault < f.rows.size() && f.rows[next_fault] == row) {
                    ++next_fault;
                    continue;
                }
                std::destroy_at(slots[row]);
            }
        }
        for (BlockFaults& f : faults) {
            for (std::string& m : f.messages) {
                if (shown.size() < kRavnShownFaults) shown.push_back(std::move(m));
            }
        }
    }
    if (failures == 1) return Err{std::move(shown.front())};
    std::string out = fmt::format("{} bad RAVN PostgreSQL rows, the first {}: ", failures, shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (k > 0) out += "; ";
        out += shown[k];
    }
    return Err{std::move(out)};
}

Result<bodies::Constellation, std::string> constellation_from_elset_frame(const Frame& frame,
                                                                          const time::ModifiedJulianDate& start,
                                                                          const time::ModifiedJulianDate& end,
                                                                          const time::TimeSpan& step,
                                                                          bool purge_on_fail,
                                                                          ReferenceFrame frame_code) {
    // The window is checked before any row: the ephemeris builder would word an end before the
    // start as an invalid step size.
    if (end < start) {
        return Err{fmt::format("end ({}) must not be before start ({})", time::to_iso(end), time::to_iso(start))};
    }
    std::optional<Column> columns[3];
    constexpr const char* kRequired[3] = {"ravn_id", "elset_line_1", "elset_line_2"};
    for (int k = 0; k < 3; ++k) {
        auto found = lookup(frame, kRequired[k]);
        if (!found) return Err{std::move(found).error()};
        if (!*found) return Err{fmt::format("missing required RAVN PostgreSQL column {}", kRequired[k])};
        columns[k] = std::move(*found);
    }
    auto name_column = lookup(frame, "name");
    if (!name_column) return Err{std::move(name_column).error()};

    // Objects in order of first appearance; each keeps the name of its first row, its parsed sets
    // and whether any of its sets failed to parse.
    struct Group {
        std::string ravn_id;
        std::optional<std::string> name;
        std::vector<elements::TLE> tles;
        bool failed = false;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t row = 0; row < frame.height(); ++row) {
        std::string texts[3];
        for (int k = 0; k < 3; ++k) {
            auto cell = read_cell(*columns[k], row, kRequired[k]);
            if (!cell) return Err{std::move(cell).error()};
            auto text = required_string(*cell, kRequired[k]);
            if (!text) return Err{std::move(text).error()};
            texts[k] = std::move(*text);
        }
        auto name = optional_string(handle(*name_column), row, "name");
        if (!name) return Err{std::move(name).error()};
        auto [at, inserted] = index.try_emplace(texts[0], groups.size());
        if (inserted) groups.push_back(Group{texts[0], std::move(*name), {}, false});
        Group& group = groups[at->second];
        auto tle = elements::TLE::from_lines(texts[1], texts[2]);
        if (!tle) {
            if (!purge_on_fail) {
                return Err{fmt::format("failed to parse element set for ravn_id {} (row {}): {}", texts[0], row,
                                       tle.error().display())};
            }
            group.failed = true;
            continue;
        }
        group.tles.push_back(std::move(*tle));
    }

    const std::size_t total = groups.size();
    std::vector<Group*> work;
    work.reserve(total);
    for (Group& g : groups) {
        if (!g.failed) work.push_back(&g);
    }
    std::vector<std::optional<Result<bodies::Satellite, CoreError>>> built(work.size());
    core::parallel_for_each_task(work.size(), [&](std::size_t k) {
        Group& g = *work[k];
        auto satellite = bodies::satellite_from_tles(g.ravn_id, std::move(g.tles), start, end, step, frame_code);
        if (satellite) satellite->name = g.name;
        built[k].emplace(std::move(satellite));
    });

    bodies::Constellation constellation = bodies::Constellation::new_unnamed();
    for (std::size_t k = 0; k < work.size(); ++k) {
        Result<bodies::Satellite, CoreError>& result = *built[k];
        if (result) {
            constellation.add_satellite(work[k]->ravn_id, *result);
            continue;
        }
        const std::string reason = result.error().display();
        if (!purge_on_fail) return Err{fmt::format("failed to build ephemeris for ravn_id {}: {}", work[k]->ravn_id, reason)};
        VELUNOR_LOG(log::Level::Debug, kRavnLogTarget, "ravn_postgres_elset_df_to_constellation: dropping ravn_id {}: {}",
                    work[k]->ravn_id, reason);
    }
    const std::size_t count = constellation.satellites.size();
    if (count == total) {
        VELUNOR_LOG(log::Level::Info, kRavnLogTarget, "ravn_postgres elset constellation: {}/{} satellites built", total,
                    total);
    } else {
        VELUNOR_LOG(log::Level::Warn, kRavnLogTarget, "ravn_postgres elset constellation: {}/{} satellites built, {} dropped",
                    count, total, total - count);
    }
    constellation.set_cache_grid(start, end, step, frame_code);
    return constellation;
}

}  // namespace velunor::schemas::database
