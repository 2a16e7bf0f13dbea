// Reading an OEM from its KVN lines. The same assembly serves the XML reader, whose elements are
// laid out as these lines, so every keyword rule holds for both encodings.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_parse.hpp"
#include "eop/calendar.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/oem_reader.hpp"

namespace velunor::schemas::ccsds {
namespace oem {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using kvn::KvnLine;
using time::ModifiedJulianDate;

// These three names go into MissingField beside the keyword. Header and metadata keywords are
// looked up by the same kvn::required_text, so the name tells the user which part of the message
// lacks the keyword.
constexpr std::string_view kHeaderBlock = "oem header";
constexpr std::string_view kMetadataBlock = "oem metadata";
constexpr std::string_view kRecordBlock = "oem covariance record";

// Copies the offending text, because the token list in OEM::from_kvn is gone by the time the
// caller reads the error.
CcsdsError syntax(std::uint64_t line, std::string message, std::string_view text) {
    return KvnSyntax{line, std::move(message), std::string(text)};
}

CcsdsError missing(std::string_view field, std::string_view block) {
    return MissingField{std::string(field), std::string(block)};
}

// Compares the whole text of the line, case included. A comment or a keyword line has no raw part
// and gives false, so a marker's name inside a comment does not open or close a block.
bool is_raw(const KvnLine& line, std::string_view text) {
    const KvnLine::Raw* raw = line.as_raw();
    return raw != nullptr && raw->text.view() == text;
}

// The index of the first raw line `marker` at or after `from`, or none.
std::optional<std::size_t> find_raw(std::span<const KvnLine> lines, std::size_t from, std::string_view marker) {
    // A `from` at or past the end gives none. read_segment relies on this when META_START is the
    // last line and it searches from start + 1.
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (is_raw(lines[i], marker)) return i;
    }
    return std::nullopt;
}

// Comments keep their order in the block but not their place among the keywords; to_kvn writes
// them together.
std::vector<std::string> comments_of(std::span<const KvnLine> lines) {
    std::vector<std::string> out;
    for (const KvnLine& line : lines) {
        if (const KvnLine::Comment* comment = line.as_comment()) out.emplace_back(comment->text.view());
    }
    return out;
}

// An optional epoch keyword in the segment's time system; a bad epoch names the keyword.
Result<std::optional<ModifiedJulianDate>, CcsdsError> optional_epoch(const kvn::KvnKeywordMap& map,
                                                                      std::string_view keyword,
                                                                      time::TimeSystem time_system) {
    // There are three outcomes: a failure for a bad epoch, a success holding an empty optional for
    // an absent keyword, and a success holding the epoch. Callers test for failure, then assign
    // the optional as it is.
    const auto text = kvn::optional_text(map, keyword);
    if (!text) return std::optional<ModifiedJulianDate>{};
    auto epoch = ndm::parse_epoch(*text, time_system, keyword);
    if (!epoch) return Err{std::move(epoch).error()};
    return std::optional<ModifiedJulianDate>{*epoch};
}

// An absent keyword is reported as missing from the metadata block, so this serves metadata
// keywords only.
Result<ModifiedJulianDate, CcsdsError> required_epoch(const kvn::KvnKeywordMap& map, std::string_view keyword,
                                                      time::TimeSystem time_system) {
    auto text = kvn::required_text(map, keyword, kMetadataBlock);
    if (!text) return Err{std::move(text).error()};
    return ndm::parse_epoch(*text, time_system, keyword);
}

// Trimmed and upper-cased before the comparison, so " hermite " is Hermite; the error quotes the
// value as it was written.
Result<InterpolationMethod, CcsdsError> parse_interpolation(const std::string& value) {
    const std::string token = kvn::ascii_upper(core::trim_whitespace(value));
    if (token == "LINEAR") return InterpolationMethod::Linear;
    if (token == "LAGRANGE") return InterpolationMethod::Lagrange;
    if (token == "HERMITE") return InterpolationMethod::Hermite;
    return Err{CcsdsError(InvalidValue{"INTERPOLATION", value, "expected LINEAR, LAGRANGE, or HERMITE"})};
}

// The metadata block, and its REF_FRAME text as written: a covariance record without its own
// COV_REF_FRAME is in that frame.
struct MetadataBlock {
    OEMMetadata metadata;
    // Kept untrimmed and handed to finish_covariance_record, which parses it as a covariance frame
    // only when a record has no frame of its own.
    std::string ref_frame;
};

// Takes the lines strictly between META_START and META_STOP. Values are looked up by keyword, so
// their order in the text does not matter; when several are bad, the order of the steps here
// decides which one is reported.
Result<MetadataBlock, CcsdsError> read_metadata(std::span<const KvnLine> block) {
    auto map = kvn::index_keywords(block);
    if (!map) return Err{std::move(map).error()};

    OEMMetadata metadata;
    metadata.comments = comments_of(block);

    // Has to come before any epoch is parsed: the epoch texts carry no time system, and each parse
    // below is given metadata.time_system.
    auto time_system_text = kvn::required_text(*map, "TIME_SYSTEM", kMetadataBlock);
    if (!time_system_text) return Err{std::move(time_system_text).error()};
    auto time_system = ndm::parse_time_system(*time_system_text);
    if (!time_system) return Err{std::move(time_system).error()};
    metadata.time_system = *time_system;

    // The degree is read only beside a method. A method without a degree gets degree 0, which
    // to_kvn then writes out as INTERPOLATION_DEGREE.
    if (const auto method_text = kvn::optional_text(*map, "INTERPOLATION")) {
        auto degree = kvn::optional_unsigned(*map, "INTERPOLATION_DEGREE");
        if (!degree) return Err{std::move(degree).error()};
        auto method = parse_interpolation(*method_text);
        if (!method) return Err{std::move(method).error()};
        metadata.interpolation = OEMInterpolation{*method, degree->value_or(0)};
    }

    // Pairs each required text keyword with the member it fills, so the three share one look-up
    // and one failure path; the first one missing in this order is reported.
    for (auto [keyword, field] : {std::pair{"OBJECT_NAME", &OEMMetadata::object_name},
                                  std::pair{"OBJECT_ID", &OEMMetadata::object_id},
                                  std::pair{"CENTER_NAME", &OEMMetadata::center_name}}) {
        auto text = kvn::required_text(*map, keyword, kMetadataBlock);
        if (!text) return Err{std::move(text).error()};
        metadata.*field = std::move(text).value();
    }

    auto frame_text = kvn::required_text(*map, "REF_FRAME", kMetadataBlock);
    if (!frame_text) return Err{std::move(frame_text).error()};
    auto frame = ndm::parse_frame(*frame_text);
    if (!frame) return Err{std::move(frame).error()};
    metadata.reference_frame = *frame;
    // The frame's name is kept beside the parsed value because to_kvn passes both to
    // ndm::frame_name_as_read. This takes a copy: frame_text itself must stay whole until it is
    // moved into the MetadataBlock at the end.
    metadata.reference_frame_name = core::trim_whitespace(*frame_text);

    auto ref_frame_epoch = optional_epoch(*map, "REF_FRAME_EPOCH", metadata.time_system);
    if (!ref_frame_epoch) return Err{std::move(ref_frame_epoch).error()};
    metadata.ref_frame_epoch = *ref_frame_epoch;
    auto start = required_epoch(*map, "START_TIME", metadata.time_system);
    if (!start) return Err{std::move(start).error()};
    metadata.start_time = *start;
    auto useable_start = optional_epoch(*map, "USEABLE_START_TIME", metadata.time_system);
    if (!useable_start) return Err{std::move(useable_start).error()};
    metadata.useable_start_time = *useable_start;
    auto useable_stop = optional_epoch(*map, "USEABLE_STOP_TIME", metadata.time_system);
    if (!useable_stop) return Err{std::move(useable_stop).error()};
    metadata.useable_stop_time = *useable_stop;
    auto stop = required_epoch(*map, "STOP_TIME", metadata.time_system);
    if (!stop) return Err{std::move(stop).error()};
    metadata.stop_time = *stop;
    return MetadataBlock{std::move(metadata), std::move(frame_text).value()};
}

// The fields of a row of numbers (a state row, a covariance row), split at runs of white space:
// the count, and the first `fields.size()` of them. The rows of a large file are plain ASCII and
// split here byte by byte; a row holding any other byte goes through the Unicode-aware splitter.
template <std::size_t N>
std::size_t split_fields(std::string_view row, std::array<std::string_view, N>& fields) {
    // Counts past N as well, so a caller can tell an overlong row: 12 fields offered to an array
    // of 10 give 12, with the first ten kept. The kept views point into the row's text and must
    // not outlive it.
    std::size_t count = 0;
    auto keep = [&](std::string_view field) {
        if (count < N) fields[count] = field;
        ++count;
    };
    // The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
    // return.
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 0;
    while (i < row.size()) {
        while (i < row.size() && is_space(row[i])) ++i;
        const std::size_t start = i;
        while (i < row.size() && !is_space(row[i])) {
            // The cast matters where char is signed: a byte of 0x80 or more would be negative
            // there and the test would miss it.
            if (static_cast<unsigned char>(row[i]) >= 0x80) {
                // Starts over rather than going on from here. The byte loop has moved only `i`, so
                // `row` still holds the whole line, and the splitter's fields overwrite those kept
                // so far from index 0.
                count = 0;
                for (std::string_view field = core::next_token(row); !field.empty(); field = core::next_token(row)) {
                    keep(field);
                }
                return count;
            }
            ++i;
        }
        // Nothing was read when the row ends in white space: for "1 2 " the last pass skips the
        // blank, finds start == i at the end, and must not count an empty third field.
        if (i > start) keep(row.substr(start, i - start));
    }
    return count;
}

// One data line: epoch, position, velocity and, with ten fields, acceleration.
Result<CartesianState, CcsdsError> read_state_row(const KvnLine::Raw& row, const OEMMetadata& metadata) {
    std::array<std::string_view, 10> fields;
    const std::size_t count = split_fields(row.text.view(), fields);
    // Settled before any field is read, which keeps the loop below within `fields` and `values`:
    // at most ten fields, hence nine numbers.
    if (count != 7 && count != 10) {
        return Err{syntax(row.line, "state row must have 7 or 10 fields, got " + std::to_string(count),
                          row.text.view())};
    }
    auto epoch = ndm::parse_epoch(fields[0], metadata.time_system);
    if (!epoch) return Err{std::move(epoch).error()};
    double values[9] = {};
    for (std::size_t i = 1; i < count; ++i) {
        auto value = kvn::parse_number("state row component", fields[i]);
        if (!value) return Err{std::move(value).error()};
        // Field 0 is the epoch, so numbers sit one place lower: field 4 goes to values[3], the
        // first velocity component.
        values[i - 1] = *value;
    }
    CartesianState state;
    state.epoch = *epoch;
    // A row names no frame; each state takes the one from its segment's metadata.
    state.reference_frame = metadata.reference_frame;
    state.position = CartesianVector{{values[0], values[1], values[2]}};
    state.velocity = CartesianVector{{values[3], values[4], values[5]}};
    // Left unset for seven fields rather than set to zero, so the writer can tell the two row
    // forms apart and puts out acceleration columns only where they were given.
    if (count == 10) state.acceleration = CartesianVector{{values[6], values[7], values[8]}};
    return state;
}

// Why a state cannot follow the segment's states read so far: an epoch before the previous
// state's (an interpolation across it follows a wrong arc) or outside [START_TIME, STOP_TIME]
// (such as a state dated year 0 in a 1996 segment). Equal epochs pass, as they always have.
std::optional<std::string> oem_state_place_fault(const OEMSegment& segment, const CartesianState& state) {
    const OEMMetadata& m = segment.metadata;
    if (state.epoch < m.start_time) {
        return "state epoch " + time::to_iso(state.epoch) + " is before START_TIME " + time::to_iso(m.start_time);
    }
    if (m.stop_time < state.epoch) {
        return "state epoch " + time::to_iso(state.epoch) + " is after STOP_TIME " + time::to_iso(m.stop_time);
    }
    // Comparing with the last state is enough: each stored state has passed this same test, so
    // back() holds the latest epoch so far.
    if (!segment.states.empty() && state.epoch < segment.states.back().epoch) {
        return "state epoch " + time::to_iso(state.epoch) + " is before the previous state's " +
               time::to_iso(segment.states.back().epoch) + " (states must be in time order)";
    }
    return std::nullopt;
}

// The index in kCovarianceKeywords is also the index in the draft's values and in the lower
// triangle, so the order of that table must match the row layout that read_covariance_row fills.
std::optional<std::size_t> covariance_slot(std::string_view keyword) {
    for (std::size_t i = 0; i < kCovarianceKeywords.size(); ++i) {
        if (kCovarianceKeywords[i] == keyword) return i;
    }
    return std::nullopt;
}

// Raw lines that end or open a block elsewhere in the message: inside a covariance block they are
// out of place, never a row of numbers.
bool is_marker(std::string_view text) {
    // COVARIANCE_STOP is not listed because read_covariance_block handles it before it asks here.
    return text == "META_START" || text == "META_STOP" || text == "COVARIANCE_START" || text == "DATA_START" ||
           text == "DATA_STOP";
}

// Row k (1-based) of the lower triangle holds k numbers and fills slots k(k-1)/2 ... k(k+1)/2 - 1;
// each number is read under the keyword of its slot.
Status<CcsdsError> read_covariance_row(const KvnLine::Raw& row, CovarianceRecordDraft& draft) {
    // With two rows read, k is 3 and first is 3, so the third row fills slots 3, 4 and 5. Needs
    // draft.rows below 6: a seventh row would start at slot 21, past the last one.
    // read_covariance_block refuses such a row before calling.
    const std::size_t k = draft.rows + 1;
    const std::size_t first = k * (k - 1) / 2;
    std::array<std::string_view, 6> fields;
    const std::size_t count = split_fields(row.text.view(), fields);
    if (count != k) {
        return Err{syntax(row.line,
                          "covariance row " + std::to_string(k) + " must have " + std::to_string(k) + " values, got " +
                              std::to_string(count),
                          row.text.view())};
    }
    for (std::size_t i = 0; i < k; ++i) {
        auto value = kvn::parse_number(kCovarianceKeywords[first + i], fields[i]);
        if (!value) return Err{std::move(value).error()};
        draft.values[first + i] = *value;
    }
    // Advanced only once the whole row is stored. At 6 the record takes no further rows.
    draft.rows = k;
    return Unit{};
}

// The covariance block after the COVARIANCE_START at `start`: its records and the index of the
// line after its COVARIANCE_STOP (or the number of lines when the block is not closed). A record
// is its EPOCH, an optional COV_REF_FRAME, and its 21 values as keyword lines or as six rows.
Result<std::pair<std::vector<OEMCovarianceRecord>, std::size_t>, CcsdsError> read_covariance_block(
    std::span<const KvnLine> lines, std::size_t start, time::TimeSystem time_system, std::string_view ref_frame) {
    std::vector<OEMCovarianceRecord> records;
    // The record being read, empty until the first EPOCH. A record has no closing line of its own:
    // the next EPOCH, COVARIANCE_STOP or the end of the lines completes it.
    std::optional<CovarianceRecordDraft> open;
    std::size_t i = start + 1;
    for (; i < lines.size(); ++i) {
        const KvnLine& line = lines[i];
        if (line.as_comment() != nullptr) continue;
        if (const KvnLine::Raw* raw = line.as_raw()) {
            // Tested ahead of the row checks, which would refuse it when no record is open or six
            // rows are in. The extra step makes the returned index point past the marker.
            if (raw->text.view() == "COVARIANCE_STOP") {
                ++i;
                break;
            }
            // Refuses a row before any EPOCH, a seventh row, and a marker of another block.
            // Without the marker test, META_START in place of the first row would pass as a row of
            // one field and be reported as a bad number.
            if (!open || open->rows == 6 || is_marker(raw->text.view())) {
                return Err{syntax(raw->line, "unexpected line in COVARIANCE block", raw->text.view())};
            }
            if (auto row = read_covariance_row(*raw, *open); !row) return Err{std::move(row).error()};
            continue;
        }
        // Relies on a line being a comment, a raw line or a keyword line; the first two have been
        // dealt with above.
        const KvnLine::KeyValue& entry = *line.as_key_value();
        const std::string_view keyword = entry.keyword.view();
        if (keyword == "EPOCH") {
            // The previous record is checked here, so one with too few values fails at the EPOCH
            // that follows it, before that epoch is parsed.
            if (open) {
                auto record = finish_covariance_record(*open, ref_frame);
                if (!record) return Err{std::move(record).error()};
                records.push_back(std::move(record).value());
            }
            auto epoch = ndm::parse_epoch(entry.value.view(), time_system, "EPOCH");
            if (!epoch) return Err{std::move(epoch).error()};
            // Replaces the whole draft, so no value, row count or frame of the previous record
            // carries over into this one.
            open.emplace();
            open->epoch = *epoch;
            continue;
        }
        const std::optional<std::size_t> slot = covariance_slot(keyword);
        const bool is_frame = keyword == "COV_REF_FRAME";
        if (!is_frame && !slot) continue;  // other keywords inside the block are passed over
        // Only the frame and the covariance keywords need an open record; any other keyword was
        // skipped above, even before the first EPOCH.
        if (!open) return Err{syntax(entry.line, "covariance value before its record EPOCH", "COVARIANCE")};
        if (is_frame) {
            auto frame = ndm::parse_covariance_frame(entry.value.view());
            if (!frame) return Err{std::move(frame).error()};
            open->frame = *frame;
            open->frame_name = std::string(entry.value.view());
        } else {
            auto value = kvn::parse_number(keyword, entry.value.view());
            if (!value) return Err{std::move(value).error()};
            // Keyword lines may come in any order, since each has its own slot. They leave `rows`
            // alone; completeness is judged by the slots, in finish_covariance_record.
            open->values[*slot] = *value;
        }
    }
    // The last record has no EPOCH after it and is completed here, whether or not the block was
    // closed.
    if (open) {
        auto record = finish_covariance_record(*open, ref_frame);
        if (!record) return Err{std::move(record).error()};
        records.push_back(std::move(record).value());
    }
    return std::pair{std::move(records), i};
}

}  // namespace

// Turns a draft into a record in three steps: every slot must be set and pass its value check, the
// frame is chosen, then the matrix is built from the lower triangle. The result holds its own
// strings, so the draft and `ref_frame` need only last for the call.
Result<OEMCovarianceRecord, CcsdsError> finish_covariance_record(const CovarianceRecordDraft& draft,
                                                                std::string_view ref_frame) {
    std::array<double, 21> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The slots are optionals, so a value given as 0 counts as present. Whichever slot is
        // empty, the error names the pattern and not the single keyword.
        if (!draft.values[i]) return Err{missing("C*_*", kRecordBlock)};
        // The flag marks the slots on the diagonal, the last of each row: 0, 2, 5, 9, 14 and 20.
        auto checked = ndm::check_covariance_value(kCovarianceKeywords[i], *draft.values[i], ndm::is_variance_slot(i));
        if (!checked) return Err{std::move(checked).error()};
        values[i] = *draft.values[i];
    }
    estimation::CovarianceType frame{};
    // The name follows the same choice as the frame below: read_covariance_block sets the draft's
    // frame and frame_name together, so the label and the parsed frame come from the same text.
    const std::string_view frame_name = draft.frame_name ? std::string_view(*draft.frame_name) : ref_frame;
    if (draft.frame) {
        frame = *draft.frame;
    } else {
        // Parsed only when needed: a REF_FRAME that is not accepted as a covariance frame does no
        // harm to records that state their own.
        auto segment_frame = ndm::parse_covariance_frame(ref_frame);
        if (!segment_frame) return Err{std::move(segment_frame).error()};
        frame = *segment_frame;
    }
    auto covariance = ndm::covariance_from_lower_triangle(values, frame);
    if (!covariance) return Err{std::move(covariance).error()};
    return OEMCovarianceRecord{draft.epoch, std::move(covariance).value(),
                               std::string(core::trim_whitespace(frame_name))};
}

// `start` must be the index of a META_START line. Returns the segment with the index where reading
// goes on: the next META_START, or the number of lines at the end.
Result<std::pair<OEMSegment, std::size_t>, CcsdsError> read_segment(std::span<const KvnLine> lines,
                                                                   std::size_t start) {
    const std::optional<std::size_t> stop = find_raw(lines, start + 1, "META_STOP");
    if (!stop) return Err{missing("META_STOP", "oem segment")};

    // Leaves out both markers: with start 5 and stop 20 the block is the 14 lines from 6 to 19.
    auto block = read_metadata(lines.subspan(start + 1, *stop - start - 1));
    if (!block) return Err{std::move(block).error()};

    OEMSegment segment;
    // Moves only the metadata out of the block; block->ref_frame is still needed for the
    // covariance records below.
    segment.metadata = std::move(block->metadata);
    // Room for the states: at most one per raw line before the next segment.
    std::size_t rows = 0;
    // Covariance rows and their markers are counted too, so this is an upper bound and not the
    // number of states.
    for (std::size_t j = *stop + 1; j < lines.size() && !is_raw(lines[j], "META_START"); ++j) {
        rows += lines[j].as_raw() != nullptr ? 1 : 0;
    }
    segment.states.reserve(rows);
    std::size_t i = *stop + 1;
    while (i < lines.size()) {
        const KvnLine& line = lines[i];
        if (line.as_comment() != nullptr) {
            ++i;  // comments of the data section are not kept
            continue;
        }
        // Stricter than the covariance block, which passes over keywords it does not know: here
        // any keyword line ends the reading with an error.
        if (const KvnLine::KeyValue* entry = line.as_key_value()) {
            return Err{syntax(entry->line,
                              "unexpected keyword in OEM data section (expected a state row or COVARIANCE_START)",
                              entry->keyword.view())};
        }
        const KvnLine::Raw& raw = *line.as_raw();
        // The index is not advanced, because read_tokens hands this same line to the next call as
        // its start. The two markers must be tested before read_state_row, which would refuse them
        // as rows of one field.
        if (raw.text.view() == "META_START") return std::pair{std::move(segment), i};
        if (raw.text.view() == "COVARIANCE_START") {
            auto covariance = read_covariance_block(lines, i, segment.metadata.time_system, block->ref_frame);
            if (!covariance) return Err{std::move(covariance).error()};
            // A later block of the same segment replaces the records of an earlier one.
            segment.covariance_records = std::move(covariance->first);
            // Continues after COVARIANCE_STOP, so state rows may follow a covariance block; for an
            // unclosed block this is the end of the lines and the loop stops.
            i = covariance->second;
            continue;
        }
        auto state = read_state_row(raw, segment.metadata);
        if (!state) return Err{std::move(state).error()};
        // Must run before the state is stored, while back() is still the previous state and size()
        // + 1 is the new state's place counted from 1.
        if (auto fault = oem_state_place_fault(segment, *state)) {
            // An XML state has no line of its own (line 0): its EPOCH element is named instead, with
            // the place of its stateVector among the segment's.
            if (raw.line == 0) {
                std::array<std::string_view, 10> fields;
                // Split again only to recover the epoch as it was written, which the parsed state
                // no longer holds.
                split_fields(raw.text.view(), fields);
                return Err{CcsdsError(InvalidValue{
                    .keyword = "EPOCH",
                    .value = std::string(fields[0]),
                    .reason = "stateVector " + std::to_string(segment.states.size() + 1) + " of its segment: " +
                              std::move(*fault)})};
            }
            return Err{syntax(raw.line, std::move(*fault), raw.text.view())};
        }
        segment.states.push_back(std::move(state).value());
        ++i;
    }
    return std::pair{std::move(segment), lines.size()};
}

// Reads the header, then the segments one after another. Everything before the first META_START
// counts as header.
Result<OEM, CcsdsError> read_tokens(std::span<const KvnLine> lines) {
    // Without any META_START the whole input is taken as header, so a fault in the header is
    // reported first and the lack of segments only at the end.
    const std::size_t first_segment = find_raw(lines, 0, "META_START").value_or(lines.size());
    const std::span<const KvnLine> header_lines = lines.first(first_segment);

    OEM message;
    message.header.comments = comments_of(header_lines);
    auto map = kvn::index_keywords(header_lines);
    if (!map) return Err{std::move(map).error()};

    auto version = kvn::required_text(*map, "CCSDS_OEM_VERS", kHeaderBlock);
    if (!version) return Err{std::move(version).error()};
    // Compared as text, so "2" is refused where "2.0" passes; the accepted text is stored and
    // written back unchanged.
    if (*version != "1.0" && *version != "2.0" && *version != "3.0") {
        return Err{CcsdsError(UnsupportedVersion{"OEM", *version})};
    }
    message.header.message_version = std::move(version).value();

    auto creation_text = kvn::required_text(*map, "CREATION_DATE", kHeaderBlock);
    if (!creation_text) return Err{std::move(creation_text).error()};
    // The keyword is required even though the stored date is optional. It is read as UTC whatever
    // TIME_SYSTEM the segments declare.
    auto creation = ndm::parse_optional_epoch(*creation_text, time::TimeSystem::UTC, "CREATION_DATE");
    if (!creation) return Err{std::move(creation).error()};
    message.header.creation_date = *creation;
    auto originator = kvn::required_text(*map, "ORIGINATOR", kHeaderBlock);
    if (!originator) return Err{std::move(originator).error()};
    message.header.originator = std::move(originator).value();
    message.header.message_id = kvn::optional_text(*map, "MESSAGE_ID");
    message.header.classification = kvn::optional_text(*map, "CLASSIFICATION");

    std::size_t next = first_segment;
    // Each pass moves forward: read_segment returns an index beyond the META_START it was given,
    // or the number of lines, which ends the loop.
    while (next < lines.size()) {
        auto segment = read_segment(lines, next);
        if (!segment) return Err{std::move(segment).error()};
        message.segments.push_back(std::move(segment->first));
        next = segment->second;
    }
    // A pass either stores a segment or returns an error, so the list is empty here only when no
    // META_START was found.
    if (message.segments.empty()) return Err{missing("META_START", "oem")};
    return message;
}

}  // namespace oem

// The token list lives only for this call, and read_tokens works on a view of it; the message it
// returns keeps its own copies of the texts.
Result<OEM, CcsdsError> OEM::from_kvn(std::string_view text) {
    auto lines = kvn::tokenize(text);
    if (!lines) return Err{std::move(lines).error()};
    return oem::read_tokens(*lines);
}

}  // namespace velunor::schemas::ccsds
