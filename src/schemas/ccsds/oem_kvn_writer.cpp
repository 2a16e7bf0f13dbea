// Writing an OEM as KVN: the header, then per segment its metadata block, its state rows and its
// covariance records, in the layout the KVN reader reads back.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread_pool.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/oem_reader.hpp"
#include "schemas/ccsds/oem_writer.hpp"

namespace velunor::schemas::ccsds {
namespace oem {
namespace {

void append_vector(std::string& out, const elements::CartesianVector& vector, int decimals) {
    for (double component : vector.inner) {
        out += ' ';
        append_fixed(out, component, decimals);
    }
}

// The rows of a segment's states, in state order; from kParallelStates states on they are
// formatted on the pool.
std::vector<std::string> state_rows(const std::vector<elements::CartesianState>& states) {
    std::vector<std::string> rows(states.size());
    if (states.size() < kParallelStates) {
        for (std::size_t i = 0; i < states.size(); ++i) rows[i] = format_state_row(states[i]);
    } else {
        core::parallel_for(states.size(), [&](std::size_t i) { rows[i] = format_state_row(states[i]); });
    }
    return rows;
}

}  // namespace

std::string format_state_row(const elements::CartesianState& state) {
    std::string row = ndm::format_epoch(state.epoch);
    append_vector(row, state.position, kPositionDecimals);
    append_vector(row, state.velocity.value_or(elements::CartesianVector{}), kVelocityDecimals);
    if (state.acceleration) append_vector(row, *state.acceleration, kAccelerationDecimals);
    return row;
}

}  // namespace oem

namespace {

// A line of its own holding only `text` (a marker or a state row). The header's version line is
// always written first, so every such line follows another.
void bare_line(KvnWriter& writer, std::string_view text) {
    writer.raw("\n");
    writer.raw(text);
}

}  // namespace

Result<std::string, CcsdsError> OEM::to_kvn() const {
    KvnWriter writer;
    writer.write_text("CCSDS_OEM_VERS", header.message_version);
    for (const std::string& comment : header.comments) writer.write_comment(comment);
    writer.write_text("CREATION_DATE", header.creation_date ? ndm::format_epoch(*header.creation_date) : std::string());
    writer.write_text("ORIGINATOR", header.originator);
    if (header.message_id) writer.write_text("MESSAGE_ID", *header.message_id);

    for (const OEMSegment& segment : segments) {
        const OEMMetadata& metadata = segment.metadata;
        writer.raw("\n");
        bare_line(writer, "META_START");
        for (const std::string& comment : metadata.comments) writer.write_comment(comment);
        writer.write_text("OBJECT_NAME", metadata.object_name);
        writer.write_text("OBJECT_ID", metadata.object_id);
        writer.write_text("CENTER_NAME", metadata.center_name);
        auto frame = ndm::frame_name(metadata.reference_frame);
        if (!frame) return Err{std::move(frame).error()};
        writer.write_text("REF_FRAME", *frame);
        if (metadata.ref_frame_epoch) {
            writer.write_text("REF_FRAME_EPOCH", ndm::format_epoch(*metadata.ref_frame_epoch));
        }
        writer.write_text("TIME_SYSTEM", time::variant_name(metadata.time_system));
        writer.write_text("START_TIME", ndm::format_epoch(metadata.start_time));
        if (metadata.useable_start_time) {
            writer.write_text("USEABLE_START_TIME", ndm::format_epoch(*metadata.useable_start_time));
        }
        if (metadata.useable_stop_time) {
            writer.write_text("USEABLE_STOP_TIME", ndm::format_epoch(*metadata.useable_stop_time));
        }
        writer.write_text("STOP_TIME", ndm::format_epoch(metadata.stop_time));
        if (metadata.interpolation) {
            writer.write_text("INTERPOLATION", variant_name(metadata.interpolation->first));
            writer.write_text("INTERPOLATION_DEGREE", std::to_string(metadata.interpolation->second));
        }
        bare_line(writer, "META_STOP");
        writer.raw("\n");

        for (const std::string& row : oem::state_rows(segment.states)) bare_line(writer, row);

        if (!segment.covariance_records.empty()) {
            writer.raw("\n");
            bare_line(writer, "COVARIANCE_START");
            for (const OEMCovarianceRecord& record : segment.covariance_records) {
                writer.write_text("EPOCH", ndm::format_epoch(record.epoch));
                auto label = ndm::covariance_frame_name(record.covariance.covariance_type);
                if (!label) return Err{std::move(label).error()};
                writer.write_text("COV_REF_FRAME", *label);
                auto values = ndm::covariance_lower_triangle(record.covariance);
                if (!values) return Err{std::move(values).error()};
                for (std::size_t i = 0; i < values->size(); ++i) {
                    writer.write_exp(oem::kCovarianceKeywords[i], (*values)[i]);
                }
            }
            bare_line(writer, "COVARIANCE_STOP");
        }
    }
    writer.raw("\n");
    return std::move(writer).finish();
}

}  // namespace velunor::schemas::ccsds
