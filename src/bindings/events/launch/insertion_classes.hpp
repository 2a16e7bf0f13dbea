// The insertion classes of `velunor.events`: its configuration, the new-launch configuration that
// carries the same insertion settings, and the result, which holds the inserted satellite as a
// Python object and makes the Ephemeris object of its truth arc once, on first read.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/python.hpp"
#include "events/launch/insertion.hpp"

namespace velunor::bindings {

// The one-time slot of the truth arc's Ephemeris object.
struct InsertionEphemerisSlot {
    std::mutex guard;
    std::atomic<PyObject*> value{nullptr};

    InsertionEphemerisSlot() = default;
    InsertionEphemerisSlot(const InsertionEphemerisSlot&) = delete;
    InsertionEphemerisSlot& operator=(const InsertionEphemerisSlot&) = delete;
    // Dropped with the owning object, under the interpreter lock.
    ~InsertionEphemerisSlot() { Py_XDECREF(value.load(std::memory_order_acquire)); }
};

struct LaunchInsertionRecord {
    PyRef satellite;  // the Python Satellite the inserted satellite was moved into
    std::unique_ptr<InsertionEphemerisSlot> ephemeris = std::make_unique<InsertionEphemerisSlot>();
    std::vector<time::ModifiedJulianDate> transfer_burn_epochs;
    std::vector<double> burn_durations;
    time::ModifiedJulianDate injection_epoch{};
    time::ModifiedJulianDate settle_epoch{};
    double propellant_consumed = 0.0;
    bool is_staged = false;
};

}  // namespace velunor::bindings

VELUNOR_CLASS_INFO(velunor::events::launch::InsertionConfig, "InsertionConfig");
VELUNOR_CLASS_INFO(velunor::events::launch::NewLaunchConfig, "NewLaunchConfig");
VELUNOR_CLASS_INFO(velunor::bindings::LaunchInsertionRecord, "LaunchInsertion");

namespace velunor::bindings {

// insert_onto_orbit of `velunor.events`, for the module's item table.
extern const char kInsertOntoOrbitDoc[];
Result<LaunchInsertionRecord, PythonError> insert_onto_orbit_entry(const elements::CartesianState& injection,
                                                                   const elements::KeplerianElements& target,
                                                                   const events::launch::InsertionConfig& config);

}  // namespace velunor::bindings
