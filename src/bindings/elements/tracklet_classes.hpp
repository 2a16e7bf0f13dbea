// The tracklet records of `velunor.elements`.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_fit.hpp"

// Ties the two tracklet records to the class names under which Python knows them.
VELUNOR_CLASS_INFO(velunor::estimation::Tracklet, "Tracklet");
VELUNOR_CLASS_INFO(velunor::estimation::TrackletFit, "TrackletFit");
