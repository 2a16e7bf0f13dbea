// The doc strings of the frame classes' conversion methods. A single-state method, its batch form
// and its flat batch form share one description (frames, inputs, model, failures); the three docs
// are composed from it once, when the class tables are built, and live for the process.
#pragma once

namespace velunor::bindings::frame_docs {

enum Inputs : unsigned { kVectorsOnly = 0, kEpoch = 1, kEpochAndPriority = 3 };

struct Conversion {
    const char* method;  // the single-state method's name, "to_itrf"
    const char* from;    // source frame, "TEME"
    const char* to;      // target frame, "ITRF"
    Inputs inputs;
    const char* model;   // how the vectors are rotated: one paragraph
    const char* raises;  // "when ..." of the ValueError, or nullptr when nothing can fail
};

[[nodiscard]] const char* single_doc(const Conversion& conversion);
[[nodiscard]] const char* batch_doc(const Conversion& conversion);
[[nodiscard]] const char* flat_batch_doc(const Conversion& conversion);

}  // namespace velunor::bindings::frame_docs
