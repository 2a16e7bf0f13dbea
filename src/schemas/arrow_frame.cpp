/*
 * Takes over a stream of Arrow record batches through the C interface and gives typed, read-only
 * access to its columns. Frame::from_stream() pulls the schema and all batches and owns them until
 * the frame is released; Frame::column() finds a column by name, derives its type from the format
 * string and checks the arrays of every non-empty batch. The Column accessors then read the
 * buffers without further checks, relying on that validation, and display_text() turns a cell into
 * text. Columns and text views point into the frame's memory and must not outlive it.
 */
#include "schemas/arrow_frame.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/float_text.hpp"

namespace velunor::schemas::arrow {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// ---- formats -------------------------------------------------------------------------------------

std::optional<TimeUnit> unit_of(char c) {
    // The letters follow the Arrow format strings, where the unit comes after a prefix such as
    // "ts" or "tD". Alone, the same letters name other types: 's' is Int16 and 'n' is Null.
    switch (c) {
        case 's': return TimeUnit::Seconds;
        case 'm': return TimeUnit::Milliseconds;
        case 'u': return TimeUnit::Microseconds;
        case 'n': return TimeUnit::Nanoseconds;
        default: return std::nullopt;
    }
}

// The layout of a (non-dictionary) format string.
ColumnType type_of_format(std::string_view f) {
    // Unknown formats are no error here. They end as Other, whose cells are shown as unsupported,
    // so a frame with exotic columns can still be used for the rest.
    ColumnType t;
    // Returns a copy of t as it stands, so the unit and the time zone flag have to be set before
    // the call.
    auto simple = [&](Layout layout) {
        t.layout = layout;
        return t;
    };
    if (f.size() == 1) {
        switch (f[0]) {
            case 'n': return simple(Layout::Null);
            case 'b': return simple(Layout::Boolean);
            case 'c': return simple(Layout::Int8);
            case 'C': return simple(Layout::UInt8);
            case 's': return simple(Layout::Int16);
            case 'S': return simple(Layout::UInt16);
            case 'i': return simple(Layout::Int32);
            case 'I': return simple(Layout::UInt32);
            case 'l': return simple(Layout::Int64);
            case 'L': return simple(Layout::UInt64);
            case 'e': return simple(Layout::Float16);
            case 'f': return simple(Layout::Float32);
            case 'g': return simple(Layout::Float64);
            case 'u': return simple(Layout::Utf8);
            case 'U': return simple(Layout::LargeUtf8);
            default: break;
        }
    }
    if (f == "vu") return simple(Layout::Utf8View);
    if (f == "tdD") return simple(Layout::Date32);
    if (f == "tdm") return simple(Layout::Date64);
    if (f.size() == 3 && f[0] == 't' && f[1] == 't') {
        // A day has 86400 s or 86400000 ms, which fit 32 bits, but 86400000000 µs, which do not.
        // So seconds and milliseconds come only as Time32, the finer units only as Time64, and
        // other pairings do not exist.
        if (f[2] == 's' || f[2] == 'm') {
            t.unit = *unit_of(f[2]);
            return simple(Layout::Time32);
        }
        if (f[2] == 'u' || f[2] == 'n') {
            t.unit = *unit_of(f[2]);
            return simple(Layout::Time64);
        }
    }
    if (f.size() == 3 && f[0] == 't' && f[1] == 'D' && unit_of(f[2])) {
        t.unit = *unit_of(f[2]);
        return simple(Layout::Duration);
    }
    if (f.size() >= 4 && f[0] == 't' && f[1] == 's' && unit_of(f[2]) && f[3] == ':') {
        t.unit = *unit_of(f[2]);
        // The zone name follows the colon: "tsu:" has size 4 and no zone, "tsu:UTC" has size 7 and
        // one. Only its presence is recorded.
        t.has_time_zone = f.size() > 4;
        return simple(Layout::Timestamp);
    }
    // Unions and run-end encoded arrays carry no validity bitmap of their own.
    if (f.starts_with("+u") || f == "+r") t.has_validity = false;
    return simple(Layout::Other);
}

// Used to accept a column's format as the index type of a dictionary.
bool is_integer(Layout l) {
    switch (l) {
        case Layout::Int8: case Layout::UInt8: case Layout::Int16: case Layout::UInt16:
        case Layout::Int32: case Layout::UInt32: case Layout::Int64: case Layout::UInt64: return true;
        default: return false;
    }
}

bool is_text(Layout l) { return l == Layout::Utf8 || l == Layout::LargeUtf8 || l == Layout::Utf8View; }

template <class T>
T load(const void* buffer, std::int64_t index) {
    // Copying the bytes instead of dereferencing a cast pointer keeps the read defined for buffers
    // that are not aligned to T. The index counts elements from the start of the buffer, the array
    // offset already included.
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(buffer) + static_cast<std::size_t>(index) * sizeof(T),
                sizeof(T));
    return value;
}

bool bit(const void* bitmap, std::int64_t index) {
    const auto* bytes = static_cast<const unsigned char*>(bitmap);
    // Arrow bitmaps number their bits from the least significant one: index 10 is bit 2 of byte 1.
    return ((bytes[index >> 3] >> (index & 7)) & 1U) != 0;
}

// Widens an IEEE half-precision value, which a double represents exactly.
double half_to_double(std::uint16_t h) {
    const int sign = (h >> 15) & 1;
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    double value;
    if (exponent == 0) {
        // Zero and subnormals: no implicit leading bit, so the smallest pattern 0x0001 gives
        // 2^−24.
        value = std::ldexp(static_cast<double>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    } else {
        // Adds the implicit leading bit as 1024 and scales for the 10 mantissa bits and the bias
        // of 15. 0x3C00 has exponent 15 and mantissa 0, so 1024 × 2^−10 = 1.
        value = std::ldexp(static_cast<double>(mantissa + 1024), exponent - 25);
    }
    // Negating instead of multiplying by a sign keeps negative zero: 0x8000 becomes −0.0.
    return sign != 0 ? -value : value;
}

// ---- validation ----------------------------------------------------------------------------------

using Check = std::optional<std::string>;  // a message, or none when the layout holds

Check fail(std::string text) { return Check{std::move(text)}; }

// The array's logical cells [0, needed) must exist; checks the shape common to every layout.
Check check_shape(const ArrowArray& a, std::int64_t needed, std::int64_t buffers_wanted, bool at_least = false) {
    // In the Arrow C interface a null release callback marks a structure whose contents are gone,
    // so nothing else of it may be read.
    if (a.release == nullptr) return fail("array already released");
    if (a.length < 0 || a.offset < 0) return fail("negative length or offset");
    // Guarantees that offset + length + 1 fits 64 bits. The extra one is for text columns, which
    // store one offset more than they have cells.
    if (a.length > std::numeric_limits<std::int64_t>::max() - a.offset - 1) return fail("length overflows");
    if (needed > a.length) return fail(fmt::format("array of length {} holds fewer than {} values", a.length, needed));
    // Layouts with a fixed set of buffers need the exact count, while view columns carry any
    // number of text buffers and ask for a minimum.
    if (at_least ? a.n_buffers < buffers_wanted : a.n_buffers != buffers_wanted) {
        return fail(fmt::format("{} buffers where {} are expected", a.n_buffers, buffers_wanted));
    }
    if (a.n_buffers > 0 && a.buffers == nullptr) return fail("missing buffer list");
    if (a.n_children < 0 || (a.n_children > 0 && a.children == nullptr)) return fail("missing child list");
    return std::nullopt;
}

Check check_validity(const ArrowArray& a) {
    // A null count of −1 means that the producer has not counted, which is allowed without a
    // bitmap. A positive count is not, because valid_at() takes every cell of an array without a
    // bitmap as valid and would read the nulls as data.
    if (a.n_buffers >= 1 && a.buffers[0] == nullptr && a.null_count != 0 && a.null_count != -1) {
        return fail("null count without a validity bitmap");
    }
    return std::nullopt;
}

// A (non-dictionary) array of `layout`, of which the logical cells [0, needed) are read.
Check check_values(const ArrowArray& a, Layout layout, std::int64_t needed) {
    const std::int64_t end = a.offset + needed;  // physical end
    switch (layout) {
        case Layout::Null:
            return check_shape(a, needed, 0, true);
        case Layout::Boolean: {
            if (auto c = check_shape(a, needed, 2)) return c;
            if (auto c = check_validity(a)) return c;
            if (end > 0 && a.buffers[1] == nullptr) return fail("missing value buffer");
            return std::nullopt;
        }
        case Layout::Utf8:
        case Layout::LargeUtf8: {
            if (auto c = check_shape(a, needed, 3)) return c;
            if (auto c = check_validity(a)) return c;
            // An array without cells may leave out even its offsets.
            if (a.buffers[1] == nullptr) return needed == 0 ? std::nullopt : fail("missing offset buffer");
            const bool large = layout == Layout::LargeUtf8;
            auto offset_at = [&](std::int64_t i) -> std::int64_t {
                return large ? load<std::int64_t>(a.buffers[1], i) : load<std::int32_t>(a.buffers[1], i);
            };
            std::int64_t previous = offset_at(a.offset);
            if (previous < 0) return fail("negative text offset");
            // n cells have n + 1 offsets, so the loop includes `end`. Offsets 0, 3, 3, 7 describe
            // texts of 3, 0 and 4 bytes. Since they never decrease, the lengths formed in
            // text_at() cannot be negative.
            for (std::int64_t i = a.offset + 1; i <= end; ++i) {
                const std::int64_t next = offset_at(i);
                if (next < previous) return fail("text offsets decrease");
                previous = next;
            }
            // The text buffer may be null as long as all the cells checked are empty.
            if (previous > offset_at(a.offset) && a.buffers[2] == nullptr) return fail("missing text buffer");
            return std::nullopt;
        }
        case Layout::Utf8View: {
            if (auto c = check_shape(a, needed, 3, true)) return c;
            if (auto c = check_validity(a)) return c;
            // The buffers are the bitmap, the views, any number of text buffers, and last the
            // 64-bit sizes of those text buffers. With 5 buffers there are 2 for text, at
            // positions 2 and 3.
            const std::int64_t data_buffers = a.n_buffers - 3;
            const void* sizes = a.buffers[a.n_buffers - 1];
            if (data_buffers > 0 && sizes == nullptr) return fail("missing buffer sizes");
            if (end > 0 && a.buffers[1] == nullptr) return fail("missing view buffer");
            for (std::int64_t k = 0; k < data_buffers; ++k) {
                if (load<std::int64_t>(sizes, k) < 0) return fail("negative buffer size");
                if (load<std::int64_t>(sizes, k) > 0 && a.buffers[2 + k] == nullptr) return fail("missing text buffer");
            }
            for (std::int64_t i = a.offset; i < end; ++i) {
                // The view of a null cell may hold anything, so it must not make the column fail.
                if (a.buffers[0] != nullptr && !bit(a.buffers[0], i)) continue;
                const auto* view = static_cast<const unsigned char*>(a.buffers[1]) + i * 16;
                std::int32_t length, index, start;
                std::memcpy(&length, view, 4);
                if (length < 0) return fail("negative text length");
                // Texts up to 12 bytes lie within the 16-byte view itself and refer to no buffer.
                if (length <= 12) continue;
                std::memcpy(&index, view + 8, 4);
                std::memcpy(&start, view + 12, 4);
                if (index < 0 || index >= data_buffers) return fail("text view names a missing buffer");
                // Added in 64 bits: a start of 2000000000 and a length of 500000000 would overflow
                // a 32-bit sum.
                if (start < 0 || static_cast<std::int64_t>(start) + length > load<std::int64_t>(sizes, index)) {
                    return fail("text view outside its buffer");
                }
            }
            return std::nullopt;
        }
        case Layout::Other:
            return check_shape(a, needed, 0, true);
        default: {
            if (auto c = check_shape(a, needed, 2)) return c;
            if (auto c = check_validity(a)) return c;
            // Shared by the fixed-width layouts: one bitmap and one value buffer, which may be
            // null when there is nothing to read.
            if (end > 0 && a.buffers[1] == nullptr) return fail("missing value buffer");
            return std::nullopt;
        }
    }
}

// The text of a valid cell of a text array at physical index i.
std::string_view text_at(const ArrowArray& a, Layout layout, std::int64_t i) {
    // Relies on check_values() having passed for this cell. The result points into the array's
    // buffers and copies nothing.
    if (layout == Layout::Utf8View) {
        const auto* view = static_cast<const unsigned char*>(a.buffers[1]) + i * 16;
        std::int32_t length;
        std::memcpy(&length, view, 4);
        // A short text starts right after the 4-byte length. Longer ones keep a 4-byte prefix
        // there, then the buffer index and the start within that buffer.
        if (length <= 12) return {reinterpret_cast<const char*>(view + 4), static_cast<std::size_t>(length)};
        std::int32_t index, start;
        std::memcpy(&index, view + 8, 4);
        std::memcpy(&start, view + 12, 4);
        return {static_cast<const char*>(a.buffers[2 + index]) + start, static_cast<std::size_t>(length)};
    }
    std::int64_t begin, end;
    if (layout == Layout::LargeUtf8) {
        begin = load<std::int64_t>(a.buffers[1], i);
        end = load<std::int64_t>(a.buffers[1], i + 1);
    } else {
        begin = load<std::int32_t>(a.buffers[1], i);
        end = load<std::int32_t>(a.buffers[1], i + 1);
    }
    // Returns before the text buffer is touched, which may be null when all texts are empty.
    if (end == begin) return {};
    return {static_cast<const char*>(a.buffers[2]) + begin, static_cast<std::size_t>(end - begin)};
}

std::int64_t integer_at(const ArrowArray& a, Layout layout, std::int64_t i) {
    // Widens the index and value types to 64 bits with their sign handling intact, so a UInt32 of
    // 4294967295 stays positive. UInt64 would fall to the signed default, so callers load that
    // layout themselves.
    switch (layout) {
        case Layout::Int8: return load<std::int8_t>(a.buffers[1], i);
        case Layout::UInt8: return load<std::uint8_t>(a.buffers[1], i);
        case Layout::Int16: return load<std::int16_t>(a.buffers[1], i);
        case Layout::UInt16: return load<std::uint16_t>(a.buffers[1], i);
        case Layout::Int32: return load<std::int32_t>(a.buffers[1], i);
        case Layout::UInt32: return load<std::uint32_t>(a.buffers[1], i);
        default: return load<std::int64_t>(a.buffers[1], i);
    }
}

bool valid_at(const ArrowArray& a, std::int64_t i) {
    // No buffers or no bitmap means that no cell is null. The Null layout would count as valid
    // here too, so cell() handles it beforehand.
    return a.n_buffers < 1 || a.buffers[0] == nullptr || bit(a.buffers[0], i);
}

// The value of a valid cell at physical index i of a non-dictionary array.
CellValue value_at(const ArrowArray& a, const ColumnType& t, Layout layout, std::int64_t i) {
    // The layout is a separate argument because a dictionary cell is decoded with the layout of
    // the dictionary's values while the column's own layout describes the indices.
    CellValue v;
    v.unit = t.unit;
    v.has_time_zone = t.has_time_zone;
    switch (layout) {
        case Layout::Null: v.kind = CellKind::Null; break;
        case Layout::Boolean:
            v.kind = CellKind::Boolean;
            v.boolean = bit(a.buffers[1], i);
            break;
        case Layout::Int8: case Layout::Int16: case Layout::Int32: case Layout::Int64:
            v.kind = CellKind::Signed;
            v.signed_value = integer_at(a, layout, i);
            break;
        case Layout::UInt8: case Layout::UInt16: case Layout::UInt32:
            v.kind = CellKind::Unsigned;
            v.unsigned_value = static_cast<std::uint64_t>(integer_at(a, layout, i));
            break;
        case Layout::UInt64:
            v.kind = CellKind::Unsigned;
            v.unsigned_value = load<std::uint64_t>(a.buffers[1], i);
            break;
        case Layout::Float16:
            // Half-precision cells are reported as Float32, so users of CellValue need no third
            // float kind.
            v.kind = CellKind::Float32;
            v.float_value = half_to_double(load<std::uint16_t>(a.buffers[1], i));
            break;
        case Layout::Float32:
            v.kind = CellKind::Float32;
            v.float_value = static_cast<double>(load<float>(a.buffers[1], i));
            break;
        case Layout::Float64:
            v.kind = CellKind::Float64;
            v.float_value = load<double>(a.buffers[1], i);
            break;
        case Layout::Utf8: case Layout::LargeUtf8: case Layout::Utf8View:
            v.kind = CellKind::Text;
            v.text = text_at(a, layout, i);
            break;
        case Layout::Date32:
            v.kind = CellKind::Date;
            v.signed_value = load<std::int32_t>(a.buffers[1], i);
            break;
        case Layout::Date64: {
            const std::int64_t ms = load<std::int64_t>(a.buffers[1], i);
            v.kind = CellKind::Date;
            // Division truncates toward zero, so a negative remainder needs one day less. For −1
            // ms the quotient is 0 and the remainder −1, which gives day −1, 1969-12-31.
            v.signed_value = ms / kDayMs - ((ms % kDayMs) < 0 ? 1 : 0);
            break;
        }
        case Layout::Time32:
            v.kind = CellKind::Time;
            v.signed_value = load<std::int32_t>(a.buffers[1], i);
            break;
        case Layout::Time64:
            v.kind = CellKind::Time;
            v.signed_value = load<std::int64_t>(a.buffers[1], i);
            break;
        case Layout::Timestamp:
            v.kind = CellKind::Datetime;
            v.signed_value = load<std::int64_t>(a.buffers[1], i);
            break;
        case Layout::Duration:
            v.kind = CellKind::Duration;
            v.signed_value = load<std::int64_t>(a.buffers[1], i);
            break;
        case Layout::Other: v.kind = CellKind::Other; break;
    }
    return v;
}

// ---- display -------------------------------------------------------------------------------------

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// The proleptic Gregorian date of a day count since 1970-01-01.
Civil civil_from_days(std::int64_t z) {
    // Moves the origin to 1 March of year 0, so that a leap day is the last day of its computing
    // year. Day 0 becomes 719468, which is era 4 and day 135080 within it.
    z += 719468;
    // A Gregorian cycle of 400 years has 146097 days. The subtraction for negative z makes the
    // division round down, which keeps the day within the era between 0 and 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint64_t>(z - era * 146097);
    // Takes out the leap days before dividing by 365. For day 135080 this is (135080 − 92 + 3 − 0)
    // / 365 = 369, so the year is 369 + 4 × 400 = 1969.
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Counts months from March, where five months together have 153 days. Day 306 of the year
    // gives month 10 and day 1, which the lines below turn into January.
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the computing year that began the March before, so the
    // calendar year is one higher: 1969 becomes 1970 and day 0 is 1970-01-01.
    return {y + (m <= 2 ? 1 : 0), m, d};
}

std::int64_t per_second(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Seconds: return 1;
        case TimeUnit::Milliseconds: return 1'000;
        case TimeUnit::Microseconds: return 1'000'000;
        case TimeUnit::Nanoseconds: return 1'000'000'000;
    }
    return 1;
}

int fraction_digits(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Seconds: return 0;
        case TimeUnit::Milliseconds: return 3;
        case TimeUnit::Microseconds: return 6;
        case TimeUnit::Nanoseconds: return 9;
    }
    return 0;
}

// "HH:MM:SS[.fraction]" of a count of `unit` within a day.
void append_time_of_day(std::string& out, std::int64_t seconds_of_day, std::int64_t fraction, TimeUnit unit) {
    // The hours are not reduced by 24; callers pass the seconds within a day. 3661 seconds give
    // 01:01:01.
    fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", seconds_of_day / 3600, (seconds_of_day / 60) % 60,
                   seconds_of_day % 60);
    // Left out when zero, otherwise padded to the full width of the unit: 5 ms prints as .005 and
    // 500000 µs as .500000.
    if (fraction != 0) fmt::format_to(std::back_inserter(out), ".{:0{}}", fraction, fraction_digits(unit));
}

void append_date(std::string& out, std::int64_t days) {
    const Civil c = civil_from_days(days);
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

const char* unit_suffix(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Seconds: return "s";
        case TimeUnit::Milliseconds: return "ms";
        case TimeUnit::Microseconds: return "µs";
        case TimeUnit::Nanoseconds: return "ns";
    }
    return "";
}

}  // namespace

// Converts one cell to text by its kind. Dates and datetimes go through the calendar routine
// above, floats through the shared float formatter, and durations stay a plain count with the
// unit, so 1500 ms is "1500ms".
std::string display_text(const CellValue& v) {
    std::string out;
    switch (v.kind) {
        case CellKind::Null: return "null";
        case CellKind::Boolean: return v.boolean ? "true" : "false";
        case CellKind::Text: return std::string(v.text);
        case CellKind::Unsigned: return fmt::format("{}", v.unsigned_value);
        case CellKind::Signed: return fmt::format("{}", v.signed_value);
        case CellKind::Float32:
        case CellKind::Float64: core::append_float_debug(out, v.float_value); return out;
        case CellKind::Date: append_date(out, v.signed_value); return out;
        case CellKind::Datetime: {
            const std::int64_t per_day = per_second(v.unit) * 86'400;
            std::int64_t days = v.signed_value / per_day;
            std::int64_t rest = v.signed_value % per_day;
            // Moves instants before 1970 into the day they belong to. For −1 s the quotient is 0
            // and the remainder −1, which become day −1 and 86399 s: 1969-12-31 23:59:59.
            if (rest < 0) {
                rest += per_day;
                --days;
            }
            append_date(out, days);
            out.push_back(' ');
            append_time_of_day(out, rest / per_second(v.unit), rest % per_second(v.unit), v.unit);
            return out;
        }
        case CellKind::Time: {
            // Negative times of day are shown as 00:00:00, since the formatting expects
            // non-negative parts.
            const std::int64_t count = v.signed_value < 0 ? 0 : v.signed_value;
            append_time_of_day(out, count / per_second(v.unit), count % per_second(v.unit), v.unit);
            return out;
        }
        case CellKind::Duration: return fmt::format("{}{}", v.signed_value, unit_suffix(v.unit));
        case CellKind::Other: return "<unsupported value>";
    }
    return out;
}

// Maps a row of the column to its array and the physical index in that array's buffers. The row
// must lie within the column: no bound is checked. With chunks starting at rows 0, 100 and 250,
// row 120 makes the search stop at 250 and step back to 100. The first chunk starts at row 0, so
// there is always one to step back to.
std::pair<const ArrowArray*, std::int64_t> Column::locate(std::size_t row) const noexcept {
    // Most frames are one chunk: no search then.
    const Chunk& chunk = chunks_.size() == 1
                             ? chunks_.front()
                             : *(std::upper_bound(chunks_.begin(), chunks_.end(), row,
                                                  [](std::size_t r, const Chunk& c) { return r < c.first_row; }) -
                                 1);
    const ArrowArray& a = *chunk.array;
    // Both offsets count, the array's own and that of the batch around it. With an array offset of
    // 5, a batch offset of 10 and row 120 in the chunk from row 100, the index is 5 + 10 + 20 =
    // 35.
    return {&a, a.offset + chunk.base + static_cast<std::int64_t>(row - chunk.first_row)};
}

// For columns of layout Float64 only: it reads 8 bytes per cell without looking at the type, so
// the caller has to check that first.
std::optional<double> Column::float64_at(std::size_t row) const noexcept {
    const auto [a, i] = locate(row);
    if (!valid_at(*a, i)) return std::nullopt;
    return load<double>(a->buffers[1], i);
}

// For plain text columns, not dictionary ones, whose layout is that of the indices. The view stays
// usable as long as the frame holds its batches.
std::optional<std::string_view> Column::text_at(std::size_t row) const noexcept {
    const auto [a, i] = locate(row);
    if (!valid_at(*a, i)) return std::nullopt;
    return arrow::text_at(*a, type_.layout, i);
}

// Reads a cell of any column type, with the tests in a fixed order: the Null layout, types without
// a bitmap, the cell's own validity, then the dictionary or the plain value. A default CellValue
// stands for null.
CellValue Column::cell(std::size_t row) const noexcept {
    const auto [array, i] = locate(row);
    const ArrowArray& a = *array;
    if (type_.layout == Layout::Null) return CellValue{};
    // Has to come before valid_at(), which would take the first buffer of a union for a bitmap.
    if (!type_.has_validity) {
        CellValue other;
        other.kind = CellKind::Other;
        return other;
    }
    if (!valid_at(a, i)) return CellValue{};
    if (type_.dictionary) {
        // The key was checked against the dictionary's length when the column was built, so it is
        // used here without a test.
        const std::int64_t key = type_.layout == Layout::UInt64
                                     ? static_cast<std::int64_t>(load<std::uint64_t>(a.buffers[1], i))
                                     : integer_at(a, type_.layout, i);
        const ArrowArray& values = *a.dictionary;
        const std::int64_t j = values.offset + key;
        // A valid index can still point at a null entry of the dictionary, so validity is tested a
        // second time, now on the values.
        if (!valid_at(values, j)) return CellValue{};
        return value_at(values, type_, type_.value_layout, j);
    }
    return value_at(a, type_, type_.layout, i);
}

Frame& Frame::operator=(Frame&& other) noexcept {
    // Without this test a self-assignment would release the batches and then move from the emptied
    // members.
    if (this != &other) {
        release();
        schema_ = std::move(other.schema_);
        batches_ = std::move(other.batches_);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

Frame::~Frame() { release(); }

// Gives the batches and the schema back to their producer. The callbacks free what the structures
// point to, the smart pointers only the structures themselves. A null callback means there is
// nothing to give back, and since the members are emptied, a second call does nothing.
void Frame::release() noexcept {
    for (auto& batch : batches_) {
        if (batch && batch->release != nullptr) batch->release(batch.get());
    }
    batches_.clear();
    if (schema_ && schema_->release != nullptr) schema_->release(schema_.get());
    schema_.reset();
    height_ = 0;
}

Result<Frame, std::string> Frame::from_stream(ArrowArrayStream& source) {
    // Moves the stream as the Arrow C interface prescribes, by copying the structure and marking
    // the source as released. From here on the caller must not use it, whether the call succeeds
    // or not.
    ArrowArrayStream stream = source;
    source.release = nullptr;
    // Releases the stream on every way out of the function. The batches do not depend on it: each
    // has a release callback of its own and may outlive the stream.
    struct StreamGuard {
        ArrowArrayStream& s;
        ~StreamGuard() {
            if (s.release != nullptr) s.release(&s);
        }
    } guard{stream};
    auto producer_error = [&](int code) {
        // The text belongs to the stream, so it is copied into the message before the guard
        // releases the stream.
        const char* text = stream.get_last_error != nullptr ? stream.get_last_error(&stream) : nullptr;
        return fmt::format("invalid Arrow stream: {}", text != nullptr ? std::string(text) : fmt::format("error {}", code));
    };
    if (stream.release == nullptr || stream.get_schema == nullptr || stream.get_next == nullptr) {
        return Err{std::string("invalid Arrow stream: released or incomplete")};
    }
    Frame frame;
    frame.schema_ = std::make_unique<ArrowSchema>();
    frame.schema_->release = nullptr;
    if (const int code = stream.get_schema(&stream, frame.schema_.get()); code != 0) {
        // After a failed call the structure's contents cannot be relied on, so the frame's
        // destructor must find no callback to run.
        frame.schema_->release = nullptr;
        return Err{producer_error(code)};
    }
    const ArrowSchema& schema = *frame.schema_;
    if (schema.format == nullptr || std::string_view(schema.format) != "+s" || schema.n_children < 0 ||
        (schema.n_children > 0 && schema.children == nullptr)) {
        return Err{std::string("invalid Arrow stream: the schema is not a struct of columns")};
    }
    for (;;) {
        auto batch = std::make_unique<ArrowArray>();
        // Cleared first, so that a null callback after the call means the producer delivered no
        // batch, which is how the interface signals the end.
        batch->release = nullptr;
        if (const int code = stream.get_next(&stream, batch.get()); code != 0) return Err{producer_error(code)};
        if (batch->release == nullptr) break;  // end of stream
        ArrowArray& b = *batch;
        // The frame takes ownership before the checks, so a rejected batch is released with the
        // frame on the error return. The reference stays valid, as only the pointer moves.
        frame.batches_.push_back(std::move(batch));
        if (b.length < 0 || b.offset < 0 || b.n_children != schema.n_children || (b.n_children > 0 && b.children == nullptr)) {
            return Err{std::string("invalid Arrow stream: a batch does not match the schema")};
        }
        // Empty batches stay owned but add no rows. column() skips them as well, so the row counts
        // of frame and column agree.
        if (b.length == 0) continue;
        frame.height_ += static_cast<std::size_t>(b.length);
    }
    return frame;
}

// Looks a column up and validates it in every non-empty batch, so that the accessors can go
// without checks. A name that does not occur gives an empty optional rather than an error, and of
// several columns with the same name the first one is taken.
Result<std::optional<Column>, std::string> Frame::column(std::string_view name) const {
    if (!schema_) return std::optional<Column>{};
    const ArrowSchema& schema = *schema_;
    std::int64_t index = -1;
    for (std::int64_t k = 0; k < schema.n_children; ++k) {
        const ArrowSchema* child = schema.children[k];
        if (child != nullptr && child->name != nullptr && std::string_view(child->name) == name) {
            index = k;
            break;
        }
    }
    if (index < 0) return std::optional<Column>{};
    auto invalid = [&](std::string_view why) {
        return Err{fmt::format("invalid Arrow data in column {}: {}", name, why)};
    };
    const ArrowSchema& field = *schema.children[index];
    if (field.format == nullptr) return invalid("missing format");
    ColumnType type = type_of_format(field.format);
    // For a dictionary column the field's own format is that of the indices, and the format of the
    // values sits in the nested schema.
    if (field.dictionary != nullptr) {
        if (!is_integer(type.layout)) return invalid("dictionary indices are not integers");
        if (field.dictionary->format == nullptr) return invalid("missing dictionary format");
        const ColumnType values = type_of_format(field.dictionary->format);
        type.dictionary = true;
        // Only text dictionaries are decoded; values of another type are shown as unsupported.
        type.value_layout = is_text(values.layout) ? values.layout : Layout::Other;
        type.has_validity = true;
    }
    std::vector<Column::Chunk> chunks;
    chunks.reserve(batches_.size());
    std::size_t row = 0;
    for (const auto& batch : batches_) {
        if (batch->length == 0) continue;
        const ArrowArray* a = batch->children[index];
        if (a == nullptr) return invalid("missing column array");
        // A batch's offset applies to its children too, so a batch with offset 10 and length 90
        // needs 100 cells in each column.
        const std::int64_t needed = batch->offset + batch->length;
        if (type.dictionary) {
            if (auto c = check_values(*a, type.layout, needed)) return invalid(*c);
            if (a->dictionary == nullptr) return invalid("missing dictionary");
            const ArrowArray& values = *a->dictionary;
            if (type.value_layout != Layout::Other) {
                if (values.length < 0) return invalid("negative dictionary length");
                // Checks the whole dictionary, not just the entries in use, because an index may
                // name any of them.
                if (auto c = check_values(values, type.value_layout, values.length)) return invalid(*c);
            } else if (auto c = check_shape(values, values.length < 0 ? 0 : values.length, 1, true)) {
                return invalid(*c);
            }
            // Covers just the rows of this batch, as physical positions. The index of a null cell
            // may be anything and is passed over.
            for (std::int64_t i = a->offset + batch->offset; i < a->offset + needed; ++i) {
                if (!valid_at(*a, i)) continue;
                const std::int64_t key = type.layout == Layout::UInt64
                                             ? static_cast<std::int64_t>(load<std::uint64_t>(a->buffers[1], i))
                                             : integer_at(*a, type.layout, i);
                // A UInt64 index above the signed range has turned negative in the cast, so the
                // first comparison refuses it.
                if (key < 0 || key >= values.length) return invalid("dictionary index out of range");
            }
        } else if (type.layout == Layout::Other && !type.has_validity) {
            if (auto c = check_shape(*a, needed, 0, true)) return invalid(*c);
        } else if (type.layout == Layout::Other) {
            // Contents of unsupported types are not examined, but cell() still reads their bitmap,
            // so the slot for it has to exist.
            if (auto c = check_shape(*a, needed, 1, true)) return invalid(*c);
            if (auto c = check_validity(*a)) return invalid(*c);
        } else if (auto c = check_values(*a, type.layout, needed)) {
            return invalid(*c);
        }
        // Records the row count before this batch is added, which is the chunk's first row. The
        // starts therefore ascend strictly from 0, as the search in locate() requires.
        chunks.push_back(Column::Chunk{a, row, batch->offset});
        row += static_cast<std::size_t>(batch->length);
    }
    // The chunks hold plain pointers to arrays owned by the frame, so the column is valid only
    // until the frame is released or assigned to.
    return std::optional<Column>(Column(type, std::move(chunks), row));
}

}  // namespace velunor::schemas::arrow
