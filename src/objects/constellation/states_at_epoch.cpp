// Every member's state at one epoch, in TEME or rotated by one transform built for the epoch.
#include <string>
#include <variant>

#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "eop/calendar.hpp"
#include "frames/transform.hpp"
#include "objects/constellation/constellation.hpp"

namespace velunor::bodies {
namespace {

using elements::CartesianState;
using log::Level;
using Outcome = std::variant<CartesianState, std::string>;
constexpr const char* kStatesTarget = kConstellationLogTarget;

}  // namespace

// Works in two passes: a parallel one that computes a state or an error text per member, and a
// serial one that fills the map and writes the log. A member that fails is absent from the result,
// so callers must not expect an entry for each satellite.
MemberMap<CartesianState> Constellation::states_at_epoch(const time::ModifiedJulianDate& epoch) const {
    VELUNOR_LOG(Level::Info, kStatesTarget, "Computing states for {} satellites at epoch {}", satellites.size(),
                time::to_iso(epoch));
    const auto entries = constellation::collect_satellite_entries(*this);
    // Sized up front so that each worker writes only its own slot and needs no lock. The string
    // alternative stands for failure.
    std::vector<Outcome> outcomes(entries.size(), Outcome{std::string()});
    core::parallel_for(entries.size(), [&](std::size_t i) {
        auto state = entries[i].second->state_at_epoch(epoch, core::ReferenceFrame::TEME);
        if (state) {
            outcomes[i] = std::move(*state);
        } else {
            // Kept as text and logged in the serial pass, together with the satellite's key.
            outcomes[i] = state.error().display();
        }
    });
    auto states = new_member_map<CartesianState>(entries.size());
    std::size_t skipped = 0;
    // Only this thread touches the map; inserting from the workers would be a data race.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (auto* state = std::get_if<CartesianState>(&outcomes[i])) {
            states.emplace(*entries[i].first, std::move(*state));
        } else {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kStatesTarget, "Skipped satellite {} in states-at-epoch: {}", *entries[i].first,
                        std::get<std::string>(outcomes[i]));
        }
    }
    // With 5 members and 1 failure the log reads 4/5 succeeded, 1 skipped, at warning level.
    if (skipped > 0) {
        VELUNOR_LOG(Level::Warn, kStatesTarget,
                    "States-at-epoch complete: {}/{} satellites succeeded at {}, {} skipped", states.size(),
                    entries.size(), time::to_iso(epoch), skipped);
    } else {
        VELUNOR_LOG(Level::Info, kStatesTarget, "States-at-epoch complete: {}/{} satellites succeeded at {}",
                    states.size(), entries.size(), time::to_iso(epoch));
    }
    return states;
}

// Computes each state in TEME, then rotates it into the requested frame. Failing to build the
// rotation fails the whole call, because no member could be converted; a failure of one member
// only drops that member.
Result<MemberMap<CartesianState>, std::string> Constellation::states_at_epoch_in_frame(
    const time::ModifiedJulianDate& epoch, core::ReferenceFrame frame) const {
    auto rotation = frames::rotations::rotation_between(epoch, frame);
    if (!rotation) return Err{rotation.error().display()};
    // Built once and only read by the workers, so the cost of the transform is not paid per
    // satellite.
    const frames::rotations::TEMEFrameTransform transform = *rotation;
    const bool identity = transform.kind == frames::rotations::TransformKind::Identity;
    const std::string frame_name(core::variant_name(frame));

    const auto entries = constellation::collect_satellite_entries(*this);
    std::vector<Outcome> outcomes(entries.size(), Outcome{std::string()});
    core::parallel_for(entries.size(), [&](std::size_t i) {
        auto teme = entries[i].second->state_at_epoch(epoch, core::ReferenceFrame::TEME);
        if (!teme) {
            outcomes[i] = teme.error().display();
            return;
        }
        // Comes before the velocity check on purpose: with no rotation to apply, a state without
        // velocity is still a valid answer and is passed on unchanged.
        if (identity) {
            outcomes[i] = std::move(*teme);
            return;
        }
        // The rotation takes position and velocity together, so a state without velocity becomes a
        // skip with its reason instead of a dereference of an empty optional.
        if (!teme->velocity) {
            outcomes[i] = "satellite " + *entries[i].first + " TEME state has no velocity for frame " + frame_name;
            return;
        }
        const auto [r, v] = frames::rotations::apply_rotation(transform, teme->position.inner, teme->velocity->inner);
        // Starts from a fresh state and labels it with the requested epoch and frame, so rotated
        // components never carry the TEME label.
        CartesianState out;
        out.epoch = epoch;
        out.position = {r};
        out.velocity = elements::CartesianVector{v};
        out.reference_frame = frame;
        outcomes[i] = std::move(out);
    });
    auto states = new_member_map<CartesianState>(entries.size());
    std::size_t skipped = 0;
    // The same serial merge as in states_at_epoch: states move into the map, and error texts go to
    // the debug log.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (auto* state = std::get_if<CartesianState>(&outcomes[i])) {
            states.emplace(*entries[i].first, std::move(*state));
        } else {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kStatesTarget, "Skipped satellite {} in states-at-epoch (frame {}): {}",
                        *entries[i].first, frame_name, std::get<std::string>(outcomes[i]));
        }
    }
    if (skipped > 0) {
        VELUNOR_LOG(Level::Warn, kStatesTarget, "States-at-epoch (frame {}): {}/{} satellites succeeded, {} skipped",
                    frame_name, states.size(), entries.size(), skipped);
    } else {
        VELUNOR_LOG(Level::Info, kStatesTarget, "States-at-epoch (frame {}): {}/{} satellites succeeded", frame_name,
                    states.size(), entries.size());
    }
    return states;
}

}  // namespace velunor::bodies
