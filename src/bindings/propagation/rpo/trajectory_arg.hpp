// The Python PropagatedTrajectory record, and the `trajectory` argument taken by the
// proximity-operations functions: a ClosedFormTrajectory (tried first) or a PropagatedTrajectory,
// borrowed for the call and handed to the core as a RelativeTrajectory.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting_errors.hpp"
#include "planning/rpo/relative_trajectory.hpp"

namespace velunor::bindings {

// Two arcs owned by the Python object (shared copy-on-write with the Ephemeris objects they came
// from, so later changes to those do not reach it), the burn epochs as passed and the span.
struct PropagatedTrajectoryRecord {
    EphemerisObject chief;
    EphemerisObject chaser;
    std::vector<time::ModifiedJulianDate> burn_epochs;
    time::ModifiedJulianDate start_epoch{};
    time::ModifiedJulianDate end_epoch{};

    // The core's borrowed view over this record's arcs; it must not outlive the record.
    [[nodiscard]] Result<propagation::rpo::PropagatedTrajectory, TargetingFailure> view() const {
        return run_targeting([&] {
            return propagation::rpo::segment_boundaries(chief.get(), chaser.get(), start_epoch, end_epoch,
                                                        burn_epochs);
        });
    }
};

}  // namespace velunor::bindings

VELUNOR_CLASS_INFO(velunor::bindings::PropagatedTrajectoryRecord, "PropagatedTrajectory");

namespace velunor::bindings {

// The borrowed trajectory of one call.
class TrajectoryArg {
public:
    bool load(PyObject* object) {
        if (is_instance<propagation::rpo::ClosedFormTrajectory>(object)) {
            closed_.emplace();
            return closed_->acquire_unchecked(object);
        }
        if (is_instance<PropagatedTrajectoryRecord>(object)) {
            propagated_.emplace();
            return propagated_->acquire_unchecked(object);
        }
        const std::string type = type_qualname(object);
        auto variant = [&](const char* name, const char* cls) {
            return std::string("\n- variant ") + name + " (" + name +
                   "): TypeError: failed to extract field TrajectoryArg::" + name + ".0, caused by TypeError: '" +
                   type + "' object cannot be cast as '" + cls + "'";
        };
        raise(PyExc_TypeError, "failed to extract enum TrajectoryArg ('ClosedForm | Propagated')" +
                                   variant("ClosedForm", "ClosedFormTrajectory") +
                                   variant("Propagated", "PropagatedTrajectory"));
        return false;
    }

    // Calls `use(const RelativeTrajectory&)` on the closed form itself or on a view rebuilt from
    // the propagated record, whose failure (a span that is not positive) comes back as the error;
    // epoch subtractions across time systems without tables come back the same way.
    template <class F>
    auto with(F&& use) const {
        return run_targeting([&]() -> Result<std::invoke_result_t<F, const propagation::rpo::RelativeTrajectory&>,
                                             propagation::targeting::TargetingError> {
            if (closed_) {
                if (auto bad = non_finite_state(closed_->get().segment_states())) return Err{std::move(*bad)};
                return use(closed_->get());
            }
            const PropagatedTrajectoryRecord& record = propagated_->get();
            if (auto bad = non_finite_state(record.chief.get().states)) return Err{std::move(*bad)};
            if (auto bad = non_finite_state(record.chaser.get().states)) return Err{std::move(*bad)};
            auto view = record.view();
            if (!view) {
                if (view.error().error) return Err{*view.error().error};
                throw time::EpochSubtractionError(view.error().epoch_text);
            }
            return use(*view);
        });
    }

private:
    // A closed form built from a NaN state (coast and polygonal carry it), or a propagated one over
    // an arc holding one, samples NaN: the scans would find no crossing, window or visit in it and
    // answer as if it had none.
    template <class States>
    static std::optional<propagation::targeting::TargetingError> non_finite_state(const States& states) {
        auto refuse = [](const char* quantity, double value, const char* unit) {
            return propagation::targeting::TargetingError(
                propagation::targeting::NonFiniteValue{quantity, value, unit});
        };
        for (const auto& state : states) {
            for (double value : state.position.inner) {
                if (!std::isfinite(value)) return refuse("trajectory position", value, "km");
            }
            if (!state.velocity) continue;
            for (double value : state.velocity->inner) {
                if (!std::isfinite(value)) return refuse("trajectory velocity", value, "km/s");
            }
        }
        return std::nullopt;
    }

    std::optional<SharedBorrow<propagation::rpo::ClosedFormTrajectory>> closed_;
    std::optional<SharedBorrow<PropagatedTrajectoryRecord>> propagated_;
};

template <>
struct Param<const TrajectoryArg&, void> {
    using Storage = TrajectoryArg;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        return storage->load(object);
    }
    static const TrajectoryArg& pass(std::optional<Storage>& storage) { return *storage; }
};

}  // namespace velunor::bindings
