// The Horizons vector-table reader: a state-vector table as JPL Horizons writes it (position and
// velocity without labels, km and km/day, J2000 axes, Julian dates in TDB), read into TEME knots at
// UTC epochs. The Sun and Moon tables of the bodies module are its callers.
#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "core/line_reader.hpp"
#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "core/text_parse.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_1980.hpp"
#include "time/epoch_numbers.hpp"
#include "time/time_conversions.hpp"

namespace velunor::elements {
namespace {

constexpr const char* kLogTarget = "velunor::elements::ephemeris";
constexpr std::size_t kReadBufferBytes = 1'048'576;
// Horizons writes about 420 bytes per record with its default formatting.
constexpr std::size_t kBytesPerRecord = 420;
constexpr std::size_t kMinimumCapacity = 1024;
constexpr std::size_t kUnknownSizeCapacity = 4096;

core::IoError io_error_of(const core::FileReadError& error) {
    switch (error.kind) {
        case core::FileReadError::Kind::InvalidUtf8: return core::IoError::invalid_data(error.message());
        case core::FileReadError::Kind::NotRegularFile:
        case core::FileReadError::Kind::TooLarge: return core::IoError::other(error.message());
        case core::FileReadError::Kind::Open:
        case core::FileReadError::Kind::Read: break;
    }
    return core::IoError::from_code(error.os_error);
}

// The first `N` whitespace-separated tokens of a line as floats; none when a token is missing or
// is not a number. Tokens after them are ignored.
template <std::size_t N>
std::optional<std::array<double, N>> leading_numbers(std::string_view line) noexcept {
    std::array<double, N> values{};
    for (double& value : values) {
        const auto number = core::parse_f64(core::next_token(line));
        if (!number) return std::nullopt;
        value = *number;
    }
    return values;
}

// The scan of the data section: markers, records of three lines, and the first error met.
class TableScan {
public:
    explicit TableScan(TabulatedRows& rows) : rows_(rows) {}

    // Takes one line; false ends the scan (the end marker, or an error).
    bool take(std::string_view line) {
        switch (expect_) {
            case Expect::Position: {
                const auto position = leading_numbers<3>(line);
                if (!position) return fail();
                pending_position_ = *position;
                expect_ = Expect::Velocity;
                return true;
            }
            case Expect::Velocity: {
                const auto velocity = leading_numbers<3>(line);
                if (!velocity) return fail();
                rows_.julian_dates.push_back(pending_date_);
                rows_.positions.push_back(pending_position_);
                rows_.velocities.push_back(*velocity);
                expect_ = Expect::Start;
                return true;
            }
            case Expect::Start: break;
        }
        const std::string_view trimmed = core::trim_whitespace(line);
        if (trimmed == "$$EOE") return false;
        if (trimmed == "$$SOE") {
            in_data_ = true;
            return true;
        }
        if (!in_data_ || trimmed.empty()) return true;
        std::string_view rest = trimmed;
        const auto date = core::parse_f64(core::next_token(rest));
        if (!date) return fail();
        pending_date_ = *date;
        expect_ = Expect::Position;
        return true;
    }

    // The scan's verdict once the lines have ended: a record cut short by the end of the file is
    // invalid.
    [[nodiscard]] bool failed() const noexcept { return failed_ || expect_ != Expect::Start; }

private:
    enum class Expect { Start, Position, Velocity };

    bool fail() {
        failed_ = true;
        return false;
    }

    TabulatedRows& rows_;
    Expect expect_ = Expect::Start;
    bool in_data_ = false;
    bool failed_ = false;
    double pending_date_ = 0.0;
    frames::Vector3 pending_position_{};
};

// Row 0 as the first knot. It is converted here rather than by tabulated_row_state because a
// first row outside the Earth-orientation table is an error of the read, not the end of a table.
Result<CartesianState, EphemerisReadError> first_knot(const TabulatedRows& rows) {
    const time::ModifiedJulianDate tdb =
        time::from_float_days(rows.julian_dates[0] - time::kJulianDateMinusMjd, time::TimeSystem::TDB);
    auto utc = time::to_system(tdb, time::TimeSystem::UTC);
    if (!utc) return Err{EphemerisReadError(std::move(utc).error())};
    auto finals = eop::finals_1980_table();
    if (!finals) return Err{EphemerisReadError(std::move(finals).error())};
    auto fields = eop::finals_1980::lookup(**finals, time::day_count(*utc), false);
    if (!fields) return Err{EphemerisReadError(std::move(fields).error())};

    const frames::Vector3& v = rows.velocities[0];
    const frames::Vector3 velocity{v[0] / 86400.0, v[1] / 86400.0, v[2] / 86400.0};
    auto teme = ephemeris::j2000_state_to_teme(*utc, rows.positions[0], velocity);
    if (!teme) return Err{EphemerisReadError(EphemerisFrameTransform{std::move(teme).error()})};
    return CartesianState{*utc, CartesianVector{teme->first}, CartesianVector{teme->second}, std::nullopt,
                          core::ReferenceFrame::TEME};
}

// Rows 1 onward, their chunks on the worker pool. The caller may be a pool worker holding a table
// lock (a lazy table load from inside a parallel loop): isolation keeps this thread, while it waits
// for its chunks, from taking up an outer task that would ask for the same lock.
Status<EphemerisReadError> append_rows_isolated(Ephemeris& ephemeris, const TabulatedRows& rows) {
    std::optional<Status<EphemerisReadError>> outcome;
    core::isolate([&] {
        try {
            outcome.emplace(ephemeris.append_tabulated_rows(rows));
        } catch (const std::exception& error) {
            outcome.emplace(Err{EphemerisReadError(core::IoError::other(error.what()))});
        }
    });
    return std::move(*outcome);
}

}  // namespace

Result<Ephemeris, EphemerisReadError> Ephemeris::from_horizons_file(std::filesystem::path path,
                                                                    std::string satellite_id) {
    TabulatedRows rows;
    TableScan scan(rows);
    const auto reserve = [&](std::optional<std::size_t> size) {
        std::size_t capacity = kUnknownSizeCapacity;
        if (size) {
            const std::size_t records = *size / kBytesPerRecord;
            capacity = records > kMinimumCapacity ? records : kMinimumCapacity;
        }
        rows.julian_dates.reserve(capacity);
        rows.positions.reserve(capacity);
        rows.velocities.reserve(capacity);
    };
    const auto on_line = [&](std::string_view line) { return scan.take(line); };
    // Read as a reference data file: a FIFO, a device or an oversized file is refused.
    Status<core::FileReadError> read =
        core::detail::read_lines(path, kReadBufferBytes, reserve, on_line, core::kDataFileReading);
    if (!read) return Err{EphemerisReadError(io_error_of(read.error()))};
    if (scan.failed()) return Err{EphemerisReadError(EphemerisInvalidRecord{})};
    if (rows.size() < 2) return Err{EphemerisReadError(EphemerisMissingSection{})};

    auto first = first_knot(rows);
    if (!first) return Err{std::move(first).error()};
    Ephemeris ephemeris = Ephemeris::create(std::move(satellite_id), std::nullopt, std::move(*first), rows.size());
    auto appended = append_rows_isolated(ephemeris, rows);
    if (!appended) return Err{std::move(appended).error()};
    if (ephemeris.states.size() < rows.size()) {
        VELUNOR_LOG(log::Level::Debug, kLogTarget, "{}: {} of {} records within the Earth-orientation table",
                    core::path_text(path), ephemeris.states.size(), rows.size());
    }

    ephemeris.uniform_grid = UniformGrid{ephemeris.states.front().epoch,
                                         (rows.julian_dates[1] - rows.julian_dates[0]) * 86400.0, true};
    ephemeris.cached_radius_bounds = ephemeris.compute_radius_bounds();
    ephemeris.continuous_timeline = ContinuousTimeline::build(ephemeris.states);
    return ephemeris;
}

}  // namespace velunor::elements
