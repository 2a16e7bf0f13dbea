// CDM construction from a conjunction: the relative geometry in object 1's RTN axes and each
// covariance in its own object's RTN axes.
#include <utility>

#include "frames/transform.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/ndm_codes.hpp"

namespace velunor::schemas::ccsds {

using time::ModifiedJulianDate;

namespace cdm {

CDMObjectData object_from_state(const elements::CartesianState& state, estimation::CovarianceMatrix covariance) {
    CDMObjectData object;
    object.object_designator = "0";
    object.catalog_name = "SATCAT";
    object.ephemeris_name = "NONE";
    object.covariance_method = CDMCovarianceMethod::Calculated;
    object.maneuverable = CDMManeuverable::NotApplicable;
    object.reference_frame = state.reference_frame;
    object.state = state;
    object.covariance = std::move(covariance);
    return object;
}

}  // namespace cdm

Result<CDM, CcsdsError> CDM::from_conjunction(const CDMHeader& header, const ModifiedJulianDate& tca,
                                              const elements::CartesianState& state1,
                                              const elements::CartesianState& state2,
                                              const estimation::CovarianceMatrix& covariance1,
                                              const estimation::CovarianceMatrix& covariance2,
                                              std::optional<double> collision_probability) {
    if (state1.reference_frame != state2.reference_frame) {
        std::string detail = "conjunction states must share a frame; got ";
        detail += core::variant_name(state1.reference_frame);
        detail += " and ";
        detail += core::variant_name(state2.reference_frame);
        return Err{CcsdsError(FrameTransform{.detail = std::move(detail)})};
    }
    if (auto label = ndm::frame_name(state1.reference_frame); !label) return Err{std::move(label).error()};
    if (!state1.velocity) return Err{CcsdsError(FrameTransform{.detail = "state1 has no velocity"})};
    if (!state2.velocity) return Err{CcsdsError(FrameTransform{.detail = "state2 has no velocity"})};

    const elements::CartesianVector delta_r = state2.position - state1.position;
    const elements::CartesianVector delta_v = *state2.velocity - *state1.velocity;

    auto rotation = frames::rotations::ric_rotation_from_state(state1.position.inner, state1.velocity->inner);
    if (!rotation) return Err{CcsdsError(FrameTransform{.detail = std::move(rotation).error()})};

    auto rtn1 = covariance1.to_type(estimation::CovarianceType::relative(), state1);
    if (!rtn1) return Err{CcsdsError(FrameTransform{.detail = rtn1.error().display()})};
    auto rtn2 = covariance2.to_type(estimation::CovarianceType::relative(), state2);
    if (!rtn2) return Err{CcsdsError(FrameTransform{.detail = rtn2.error().display()})};

    const auto rotate = [&](const elements::CartesianVector& v) {
        const auto& q = *rotation;
        RtnTriple out{};
        for (std::size_t row = 0; row < 3; ++row) {
            out[row] = q[row][0] * v.inner[0] + q[row][1] * v.inner[1] + q[row][2] * v.inner[2];
        }
        return out;
    };

    CDM message;
    message.header = header;
    CDMRelativeMetadata& relative = message.relative_metadata;
    relative.tca = tca;
    relative.miss_distance = elements::magnitude(delta_r);
    relative.relative_speed = elements::magnitude(delta_v);
    relative.relative_position = rotate(delta_r);
    relative.relative_velocity = rotate(delta_v);
    relative.collision_probability = collision_probability;
    message.object1 = cdm::object_from_state(state1, std::move(rtn1).value());
    message.object2 = cdm::object_from_state(state2, std::move(rtn2).value());
    return message;
}

}  // namespace velunor::schemas::ccsds
