// The Horizons vector-table reader: a state-vector table as JPL Horizons writes it (position and
// velocity without labels, km and km/day, Julian dates in TDB), read into TEME knots at UTC epochs.
// The axes are those the header's "Reference frame :" line names: ICRF (the GCRS axes, what
// Horizons writes today) or FK5/J2000, or, without such a line, the J2000 mean equator and equinox.
// A header that names other axes (Horizons' "Ecliptic of J2000.0", or an older table's
// "Coordinate systm:" on the ecliptic) is refused: the reader has no rotation for them, and read
// as equatorial the vectors would be 23 degrees off. The Sun and Moon tables of the bodies module
// are its callers.
#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/line_reader.hpp"
#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "core/text_parse.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "eop/eop_tables.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/finals_1980.hpp"
#include "eop/table_bounds.hpp"
#include "eop/time_conversions.hpp"
#include "frames/rotations.hpp"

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

// A header line naming axes the reader cannot take: its number, its key and the frame it names.
struct HeaderFrame {
    std::size_t line = 0;
    std::string key;
    std::string frame;
};

// The scan of the data section: markers, records of three lines, and the first error met.
class TableScan {
public:
    // `body` is the table's body name: the positions of "sun" and "moon" must lie at that body's
    // distance from the geocentre.
    TableScan(TabulatedRows& rows, std::string_view body) : rows_(rows), body_(body) {}

    // Takes one line; false ends the scan (the end marker, or an error).
    bool take(std::string_view line) {
        ++line_number_;
        switch (expect_) {
            case Expect::Position: {
                const auto position = leading_numbers<3>(line);
                if (!position) return implausible("the position line does not begin with three numbers (X Y Z, km)");
                const auto& p = *position;
                auto fault = eop::bounds::horizons_components_fault(p, "position");
                if (!fault) {
                    fault = eop::bounds::body_distance_fault(body_, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
                }
                if (fault) return implausible(std::move(*fault));
                pending_position_ = *position;
                expect_ = Expect::Velocity;
                return true;
            }
            case Expect::Velocity: {
                const auto velocity = leading_numbers<3>(line);
                if (!velocity) {
                    return implausible("the velocity line does not begin with three numbers (VX VY VZ, km/day)");
                }
                const auto& v = *velocity;
                auto fault = eop::bounds::horizons_components_fault(v, "velocity");
                if (!fault) {
                    // km/day in the file, km/s in the bound.
                    fault = eop::bounds::body_speed_fault(body_,
                                                          std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 86400.0);
                }
                if (fault) return implausible(std::move(*fault));
                rows_.julian_dates.push_back(pending_date_);
                rows_.positions.push_back(pending_position_);
                rows_.velocities.push_back(*velocity);
                record_lines_.push_back(record_line_);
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
        if (!in_data_) return note_header_line(trimmed);
        if (trimmed.empty()) return true;
        std::string_view rest = trimmed;
        const auto date = core::parse_f64(core::next_token(rest));
        if (!date) return implausible("the record's first line does not begin with its Julian date (TDB)");
        // Epochs ascend at the table's step: a record missing, repeated or out of place would be
        // bridged by the interpolation as if the body had moved so.
        if (auto fault = epochs_.next(*date)) return implausible(std::move(*fault));
        pending_date_ = *date;
        record_line_ = line_number_;
        expect_ = Expect::Position;
        return true;
    }

    // The scan's verdict once the lines have ended: a record cut short by the end of the file (or
    // by the end marker) is invalid, and named by its line.
    [[nodiscard]] bool failed() const noexcept { return failed_ || expect_ != Expect::Start; }
    void finish() {
        if (!failed_ && expect_ != Expect::Start && !implausible_) {
            implausible_.emplace(EphemerisImplausibleRecord{
                record_line_, expect_ == Expect::Position ? "the record ends after its epoch line: it is not whole"
                                                          : "the record ends after its position line: it is not whole"});
        }
    }
    // Whether the header names ICRF axes ("Reference frame : ICRF", also Horizons' older
    // "ICRF/J2000.0"): the GCRS axes, 23 mas of frame bias away from the J2000 mean equator.
    [[nodiscard]] bool icrf_axes() const noexcept { return icrf_axes_; }
    // The header line that named axes the reader cannot take, if that ended the scan.
    [[nodiscard]] const std::optional<HeaderFrame>& unsupported_frame() const noexcept { return unsupported_frame_; }
    // The epoch line of each record read.
    [[nodiscard]] const std::vector<std::size_t>& record_lines() const noexcept { return record_lines_; }
    // The error of a record that reads but lies where the body cannot be, if that ended the scan.
    [[nodiscard]] const std::optional<EphemerisImplausibleRecord>& implausible() const noexcept { return implausible_; }

private:
    enum class Expect { Start, Position, Velocity };

    bool fail() {
        failed_ = true;
        return false;
    }

    // Reads the axes a header line names; false (the end of the scan) for axes the reader cannot
    // take. Horizons names the frame on "Reference frame :" and, in tables before 2021, the plane on
    // "Coordinate systm:" ("Earth Mean Equator and Equinox of Reference Epoch" or "Ecliptic and
    // Mean Equinox of Reference Epoch") beside an "ICRF/J2000.0" frame.
    bool note_header_line(std::string_view line) {
        constexpr std::string_view kFrameKey = "Reference frame";
        constexpr std::string_view kSystemKey = "Coordinate systm";
        if (const auto frame = header_value(line, kFrameKey)) {
            if (frame->starts_with("ICRF")) {
                icrf_axes_ = true;
            } else if (is_j2000_mean_equator(*frame)) {
                icrf_axes_ = false;
            } else {
                return refuse_frame(kFrameKey, *frame);
            }
        } else if (const auto system = header_value(line, kSystemKey)) {
            if (*system != "Earth Mean Equator and Equinox of Reference Epoch") {
                return refuse_frame(kSystemKey, *system);
            }
        }
        return true;
    }

    // The text after "{key} :" (blanks around the colon allowed), trimmed; none for another line.
    static std::optional<std::string_view> header_value(std::string_view line, std::string_view key) noexcept {
        if (!line.starts_with(key)) return std::nullopt;
        std::string_view rest = core::trim_whitespace(line.substr(key.size()));
        if (!rest.starts_with(':')) return std::nullopt;
        return core::trim_whitespace(rest.substr(1));
    }

    // The names of the J2000 mean equator and equinox (the FK5 axes at J2000.0), read without the
    // frame bias.
    static bool is_j2000_mean_equator(std::string_view frame) noexcept {
        constexpr std::array<std::string_view, 5> kNames = {"FK5/J2000.0", "FK5/J2000", "J2000.0", "J2000", "EME2000"};
        for (std::string_view name : kNames) {
            if (frame == name) return true;
        }
        return false;
    }

    bool refuse_frame(std::string_view key, std::string_view frame) {
        unsupported_frame_.emplace(HeaderFrame{line_number_, std::string(key), std::string(frame)});
        return fail();
    }

    bool implausible(std::string what) {
        implausible_.emplace(EphemerisImplausibleRecord{line_number_, std::move(what)});
        return fail();
    }

    TabulatedRows& rows_;
    std::string_view body_;
    std::size_t line_number_ = 0;
    std::size_t record_line_ = 0;  // the epoch line of the record being read
    eop::bounds::HorizonsEpochs epochs_;
    std::vector<std::size_t> record_lines_;
    std::optional<EphemerisImplausibleRecord> implausible_;
    std::optional<HeaderFrame> unsupported_frame_;
    Expect expect_ = Expect::Start;
    bool in_data_ = false;
    bool failed_ = false;
    bool icrf_axes_ = false;
    double pending_date_ = 0.0;
    frames::Vector3 pending_position_{};
};

// ICRF rows as J2000 rows, r_J2000 = B r_ICRF, for the J2000 → TEME conversion of the knots (which
// enters its chain through Bᵀ, so the file's own axes are what reach TEME).
void icrf_rows_to_j2000(TabulatedRows& rows) noexcept {
    for (frames::Vector3& r : rows.positions) r = frames::multiply(frames::rotations::kFrameBias, r);
    for (frames::Vector3& v : rows.velocities) v = frames::multiply(frames::rotations::kFrameBias, v);
}

// Row 0 as the first knot. It is converted here rather than by tabulated_row_state because a
// first row before the Earth-orientation table (none of the rows covered) is an error of the
// read, not the end of a table.
Result<CartesianState, EphemerisReadError> first_knot(const TabulatedRows& rows) {
    const time::ModifiedJulianDate tdb =
        time::from_float_days(rows.julian_dates[0] - time::kJulianDateMinusMjd, time::TimeSystem::TDB);
    auto utc = time::to_system(tdb, time::TimeSystem::UTC);
    if (!utc) return Err{EphemerisReadError(std::move(utc).error())};
    auto finals = eop::finals_1980_table();
    if (!finals) return Err{EphemerisReadError(std::move(finals).error())};
    auto fields = eop::finals_1980::lookup(**finals, time::day_count(*utc), false);
    if (!fields && !ephemeris::past_finals_end(time::day_count(*utc))) {
        return Err{EphemerisReadError(std::move(fields).error())};
    }

    const frames::Vector3& v = rows.velocities[0];
    const frames::Vector3 velocity{v[0] / 86400.0, v[1] / 86400.0, v[2] / 86400.0};
    auto teme = ephemeris::j2000_state_to_teme(*utc, rows.positions[0], velocity);
    if (!teme) return Err{EphemerisReadError(EphemerisFrameTransform{std::move(teme).error()})};
    return CartesianState{*utc, CartesianVector{teme->first}, CartesianVector{teme->second}, std::nullopt,
                          core::ReferenceFrame::TEME};
}

// Whether the Earth-orientation table covers row `row`'s day or the day lies past its end (where
// the conversion to TEME takes the model's pole offsets). A missing table or an epoch that cannot be
// converted to UTC is an error of the read.
Result<bool, EphemerisReadError> row_covered(const TabulatedRows& rows, std::size_t row) {
    const time::ModifiedJulianDate tdb =
        time::from_float_days(rows.julian_dates[row] - time::kJulianDateMinusMjd, time::TimeSystem::TDB);
    auto utc = time::to_system(tdb, time::TimeSystem::UTC);
    if (!utc) return Err{EphemerisReadError(std::move(utc).error())};
    auto finals = eop::finals_1980_table();
    if (!finals) return Err{EphemerisReadError(std::move(finals).error())};
    const double day = time::day_count(*utc);
    return eop::finals_1980::lookup(**finals, day, false) || ephemeris::past_finals_end(day);
}

// The index of the first row the Earth-orientation table covers, or rows.size() when none is. A
// table that starts before the orientation data (a long ephemeris with a short finals file) is
// read from the first row it can convert rather than refused.
Result<std::size_t, EphemerisReadError> first_covered_row(const TabulatedRows& rows) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto covered = row_covered(rows, row);
        if (!covered) return Err{std::move(covered).error()};
        if (*covered) return row;
    }
    return rows.size();
}

void drop_leading_rows(TabulatedRows& rows, std::size_t count) {
    const auto n = static_cast<std::ptrdiff_t>(count);
    rows.julian_dates.erase(rows.julian_dates.begin(), rows.julian_dates.begin() + n);
    rows.positions.erase(rows.positions.begin(), rows.positions.begin() + n);
    rows.velocities.erase(rows.velocities.begin(), rows.velocities.begin() + n);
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
    TableScan scan(rows, satellite_id);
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
    scan.finish();
    if (const auto& frame = scan.unsupported_frame()) {
        return Err{EphemerisReadError(
            EphemerisUnsupportedFrame{core::path_text(path), frame->line, frame->key, frame->frame})};
    }
    if (scan.implausible()) return Err{EphemerisReadError(*scan.implausible())};
    if (scan.failed()) return Err{EphemerisReadError(EphemerisInvalidRecord{})};
    if (rows.size() < 2) return Err{EphemerisReadError(EphemerisMissingSection{})};
    // Each record must lie where its neighbours put it: a damaged digit inside the distance bounds
    // would otherwise be interpolated as the body's motion.
    if (auto fault = eop::bounds::horizons_neighbour_fault(rows.julian_dates, rows.positions, rows.velocities)) {
        const std::size_t line = scan.record_lines()[fault->record] + (fault->velocity ? 2 : 1);
        return Err{EphemerisReadError(EphemerisImplausibleRecord{line, std::move(fault->what)})};
    }
    if (scan.icrf_axes()) icrf_rows_to_j2000(rows);

    const std::size_t in_file = rows.size();
    auto skipped = first_covered_row(rows);
    if (!skipped) return Err{std::move(skipped).error()};
    // With fewer than two covered rows there is no table: the first row's error is the answer.
    if (in_file - *skipped >= 2) drop_leading_rows(rows, *skipped);
    auto first = first_knot(rows);
    if (!first) return Err{std::move(first).error()};
    Ephemeris ephemeris = Ephemeris::create(std::move(satellite_id), std::nullopt, std::move(*first), rows.size());
    auto appended = append_rows_isolated(ephemeris, rows);
    if (!appended) return Err{std::move(appended).error()};
    if (*skipped > 0) {
        VELUNOR_LOG(log::Level::Info, kLogTarget,
                    "{}: records {} to {} of {} loaded, those the Earth-orientation table covers (MJD {} to {} UTC)",
                    core::path_text(path), *skipped + 1, *skipped + ephemeris.states.size(), in_file,
                    ephemeris.states.front().epoch.days, ephemeris.states.back().epoch.days);
    } else if (ephemeris.states.size() < rows.size()) {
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
