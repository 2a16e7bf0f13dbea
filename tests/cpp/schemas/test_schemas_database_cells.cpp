// The Arrow frame reader and the database cell readers on hand-built Arrow arrays: numeric texts,
// temporal cells refused as numbers, datetime epochs at their overflow limits, ISO texts with zero
// UTC offsets, batches with offsets, and broken layouts reported instead of read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "eop/calendar.hpp"
#include "schemas/arrow_frame.hpp"
#include "schemas/database_cells.hpp"

namespace {
namespace test_schemas_database_cells {

using namespace velunor::schemas;
using arrow::ArrowArray;
using arrow::ArrowArrayStream;
using arrow::ArrowSchema;
using arrow::CellKind;

// Owns the buffers and structs of a test frame; the release callbacks only count.
struct TestColumn {
    std::string name;
    std::string format;
    std::vector<std::vector<std::uint8_t>> buffers;  // empty vector: null buffer
    // As in the Arrow layout, length counts the values after offset, so a column holding two
    // values with offset 1 has length 1.
    std::int64_t length = 0;
    std::int64_t offset = 0;
    std::int64_t null_count = 0;
    // Lets a test declare a buffer count that differs from the list it really supplies.
    std::int64_t n_buffers = -1;  // -1: buffers.size()
    // Set together with dictionary: get_schema looks at this text and make_array at the pointer,
    // and a dictionary column needs both.
    std::string dictionary_format;
    std::unique_ptr<TestColumn> dictionary;
};

// Serves its columns as a single record batch through the Arrow C stream interface. The callbacks
// reach it through a raw pointer, and the Arrow structs point into its strings and vectors, so it
// must neither move nor die while a stream or frame made from it is in use. The tests declare it
// before the Frame for that reason: locals are destroyed in reverse order.
struct TestFrame {
    std::vector<std::unique_ptr<TestColumn>> columns;  // one batch
    // Offset of the enclosing struct array. It applies on top of each column's own offset, so 1
    // makes row 0 the second value of every column.
    std::int64_t batch_offset = 0;
    int released = 0;

    // storage
    std::vector<std::unique_ptr<ArrowSchema>> schemas;
    // Borrowed pointers; the owning unique_ptrs sit in schemas, whose growth moves the pointers
    // but not the structs they own.
    std::vector<ArrowSchema*> schema_children;
    std::vector<std::unique_ptr<ArrowArray>> arrays;
    // Growing the outer vector moves the inner ones, and a moved vector keeps its heap storage, so
    // the buffers pointers already handed out remain valid.
    std::vector<std::vector<const void*>> buffer_lists;
    std::vector<ArrowArray*> array_children;
    bool served = false;

    // Builds the C struct for one column and recurses for its dictionary. The returned pointer is
    // borrowed from arrays, and the data stays in the TestColumn.
    ArrowArray* make_array(TestColumn& c) {
        auto a = std::make_unique<ArrowArray>();
        // Zeroing leaves children, dictionary and private_data null, so later code sets just the
        // fields this column needs.
        std::memset(a.get(), 0, sizeof(ArrowArray));
        a->length = c.length;
        a->offset = c.offset;
        a->null_count = c.null_count;
        std::vector<const void*> list;
        for (auto& b : c.buffers) list.push_back(b.empty() ? nullptr : b.data());
        buffer_lists.push_back(std::move(list));
        a->n_buffers = c.n_buffers >= 0 ? c.n_buffers : static_cast<std::int64_t>(c.buffers.size());
        // Taken after the list has moved into its final place. The recursive call for a dictionary
        // may still grow buffer_lists without disturbing this address.
        a->buffers = buffer_lists.back().data();
        // The Arrow interface marks a struct as released by a null release pointer. Nothing is
        // freed here because TestFrame owns the memory.
        a->release = [](ArrowArray* self) { self->release = nullptr; };
        if (c.dictionary) a->dictionary = make_array(*c.dictionary);
        arrays.push_back(std::move(a));
        return arrays.back().get();
    }

    // The lambdas capture nothing, since they must convert to plain C function pointers; each
    // finds its frame again through private_data.
    ArrowArrayStream stream() {
        ArrowArrayStream s{};
        s.private_data = this;
        s.get_schema = [](ArrowArrayStream* self, ArrowSchema* out) {
            auto& f = *static_cast<TestFrame*>(self->private_data);
            std::memset(out, 0, sizeof(ArrowSchema));
            // "+s" is Arrow's struct type: a record batch travels as a struct array with one child
            // per column.
            out->format = "+s";
            f.schema_children.clear();
            for (auto& c : f.columns) {
                auto child = std::make_unique<ArrowSchema>();
                std::memset(child.get(), 0, sizeof(ArrowSchema));
                child->format = c->format.c_str();
                child->name = c->name.c_str();
                if (!c->dictionary_format.empty()) {
                    auto dict = std::make_unique<ArrowSchema>();
                    std::memset(dict.get(), 0, sizeof(ArrowSchema));
                    dict->format = c->dictionary_format.c_str();
                    child->dictionary = dict.get();
                    f.schemas.push_back(std::move(dict));
                }
                // The raw pointer is taken before the next line moves the unique_ptr, which would
                // leave child null.
                f.schema_children.push_back(child.get());
                f.schemas.push_back(std::move(child));
            }
            out->n_children = static_cast<std::int64_t>(f.columns.size());
            out->children = f.schema_children.data();
            out->private_data = &f;
            out->release = [](ArrowSchema* schema) {
                ++static_cast<TestFrame*>(schema->private_data)->released;
                schema->release = nullptr;
            };
            return 0;
        };
        s.get_next = [](ArrowArrayStream* self, ArrowArray* out) {
            auto& f = *static_cast<TestFrame*>(self->private_data);
            std::memset(out, 0, sizeof(ArrowArray));
            if (f.served) return 0;  // end of stream: released array
            f.served = true;
            f.array_children.clear();
            std::int64_t length = 0;
            for (auto& c : f.columns) {
                f.array_children.push_back(f.make_array(*c));
                // The last column decides the row count, so the columns of one frame must have
                // equal lengths. Four values with batch_offset 1 give three rows.
                length = c->length - f.batch_offset;
            }
            out->length = length;
            out->offset = f.batch_offset;
            out->n_children = static_cast<std::int64_t>(f.columns.size());
            out->children = f.array_children.data();
            out->private_data = &f;
            out->release = [](ArrowArray* array) {
                ++static_cast<TestFrame*>(array->private_data)->released;
                array->release = nullptr;
            };
            return 0;
        };
        s.get_last_error = [](ArrowArrayStream*) -> const char* { return nullptr; };
        s.release = [](ArrowArrayStream* self) { self->release = nullptr; };
        return s;
    }
};

// Copies the values in the machine's own byte order, the form in which an Arrow buffer holds them.
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// Builds a UTF-8 column with 32-bit offsets, one more than there are texts: "ab" and "cd" give 0,
// 2, 4. The empty first buffer stands for an absent validity bitmap, so no value is null.
std::unique_ptr<TestColumn> strings(std::string name, const std::vector<std::string>& texts) {
    auto c = std::make_unique<TestColumn>();
    c->name = std::move(name);
    c->format = "u";
    std::vector<std::int32_t> offsets{0};
    std::string data;
    for (const auto& t : texts) {
        data += t;
        offsets.push_back(static_cast<std::int32_t>(data.size()));
    }
    c->buffers = {{}, bytes_of(offsets), std::vector<std::uint8_t>(data.begin(), data.end())};
    // Without this byte, a column of empty texts would have an empty data buffer, which make_array
    // would turn into a null pointer.
    if (c->buffers[2].empty()) c->buffers[2].push_back(0);
    c->length = static_cast<std::int64_t>(texts.size());
    return c;
}

// The format is not checked against T, so the caller must pair them. The length is the number of
// elements in values; for the bit-packed "b" format one byte therefore gives one row, read from
// its lowest bit.
template <class T>
std::unique_ptr<TestColumn> fixed(std::string name, std::string format, const std::vector<T>& values) {
    auto c = std::make_unique<TestColumn>();
    c->name = std::move(name);
    c->format = std::move(format);
    c->buffers = {{}, bytes_of(values)};
    c->length = static_cast<std::int64_t>(values.size());
    return c;
}

// Also checks that from_stream takes over the stream, leaving its release pointer null. The checks
// are EXPECT because ASSERT cannot be used in a function that returns a value.
arrow::Frame frame_of(TestFrame& f) {
    ArrowArrayStream s = f.stream();
    auto frame = arrow::Frame::from_stream(s);
    EXPECT_TRUE(frame.ok());
    EXPECT_EQ(s.release, nullptr);
    return std::move(frame).value();
}

// Use it for names that exist: the lookup gives a result holding an optional, and the double
// dereference needs both to be filled.
arrow::Column column_of(const arrow::Frame& frame, const char* name) {
    auto column = frame.column(name);
    EXPECT_TRUE(column.ok()) << (column.ok() ? "" : column.error());
    return **column;
}

TEST(DatabaseCells, TextsReadAsNumbersOnlyInTheirExactSyntax) {
    const std::vector<std::string> texts{"12", "+7", "1e3", "nan", "Infinity", "-INF", " 12", "", "-",
                                         "99999999999999999999999999999999999999999999", "1.5e400", "0x10",
                                         "nan(1)", "1e", ".5"};
    TestFrame f;
    f.columns.push_back(strings("x", texts));
    const arrow::Frame frame = frame_of(f);
    const arrow::Column x = column_of(frame, "x");
    auto number = [&](std::size_t row) { return database::cell_to_f64(x.cell(row)); };
    EXPECT_EQ(number(0), 12.0);
    EXPECT_EQ(number(1), 7.0);
    EXPECT_EQ(number(2), 1000.0);
    EXPECT_TRUE(std::isnan(*number(3)));
    EXPECT_EQ(number(4), std::numeric_limits<double>::infinity());
    EXPECT_EQ(number(5), -std::numeric_limits<double>::infinity());
    // These rows are a leading space, an empty text, a lone sign, hexadecimal, a NaN with a
    // payload and an exponent without digits. C's strtod would accept several of them, or read a
    // valid prefix such as the 1 of "1e".
    for (std::size_t row : {6, 7, 8, 11, 12, 13}) EXPECT_FALSE(number(row).has_value()) << texts[row];
    EXPECT_EQ(number(9), 1e44);
    // 1.5e400 is beyond the largest double, about 1.8e308. Valid syntax out of range becomes
    // infinity instead of being refused.
    EXPECT_EQ(number(10), std::numeric_limits<double>::infinity());
    EXPECT_EQ(number(14), 0.5);
    EXPECT_EQ(database::required_f64(x.cell(6), "range").error(), "range must be numeric");
    EXPECT_EQ(database::optional_f64(&x, 7, "range").error(), "range must be numeric or null");
    EXPECT_EQ(database::optional_f64(&x, 99, "range").error(),
              "failed to read column range: index 99 is out of bounds for sequence of length 15");
}

TEST(DatabaseCells, TemporalCellsAreNotNumbers) {
    TestFrame f;
    f.columns.push_back(fixed<std::int64_t>("stamp", "tsu:", {1'700'000'000'000'000}));
    f.columns.push_back(fixed<std::int32_t>("day", "tdD", {19'000}));
    f.columns.push_back(fixed<std::int64_t>("span", "tDn", {5}));
    f.columns.push_back(fixed<std::int64_t>("clock", "ttu", {3'600'000'000}));
    f.columns.push_back(fixed<std::uint8_t>("flag", "b", {0x01}));
    const arrow::Frame frame = frame_of(f);
    for (const char* name : {"stamp", "day", "span", "clock"}) {
        const arrow::Column c = column_of(frame, name);
        EXPECT_FALSE(database::cell_to_f64(c.cell(0)).has_value()) << name;
        EXPECT_EQ(database::required_f64(c.cell(0), name).error(), std::string(name) + " must be numeric");
        EXPECT_EQ(database::optional_f64(&c, 0, name).error(), std::string(name) + " must be numeric or null");
    }
    // A boolean does count as a number, unlike the temporal cells above.
    EXPECT_EQ(database::cell_to_f64(column_of(frame, "flag").cell(0)), 1.0);
    // Day 18,993 after 1970-01-01 is 2022-01-01, so 19,000 is 8 January. The clock's 3,600,000,000
    // µs are one hour.
    EXPECT_EQ(database::required_string(column_of(frame, "day").cell(0), "id").value(), "2022-01-08");
    EXPECT_EQ(database::required_string(column_of(frame, "clock").cell(0), "id").value(), "01:00:00");
}

TEST(DatabaseCells, DatetimeEpochsAndTheirOverflowLimits) {
    struct Case {
        const char* format;
        std::int64_t count;
        bool fits;
    };
    // The limit is the signed 64-bit nanosecond count, 9,223,372,036,854,775,807. In microseconds,
    // ...854,775 becomes ...854,775,000 ns and fits, while ...854,776 becomes ...854,776,000 ns
    // and passes it. The pairs sit on either side of the limit for each unit.
    const Case cases[] = {{"tsm:", 9'223'372'036'854, true},          {"tsm:", 9'223'372'036'855, false},
                          {"tsu:", 9'223'372'036'854'775, true},      {"tsu:", 9'223'372'036'854'776, false},
                          {"tss:", 9'223'372'036, true},              {"tss:", 9'223'372'037, false},
                          {"tsm:UTC", -9'223'372'036'855, false}};
    for (const Case& c : cases) {
        TestFrame f;
        f.columns.push_back(fixed<std::int64_t>("epoch", c.format, {c.count}));
        const arrow::Frame frame = frame_of(f);
        auto epoch = database::cell_to_epoch(column_of(frame, "epoch").cell(0));
        EXPECT_EQ(epoch.ok(), c.fits) << c.format << " " << c.count;
        if (!c.fits) {
            EXPECT_EQ(epoch.error(), "epoch overflows nanosecond range");
        }
    }
    TestFrame f;
    f.columns.push_back(fixed<std::int64_t>("a", "tsn:", {0, -1}));
    // Arrow stores zoned timestamps as UTC instants, so the zone name must not shift the epoch:
    // both columns expect the same values.
    f.columns.push_back(fixed<std::int64_t>("b", "tsn:Europe/Paris", {0, -1}));
    const arrow::Frame frame = frame_of(f);
    for (const char* name : {"a", "b"}) {
        const arrow::Column c = column_of(frame, name);
        const velunor::time::ModifiedJulianDate zero{40'587, 0, velunor::time::TimeSystem::UTC};
        // One nanosecond before 1970 must borrow from the previous day: 86,400 s less 1 ns on day
        // 40,586, not a negative time on day 40,587.
        const velunor::time::ModifiedJulianDate before{40'586, 86'399'999'999'999, velunor::time::TimeSystem::UTC};
        EXPECT_EQ(database::cell_to_epoch(c.cell(0)).value(), zero);
        EXPECT_EQ(database::cell_to_epoch(c.cell(1)).value(), before);
    }
}

TEST(DatabaseCells, EpochTexts) {
    const auto expected = velunor::time::from_iso("2024-03-01T12:00:00Z").value();
    // The bytes c2 a0 are a UTF-8 no-break space, trimmed like the ordinary spaces in front. A
    // text with no zone reads as UTC.
    for (const char* text : {"2024-03-01T12:00:00+00:00", "2024-03-01T12:00:00+0000", "2024-03-01T12:00:00+00",
                             "  2024-03-01T12:00:00Z\xc2\xa0", "2024-03-01T12:00:00"}) {
        EXPECT_EQ(database::parse_epoch_text(text).value(), expected) << text;
    }
    EXPECT_EQ(database::parse_epoch_text("2024-03-01T12:00:00 TAI").value().time_system,
              velunor::time::TimeSystem::TAI);
    EXPECT_EQ(database::parse_epoch_text("2024-03-01T12:00:00+01:00").error(),
              "Invalid ISO 8601 format: 2024-03-01T12:00:00+01:00");
    // The message shows Z where the input had +00:00, because a zero offset is rewritten before
    // parsing. The refused +01:00 above is quoted unchanged.
    EXPECT_EQ(database::parse_epoch_text("2024-13-01T12:00:00+00:00").error(),
              "Invalid ISO 8601 format: 2024-13-01T12:00:00Z (month 13 is outside 1 to 12)");
    TestFrame f;
    // An integer cell is not taken as a count since some epoch; its digits go through the text
    // parser and fail there.
    f.columns.push_back(fixed<std::int64_t>("epoch", "l", {20240301}));
    const arrow::Frame frame = frame_of(f);
    EXPECT_EQ(database::cell_to_epoch(column_of(frame, "epoch").cell(0)).error(), "Invalid ISO 8601 format: 20240301");
}

TEST(DatabaseCells, NullsOffsetsAndDictionaries) {
    TestFrame f;
    auto numbers = fixed<double>("x", "g", {9.0, 1.5, 2.5, 3.5});
    // Arrow bitmaps run from the lowest bit, with 1 for valid. Bits 0, 1 and 3 are set, and after
    // the batch offset the null at index 2 shows up as row 1.
    numbers->buffers[0] = {0b1011};  // index 2 is null
    numbers->null_count = 1;
    numbers->offset = 0;
    f.columns.push_back(std::move(numbers));
    // Keys into the dictionary: skipping the first leaves 0, 1, 0, which read as alpha, beta,
    // alpha.
    auto names = fixed<std::int8_t>("tag", "c", {1, 0, 1, 0});
    names->dictionary_format = "u";
    names->dictionary = strings("", {"alpha", "beta"});
    f.columns.push_back(std::move(names));
    auto texts = strings("s", {"zero", "one", "", "three"});
    texts->buffers[0] = {0b1101};  // index 1 is null
    texts->null_count = 1;
    f.columns.push_back(std::move(texts));
    f.batch_offset = 1;  // the batch starts at the arrays' second value
    const arrow::Frame frame = frame_of(f);
    ASSERT_EQ(frame.height(), 3u);
    const arrow::Column x = column_of(frame, "x");
    EXPECT_EQ(database::optional_f64(&x, 0, "x").value(), 1.5);
    EXPECT_EQ(database::optional_f64(&x, 1, "x").value(), std::nullopt);
    EXPECT_EQ(database::required_f64(x.cell(1), "x").error(), "x must not be null");
    const arrow::Column tag = column_of(frame, "tag");
    EXPECT_EQ(database::optional_string(&tag, 0, "tag").value(), "alpha");
    EXPECT_EQ(database::optional_string(&tag, 1, "tag").value(), "beta");
    // A null column pointer stands for a column the frame lacks and reads as null, not as an
    // error.
    EXPECT_EQ(database::optional_string(nullptr, 0, "tag").value(), std::nullopt);
    // Plain columns read straight from their arrays: the values and nulls of their cells.
    const arrow::Column s = column_of(frame, "s");
    EXPECT_EQ(database::optional_string(&s, 0, "s").value(), std::nullopt);
    EXPECT_EQ(database::optional_string(&s, 1, "s").value(), "");
    EXPECT_EQ(database::optional_string(&s, 2, "s").value(), "three");
    ASSERT_TRUE(x.is_plain_float64() && s.is_plain_text() && !tag.is_plain_text());
    for (std::size_t row = 0; row < 3; ++row) {
        const arrow::CellValue number = x.cell(row), text = s.cell(row);
        EXPECT_EQ(x.float64_at(row), number.kind == CellKind::Null ? std::nullopt : std::optional(number.float_value));
        EXPECT_EQ(s.text_at(row), text.kind == CellKind::Null ? std::nullopt : std::optional(text.text));
    }
    // A missing column is a successful lookup with an empty optional; errors are kept for broken
    // layouts.
    EXPECT_FALSE(frame.column("absent").value().has_value());
}

TEST(DatabaseCells, BrokenLayoutsAreReportedNotRead) {
    // Returns the error of looking up column "c", or an empty text if there is none. Building the
    // frame must succeed even for a broken layout, since the fault is reported at the lookup.
    auto report = [](std::unique_ptr<TestColumn> column) {
        TestFrame f;
        f.columns.push_back(std::move(column));
        ArrowArrayStream s = f.stream();
        auto frame = arrow::Frame::from_stream(s);
        EXPECT_TRUE(frame.ok());
        auto found = frame->column("c");
        return found.ok() ? std::string() : found.error();
    };
    auto decreasing = strings("c", {"ab", "cd"});
    const std::int32_t back = 1;
    // Byte 8 is the third 32-bit offset. Overwriting its 4 with 1 turns 0, 2, 4 into 0, 2, 1.
    std::memcpy(decreasing->buffers[1].data() + 8, &back, 4);
    EXPECT_EQ(report(std::move(decreasing)), "invalid Arrow data in column c: text offsets decrease");

    auto no_values = fixed<double>("c", "g", {1.0});
    no_values->buffers[1].clear();
    EXPECT_EQ(report(std::move(no_values)), "invalid Arrow data in column c: missing value buffer");

    // The valid counterpart: offset 1 plus length 1 stays within the two values, so nothing is
    // reported.
    auto short_array = fixed<double>("c", "g", {1.0, 2.0});
    short_array->offset = 1;
    short_array->length = 1;
    short_array->n_buffers = 2;
    EXPECT_EQ(report(std::move(short_array)), "");

    auto few_buffers = fixed<double>("c", "g", {1.0});
    few_buffers->n_buffers = 1;
    EXPECT_EQ(report(std::move(few_buffers)), "invalid Arrow data in column c: 1 buffers where 2 are expected");

    // A string view of 20 bytes in a data buffer of 8.
    auto view = std::make_unique<TestColumn>();
    view->name = "c";
    view->format = "vu";
    // A view is 16 bytes: length at 0, a four-byte prefix, buffer index at 8 and start at 12.
    // Texts up to 12 bytes are stored inside the view, so a length of 20 forces a read from the
    // data buffer.
    std::vector<std::uint8_t> views(16, 0);
    const std::int32_t length = 20, index = 0, start = 0;
    std::memcpy(views.data(), &length, 4);
    std::memcpy(views.data() + 8, &index, 4);
    std::memcpy(views.data() + 12, &start, 4);
    // The final buffer lists the sizes of the data buffers as 64-bit integers; its 8 is what
    // exposes the 20-byte view.
    view->buffers = {{}, views, std::vector<std::uint8_t>(8, 'x'), bytes_of(std::vector<std::int64_t>{8})};
    view->length = 1;
    EXPECT_EQ(report(std::move(view)), "invalid Arrow data in column c: text view outside its buffer");

    // Two dictionary entries allow keys 0 and 1, so 2 is the first key out of range.
    auto keys = fixed<std::int32_t>("c", "i", {0, 2});
    keys->dictionary_format = "u";
    keys->dictionary = strings("", {"a", "b"});
    EXPECT_EQ(report(std::move(keys)), "invalid Arrow data in column c: dictionary index out of range");
}

}  // namespace test_schemas_database_cells
}  // namespace
