// The Python class `TrackletOrphanReason` of velunor.enums, for the bindings that take or return it.
#pragma once

#include "bindings/enums/enum_class_info.hpp"
#include "estimation/tracklet_kinds.hpp"

VELUNOR_ENUM_CLASS(velunor::estimation::TrackletOrphanReason, "TrackletOrphanReason");
