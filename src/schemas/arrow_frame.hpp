// A data frame read through the Arrow C stream interface: the producer's schema and record batches,
// taken over and validated column by column, then read cell by cell straight from the Arrow
// buffers (no copy). Only the layouts a database frame needs are interpreted; every other column
// type reads as "any other kind". Nothing here touches Python, but the producer's release
// callbacks may: a Frame must be destroyed where the producer allows (with the interpreter lock
// held for a Python producer).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace velunor::schemas::arrow {

// ---- the Arrow C data interface (a stable ABI) ----------------------------------------------------

struct ArrowSchema {
    const char* format;
    const char* name;
    const char* metadata;
    std::int64_t flags;
    std::int64_t n_children;
    ArrowSchema** children;
    ArrowSchema* dictionary;
    void (*release)(ArrowSchema*);
    void* private_data;
};

struct ArrowArray {
    std::int64_t length;
    std::int64_t null_count;
    std::int64_t offset;
    std::int64_t n_buffers;
    std::int64_t n_children;
    const void** buffers;
    ArrowArray** children;
    ArrowArray* dictionary;
    void (*release)(ArrowArray*);
    void* private_data;
};

struct ArrowArrayStream {
    int (*get_schema)(ArrowArrayStream*, ArrowSchema* out);
    int (*get_next)(ArrowArrayStream*, ArrowArray* out);
    const char* (*get_last_error)(ArrowArrayStream*);
    void (*release)(ArrowArrayStream*);
    void* private_data;
};

// ---- cells -----------------------------------------------------------------------------------------

enum class CellKind : std::uint8_t {
    Null,
    Boolean,
    Text,
    Unsigned,
    Signed,
    Float32,
    Float64,
    Date,      // signed day count since 1970-01-01
    Datetime,  // count of `unit` since 1970-01-01T00:00:00
    Duration,  // count of `unit`
    Time,      // time of day, count of `unit`
    Other,
};

enum class TimeUnit : std::uint8_t { Seconds, Milliseconds, Microseconds, Nanoseconds };

// One cell; `text` views the frame's buffers and lives as long as the frame.
struct CellValue {
    CellKind kind = CellKind::Null;
    bool boolean = false;
    std::string_view text;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;  // Signed, Date, Datetime, Duration, Time
    double float_value = 0.0;       // Float32 (widened), Float64
    TimeUnit unit = TimeUnit::Nanoseconds;
    bool has_time_zone = false;
};

// The display text of a value: integers in decimal, floats in the shortest form that reads back
// ("12345.0"), "true"/"false", ISO dates "2024-03-01", datetimes "2024-03-01 12:00:00[.fff]",
// times "12:00:00[.fff]", durations as a count and unit ("5ms"), "null".
[[nodiscard]] std::string display_text(const CellValue& value);

// ---- columns and frames --------------------------------------------------------------------------

enum class Layout : std::uint8_t {
    Null, Boolean, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float16, Float32, Float64,
    Utf8, LargeUtf8, Utf8View, Date32, Date64, Time32, Time64, Timestamp, Duration, Other,
};

struct ColumnType {
    Layout layout = Layout::Other;  // for a dictionary: its index layout
    TimeUnit unit = TimeUnit::Nanoseconds;
    bool has_time_zone = false;
    bool dictionary = false;
    Layout value_layout = Layout::Other;  // dictionary values
    bool has_validity = true;             // false for layouts without a validity bitmap
};

// One column of a frame: its batches' arrays in frame order, each starting at a frame row.
class Column {
public:
    struct Chunk {
        const ArrowArray* array = nullptr;
        std::size_t first_row = 0;  // frame row of the chunk's first cell
        std::int64_t base = 0;      // logical index of that cell in `array` (the batch's offset)
    };

    Column(ColumnType type, std::vector<Chunk> chunks, std::size_t length)
        : type_(type), chunks_(std::move(chunks)), length_(length) {}

    [[nodiscard]] std::size_t length() const noexcept { return length_; }
    // The cell at `row` (< length()).
    [[nodiscard]] CellValue cell(std::size_t row) const noexcept;

    // Whether the column is a plain (not dictionary-encoded) array of 64-bit floats, or of texts
    // (any of the three text layouts): the columns the typed readers below serve.
    [[nodiscard]] bool is_plain_float64() const noexcept {
        return !type_.dictionary && type_.layout == Layout::Float64 && type_.has_validity;
    }
    [[nodiscard]] bool is_plain_text() const noexcept {
        return !type_.dictionary && type_.has_validity &&
               (type_.layout == Layout::Utf8 || type_.layout == Layout::LargeUtf8 || type_.layout == Layout::Utf8View);
    }
    // The value `cell(row)` holds, none where it is null, without building the cell: for a column
    // that is_plain_float64(), resp. is_plain_text() (`row` < length()).
    [[nodiscard]] std::optional<double> float64_at(std::size_t row) const noexcept;
    [[nodiscard]] std::optional<std::string_view> text_at(std::size_t row) const noexcept;

private:
    // The chunk holding `row` and the row's physical index in its array.
    [[nodiscard]] std::pair<const ArrowArray*, std::int64_t> locate(std::size_t row) const noexcept;

    ColumnType type_;
    std::vector<Chunk> chunks_;
    std::size_t length_ = 0;
};

class Frame {
public:
    Frame() = default;
    Frame(Frame&&) noexcept = default;
    Frame& operator=(Frame&&) noexcept;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame();

    // Takes the stream over (its release is set to null), pulls its schema and every batch, and
    // releases it. The producer's callbacks run here. Fails with the producer's error text or
    // with a message about a top-level layout that is not a struct of columns.
    [[nodiscard]] static Result<Frame, std::string> from_stream(ArrowArrayStream& stream);

    [[nodiscard]] std::size_t height() const noexcept { return height_; }

    // The column of that name (the first one when several share it), validated: none when the
    // frame has no such column; "invalid Arrow data in column {}: {}" for a broken layout.
    [[nodiscard]] Result<std::optional<Column>, std::string> column(std::string_view name) const;

private:
    void release() noexcept;

    std::unique_ptr<ArrowSchema> schema_;
    std::vector<std::unique_ptr<ArrowArray>> batches_;
    std::size_t height_ = 0;
};

}  // namespace velunor::schemas::arrow
