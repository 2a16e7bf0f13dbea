// CDM construction from a conjunction: the relative geometry in object 1's RTN axes and each
// covariance in its own object's RTN axes.
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "core/float_text.hpp"
#include "eop/calendar.hpp"
#include "eop/time_conversions.hpp"
#include "frames/transform.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/cdm_keywords.hpp"
#include "schemas/ccsds/ndm_codes.hpp"

namespace velunor::schemas::ccsds {

using time::ModifiedJulianDate;

namespace cdm {

// Takes the covariance by value and moves it into the block, so a caller that is done with its
// matrix can move it in without a copy. The matrix is stored as given: bringing it into RTN axes
// beforehand is the caller's job.
CDMObjectData object_from_state(const elements::CartesianState& state, estimation::CovarianceMatrix covariance) {
    CDMObjectData object;
    object.catalog_name = "SATCAT";
    object.ephemeris_name = "NONE";
    object.covariance_method = CDMCovarianceMethod::Calculated;
    object.maneuverable = CDMManeuverable::NotApplicable;
    // Copied from the state so that the frame named in the block and the frame of the coordinates
    // agree. A state converted to another frame must therefore be converted before this call.
    object.reference_frame = state.reference_frame;
    object.state = state;
    object.covariance = std::move(covariance);
    return object;
}

}  // namespace cdm

namespace {

// How far a state's epoch may lie from TCA, either way: 1 ms, so that a state whose epoch was
// rounded to the millisecond (the precision many producers keep) still counts as at TCA, while a
// state of another time, whose geometry the message would misreport, does not.
constexpr std::int64_t kEpochToleranceNanoseconds = 1'000'000;

// The InvalidValue converts to CcsdsError on return. The value is kept as text, so the sentence
// can show which non-finite number was met.
CcsdsError not_finite(std::string keyword, double value) {
    return InvalidValue{
        .keyword = std::move(keyword), .value = core::float_display(value), .reason = "value must be finite"};
}

// A conjunction state as the message will carry it: finite position and velocity (the CDM
// keywords X to Z_DOT), at TCA.
Status<CcsdsError> check_state(const elements::CartesianState& state, std::string_view name,
                               const ModifiedJulianDate& tca) {
    // Dereferences the velocity without a test, so the caller must have checked that it is
    // present. The order X, Y, Z, X_DOT, Y_DOT, Z_DOT has to match cdm::kStateKeywords, because
    // the loop uses one index for both.
    const std::array<double, 6> values = {state.position.inner[0],  state.position.inner[1],
                                          state.position.inner[2],  state.velocity->inner[0],
                                          state.velocity->inner[1], state.velocity->inner[2]};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            // A bad value at index 4 of the second state is reported as "state2 Y_DOT". The first
            // bad value ends the check.
            return Err{not_finite(std::string(name) + " " + std::string(cdm::kStateKeywords[i].keyword), values[i])};
        }
    }
    // Because nanoseconds are never negative, a small negative span shows up as day -1 plus almost
    // a full day. A span of +0.4 ms is 0 days and 400,000 ns, within 1,000,000. A span of -0.4 ms
    // is -1 day and 86,399,999,600,000 ns, which is at least 86,399,999,000,000. Testing days == 0
    // alone would refuse the second one.
    auto apart = time::difference(state.epoch, tca);
    if (!apart) return Err{CcsdsError(std::move(apart).error())};
    // A canonical span: whole days, then nanoseconds in [0, one day).
    const bool at_tca = (apart->days == 0 && apart->nanoseconds <= kEpochToleranceNanoseconds) ||
                        (apart->days == -1 && apart->nanoseconds >= time::kNanosPerDay - kEpochToleranceNanoseconds);
    // Exactly 1 ms passes on either side. The "1 ms" in the reason is a literal, so it must change
    // together with kEpochToleranceNanoseconds.
    if (!at_tca) {
        return Err{CcsdsError(InvalidValue{.keyword = std::string(name) + " epoch",
                                           .value = time::to_iso(state.epoch),
                                           .reason = "conjunction states must be at TCA (" + time::to_iso(tca) +
                                                     ") within 1 ms"})};
    }
    return Unit{};
}

// Reports the first non-finite entry by its value and the matrix name, without its row and column.
Status<CcsdsError> check_covariance(const estimation::CovarianceMatrix& covariance, std::string_view name) {
    for (double value : covariance.matrix.values) {
        if (!std::isfinite(value)) return Err{not_finite(std::string(name), value)};
    }
    return Unit{};
}

}  // namespace

// Works in three stages: refuse unusable input, compute geometry and covariances in the frame the
// states came in, then fill the message. Nothing is returned half built, since each failure leaves
// before the message is handed out.
Result<CDM, CcsdsError> CDM::from_conjunction(const CDMHeader& header, const ModifiedJulianDate& tca,
                                              const elements::CartesianState& state1,
                                              const elements::CartesianState& state2,
                                              const estimation::CovarianceMatrix& covariance1,
                                              const estimation::CovarianceMatrix& covariance2,
                                              std::optional<double> collision_probability) {
    // The vectors are subtracted component by component further down, which has a meaning only
    // when both states use the same axes.
    if (state1.reference_frame != state2.reference_frame) {
        std::string detail = "conjunction states must share a frame; got ";
        detail += core::variant_name(state1.reference_frame);
        detail += " and ";
        detail += core::variant_name(state2.reference_frame);
        return Err{CcsdsError(FrameTransform{.detail = std::move(detail)})};
    }
    // The label itself is dropped; the call only refuses a frame that the message could not name.
    // Testing state1 is enough, as both frames are equal by now.
    if (auto label = ndm::frame_name(state1.reference_frame); !label) return Err{std::move(label).error()};
    // Both velocity tests must stay ahead of check_state and of the subtraction below, which
    // dereference the velocities.
    if (!state1.velocity) return Err{CcsdsError(FrameTransform{.detail = "state1 has no velocity"})};
    if (!state2.velocity) return Err{CcsdsError(FrameTransform{.detail = "state2 has no velocity"})};
    // Values the message could not carry, or that its readers refuse ("MISS_DISTANCE = NaN").
    if (auto checked = check_state(state1, "state1", tca); !checked) return Err{std::move(checked).error()};
    if (auto checked = check_state(state2, "state2", tca); !checked) return Err{std::move(checked).error()};
    if (auto checked = check_covariance(covariance1, "covariance1"); !checked) return Err{std::move(checked).error()};
    if (auto checked = check_covariance(covariance2, "covariance2"); !checked) return Err{std::move(checked).error()};
    if (collision_probability) {
        const double pc = *collision_probability;
        // Has to come before the range test: NaN compares false with both bounds and would pass
        // it.
        if (!std::isfinite(pc)) return Err{not_finite("COLLISION_PROBABILITY", pc)};
        if (pc < 0.0 || pc > 1.0) {
            return Err{CcsdsError(InvalidValue{.keyword = "COLLISION_PROBABILITY",
                                               .value = core::float_display(pc),
                                               .reason = "collision probability must be in [0, 1]"})};
        }
    }

    // Object 2 minus object 1, so the vectors point from object 1 to object 2. With positions
    // (7000, 0, 0) and (7000, 0.3, 0) km the difference is (0, 0.3, 0); swapping the operands
    // would flip every relative component.
    const elements::CartesianVector delta_r = state2.position - state1.position;
    const elements::CartesianVector delta_v = *state2.velocity - *state1.velocity;

    // Built from state1 alone, as both relative vectors are expressed in its axes.
    auto rotation = frames::rotations::ric_rotation_from_state(state1.position.inner, state1.velocity->inner);
    if (!rotation) return Err{CcsdsError(FrameTransform{.detail = std::move(rotation).error()})};

    // Each covariance is converted with its own state, and with the state as passed in, not the
    // EME2000 one made later for TEME input.
    auto rtn1 = covariance1.to_type(estimation::CovarianceType::relative(), state1);
    if (!rtn1) return Err{CcsdsError(FrameTransform{.detail = rtn1.error().display()})};
    auto rtn2 = covariance2.to_type(estimation::CovarianceType::relative(), state2);
    if (!rtn2) return Err{CcsdsError(FrameTransform{.detail = rtn2.error().display()})};

    // Each row of the rotation is one RTN axis, so each output is the dot product of the vector
    // with that axis. If object 1 lies along x and moves along y, the rows are x, y and z, and (0,
    // 0.3, 0) gives T = 0.3. For the velocity this is a plain change of axes, with no term for the
    // turning of the RTN frame.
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
    // Taken from the unrotated difference; a rotation keeps lengths, so it matches the length of
    // relative_position. In the example above it is 0.3 km.
    relative.miss_distance = elements::magnitude(delta_r);
    relative.relative_speed = elements::magnitude(delta_v);
    relative.relative_position = rotate(delta_r);
    relative.relative_velocity = rotate(delta_v);
    relative.collision_probability = collision_probability;
    // CDM 1.0 names EME2000, GCRF and ITRF only: TEME states (SGP4's) are written in EME2000. The
    // relative geometry and the RTN covariances above do not depend on the inertial frame.
    if (state1.reference_frame == core::ReferenceFrame::TEME) {
        // Put before the conversion error, so that a caller who passed TEME states learns why a
        // conversion took place at all.
        static const std::string kTemeToEme2000 =
            "TEME states are written in EME2000 (CDM 1.0 names EME2000, GCRF and ITRF only): ";
        // J2000 is the library's name for the frame the message calls EME2000.
        auto eme1 = elements::to_reference_frame(state1, core::ReferenceFrame::J2000,
                                                 frames::PerformancePriority::Precision);
        if (!eme1) return Err{CcsdsError(FrameTransform{.detail = kTemeToEme2000 + std::move(eme1).error()})};
        auto eme2 = elements::to_reference_frame(state2, core::ReferenceFrame::J2000,
                                                 frames::PerformancePriority::Precision);
        if (!eme2) return Err{CcsdsError(FrameTransform{.detail = kTemeToEme2000 + std::move(eme2).error()})};
        // Uses the converted states, so the blocks carry J2000 as their frame. The covariances are
        // moved out here, and the return below keeps the second pair of moves from reusing them.
        message.object1 = cdm::object_from_state(*eme1, std::move(rtn1).value());
        message.object2 = cdm::object_from_state(*eme2, std::move(rtn2).value());
        return message;
    }
    // States in the other accepted frames go in unchanged.
    message.object1 = cdm::object_from_state(state1, std::move(rtn1).value());
    message.object2 = cdm::object_from_state(state2, std::move(rtn2).value());
    return message;
}

}  // namespace velunor::schemas::ccsds
