/*
 * Copies a Python dict into an element-set record, field by field in a fixed order, and stops at
 * the first field that cannot be read. Text fields go through a local helper, the optional name
 * and the numbers through the shared dict readers. The values gather in a local record that is
 * moved to the caller only when all have succeeded. Python objects are used throughout, so the
 * interpreter lock has to be held.
 */
#include "bindings/bodies/satellite/tamro_elset_reader.hpp"

#include <string>
#include <string_view>

#include "bindings/glue/convert.hpp"
#include "bindings/glue/dict_readers.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_satellite_tamro_elset_reader_local {

// Either step can fail, on a missing key or on a value that is not text, and both leave their own
// Python error pending. The reference is released on return; the text survives because it is
// extracted into the caller's std::string.
bool read_text(PyObject* payload, std::string_view key, std::string& out) {
    PyRef value;
    if (!get_required_attribute(payload, key, value)) return false;
    return FromPython<std::string>::extract(value.get(), out);
}

}  // namespace bodies_satellite_tamro_elset_reader_local
}  // namespace

bool read_tamro_elset_record(PyObject* payload, bodies::TamroElsetRecord& out) {
    bodies::TamroElsetRecord r;
    // The && chain runs left to right and stops at the first false, so the order of these lines
    // decides which error is raised: with both epoch and raan missing, the KeyError names epoch
    // and raan is never looked up. Carrying on after a failure would call into Python with an
    // error already pending.
    const bool ok = bodies_satellite_tamro_elset_reader_local::read_text(payload, "id", r.id) &&
                    bodies_satellite_tamro_elset_reader_local::read_text(payload, "satellite_id", r.satellite_id) &&
                    get_optional_string_attribute(payload, "satellite_name", r.satellite_name) &&
                    bodies_satellite_tamro_elset_reader_local::read_text(payload, "epoch", r.epoch) &&
                    bodies_satellite_tamro_elset_reader_local::read_text(payload, "type", r.type) &&
                    get_required_f64_attribute(payload, "semi_major_axis", r.semi_major_axis) &&
                    get_required_f64_attribute(payload, "inclination", r.inclination) &&
                    get_required_f64_attribute(payload, "raan", r.raan) &&
                    get_required_f64_attribute(payload, "eccentricity", r.eccentricity) &&
                    get_required_f64_attribute(payload, "argument_of_perigee", r.argument_of_perigee) &&
                    get_required_f64_attribute(payload, "mean_anomaly", r.mean_anomaly) &&
                    get_required_f64_attribute(payload, "mean_motion_dot", r.mean_motion_dot) &&
                    get_required_f64_attribute(payload, "mean_motion_dot_dot", r.mean_motion_dot_dot) &&
                    get_required_f64_attribute(payload, "b_star", r.b_star) &&
                    get_required_f64_attribute(payload, "ballistic_coefficient", r.ballistic_coefficient) &&
                    get_required_f64_attribute(payload, "srp_coefficient", r.srp_coefficient);
    if (!ok) return false;
    // Reached only with every field read, so on failure the caller's record keeps its former
    // contents.
    out = std::move(r);
    return true;
}

}  // namespace velunor::bindings
