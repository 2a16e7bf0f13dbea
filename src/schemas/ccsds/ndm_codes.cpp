/*
 * Translates between the code words of CCSDS messages and the library's frames, covariance types
 * and CDM enumerations, and between a 6x6 covariance and its lower triangle. Readers match a
 * trimmed, upper-cased copy but quote the text as received when they refuse it. Several words can
 * read as one value, so the writers either print a single standard name or, in the forms that take
 * the name once read, keep that name while it still means the same value.
 */
#include "schemas/ccsds/ndm_codes.hpp"

#include <utility>

#include "core/float_text.hpp"
#include "core/text_parse.hpp"
#include "schemas/ccsds/kvn.hpp"

namespace velunor::schemas::ccsds::ndm {
namespace {

using core::ReferenceFrame;
using estimation::CovarianceType;

// The form every code reader compares: trimmed, ASCII letters upper-cased.
std::string normalized(std::string_view text) { return kvn::ascii_upper(core::trim_whitespace(text)); }

CcsdsError unsupported_frame(std::string_view name) { return UnsupportedReferenceFrame{.name = std::string(name)}; }

// Carries the frame's numeric value into the covariance type; covariance_frame_name gets the frame
// back through inertial_frame(), so the two numberings must stay in step.
CovarianceType inertial(ReferenceFrame frame) { return CovarianceType{static_cast<std::uint8_t>(frame)}; }

}  // namespace

Result<ReferenceFrame, CcsdsError> parse_frame(std::string_view text) {
    const std::string name = normalized(text);
    if (name == "TEME") return ReferenceFrame::TEME;
    if (name == "GCRF" || name == "ICRF") return ReferenceFrame::GCRS;
    if (name == "J2000" || name == "EME2000") return ReferenceFrame::J2000;
    // A prefix match: "ITRF-97" and "itrf2000" both give ITRF, so the realisation is not in the
    // result and survives only in the text that frame_name_as_read is given.
    if (name.starts_with("ITRF")) return ReferenceFrame::ITRF;
    return Err{unsupported_frame(text)};
}

Result<std::string_view, CcsdsError> frame_name(ReferenceFrame frame) {
    switch (frame) {
        case ReferenceFrame::TEME: return std::string_view("TEME");
        case ReferenceFrame::ITRF: return std::string_view("ITRF2000");
        case ReferenceFrame::J2000: return std::string_view("EME2000");
        case ReferenceFrame::GCRS: return std::string_view("GCRF");
        // These frames have no name here and fall through to the refusal. They are listed instead
        // of using a default, so that a compiler can warn when a new enumerator is left out.
        case ReferenceFrame::PEF:
        case ReferenceFrame::RIC: break;
    }
    return Err{unsupported_frame(core::variant_name(frame))};
}

// Keeps the spelling of a message across a read and a write. With ITRF and " ITRF-97 " the result
// is "ITRF-97", where frame_name alone would give "ITRF2000". If the record has since moved to
// TEME, the old name no longer parses to its frame and "TEME" is written. An empty or unknown name
// also falls back to the standard one, and a frame without a standard name is then an error.
Result<std::string, CcsdsError> frame_name_as_read(ReferenceFrame frame, std::string_view name_read) {
    const std::string_view trimmed = core::trim_whitespace(name_read);
    if (auto read = parse_frame(trimmed); read && *read == frame) return std::string(trimmed);
    auto standard = frame_name(frame);
    if (!standard) return Err{std::move(standard).error()};
    return std::string(*standard);
}

Result<CovarianceType, CcsdsError> parse_covariance_frame(std::string_view text) {
    const std::string name = normalized(text);
    // Three names for the same satellite-centred axes give one relative type. They are accepted
    // for a covariance only; parse_frame refuses them for a state.
    if (name == "RTN" || name == "RSW" || name == "RIC") return CovarianceType::relative();
    if (name == "TEME") return inertial(ReferenceFrame::TEME);
    if (name == "GCRF" || name == "ICRF") return inertial(ReferenceFrame::GCRS);
    if (name == "J2000" || name == "EME2000") return inertial(ReferenceFrame::J2000);
    // Every ITRF realisation reads as the library's ITRF, as for a state frame.
    if (name.starts_with("ITRF")) return inertial(ReferenceFrame::ITRF);
    return Err{unsupported_frame(text)};
}

Result<std::string_view, CcsdsError> covariance_frame_name(const CovarianceType& type) {
    // Tested before the inertial lookup, so that a type found to have no inertial frame below is
    // reported as EQUINOCTIAL and not mistaken for the relative one.
    if (type == CovarianceType::relative()) return std::string_view("RTN");
    const auto frame = type.inertial_frame();
    if (!frame) return Err{unsupported_frame("EQUINOCTIAL")};
    switch (*frame) {
        case ReferenceFrame::TEME: return std::string_view("TEME");
        case ReferenceFrame::J2000: return std::string_view("EME2000");
        case ReferenceFrame::GCRS: return std::string_view("GCRF");
        case ReferenceFrame::ITRF: return std::string_view("ITRF2000");
        case ReferenceFrame::PEF:
        case ReferenceFrame::RIC: break;
    }
    return Err{unsupported_frame(core::variant_name(*frame))};
}

// Same rule as frame_name_as_read, for covariance types: a relative covariance read as "RSW" is
// written as "RSW" again, not as the standard "RTN".
Result<std::string, CcsdsError> covariance_frame_name_as_read(const CovarianceType& type, std::string_view name_read) {
    const std::string_view trimmed = core::trim_whitespace(name_read);
    if (auto read = parse_covariance_frame(trimmed); read && *read == type) return std::string(trimmed);
    auto standard = covariance_frame_name(type);
    if (!standard) return Err{std::move(standard).error()};
    return std::string(*standard);
}

Status<CcsdsError> check_covariance_value(std::string_view keyword, double value, bool variance,
                                          std::string_view owner) {
    // Only diagonal entries are restricted, as a covariance between two different components may
    // have either sign. Zero, including -0.0, is accepted.
    if (!variance || !(value < 0.0)) return Unit{};
    std::string reason = "a variance must not be negative";
    if (!owner.empty()) reason += "; in the " + std::string(owner) + " covariance";
    return Err{CcsdsError(InvalidValue{
        .keyword = std::string(keyword), .value = core::float_debug(value), .reason = std::move(reason)})};
}

Result<estimation::CovarianceMatrix, CcsdsError> covariance_from_lower_triangle(const LowerTriangle& values,
                                                                                CovarianceType type) {
    estimation::DenseMatrix matrix = estimation::DenseMatrix::zero(6, 6);
    // Runs through the triangle row by row, so entry (row, column) sits at row * (row + 1) / 2 +
    // column: (1, 0) is 1, (3, 1) is 7 and (5, 5) is 20, the last of 21. Each value is also stored
    // mirrored, which makes the matrix symmetric.
    std::size_t k = 0;
    for (std::size_t row = 0; row < 6; ++row) {
        for (std::size_t column = 0; column <= row; ++column, ++k) {
            matrix(row, column) = values[k];
            matrix(column, row) = values[k];
        }
    }
    // The matrix may still be refused here; the reason given becomes the detail of the CCSDS
    // error.
    auto covariance = estimation::CovarianceMatrix::create(std::move(matrix), type);
    if (!covariance) return Err{CcsdsError(InconsistentCovariance{.detail = covariance.error().display()})};
    return std::move(covariance).value();
}

Result<LowerTriangle, CcsdsError> covariance_lower_triangle(const estimation::CovarianceMatrix& covariance) {
    const estimation::DenseMatrix& matrix = covariance.matrix;
    // The record is square by construction; a hand-built one is checked on both sides.
    if (matrix.rows < 6 || matrix.columns < 6 || matrix.values.size() < matrix.rows * matrix.columns) {
        return Err{CcsdsError(
            InconsistentCovariance{.detail = "covariance must be at least 6x6, got " + std::to_string(matrix.rows)})};
    }
    LowerTriangle out{};
    std::size_t k = 0;
    for (std::size_t row = 0; row < 6; ++row) {
        // The same order as in covariance_from_lower_triangle, which must change together with
        // this one. The upper half is not read, so the result relies on the matrix being
        // symmetric.
        for (std::size_t column = 0; column <= row; ++column) out[k++] = matrix(row, column);
    }
    return out;
}

// Whole words only: " n/a " is NotApplicable, while "Y" or an empty text is an error.
Result<CDMManeuverable, CcsdsError> parse_maneuverable(std::string_view text) {
    const std::string word = normalized(text);
    if (word == "YES") return CDMManeuverable::Yes;
    if (word == "NO") return CDMManeuverable::No;
    if (word == "N/A") return CDMManeuverable::NotApplicable;
    return Err{CcsdsError(
        InvalidValue{.keyword = "MANEUVERABLE", .value = std::string(text), .reason = "expected YES, NO, or N/A"})};
}

Result<CDMCovarianceMethod, CcsdsError> parse_covariance_method(std::string_view text) {
    const std::string word = normalized(text);
    if (word == "CALCULATED") return CDMCovarianceMethod::Calculated;
    if (word == "DEFAULT") return CDMCovarianceMethod::Default;
    return Err{CcsdsError(InvalidValue{
        .keyword = "COVARIANCE_METHOD", .value = std::string(text), .reason = "expected CALCULATED or DEFAULT"})};
}

}  // namespace velunor::schemas::ccsds::ndm
