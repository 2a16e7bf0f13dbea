// The maker's observation and element-set records as read from their dictionaries: each
// observation record is the payload its converter needs plus the echo that a residual record
// repeats of it. The records are plain owned values, free of Python references, so they may be
// handed to worker threads.
#pragma once

#include <optional>
#include <string>

#include "objects/satellite/tamro_elset.hpp"
#include "elements/estimation_kinds.hpp"
#include "elements/topocentric_state/tamro_observation_record.hpp"

namespace velunor::schemas {

// What a residual record repeats of its observation. `visual_magnitude` is only ever filled for
// optical records.
struct TamroObservationEcho {
    std::optional<double> visual_magnitude;
    std::string id;
    std::string epoch;  // ISO text, as given
    std::optional<std::string> review_status;
    estimation::TamroObservationType type = estimation::TamroObservationType::Optical;
};

// One record of one kind: the payload (with its own copies of `id` and `epoch`) and its echo.
template <class Payload>
struct TamroRecord {
    Payload payload;
    TamroObservationEcho echo;
};

using TamroOpticalRecord = TamroRecord<TamroOpticalObservation>;
using TamroRadarRecord = TamroRecord<TamroRadarObservation>;
using TamroDoaRecord = TamroRecord<TamroDoaObservation>;

// One element-set record: the element set proper, which becomes a satellite, and the two user
// identifiers that only residual records repeat.
struct TamroElsetRecord {
    bodies::TamroElsetRecord elset;
    std::optional<std::string> user_id;
    std::optional<std::string> user_group_id;
};

}  // namespace velunor::schemas
