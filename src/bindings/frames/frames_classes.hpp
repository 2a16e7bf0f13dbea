// The classes of `velunor.frames`: the five frame classes (namespaces of static methods, bound on
// empty structs) and the two per-epoch transforms, which hold their core records.
#pragma once

#include "bindings/class_info.hpp"
#include "frames/teme.hpp"
#include "frames/transform.hpp"

namespace velunor::bindings::frame_namespaces {

struct GcrsFrame {};
struct J2000Frame {};
struct ItrfFrame {};
struct TemeFrame {};
struct PefFrame {};

}  // namespace velunor::bindings::frame_namespaces

VELUNOR_CLASS_INFO(velunor::bindings::frame_namespaces::GcrsFrame, "GCRS");
VELUNOR_CLASS_INFO(velunor::bindings::frame_namespaces::J2000Frame, "J2000");
VELUNOR_CLASS_INFO(velunor::bindings::frame_namespaces::ItrfFrame, "ITRF");
VELUNOR_CLASS_INFO(velunor::bindings::frame_namespaces::TemeFrame, "TEME");
VELUNOR_CLASS_INFO(velunor::bindings::frame_namespaces::PefFrame, "PEF");
VELUNOR_CLASS_INFO(velunor::frames::rotations::TEMEFrameTransform, "TEMEFrameTransform");
VELUNOR_CLASS_INFO(velunor::frames::ITRFToTEMERotation, "ITRFToTEMERotation");
