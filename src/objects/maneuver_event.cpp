/*
 * Reads a maneuver event from JSON, either straight from a reader or from content already
 * buffered, and writes it back out. Both readers share one table of member names and one delta-v
 * check, so the two paths accept the same members and the same range. Each starts from a default
 * event, fills it through a per-field callback, and returns it only after `seen` shows that all
 * three members arrived. The text entry point passes a whole document to the reader-based path.
 */
#include "objects/maneuver_event.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "core/json_record.hpp"
#include "core/value_checks.hpp"
#include "elements/cartesian_json.hpp"
#include "time/epoch_json.hpp"

namespace velunor::events {
namespace {

using core::JsonResult;
using core::JsonStatus;

constexpr core::JsonRecordNames kNames{"struct ManeuverEvent", "struct ManeuverEvent with 3 elements"};
// The enumerators index both `kFields` and `seen`, so their order must match the names below:
// kDeltaV is 2 and `kFields[2]` is "delta_v". A new member needs an entry in both, a case in both
// switches and a place in both required lists.
enum Field : std::size_t { kSatelliteId, kEpoch, kDeltaV };
constexpr std::array<std::string_view, 3> kFields = {"satellite_id", "epoch", "delta_v"};

// A velocity change [m/s] beyond the speed of light is a broken number, not a maneuver.
Status<std::string> maneuver_delta_v_fault(const elements::CartesianVector& delta_v) {
    // The norm is tested, not the components: (2e8, 2e8, 2e8) has each component under the limit,
    // but its norm of about 3.46e8 is refused. Each bound is passed as a number and as text, so
    // the two must change together.
    return core::check_within("delta_v norm", elements::magnitude(delta_v), 0.0, 299792458.0, "0", "299792458",
                              " m/s");
}

}  // namespace

void write_json(std::string& out, const ManeuverEvent& event) { core::append_json_value(out, event); }

JsonResult<ManeuverEvent> read_json_maneuver_event(core::JsonReader& reader) {
    ManeuverEvent event;
    std::array<bool, kFields.size()> seen{};
    const auto read_field = [&](std::size_t field) -> JsonStatus {
        switch (static_cast<Field>(field)) {
            case kSatelliteId: {
                auto id = core::read_json_owned_string(reader);
                if (!id) return Err(std::move(id).error());
                event.satellite_id = std::move(*id);
                break;
            }
            case kEpoch: {
                auto epoch = time::read_json_epoch(reader);
                if (!epoch) return Err(std::move(epoch).error());
                event.epoch = *epoch;
                break;
            }
            case kDeltaV: {
                auto delta_v = elements::read_json_vector(reader);
                if (!delta_v) return Err(std::move(delta_v).error());
                // Checked before the assignment, and through the reader so that the error is built
                // by the same source as a syntax error.
                if (auto ok = maneuver_delta_v_fault(*delta_v); !ok) {
                    return Err(reader.error(ok.error()));
                }
                event.delta_v = *delta_v;
                break;
            }
        }
        return Unit{};
    };
    auto read = core::read_json_record(reader, kNames, kFields, seen, kFields.size(), read_field);
    if (!read) return Err(std::move(read).error());
    // An absent member would otherwise go unnoticed, because the event would keep its default,
    // such as an empty satellite_id.
    if (auto required = core::require_json_fields(reader, kFields, seen, {kSatelliteId, kEpoch, kDeltaV}); !required) {
        return Err(std::move(required).error());
    }
    return event;
}

JsonResult<ManeuverEvent> read_buffered_maneuver_event(const core::JsonContent& content) {
    ManeuverEvent event;
    std::array<bool, kFields.size()> seen{};
    auto read = core::read_content_record(
        content, kNames.struct_name, kNames.array_expectation, kFields, seen,
        [&](std::size_t field, const core::JsonContent& value) -> JsonStatus {
            switch (static_cast<Field>(field)) {
                case kSatelliteId: {
                    auto id = core::content_string(value);
                    if (!id) return Err(std::move(id).error());
                    event.satellite_id = std::move(*id);
                    break;
                }
                case kEpoch: {
                    auto epoch = time::read_buffered_epoch(value);
                    if (!epoch) return Err(std::move(epoch).error());
                    event.epoch = *epoch;
                    break;
                }
                case kDeltaV: {
                    auto delta_v = elements::read_buffered_vector(value);
                    if (!delta_v) return Err(std::move(delta_v).error());
                    if (auto ok = maneuver_delta_v_fault(*delta_v); !ok) {
                        // There is no reader on this path, so the range error is made without a
                        // position.
                        return Err(core::JsonError::without_position(ok.error()));
                    }
                    event.delta_v = *delta_v;
                    break;
                }
            }
            return Unit{};
        });
    if (!read) return Err(std::move(read).error());
    // Walks the members in field order and stops at the first gap: an object holding just "epoch"
    // reports satellite_id, not delta_v.
    for (const std::size_t field : {kSatelliteId, kEpoch, kDeltaV}) {
        if (!seen[field]) return Err(core::content_missing_field(kFields[field]));
    }
    return event;
}

JsonResult<ManeuverEvent> maneuver_event_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](core::JsonReader& reader) { return read_json_maneuver_event(reader); });
}

}  // namespace velunor::events
