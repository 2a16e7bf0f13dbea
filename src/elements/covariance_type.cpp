/*
 * Builds and names covariance types, refusing a reference frame as an error value that keeps the
 * frame for its message.
 */
#include "elements/covariance_type.hpp"

namespace velunor::estimation {

std::string NonInertialCovarianceFrame::display() const {
    return "CovarianceType::Inertial requires an inertial ReferenceFrame; got " + std::string(variant_name(frame));
}

Result<CovarianceType, NonInertialCovarianceFrame> inertial_covariance_type(core::ReferenceFrame frame) {
    using core::ReferenceFrame;
    if (frame != ReferenceFrame::TEME && frame != ReferenceFrame::J2000 && frame != ReferenceFrame::GCRS) {
        return Err(NonInertialCovarianceFrame{frame});
    }
    // The frame's enumerator value becomes the code and inertial_frame() casts it back, so
    // renumbering ReferenceFrame would change what a code means.
    return CovarianceType{static_cast<std::uint8_t>(frame)};
}

Result<CovarianceType, NonInertialCovarianceFrame> cartesian_covariance_type(core::ReferenceFrame frame) {
    if (!is_covariance_frame(frame)) return Err(NonInertialCovarianceFrame{frame});
    return CovarianceType{static_cast<std::uint8_t>(frame)};
}

std::string variant_name(const CovarianceType& type) {
    // A frame is present just for codes below kRelativeCode, so ITRF also prints as
    // "Inertial(...)".
    if (auto frame = type.inertial_frame()) return "Inertial(" + std::string(core::variant_name(*frame)) + ")";
    return type.code == CovarianceType::kRelativeCode ? "Relative" : "Equinoctial";
}

}  // namespace velunor::estimation
