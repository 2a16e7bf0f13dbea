// Writing an OEM as KVN: the header, then per segment its metadata block, its state rows and its
// covariance records, in the layout the KVN reader reads back.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/thread_pool.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/oem_writer.hpp"

namespace velunor::schemas::ccsds {
namespace oem {
namespace {

void append_vector(std::string& out, const elements::CartesianVector& vector, int decimals) {
    for (double component : vector.inner) {
        out += ' ';
        append_state_number(out, component, decimals);
    }
}

void append_state_row(std::string& out, const elements::CartesianState& state) {
    ndm::append_epoch(out, state.epoch);
    append_vector(out, state.position, kPositionDecimals);
    append_vector(out, state.velocity.value_or(elements::CartesianVector{}), kVelocityDecimals);
    if (state.acceleration) append_vector(out, *state.acceleration, kAccelerationDecimals);
}

// Rows per task of the pool, about 7 kB of text. Timed on this 8-core machine at 600, 4,096, 20,000
// and 100,000 rows, 64 came out ahead of 32, 128 and 256: the 512 rows of the smallest parallel
// segment already make eight tasks, and a task's start-up stays small beside its work.
constexpr std::size_t kRowsPerTask = 64;
// Room for one row of seven fields; longer rows grow the text.
constexpr std::size_t kRowBytes = 112;

// The data lines of a segment's states, each after a line feed, in state order. From
// kParallelStates states on, runs of rows are formatted on the pool and joined in order.
std::string state_rows(const std::vector<elements::CartesianState>& states) {
    std::string out;
    if (states.size() < kParallelStates) {
        out.reserve(states.size() * kRowBytes);
        for (const elements::CartesianState& state : states) {
            out += '\n';
            append_state_row(out, state);
        }
        return out;
    }
    std::vector<std::string> runs((states.size() + kRowsPerTask - 1) / kRowsPerTask);
    core::parallel_for(runs.size(), [&](std::size_t run) {
        const std::size_t first = run * kRowsPerTask;
        const std::size_t last = std::min(states.size(), first + kRowsPerTask);
        runs[run].reserve((last - first) * kRowBytes);
        for (std::size_t i = first; i < last; ++i) {
            runs[run] += '\n';
            append_state_row(runs[run], states[i]);
        }
    });
    std::size_t size = 0;
    for (const std::string& run : runs) size += run.size();
    out.reserve(size);
    for (const std::string& run : runs) out += run;
    return out;
}

}  // namespace

// The fixed form of append_fixed, formatted in a buffer on the stack: a state's numbers are never
// near the 300 digits append_fixed makes room for.
void append_state_number(std::string& out, double value, int decimals) {
    char buffer[64];  // sign, 30 integer digits, point, 12 decimals
    if (std::isfinite(value) && std::abs(value) < 1e30 && decimals <= 12) {
        const auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        double read = 0.0;
        // A state given to more decimals than these (a real file's 1e-10 km/s) takes the exact
        // digits of append_fixed instead, so that it reads back as it was.
        if (error == std::errc{} && std::from_chars(buffer, end, read).ec == std::errc{} &&
            std::bit_cast<std::uint64_t>(read) == std::bit_cast<std::uint64_t>(value)) {
            out.append(buffer, end);
            return;
        }
    }
    append_fixed(out, value, decimals);
}

std::string format_state_row(const elements::CartesianState& state) {
    std::string row;
    append_state_row(row, state);
    return row;
}

Status<CcsdsError> check_epochs(const OEM& message) {
    const auto optional = [](const std::optional<time::ModifiedJulianDate>& epoch, std::string_view keyword) {
        return epoch ? ndm::check_writable(*epoch, keyword) : Status<CcsdsError>(Unit{});
    };
    if (auto checked = optional(message.header.creation_date, "CREATION_DATE"); !checked) return checked;
    for (const OEMSegment& segment : message.segments) {
        const OEMMetadata& m = segment.metadata;
        for (auto checked :
             {optional(m.ref_frame_epoch, "REF_FRAME_EPOCH"), ndm::check_writable(m.start_time, "START_TIME"),
              optional(m.useable_start_time, "USEABLE_START_TIME"), optional(m.useable_stop_time, "USEABLE_STOP_TIME"),
              ndm::check_writable(m.stop_time, "STOP_TIME")}) {
            if (!checked) return checked;
        }
        for (const elements::CartesianState& state : segment.states) {
            if (!ndm::is_writable(state.epoch)) return ndm::check_writable(state.epoch, "EPOCH");
        }
        for (const OEMCovarianceRecord& record : segment.covariance_records) {
            if (auto checked = ndm::check_writable(record.epoch, "EPOCH"); !checked) return checked;
        }
    }
    return Unit{};
}

}  // namespace oem

namespace {

// A line of its own holding only `text` (a marker or a state row). The header's version line is
// always written first, so every such line follows another.
void bare_line(KvnWriter& writer, std::string_view text) {
    writer.raw("\n");
    writer.raw(text);
}

// The 21 covariance values as the six rows of the lower triangle, 1 to 6 numbers in exponent form
// one blank apart, as CCSDS 502.0-B lays them out.
void covariance_rows(KvnWriter& writer, const ndm::LowerTriangle& values) {
    std::size_t k = 0;
    for (std::size_t row = 1; row <= 6; ++row) {
        writer.raw("\n");
        for (std::size_t column = 0; column < row; ++column, ++k) {
            if (column > 0) writer.raw(" ");
            writer.raw(format_exp(values[k]));
        }
    }
}

}  // namespace

Result<std::string, CcsdsError> OEM::to_kvn() const {
    if (auto checked = oem::check_epochs(*this); !checked) return Err{std::move(checked).error()};
    KvnWriter writer;
    writer.write_text("CCSDS_OEM_VERS", header.message_version);
    for (const std::string& comment : header.comments) writer.write_comment(comment);
    writer.write_text("CREATION_DATE", header.creation_date ? ndm::format_epoch(*header.creation_date) : std::string());
    writer.write_text("ORIGINATOR", header.originator);
    if (header.message_id) writer.write_text("MESSAGE_ID", *header.message_id);
    if (header.classification) writer.write_text("CLASSIFICATION", *header.classification);

    for (const OEMSegment& segment : segments) {
        const OEMMetadata& metadata = segment.metadata;
        writer.raw("\n");
        bare_line(writer, "META_START");
        for (const std::string& comment : metadata.comments) writer.write_comment(comment);
        writer.write_text("OBJECT_NAME", metadata.object_name);
        writer.write_text("OBJECT_ID", metadata.object_id);
        writer.write_text("CENTER_NAME", metadata.center_name);
        auto frame = ndm::frame_name_as_read(metadata.reference_frame, metadata.reference_frame_name);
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

        writer.raw(oem::state_rows(segment.states));

        if (!segment.covariance_records.empty()) {
            writer.raw("\n");
            bare_line(writer, "COVARIANCE_START");
            for (const OEMCovarianceRecord& record : segment.covariance_records) {
                writer.write_text("EPOCH", ndm::format_epoch(record.epoch));
                auto label = ndm::covariance_frame_name_as_read(record.covariance.covariance_type,
                                                                record.covariance_frame_name);
                if (!label) return Err{std::move(label).error()};
                writer.write_text("COV_REF_FRAME", *label);
                auto values = ndm::covariance_lower_triangle(record.covariance);
                if (!values) return Err{std::move(values).error()};
                covariance_rows(writer, *values);
            }
            bare_line(writer, "COVARIANCE_STOP");
        }
    }
    writer.raw("\n");
    return std::move(writer).finish();
}

}  // namespace velunor::schemas::ccsds
