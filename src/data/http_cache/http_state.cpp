/*
 * Turns a State into indented JSON text and back, and keeps that text in a dot-file beside the
 * managed file. Writing builds the whole text in one buffer through nested PrettyObject instances
 * and then hands it to atomic_file. Reading loads a bounded amount of the file, then walks it with
 * a JsonReader, where the first error ends the parse and is returned up the chain until it becomes
 * an IoError. A State file that does not exist reads as a default State, while a damaged one is an
 * error. No lock is taken here and nothing mutable is kept between calls.
 */
#include "data/http_cache/http_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <limits>

#include "atomic_file/atomic_file.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/posix_file.hpp"

namespace velunor::data::http_cache {
namespace {

using core::JsonReader;
using core::JsonResult;
using core::JsonStatus;
using core::JsonValueKind;

// A state file stays a few hundred bytes; anything past this is not one of ours and is not read.
constexpr std::size_t kSizeLimit = 65'536;

// The State fields in their order: the JSON keys, and the elements of the array form.
constexpr std::string_view kStateFields[] = {
    "url", "etag", "last_modified", "checksum", "verified_at", "verified_file", "next_attempt", "retry_after",
    "failures", "paused"};
// Sizes both the `seen` flags and the array form. A new field also needs a case in
// read_state_field and a new count in the "10 elements" message.
constexpr std::size_t kStateFieldCount = std::size(kStateFields);
// Checked for the object form only, since the array form needs every element anyway. The fields
// not listed are optionals, and leaving out their key means the same as null.
constexpr std::size_t kRequiredFields[] = {0, 4, 6, 7, 8};  // url, verified_at, next_attempt, retry_after, failures

// Signed like the chrono counts it divides, and positive, so mixing it with unsigned operands
// below does not change its value.
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// ---- writing ---------------------------------------------------------------------------------

// One object of the pretty form: members on lines of their own, indented two spaces per level,
// the closing brace on its own line at the object's indentation.
class PrettyObject {
public:
    // The brace is written on construction, so a nested object must be created right after the
    // parent's member() call that wrote its key. There is no closing in a destructor: end() has to
    // be called, innermost object first.
    PrettyObject(std::string& out, int level) : out_(out), level_(level) { out_.push_back('{'); }

    // Starts a member and returns the buffer its value is appended to.
    std::string& member(std::string_view key) {
        // The comma goes in front of every member but the first, so no trailing comma can appear
        // and end() need not remove one.
        out_ += first_ ? "\n" : ",\n";
        first_ = false;
        out_.append(static_cast<std::size_t>(2 * (level_ + 1)), ' ');
        core::append_json_string(out_, key);
        out_ += ": ";
        return out_;
    }

    // With no members written this gives "{}" on one line.
    void end() {
        if (!first_) {
            out_.push_back('\n');
            out_.append(static_cast<std::size_t>(2 * level_), ' ');
        }
        out_.push_back('}');
    }

private:
    // Shared by all nested objects of one document, so the text comes out in exactly the order of
    // the calls.
    std::string& out_;
    int level_;
    bool first_ = true;
};

// An absent value is still written, as null, so the key is present in each file; read_optional
// turns it back into an empty optional.
void append_optional_string(std::string& out, const std::optional<std::string>& value) {
    if (value) {
        core::append_json_string(out, *value);
    } else {
        core::append_json_null(out);
    }
}

// ---- reading ---------------------------------------------------------------------------------

template <class T>
JsonStatus assign(JsonResult<T> value, T& destination) {
    // On failure the destination keeps its old value. Taking the result by value lets a read and
    // its store be one expression, as in read_state_field.
    if (!value) return Err(std::move(value).error());
    destination = std::move(*value);
    return Unit{};
}

JsonResult<std::string> read_text(JsonReader& reader) {
    auto text = reader.read_string();
    if (!text) return Err(std::move(text).error());
    return std::string(*text);
}

// null, or a value read by `read`.
template <class Read>
auto read_optional(JsonReader& reader, Read read)
    -> JsonResult<std::optional<typename decltype(read(reader))::value_type>> {
    // Peeking only picks the branch; the null itself still has to be consumed by read_null, or the
    // reader would stay in front of it.
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind == JsonValueKind::Null) {
        if (auto s = reader.read_null(); !s) return Err(std::move(s).error());
        return std::nullopt;
    }
    auto value = read(reader);
    if (!value) return Err(std::move(value).error());
    return std::optional(std::move(*value));
}

JsonResult<std::uint32_t> read_u32(JsonReader& reader) {
    auto value = reader.read_u64();
    if (!value) return Err(std::move(value).error());
    // Must come before the cast: 4294967296 would otherwise wrap silently to 0.
    if (*value > std::numeric_limits<std::uint32_t>::max()) {
        return Err(reader.invalid_value("integer `" + std::to_string(*value) + "`", "u32"));
    }
    return static_cast<std::uint32_t>(*value);
}

// The instant `seconds` + `nanos` after the epoch, when the clock can hold it.
JsonResult<std::chrono::system_clock::time_point> instant_since_epoch(const JsonReader& reader, std::uint64_t seconds,
                                                                      std::uint32_t nanos) {
    using Clock = std::chrono::system_clock;
    // Nanoseconds past a second carry into the seconds, as a duration's constructor does.
    const std::uint64_t carried = seconds + nanos / kNanosPerSecond;
    // The clock's last instant in nanoseconds. For a clock with 64-bit nanosecond ticks this is
    // 9223372036854775807.
    const auto max_ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                          Clock::time_point::max().time_since_epoch())
                                                          .count());
    // The first test catches the unsigned addition wrapping round. The second bounds the seconds
    // (to 9223372036 with a nanosecond clock), so the multiplication below cannot overflow.
    if (carried < seconds || carried > max_ticks / kNanosPerSecond) {
        return Err(reader.error("file modification time out of range"));
    }
    // For example, 5 seconds and 1500000000 nanoseconds give carried = 6 and ticks = 6500000000.
    const std::uint64_t ticks = carried * kNanosPerSecond + nanos % kNanosPerSecond;
    // The bound on whole seconds still admits the clock's last, partial second, so the exact tick
    // count is compared as well. Only then does the conversion to a signed count hold.
    if (ticks > max_ticks) return Err(reader.error("file modification time out of range"));
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(ticks))));
}

// {"secs_since_epoch": S, "nanos_since_epoch": N} or [S, N]; other keys are ignored.
JsonResult<std::chrono::system_clock::time_point> read_modified(JsonReader& reader) {
    constexpr std::string_view kExpected = "struct SystemTime";
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;
    // Serves both forms: the index is the position in kNames for an object and the element's
    // position for an array, so the two orders must agree.
    const auto read_part = [&](std::size_t index) {
        return index == 0 ? assign(reader.read_u64(), seconds) : assign(read_u32(reader), nanos);
    };
    if (*kind == JsonValueKind::Object) {
        static constexpr std::array<std::string_view, 2> kNames = {"secs_since_epoch", "nanos_since_epoch"};
        std::array<bool, 2> seen{};
        auto members = core::read_object_fields(reader, kExpected, kNames, seen, read_part);
        if (!members) return Err(std::move(members).error());
        // `seen` is what tells a missing key from one whose value is 0, since both variables start
        // at 0.
        for (std::size_t index = 0; index < kNames.size(); ++index) {
            if (!seen[index]) return Err(reader.missing_field(kNames[index]));
        }
    } else if (*kind == JsonValueKind::Array) {
        if (auto s = reader.enter_array(kExpected); !s) return Err(std::move(s).error());
        for (std::size_t i = 0; i < 2; ++i) {
            auto more = reader.next_element();
            if (!more) return Err(std::move(more).error());
            // `i` is also the number of elements found so far, so [5] is reported with length 1.
            if (!*more) return Err(reader.invalid_length(i, "struct SystemTime with 2 elements"));
            if (auto read = read_part(i); !read) return Err(std::move(read).error());
        }
        if (auto s = reader.end_array(); !s) return Err(std::move(s).error());
    } else {
        return Err(reader.invalid_type(kExpected));
    }
    // Range checks wait until both parts are known, because the nanoseconds can carry into the
    // seconds and the keys may come in either order.
    return instant_since_epoch(reader, seconds, nanos);
}

// {"modified": ..., "length": L} or [modified, L]; other keys are ignored.
JsonResult<FileStamp> read_file_stamp(JsonReader& reader) {
    constexpr std::string_view kExpected = "struct FileStamp";
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    std::chrono::system_clock::time_point modified;
    std::uint64_t length = 0;
    if (*kind == JsonValueKind::Object) {
        static constexpr std::array<std::string_view, 2> kNames = {"modified", "length"};
        std::array<bool, 2> seen{};
        // The inner value picks its own form, so an object may hold its `modified` as an array and
        // the other way round.
        auto members = core::read_object_fields(reader, kExpected, kNames, seen, [&](std::size_t index) {
            return index == 0 ? assign(read_modified(reader), modified) : assign(reader.read_u64(), length);
        });
        if (!members) return Err(std::move(members).error());
        for (std::size_t index = 0; index < kNames.size(); ++index) {
            if (!seen[index]) return Err(reader.missing_field(kNames[index]));
        }
    } else if (*kind == JsonValueKind::Array) {
        if (auto s = reader.enter_array(kExpected); !s) return Err(std::move(s).error());
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) return Err(reader.invalid_length(0, "struct FileStamp with 2 elements"));
        // Elements have no names here, so the order is fixed: the time first, then the length.
        auto value = read_modified(reader);
        if (!value) return Err(std::move(value).error());
        modified = *value;
        more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) return Err(reader.invalid_length(1, "struct FileStamp with 2 elements"));
        auto size = reader.read_u64();
        if (!size) return Err(std::move(size).error());
        length = *size;
        if (auto s = reader.end_array(); !s) return Err(std::move(s).error());
    } else {
        return Err(reader.invalid_type(kExpected));
    }
    return FileStamp{modified, length};
}

// Reads the value of the State field with this index (kStateFields) into `state`.
JsonStatus read_state_field(JsonReader& reader, std::size_t index, State& state) {
    // The case numbers are positions in kStateFields. Reordering that list without this switch
    // would store values under the wrong names.
    switch (index) {
        case 0: return assign(read_text(reader), state.url);
        case 1: return assign(read_optional(reader, read_text), state.etag);
        case 2: return assign(read_optional(reader, read_text), state.last_modified);
        case 3: return assign(read_optional(reader, read_text), state.checksum);
        case 4: return assign(reader.read_u64(), state.verified_at);
        case 5: return assign(read_optional(reader, read_file_stamp), state.verified_file);
        case 6: return assign(reader.read_u64(), state.next_attempt);
        case 7: return assign(reader.read_u64(), state.retry_after);
        case 8: return assign(read_u32(reader), state.failures);
        case 9: return assign(read_optional(reader, read_text), state.paused);
        // Not reached by read_state_value, which passes only indexes below kStateFieldCount.
        default: return Unit{};
    }
}

// Accepts the object and the array form. The State is filled in place but returned only after the
// last check, so a caller never sees a half-read one.
JsonResult<State> read_state_value(JsonReader& reader) {
    constexpr std::string_view kExpected = "struct State";
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    State state;

    if (*kind == JsonValueKind::Array) {
        if (auto s = reader.enter_array(kExpected); !s) return Err(std::move(s).error());
        // All ten elements are needed in the order of kStateFields, with null standing for an
        // absent optional, so this form needs neither `seen` nor kRequiredFields.
        for (std::size_t i = 0; i < kStateFieldCount; ++i) {
            auto more = reader.next_element();
            if (!more) return Err(std::move(more).error());
            if (!*more) return Err(reader.invalid_length(i, "struct State with 10 elements"));
            if (auto s = read_state_field(reader, i, state); !s) return Err(std::move(s).error());
        }
        if (auto s = reader.end_array(); !s) return Err(std::move(s).error());
        return state;
    }

    // Every kind other than an array comes here, so a scalar is left to enter_object to deal with.
    if (auto s = reader.enter_object(kExpected); !s) return Err(std::move(s).error());
    std::array<bool, kStateFieldCount> seen{};
    for (;;) {
        auto key = reader.next_key();
        if (!key) return Err(std::move(key).error());
        if (!*key) break;
        const auto* field = std::find(std::begin(kStateFields), std::end(kStateFields), **key);
        // Stricter than the nested objects, which ignore unknown keys: one unknown key here makes
        // the whole text an error.
        if (field == std::end(kStateFields)) return Err(reader.unknown_field(**key, kStateFields));
        const auto index = static_cast<std::size_t>(field - std::begin(kStateFields));
        // Refused before its value is looked at; a repeated null counts as a repeat too.
        if (seen[index]) return Err(reader.duplicate_field(*field));
        seen[index] = true;
        if (auto s = read_state_field(reader, index, state); !s) return Err(std::move(s).error());
    }
    // The first gap in field order is the one reported: {"url": "x"} fails on verified_at.
    for (const std::size_t index : kRequiredFields) {
        if (!seen[index]) return Err(reader.missing_field(kStateFields[index]));
    }
    return state;
}

// The reader's failure as an I/O error: a text that stops too early is an unexpected end of
// file, anything else invalid data.
core::IoError json_failure(const core::JsonError& error) {
    // The split rests on the wording of the reader's message, so a change to that text would turn
    // a cut-off file into plain invalid data.
    if (error.message().starts_with("EOF while parsing")) return core::IoError::unexpected_eof(error.display());
    return core::IoError::invalid_data(error.display());
}

}  // namespace

// For a managed file named rates.csv the state file is named .rates.csv.http.json.
std::filesystem::path state_path(const std::filesystem::path& managed_file) {
    return core::sibling_path(managed_file, "." + core::file_name_text(managed_file).value_or("") + ".http.json");
}

// Members follow the order of kStateFields, although the reader takes the keys in any order. The
// one failure is a verified file modified before the epoch.
Result<std::string, core::IoError> state_to_json(const State& state) {
    std::string out;
    out.reserve(512);
    PrettyObject root(out, 0);
    core::append_json_string(root.member("url"), state.url);
    append_optional_string(root.member("etag"), state.etag);
    append_optional_string(root.member("last_modified"), state.last_modified);
    append_optional_string(root.member("checksum"), state.checksum);
    core::append_json_u64(root.member("verified_at"), state.verified_at);
    // The key is already in `out` at this point and the reference is to that same buffer, so a
    // value must follow. On the error below the unfinished text is dropped with `out`.
    std::string& verified_file = root.member("verified_file");
    if (!state.verified_file) {
        core::append_json_null(verified_file);
    } else {
        const auto since_epoch =
            std::chrono::duration_cast<std::chrono::nanoseconds>(state.verified_file->modified.time_since_epoch());
        // The reader takes only unsigned parts, and the casts below would turn a negative count
        // into a huge number.
        if (since_epoch.count() < 0) {
            return Err(core::IoError::invalid_data("file modification time lies before 1970-01-01T00:00:00Z"));
        }
        PrettyObject stamp(verified_file, 1);
        PrettyObject modified(stamp.member("modified"), 2);
        // A count of 1500000000 is written as 1 second and 500000000 nanoseconds, which
        // instant_since_epoch joins again without a carry.
        core::append_json_u64(modified.member("secs_since_epoch"),
                              static_cast<std::uint64_t>(since_epoch.count() / kNanosPerSecond));
        core::append_json_u64(modified.member("nanos_since_epoch"),
                              static_cast<std::uint64_t>(since_epoch.count() % kNanosPerSecond));
        // Has to precede the next stamp member; otherwise `length` would land inside `modified`.
        modified.end();
        core::append_json_u64(stamp.member("length"), state.verified_file->length);
        stamp.end();
    }
    core::append_json_u64(root.member("next_attempt"), state.next_attempt);
    core::append_json_u64(root.member("retry_after"), state.retry_after);
    core::append_json_u64(root.member("failures"), state.failures);
    append_optional_string(root.member("paused"), state.paused);
    root.end();
    return out;
}

Result<State, core::IoError> state_from_json(std::string_view text) {
    auto state = core::read_json_document(text, read_state_value);
    if (!state) return Err(json_failure(state.error()));
    return std::move(*state);
}

// A missing file gives a default State, so a first use needs no special case. Any other failure,
// including text that does not parse, is returned as an error.
Result<State, core::IoError> read_state(const std::filesystem::path& managed_file) {
    core::UniqueFd file = core::open_file(state_path(managed_file), O_RDONLY | O_CLOEXEC);
    if (!file.valid()) {
        // errno must still be the one left by the failed open, so no call that could change it may
        // come in between.
        if (errno == ENOENT) return State{};
        return Err(core::IoError::last_os_error());
    }
    // Asks the open descriptor rather than the path, so the size belongs to the file being read
    // even if a new one is renamed into place meanwhile.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Err(core::IoError::last_os_error());
    // A file of exactly 65536 bytes still passes and fills the buffer below completely.
    if (static_cast<std::uint64_t>(info.st_size) > kSizeLimit) {
        return Err(core::IoError::other("HTTP state exceeds size limit"));
    }
    // At most the limit is read, even when the file grows meanwhile.
    std::string text(kSizeLimit, '\0');
    std::size_t filled = 0;
    // One read may deliver less than was asked for, so the loop goes on until end of file or a
    // full buffer. A read interrupted by a signal is simply repeated.
    while (filled < text.size()) {
        const ssize_t count = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return Err(core::IoError::last_os_error());
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    // Cuts off the unused zero bytes, which the parser would otherwise see as text after the
    // document.
    text.resize(filled);
    return state_from_json(text);
}

// The text is complete before the disk is touched, so a State that cannot be expressed leaves the
// existing file as it was.
Status<core::IoError> write_state(const std::filesystem::path& managed_file, const State& state) {
    auto text = state_to_json(state);
    if (!text) return Err(std::move(text).error());
    return atomic_file::write_durable(state_path(managed_file), *text);
}

// Any stat failure gives an empty result, so a missing file and an inaccessible one look alike to
// the caller. A symbolic link is followed, so the stamp describes its target.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{core::modification_time(info), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace velunor::data::http_cache
