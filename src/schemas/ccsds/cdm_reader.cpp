// CDM reading: the line builder both encodings share, the KVN and XML front ends, and the text
// dispatch between them.
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/float_text.hpp"
#include "core/log.hpp"

#include "core/text_parse.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/cdm_keywords.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"

// Returns the error of a failed Result from the enclosing function, else binds its value.
#define CDM_TRY(name, expression)                                            \
    auto name##_outcome = (expression);                                      \
    if (!name##_outcome.ok()) return Err{std::move(name##_outcome).error()}; \
    auto name = std::move(name##_outcome).value()

namespace velunor::schemas::ccsds {
namespace {

using kvn::KvnEntry;
using kvn::KvnKeywordMap;
using kvn::KvnLine;
using KeywordUnitPair = cdm::KeywordUnit;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr std::string_view kLogTarget = "velunor::schemas::ccsds";
// These block names go to the required-field readers along with the keyword, so that an error can
// say which part of the message it belongs to.
constexpr std::string_view kHeaderBlock = "cdm header";
constexpr std::string_view kRelativeBlock = "cdm relative metadata";
constexpr std::string_view kObjectBlock = "cdm object";
constexpr std::string_view kCovarianceBlock = "cdm object covariance";

// This list only serves to find the last header line when comments are shared out between the
// header and the relative metadata; the header's values are looked up by keyword on their own.
constexpr std::array<std::string_view, 5> kHeaderKeywords = {"CCSDS_CDM_VERS", "CREATION_DATE", "ORIGINATOR",
                                                             "MESSAGE_FOR", "MESSAGE_ID"};

// Comment and raw lines yield an empty view, so callers can compare the result with a keyword
// without testing the kind of line first. The view points into the line and must not outlive its
// text.
std::string_view keyword_of(const KvnLine& line) {
    const auto* kv = line.as_key_value();
    return kv == nullptr ? std::string_view{} : kv->keyword.view();
}

// Published messages (the CARA samples) fill unknown OD and additional values with NaN.
bool is_nan_text(std::string_view value) {
    const std::string_view word = core::trim_whitespace(value);
    // Setting bit 0x20 folds ASCII upper case to lower, 'N' (0x4E) becoming 'n' (0x6E), so "NaN",
    // "nan" and "NAN" all match. A signed form such as "-nan" has four characters, does not match,
    // and goes on to the number parser.
    return word.size() == 3 && (word[0] | 0x20) == 'n' && (word[1] | 0x20) == 'a' && (word[2] | 0x20) == 'n';
}

std::optional<std::string_view> unit_of(const KvnEntry& entry) {
    if (!entry.unit) return std::nullopt;
    return std::string_view(*entry.unit);
}

// Every mandatory date of the first section is read as UTC through this helper; a missing keyword
// is refused under the name of its block before any date parsing starts.
Result<ModifiedJulianDate, CcsdsError> required_epoch(const KvnKeywordMap& map, std::string_view keyword,
                                                      std::string_view block) {
    // CDM_TRY expands to several statements and leaves both text and text_outcome in scope. It
    // therefore cannot stand as the lone body of an unbraced if or loop, and a name can be bound
    // only once per scope.
    CDM_TRY(text, kvn::required_text(map, keyword, block));
    return ndm::parse_epoch(text, TimeSystem::UTC, keyword);
}

// A conjunction is between two objects that orbit the Earth, and the message gives their states
// about the Earth's centre: 1e7 km bounds a position component with room to spare (the Moon lies
// at 4e5 km, the Earth's Hill sphere ends near 1.5e6 km, and the Sun-Earth L1 and L2 halo orbits
// stay within 2e6 km), and no velocity component exceeds the speed of light.
constexpr double kCdmMaxPositionKm = 1e7;
constexpr double kCdmMaxSpeedKmPerS = 299792.458;

// Returns nothing when the value is acceptable and the finished error otherwise. The map is
// consulted only on failure, to quote the value as the message wrote it and to add its line
// number.
std::optional<CcsdsError> cdm_state_fault(const KvnKeywordMap& map, std::string_view keyword, double value,
                                                bool position) {
    const double bound = position ? kCdmMaxPositionKm : kCdmMaxSpeedKmPerS;
    // The test asks for "within bounds" rather than "out of bounds" because NaN fails every
    // comparison: it falls through to the error instead of being accepted. The bounds themselves
    // are allowed.
    if (std::fabs(value) <= bound) return std::nullopt;
    const KvnEntry* entry = map.find(keyword);
    std::string reason = position ? "must be within [-1e7, 1e7] km" : "must be within [-299792.458, 299792.458] km/s";
    if (entry != nullptr && entry->line > 0) reason += " (line " + std::to_string(entry->line) + ")";
    return CcsdsError(InvalidValue{.keyword = std::string(keyword),
                                   .value = entry != nullptr ? entry->value : std::string(),
                                   .reason = std::move(reason)});
}

// An optional OD or additional number: NaN is kept as NaN, anything else must be finite.
Result<std::optional<double>, CcsdsError> optional_number_or_nan(const KvnKeywordMap& map, std::string_view keyword,
                                                                 std::optional<std::string_view> unit) {
    const KvnEntry* entry = map.find(keyword);
    if (entry == nullptr) return std::optional<double>{};
    // The unit is checked before the NaN test, so an entry whose label is wrong for its keyword is
    // refused even when its value is unknown.
    if (auto checked = kvn::check_unit(unit_of(*entry), keyword, unit); !checked) {
        return Err{std::move(checked).error()};
    }
    // The NaN spelling is caught here so that parse_number sees only text meant as a real number.
    // Callers can thus tell three cases apart: absent keyword, NaN for a stated unknown, and a
    // number.
    if (is_nan_text(entry->value)) return std::optional<double>(std::numeric_limits<double>::quiet_NaN());
    CDM_TRY(value, kvn::parse_number(keyword, entry->value));
    return std::optional<double>(value);
}

// An optional OD number that a fit always has when it is given at all: the span of its data and
// its weighted RMS. NaN, the message's "unknown", leaves it absent, as the record's setters hold an
// unknown span or RMS (they refuse NaN for both).
Result<std::optional<double>, CcsdsError> optional_fit_number(const KvnKeywordMap& map, std::string_view keyword,
                                                              std::optional<std::string_view> unit) {
    CDM_TRY(value, optional_number_or_nan(map, keyword, unit));
    // Absent and NaN become the same result from here on; a caller that has to keep them apart
    // uses optional_number_or_nan directly.
    if (value && std::isnan(*value)) return std::optional<double>{};
    return value;
}

// An optional OD count: NaN stands for an unknown count, which the record holds as absent.
Result<std::optional<std::uint32_t>, CcsdsError> optional_count_or_nan(const KvnKeywordMap& map,
                                                                       std::string_view keyword) {
    const KvnEntry* entry = map.find(keyword);
    // The NaN test must come before the integer reader, since NaN is not the text of an unsigned
    // integer. An absent keyword is left to that reader, which also takes the ordinary counts.
    if (entry != nullptr && is_nan_text(entry->value)) return std::optional<std::uint32_t>{};
    return kvn::optional_unsigned(map, keyword);
}

// The numbers of the first section with the unit CCSDS 508.0 fixes for each.
constexpr std::array<KeywordUnitPair, 11> kRelativeUnits = {{
    {"MISS_DISTANCE", "m"},         {"RELATIVE_SPEED", "m/s"},      {"RELATIVE_POSITION_R", "m"},
    {"RELATIVE_POSITION_T", "m"},   {"RELATIVE_POSITION_N", "m"},   {"RELATIVE_VELOCITY_R", "m/s"},
    {"RELATIVE_VELOCITY_T", "m/s"}, {"RELATIVE_VELOCITY_N", "m/s"}, {"SCREEN_VOLUME_X", "m"},
    {"SCREEN_VOLUME_Y", "m"},       {"SCREEN_VOLUME_Z", "m"},
}};
// The OD numbers that carry a unit.
constexpr std::array<KeywordUnitPair, 3> kOdUnits = {{
    {"RECOMMENDED_OD_SPAN", "d"}, {"ACTUAL_OD_SPAN", "d"}, {"RESIDUALS_ACCEPTED", "%"},
}};

// A number's label that cannot stand: one that names another unit than the keyword's fixed one,
// or a bracket left open ("RESIDUALS_ACCEPTED =85.4 [", as CARA's own samples write it). Each
// keyword has one unit, so the value is read in it; the labels are named once, in a warning.
void read_labels_in_fixed_units(KvnKeywordMap& map, std::string_view keyword, std::string_view unit,
                                std::vector<std::string>& notes) {
    // The entry is changed in place, so this has to run before the value is read from the map. A
    // keyword the message does not hold is skipped, and whether it was required is decided by the
    // later read.
    const auto found = map.entries.find(keyword);
    if (found == map.entries.end()) return;
    KvnEntry& entry = found->second;
    const std::string where = entry.line > 0 ? "line " + std::to_string(entry.line) + " " : std::string();
    if (!entry.unit) {
        // With no parsed unit, a leftover '[' may still sit inside the value. For "85.4 [" the
        // last bracket is at index 5 and no ']' follows, so the value is cut to "85.4" and the
        // note quotes the label "[". A value with no bracket, or with one that is closed, is left
        // as it is for the number parser to judge.
        const std::size_t open = entry.value.rfind('[');
        if (open == std::string::npos || entry.value.find(']', open) != std::string::npos) return;
        const std::string label(core::trim_whitespace(std::string_view(entry.value).substr(open)));
        notes.push_back(fmt::format("{}{} \"{}\" (an unclosed bracket) as {}", where, keyword, label, unit));
        // The right side builds a new string before the assignment, so trimming a view of
        // entry.value and storing the result back into it does not read overwritten memory.
        entry.value = std::string(core::trim_whitespace(std::string_view(entry.value).substr(0, open)));
        return;
    }
    if (kvn::check_unit(std::string_view(*entry.unit), keyword, unit).ok()) return;
    notes.push_back(fmt::format("{}{} [{}] as {}", where, keyword, *entry.unit, unit));
    // Dropping the label makes the later read see an entry without a unit, so its unit check does
    // not meet the mismatch again. The number itself is not touched or scaled.
    entry.unit.reset();
}

// Applies the single-keyword version to a whole table, so the tables that drive the reading also
// fix the unit each label is held against.
template <std::size_t N>
void read_labels_in_fixed_units(KvnKeywordMap& map, const std::array<KeywordUnitPair, N>& keywords,
                                std::vector<std::string>& notes) {
    for (const KeywordUnitPair& field : keywords) read_labels_in_fixed_units(map, field.keyword, field.unit, notes);
}

// Presence is what counts, not the value: a keyword whose value is NaN still makes its block
// present.
template <std::size_t N>
bool holds_any(const KvnKeywordMap& map, const std::array<std::string_view, N>& keywords) {
    for (const std::string_view keyword : keywords) {
        if (map.contains(keyword)) return true;
    }
    return false;
}

// One search serves three kinds of list: tables of keyword and unit, plain keyword arrays, and the
// growing vector of names already reported.
template <class Keywords>
bool listed(std::string_view keyword, const Keywords& keywords) {
    for (const auto& entry : keywords) {
        // The branch is chosen at compile time, because only the table entries have a keyword
        // member; an ordinary if would not compile for lists of plain strings.
        if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, cdm::KeywordUnit>) {
            if (entry.keyword == keyword) return true;
        } else {
            if (entry == keyword) return true;
        }
    }
    return false;
}

// The keywords of an object block the record does not keep, added to `unkept` once each.
void collect_unkept_object_keywords(std::span<const KvnLine> lines, std::vector<std::string>& unkept) {
    for (const KvnLine& line : lines) {
        const std::string_view keyword = keyword_of(line);
        // The tables named here decide what counts as kept, so a keyword newly read into the
        // record must also be in one of them or it will be reported as dropped. The last test,
        // against unkept itself, keeps a repeated keyword from being listed twice.
        if (keyword.empty() || listed(keyword, cdm::kObjectMetadataKeywords) || listed(keyword, cdm::kOdKeywords) ||
            listed(keyword, cdm::kAdditionalKeywords) || listed(keyword, cdm::kStateKeywords) ||
            listed(keyword, cdm::kCovarianceKeywords) || listed(keyword, cdm::kDragRowKeywords) ||
            listed(keyword, cdm::kSrpRowKeywords) || listed(keyword, cdm::kThrustRowKeywords) || listed(keyword, unkept)) {
            continue;
        }
        unkept.emplace_back(keyword);
    }
}

// The same filter for the lines above the first object, where a single table covers both header
// and relative metadata.
void collect_unkept_first_keywords(std::span<const KvnLine> lines, std::vector<std::string>& unkept) {
    for (const KvnLine& line : lines) {
        const std::string_view keyword = keyword_of(line);
        if (keyword.empty() || listed(keyword, cdm::kFirstSectionKeywords) || listed(keyword, unkept)) continue;
        unkept.emplace_back(keyword);
    }
}

// Where the comments that lead up to lines[at] begin: the run of comment (and raw) lines right
// before it, not reaching below `floor`.
std::size_t leading_comments_start(std::span<const KvnLine> lines, std::size_t at, std::size_t floor) {
    while (at > floor && lines[at - 1].as_key_value() == nullptr) --at;
    // With TCA at 4, comments at 5 and 6 and OBJECT at 7, the index steps back from 7 to 5. With
    // no comment directly before the line, the result is the line's own index.
    return at;
}

}  // namespace

namespace cdm {

Result<std::optional<ModifiedJulianDate>, CcsdsError> optional_epoch(const KvnKeywordMap& map,
                                                                     std::string_view keyword) {
    // An absent keyword is a valid outcome and gives an empty optional; a keyword that is present
    // but does not parse as an epoch is an error, not an absence.
    const auto text = kvn::optional_text(map, keyword);
    if (!text) return std::optional<ModifiedJulianDate>{};
    CDM_TRY(epoch, ndm::parse_epoch(*text, TimeSystem::UTC, keyword));
    return std::optional<ModifiedJulianDate>(epoch);
}

Result<std::optional<double>, CcsdsError> optional_km_from_m(const KvnKeywordMap& map, std::string_view keyword,
                                                             std::string_view unit) {
    // The number is read and its label checked in the message's unit, and only then converted. One
    // factor serves both lengths in m and speeds in m/s, because the seconds are the same on both
    // sides.
    CDM_TRY(value, kvn::optional_number(map, keyword, unit));
    if (value) *value /= kKmPerM;
    return value;
}

// Reads the three components of a radial, transverse and normal vector. Each is parsed even when
// another is absent, so a malformed component is still refused.
Result<std::optional<RtnTriple>, CcsdsError> optional_rtn_triple(const KvnKeywordMap& map, std::string_view r,
                                                                 std::string_view t, std::string_view n,
                                                                 std::string_view unit) {
    CDM_TRY(radial, optional_km_from_m(map, r, unit));
    CDM_TRY(transverse, optional_km_from_m(map, t, unit));
    CDM_TRY(normal, optional_km_from_m(map, n, unit));
    // The record holds a vector as a whole, so it is kept only when all three components are
    // there; with R and T given but no N, the result is an absent triple and not an error.
    if (!radial || !transverse || !normal) return std::optional<RtnTriple>{};
    return std::optional<RtnTriple>(RtnTriple{*radial, *transverse, *normal});
}

// Gives an absent block when none of its keywords appears. Once one does, the block exists and
// each field is optional by itself: a lone "ACTUAL_OD_SPAN = NaN" yields a block whose span is
// absent.
Result<std::optional<CDMODParameters>, CcsdsError> read_od_parameters(const KvnKeywordMap& map) {
    if (!holds_any(map, kOdKeywords)) return std::optional<CDMODParameters>{};
    CDMODParameters od;
    CDM_TRY(start, optional_epoch(map, "TIME_LASTOB_START"));
    CDM_TRY(end, optional_epoch(map, "TIME_LASTOB_END"));
    // The OD numbers treat NaN in two ways: the recommended span and the accepted residuals keep
    // it as NaN, while the actual span, the weighted RMS and the counts turn it into an absent
    // value.
    CDM_TRY(recommended, optional_number_or_nan(map, "RECOMMENDED_OD_SPAN", "d"));
    CDM_TRY(actual, optional_fit_number(map, "ACTUAL_OD_SPAN", "d"));
    CDM_TRY(obs_available, optional_count_or_nan(map, "OBS_AVAILABLE"));
    CDM_TRY(obs_used, optional_count_or_nan(map, "OBS_USED"));
    CDM_TRY(tracks_available, optional_count_or_nan(map, "TRACKS_AVAILABLE"));
    CDM_TRY(tracks_used, optional_count_or_nan(map, "TRACKS_USED"));
    CDM_TRY(residuals, optional_number_or_nan(map, "RESIDUALS_ACCEPTED", "%"));
    CDM_TRY(rms, optional_fit_number(map, "WEIGHTED_RMS", std::nullopt));
    od.time_lastob_start = start;
    od.time_lastob_end = end;
    od.recommended_od_span = recommended;
    od.actual_od_span = actual;
    od.obs_available = obs_available;
    od.obs_used = obs_used;
    od.tracks_available = tracks_available;
    od.tracks_used = tracks_used;
    od.residuals_accepted = residuals;
    od.weighted_rms = rms;
    return std::optional<CDMODParameters>(std::move(od));
}

Result<std::optional<CDMAdditionalParameters>, CcsdsError> read_additional_parameters(const KvnKeywordMap& map) {
    bool any = false;
    // The block is created as soon as one keyword of the table is present, whatever its value,
    // which keeps "not given" distinct from "given as NaN".
    for (const KeywordUnit& field : kAdditionalKeywords) any = any || map.contains(field.keyword);
    if (!any) return std::optional<CDMAdditionalParameters>{};
    CDMAdditionalParameters extra;
    // The pointers run parallel to kAdditionalKeywords, so entry i here must be the field of
    // keyword i there. The array takes its size from the table: a keyword added there without a
    // pointer here would leave a null pointer that the loop below dereferences, and a changed
    // order would put values in the wrong fields.
    const std::array<std::optional<double>*, kAdditionalKeywords.size()> fields = {
        &extra.area_pc,           &extra.area_drg,          &extra.area_srp,
        &extra.mass,              &extra.cd_area_over_mass, &extra.cr_area_over_mass,
        &extra.thrust_acceleration, &extra.sedr};
    for (std::size_t i = 0; i < kAdditionalKeywords.size(); ++i) {
        CDM_TRY(value, optional_number_or_nan(map, kAdditionalKeywords[i].keyword, kAdditionalKeywords[i].unit));
        *fields[i] = value;
    }
    return std::optional<CDMAdditionalParameters>(std::move(extra));
}

// One covariance row past the state block: absent when none of its keywords appears, else every
// one of them is required.
template <std::size_t N>
Result<std::optional<std::array<double, N>>, CcsdsError> read_covariance_row(
    const KvnKeywordMap& map, const std::array<KeywordUnit, N>& keywords) {
    bool any = false;
    // This pass only asks whether the row was begun. Reading straight away would make every
    // message without the row fail on its first required keyword.
    for (const KeywordUnit& field : keywords) any = any || map.contains(field.keyword);
    if (!any) return std::optional<std::array<double, N>>{};
    std::array<double, N> row{};
    for (std::size_t i = 0; i < N; ++i) {
        // Once the row is begun a gap is an error, because a partly filled row would leave zeros
        // that read as real covariances.
        CDM_TRY(value, kvn::required_number(map, keywords[i].keyword, kCovarianceBlock, keywords[i].unit));
        row[i] = value;
    }
    return std::optional<std::array<double, N>>(row);
}

// The three rows are judged independently: a message may carry the solar radiation row without the
// drag row, and each one is either whole or absent.
Result<CDMCovarianceRows, CcsdsError> read_covariance_rows(const KvnKeywordMap& map) {
    CDMCovarianceRows rows;
    CDM_TRY(drag, read_covariance_row(map, kDragRowKeywords));
    CDM_TRY(srp, read_covariance_row(map, kSrpRowKeywords));
    CDM_TRY(thrust, read_covariance_row(map, kThrustRowKeywords));
    rows.drag = drag;
    rows.srp = srp;
    rows.thrust = thrust;
    return rows;
}

// `label` ("OBJECT1", "OBJECT2") names the object in the covariance's refusals; labels read in
// their keyword's unit are added to `unit_notes`.
Result<CDMObjectData, CcsdsError> read_object(std::span<const KvnLine> lines, const ModifiedJulianDate& tca,
                                              std::string_view label, std::vector<std::string>& unit_notes) {
    CDMObjectData object;
    // Comments are gathered from the whole block in message order, wherever they stand in it,
    // since the keyword map made next is searched by keyword and does not give them back in order.
    for (const KvnLine& line : lines) {
        if (const auto* comment = line.as_comment()) object.comments.emplace_back(comment->text.view());
    }
    CDM_TRY(map, kvn::index_keywords(lines));
    // All the label repairs have to come before the first numeric read below, because the readers
    // check units against this same map. Each repair adds a line to unit_notes, which the caller
    // shares between both objects and the relative metadata.
    read_labels_in_fixed_units(map, kStateKeywords, unit_notes);
    read_labels_in_fixed_units(map, kCovarianceKeywords, unit_notes);
    read_labels_in_fixed_units(map, kDragRowKeywords, unit_notes);
    read_labels_in_fixed_units(map, kSrpRowKeywords, unit_notes);
    read_labels_in_fixed_units(map, kThrustRowKeywords, unit_notes);
    read_labels_in_fixed_units(map, kAdditionalKeywords, unit_notes);
    read_labels_in_fixed_units(map, kOdUnits, unit_notes);

    // The text is kept next to the parsed frame, since the record stores both the frame and the
    // name the message gave it.
    CDM_TRY(frame_text, kvn::required_text(map, "REF_FRAME", kObjectBlock));
    CDM_TRY(frame, ndm::parse_frame(frame_text));

    // The six slots follow kStateKeywords: indices 0 to 2 are the position and 3 to 5 the
    // velocity. The choice of bound and the vectors built at the end both rely on that order.
    std::array<double, 6> state{};
    for (std::size_t i = 0; i < kStateKeywords.size(); ++i) {
        CDM_TRY(value, kvn::required_number(map, kStateKeywords[i].keyword, kObjectBlock, kStateKeywords[i].unit));
        // The index picks the bound, so slot 2 is held to 1e7 km and slot 3 to the speed of light
        // in km/s.
        if (auto fault = cdm_state_fault(map, kStateKeywords[i].keyword, value, i < 3)) {
            return Err{std::move(*fault)};
        }
        state[i] = value;
    }

    // Slot i is filled from keyword i, so kCovarianceKeywords must list the elements in the same
    // order as the lower triangle; the variance test and the matrix construction both depend on
    // the slot number.
    ndm::LowerTriangle triangle{};
    for (std::size_t i = 0; i < kCovarianceKeywords.size(); ++i) {
        CDM_TRY(value, kvn::required_number(map, kCovarianceKeywords[i].keyword, kCovarianceBlock,
                                            kCovarianceKeywords[i].unit));
        // The check sees the value as the message wrote it, before the conversion, and is told
        // whether the slot is a variance on the diagonal. The label lets a refusal say which of
        // the two objects is at fault.
        if (auto checked = ndm::check_covariance_value(kCovarianceKeywords[i].keyword, value,
                                                       ndm::is_variance_slot(i), label);
            !checked) {
            return Err{std::move(checked).error()};
        }
        triangle[i] = value / kKm2PerM2;
    }
    CDM_TRY(covariance, ndm::covariance_from_lower_triangle(triangle, estimation::CovarianceType::relative()));
    CDM_TRY(covariance_rows, read_covariance_rows(map));

    // The four identifying texts are mandatory and are bound to locals first; they move into the
    // object further down, once EPHEMERIS_NAME has been read as well.
    CDM_TRY(designator, kvn::required_text(map, "OBJECT_DESIGNATOR", kObjectBlock));
    CDM_TRY(catalog, kvn::required_text(map, "CATALOG_NAME", kObjectBlock));
    CDM_TRY(name, kvn::required_text(map, "OBJECT_NAME", kObjectBlock));
    CDM_TRY(international, kvn::required_text(map, "INTERNATIONAL_DESIGNATOR", kObjectBlock));
    // These fields may be missing without any error, and are stored as the reader returns them.
    object.object_type = kvn::optional_text(map, "OBJECT_TYPE");
    object.operator_contact_position = kvn::optional_text(map, "OPERATOR_CONTACT_POSITION");
    object.operator_organization = kvn::optional_text(map, "OPERATOR_ORGANIZATION");
    object.operator_phone = kvn::optional_text(map, "OPERATOR_PHONE");
    object.operator_email = kvn::optional_text(map, "OPERATOR_EMAIL");
    object.orbit_center = kvn::optional_text(map, "ORBIT_CENTER");
    CDM_TRY(ephemeris, kvn::required_text(map, "EPHEMERIS_NAME", kObjectBlock));
    object.object_designator = std::move(designator);
    object.catalog_name = std::move(catalog);
    object.object_name = std::move(name);
    object.international_designator = std::move(international);
    object.ephemeris_name = std::move(ephemeris);

    // Both codes are required and go through a parser, so text the parser does not know refuses
    // the message instead of being stored as it stands.
    CDM_TRY(method_text, kvn::required_text(map, "COVARIANCE_METHOD", kObjectBlock));
    CDM_TRY(method, ndm::parse_covariance_method(method_text));
    CDM_TRY(maneuverable_text, kvn::required_text(map, "MANEUVERABLE", kObjectBlock));
    CDM_TRY(maneuverable, ndm::parse_maneuverable(maneuverable_text));
    object.covariance_method = method;
    object.maneuverable = maneuverable;

    object.gravity_model = kvn::optional_text(map, "GRAVITY_MODEL");
    object.atmospheric_model = kvn::optional_text(map, "ATMOSPHERIC_MODEL");
    object.n_body_perturbations = kvn::optional_text(map, "N_BODY_PERTURBATIONS");
    // The three flags have three states: yes, no, and absent when the message does not say.
    CDM_TRY(srp, kvn::optional_yes_no(map, "SOLAR_RAD_PRESSURE"));
    CDM_TRY(tides, kvn::optional_yes_no(map, "EARTH_TIDES"));
    CDM_TRY(thrust, kvn::optional_yes_no(map, "INTRACK_THRUST"));
    object.solar_rad_pressure = srp;
    object.earth_tides = tides;
    object.intrack_thrust = thrust;

    // Both blocks are read from the map after its labels were repaired above, so "85.4 [" for the
    // accepted residuals arrives here as plain 85.4.
    CDM_TRY(od, read_od_parameters(map));
    CDM_TRY(extra, read_additional_parameters(map));
    object.od_parameters = std::move(od);
    object.additional_parameters = std::move(extra);

    object.reference_frame = frame;
    object.reference_frame_name = core::trim_whitespace(frame_text);
    // An object block has no epoch of its own: both states are given at the time of closest
    // approach, which is why the caller must have read TCA before it calls this function.
    object.state.epoch = tca;
    object.state.reference_frame = frame;
    object.state.position = elements::CartesianVector{{state[0], state[1], state[2]}};
    object.state.velocity = elements::CartesianVector{{state[3], state[4], state[5]}};
    // No acceleration is read from the message, so the state says so explicitly instead of holding
    // a zero that could be taken for a value.
    object.state.acceleration.reset();
    object.covariance = std::move(covariance);
    object.covariance_rows = covariance_rows;
    return object;
}

// Finds the OBJECT lines, cuts the message into three adjoining spans with no gap or overlap, then
// fills the header, the relative metadata and the two objects in that order. The first failure
// returns at once, so a caller gets either a whole message or one error.
Result<CDM, CcsdsError> message_from_lines(std::span<const KvnLine> lines) {
    std::array<std::size_t, 2> object_lines{};
    std::size_t objects = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (keyword_of(lines[i]) != "OBJECT") continue;
        // Only the first two positions are stored, which keeps the write inside the array, while
        // the count goes on so that a third OBJECT is noticed and refused below.
        if (objects < object_lines.size()) object_lines[objects] = i;
        ++objects;
    }
    if (objects != 2) {
        return Err{CcsdsError(MissingField{.keyword = "OBJECT", .block = "cdm (expected exactly two OBJECT blocks)"})};
    }
    // An object's metadata comments stand before its OBJECT line (CCSDS 508.0 and every writer of
    // it): the comments that run up to that line belong to the object, not to the block above.
    const std::size_t start1 = leading_comments_start(lines, object_lines[0], 0);
    // The floor is the line after the first OBJECT, so the second block can never begin at or
    // before that line, and the first block always keeps its own OBJECT line.
    const std::size_t start2 = leading_comments_start(lines, object_lines[1], object_lines[0] + 1);
    // Both objects use the same keywords, so each span gets its own index; a single map over all
    // the lines could not tell OBJECT1's values from OBJECT2's.
    const auto first = lines.subspan(0, start1);
    const auto block1 = lines.subspan(start1, start2 - start1);
    const auto block2 = lines.subspan(start2);

    // Header comments follow CCSDS_CDM_VERS; the relative metadata's open its own section, after
    // the last header keyword. Comments after TCA belong to the relative metadata in any case.
    std::size_t tca_line = first.size();
    // Ends as the index of the last header keyword. With the version at 0, a comment at 1,
    // MESSAGE_ID at 4, a comment at 5 and TCA at 6, it is 4: the comment at 1 goes to the header
    // and the one at 5 to the relative metadata.
    std::size_t header_end = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::string_view keyword = keyword_of(first[i]);
        // The size of the span stands for "not found yet", so the first TCA line sets the position
        // and a later one does not move it.
        if (keyword == "TCA" && tca_line == first.size()) tca_line = i;
        if (kvn::matches_any(keyword, kHeaderKeywords)) header_end = i;
    }
    CDM message;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (const auto* comment = first[i].as_comment()) {
            const bool in_header = i < tca_line && i < header_end;
            (in_header ? message.header.comments : message.relative_metadata.comments)
                .emplace_back(comment->text.view());
        }
    }
    CDM_TRY(map, kvn::index_keywords(first));
    // Collects the notes of all three spans, so that one warning at the end can name every label.
    std::vector<std::string> unit_notes;
    read_labels_in_fixed_units(map, kRelativeUnits, unit_notes);

    CDM_TRY(version, kvn::required_text(map, "CCSDS_CDM_VERS", kHeaderBlock));
    // The comparison is on the exact text, so "1" or "2.0" is refused. It comes before the other
    // fields are read, so an unsupported version is reported as such and not as a missing or
    // malformed field.
    if (version != "1.0") return Err{CcsdsError(UnsupportedVersion{.message_type = "CDM", .version = version})};
    CDM_TRY(creation, required_epoch(map, "CREATION_DATE", kHeaderBlock));
    CDM_TRY(originator, kvn::required_text(map, "ORIGINATOR", kHeaderBlock));
    message.header.message_for = kvn::optional_text(map, "MESSAGE_FOR");
    CDM_TRY(message_id, kvn::required_text(map, "MESSAGE_ID", kHeaderBlock));
    message.header.message_version = std::move(version);
    message.header.creation_date = creation;
    message.header.originator = std::move(originator);
    message.header.message_id = std::move(message_id);

    CDMRelativeMetadata& relative = message.relative_metadata;
    // TCA is needed beyond this section: it is also handed to both objects as the epoch of their
    // states.
    CDM_TRY(tca, required_epoch(map, "TCA", kRelativeBlock));
    // The miss distance is the only number of the relative metadata that must be present; the
    // speed, the vectors and the screening data may be missing.
    CDM_TRY(miss, kvn::required_number(map, "MISS_DISTANCE", kRelativeBlock, "m"));
    relative.tca = tca;
    relative.miss_distance = miss / kKmPerM;
    CDM_TRY(speed, optional_km_from_m(map, "RELATIVE_SPEED", "m/s"));
    CDM_TRY(position,
            optional_rtn_triple(map, "RELATIVE_POSITION_R", "RELATIVE_POSITION_T", "RELATIVE_POSITION_N", "m"));
    CDM_TRY(velocity,
            optional_rtn_triple(map, "RELATIVE_VELOCITY_R", "RELATIVE_VELOCITY_T", "RELATIVE_VELOCITY_N", "m/s"));
    relative.relative_speed = speed;
    relative.relative_position = position;
    relative.relative_velocity = velocity;
    CDM_TRY(start_screen, optional_epoch(map, "START_SCREEN_PERIOD"));
    CDM_TRY(stop_screen, optional_epoch(map, "STOP_SCREEN_PERIOD"));
    relative.start_screen_period = start_screen;
    relative.stop_screen_period = stop_screen;
    relative.screen_volume_frame = kvn::optional_text(map, "SCREEN_VOLUME_FRAME");
    relative.screen_volume_shape = kvn::optional_text(map, "SCREEN_VOLUME_SHAPE");
    CDM_TRY(volume_x, optional_km_from_m(map, "SCREEN_VOLUME_X", "m"));
    CDM_TRY(volume_y, optional_km_from_m(map, "SCREEN_VOLUME_Y", "m"));
    CDM_TRY(volume_z, optional_km_from_m(map, "SCREEN_VOLUME_Z", "m"));
    relative.screen_volume_x = volume_x;
    relative.screen_volume_y = volume_y;
    relative.screen_volume_z = volume_z;
    CDM_TRY(entry, optional_epoch(map, "SCREEN_ENTRY_TIME"));
    CDM_TRY(exit, optional_epoch(map, "SCREEN_EXIT_TIME"));
    relative.screen_entry_time = entry;
    relative.screen_exit_time = exit;
    CDM_TRY(probability, kvn::optional_number(map, "COLLISION_PROBABILITY"));
    // A probability outside [0, 1] (or NaN) is a damaged message, refused as the record's own
    // setter and from_conjunction refuse it.
    if (probability && !(*probability >= 0.0 && *probability <= 1.0)) {
        // This entry hides the screen entry epoch bound above under the same name. It supplies the
        // message's own text for the error, so that the reader sees what was written and not a
        // reformatted number.
        const KvnEntry* entry = map.find("COLLISION_PROBABILITY");
        std::string reason = "collision probability must be in [0, 1]";
        if (entry != nullptr && entry->line > 0) reason += " (line " + std::to_string(entry->line) + ")";
        return Err{CcsdsError(InvalidValue{.keyword = "COLLISION_PROBABILITY",
                                           .value = entry != nullptr ? entry->value : core::float_display(*probability),
                                           .reason = std::move(reason)})};
    }
    relative.collision_probability = probability;
    relative.collision_probability_method = kvn::optional_text(map, "COLLISION_PROBABILITY_METHOD");

    // The label follows the order of the blocks in the message: the first OBJECT line is treated
    // as OBJECT1 whatever value it holds.
    CDM_TRY(object1, read_object(block1, relative.tca, "OBJECT1", unit_notes));
    CDM_TRY(object2, read_object(block2, relative.tca, "OBJECT2", unit_notes));
    message.object1 = std::move(object1);
    message.object2 = std::move(object2);

    // Both warnings wait until everything has been read, so a refused message gives its error
    // alone, and an accepted one gives at most one line for each kind of notice.
    if (!unit_notes.empty()) {
        VELUNOR_LOG(log::Level::Warn, kLogTarget, "CDM unit labels read in their keyword's own unit: {}",
                    fmt::join(unit_notes, "; "));
    }

    // A keyword the record has no field for cannot be written back: said once, by name, rather
    // than dropped in silence.
    std::vector<std::string> unkept;
    // The three calls share one list, so a keyword that appears in both objects is named once, at
    // the place where it was first met.
    collect_unkept_first_keywords(first, unkept);
    collect_unkept_object_keywords(block1, unkept);
    collect_unkept_object_keywords(block2, unkept);
    if (!unkept.empty()) {
        VELUNOR_LOG(log::Level::Warn, kLogTarget, "CDM keywords not kept and not written back: {}",
                    fmt::join(unkept, ", "));
    }
    return message;
}

}  // namespace cdm

// The KVN form needs no rearranging: its tokens already stand in the order the builder expects.
Result<CDM, CcsdsError> CDM::from_kvn(std::string_view text) {
    CDM_TRY(lines, kvn::tokenize(text));
    return cdm::message_from_lines(lines);
}

namespace {

// Each present leaf of a section as one line, in document order; nil-marked leaves are absent.
void append_leaves(std::vector<KvnLine>& lines, const XmlElement& section) {
    for (const XmlElement& child : section.children) {
        // A leaf marked nil produces no line at all, so the builder treats it exactly like a
        // missing keyword: fine for an optional one, an error for a required one.
        if (!xml::is_nil(child)) lines.push_back(xml::element_to_line(child));
    }
}

// A section that is not there adds nothing and is not an error at this point; if it held required
// keywords, such as the state vector, the builder refuses the message for the missing keyword.
void append_first_section(std::vector<KvnLine>& lines, const XmlElement& parent, std::string_view name) {
    if (const XmlElement* section = parent.child(name)) append_leaves(lines, *section);
}

}  // namespace

// Flattens the XML tree into the lines a KVN message would have, in the same order: version,
// header, relative metadata, then each segment. All checks on values are left to the shared
// builder, and only missing structural elements are refused here.
Result<CDM, CcsdsError> CDM::from_xml(std::string_view text) {
    CDM_TRY(document, xml::parse_document(text));
    CDM_TRY(found, xml::message_element(document, "cdm"));
    const XmlElement& root = *found.element;
    // The lines view the tree's strings; the tree lives until the builder has copied them.
    std::vector<KvnLine> lines;
    lines.reserve(128);
    // Inside <ndm> the message may leave its version to the schema set: CDM 1.0.
    const std::string* version = root.attribute("version");
    if (version == nullptr && !found.wrapped) return Err{xml::syntax_error(0, "<cdm> missing version attribute")};
    const std::string_view version_text = version != nullptr ? std::string_view(*version) : std::string_view("1.0");
    // The version is an attribute in XML but a keyword line in KVN, so a line is made for it and
    // placed first. Its line number is 0 because it matches no line of the source.
    lines.push_back(KvnLine::key_value(kvn::TextRef("CCSDS_CDM_VERS"), kvn::TextRef(version_text), std::nullopt, 0));
    const XmlElement* header = root.child("header");
    if (header == nullptr) return Err{xml::syntax_error(0, "CDM missing <header>")};
    append_leaves(lines, *header);
    const XmlElement* body = root.child("body");
    if (body == nullptr) return Err{xml::syntax_error(0, "CDM missing <body>")};
    const XmlElement* relative = body->child("relativeMetadataData");
    if (relative == nullptr) return Err{xml::syntax_error(0, "CDM missing <relativeMetadataData>")};
    for (const XmlElement& child : relative->children) {
        if (xml::is_nil(child)) continue;
        // The relative state vector is nested one level deeper than its neighbours. Its leaves are
        // lifted to the same level, since the builder looks up the position and velocity keywords
        // among the rest of the first section.
        if (child.name == "relativeStateVector") {
            append_leaves(lines, child);
        } else {
            lines.push_back(xml::element_to_line(child));
        }
    }
    // The number of segments is not checked here: the builder counts the OBJECT lines that their
    // metadata supplies and refuses anything but two.
    for (const XmlElement& segment : body->children) {
        if (segment.name != "segment") continue;
        const XmlElement* metadata = segment.child("metadata");
        if (metadata == nullptr) return Err{xml::syntax_error(0, "CDM segment missing <metadata>")};
        // The metadata has to come before the data, because its OBJECT line starts the block to
        // which the builder assigns everything that follows.
        append_leaves(lines, *metadata);
        if (const XmlElement* data = segment.child("data")) {
            // The data's own comments open it, as its KVN lines do; they stay with the object.
            for (const XmlElement& child : data->children) {
                if (child.name == "COMMENT") lines.push_back(xml::element_to_line(child));
            }
            // The sections are fetched by name, so their lines come out in this fixed order
            // however the document arranges them. Comments inside a section travel with its other
            // leaves.
            append_first_section(lines, *data, "odParameters");
            append_first_section(lines, *data, "additionalParameters");
            append_first_section(lines, *data, "stateVector");
            append_first_section(lines, *data, "covarianceMatrix");
        }
    }
    return cdm::message_from_lines(lines);
}

// Chooses the reader from the first visible character: text such as "\n <ndm>" goes to the XML
// reader, and everything else, empty input included, goes to the KVN reader, whose error then
// describes the failure.
Result<CDM, CcsdsError> CDM::from_str_any(std::string_view text) {
    // A leading mark would stand in front of the '<' and send an XML message to the KVN reader.
    // The loop removes repeated marks too, as can happen when marked files are joined or saved
    // again.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // The trimmed view is used only to choose the format. The reader receives the text with its
    // leading blank lines still in place.
    const std::string_view rest = core::trim_whitespace(text);
    if (!rest.empty() && rest.front() == '<') return from_xml(text);
    return from_kvn(text);
}

}  // namespace velunor::schemas::ccsds

#undef CDM_TRY
