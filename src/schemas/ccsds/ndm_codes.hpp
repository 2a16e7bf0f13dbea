// The words the navigation data messages use for frames, covariance frames and coded fields, and
// the 21-value lower-triangle layout of a 6x6 state covariance. Readers call the parse_* side,
// writers the *_name side and covariance_lower_triangle.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/classification.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/covariance_type.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "schemas/ccsds_tokens.hpp"

namespace velunor::schemas::ccsds::ndm {

// The covariance of [x, y, z, x_dot, y_dot, z_dot] as it travels in a message: the lower triangle
// row by row, C(1,1); C(2,1), C(2,2); ...; C(6,1) ... C(6,6).
using LowerTriangle = std::array<double, 21>;

// REF_FRAME: TEME; any name of four or more characters beginning with ITRF; J2000 or EME2000;
// GCRF or ICRF (GCRS). Trimmed, any letter case; anything else is UnsupportedFrame(text as given).
[[nodiscard]] Result<core::ReferenceFrame, CcsdsError> parse_frame(std::string_view text);

// The name written for a state frame: "TEME", "ITRF2000", "EME2000", "GCRF"; PEF and RIC have
// none (UnsupportedFrame "PEF" / "RIC").
[[nodiscard]] Result<std::string_view, CcsdsError> frame_name(core::ReferenceFrame frame);

// The name a writer gives a state frame: the name the message was read with (trimmed), as long as
// it still names `frame`, so that ITRF2014 or ITRF-97 is written back as read; the standard name
// of frame_name for a record built in code (`name_read` empty) or whose frame was changed since.
[[nodiscard]] Result<std::string, CcsdsError> frame_name_as_read(core::ReferenceFrame frame,
                                                                 std::string_view name_read);

// COV_REF_FRAME: RTN, RSW or RIC (Relative); TEME, J2000/EME2000, GCRF/ICRF, and any name of four
// or more characters beginning with ITRF (Inertial). Trimmed, any letter case; anything else is
// UnsupportedFrame(text as given).
[[nodiscard]] Result<estimation::CovarianceType, CcsdsError> parse_covariance_frame(std::string_view text);

// "TEME", "EME2000", "GCRF", "ITRF2000" or "RTN"; Equinoctial is UnsupportedFrame "EQUINOCTIAL"
// and an Inertial PEF or RIC type UnsupportedFrame with that frame's name.
[[nodiscard]] Result<std::string_view, CcsdsError> covariance_frame_name(const estimation::CovarianceType& type);

// The covariance-frame name as read (trimmed) while it still names `type`; covariance_frame_name
// otherwise.
[[nodiscard]] Result<std::string, CcsdsError> covariance_frame_name_as_read(const estimation::CovarianceType& type,
                                                                            std::string_view name_read);

// Whether slot k of the lower triangle is a variance (a diagonal entry: 0, 2, 5, 9, 14, 20).
[[nodiscard]] constexpr bool is_variance_slot(std::size_t k) noexcept {
    return k == 0 || k == 2 || k == 5 || k == 9 || k == 14 || k == 20;
}

// A covariance value as read under `keyword`: a variance (`variance` true) must not be negative,
// else InvalidValue {keyword, the value, "a variance must not be negative"}, the reason naming the
// covariance when `owner` is given ("...; in the OBJECT2 covariance"). Non-finite values are
// refused by the number reader already. Correlations beyond ±1 are kept: real producers' messages
// carry them, and the methods that use a covariance judge them.
[[nodiscard]] Status<CcsdsError> check_covariance_value(std::string_view keyword, double value, bool variance,
                                                        std::string_view owner = {});

// The symmetric 6x6 covariance of the 21 values, in the given type, unscaled. A type the
// covariance record refuses is InconsistentCovariance with the record's text.
[[nodiscard]] Result<estimation::CovarianceMatrix, CcsdsError> covariance_from_lower_triangle(
    const LowerTriangle& values, estimation::CovarianceType type);

// The 21 values of the upper-left 6x6 block, in layout order. Fewer than 6 rows is
// InconsistentCovariance "covariance must be at least 6x6, got N".
[[nodiscard]] Result<LowerTriangle, CcsdsError> covariance_lower_triangle(const estimation::CovarianceMatrix& covariance);

// CLASSIFICATION: the classification code reader the TLE reader shares.
using core::parse_classification;

// MANEUVERABLE: YES, NO, N/A (trimmed, any letter case); else InvalidValue "expected YES, NO, or N/A".
[[nodiscard]] Result<CDMManeuverable, CcsdsError> parse_maneuverable(std::string_view text);

// COVARIANCE_METHOD: CALCULATED, DEFAULT; else InvalidValue "expected CALCULATED or DEFAULT".
[[nodiscard]] Result<CDMCovarianceMethod, CcsdsError> parse_covariance_method(std::string_view text);

}  // namespace velunor::schemas::ccsds::ndm
