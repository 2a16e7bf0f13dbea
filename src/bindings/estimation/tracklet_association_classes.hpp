// The Python classes of tracklet coverage, association and correlation in `velunor.estimation`.
#pragma once

#include "bindings/class_info.hpp"
#include "estimation/tracklet_association.hpp"
#include "estimation/tracklet_correlation.hpp"
#include "estimation/tracklet_coverage.hpp"

// Each line ties a core type to the name its Python class carries. The macro is used at global
// scope, so the types are written out in full.
VELUNOR_CLASS_INFO(velunor::estimation::TrackCoverageFrame, "TrackCoverageFrame");
VELUNOR_CLASS_INFO(velunor::estimation::TrackCoverageReport, "TrackCoverageReport");
// The spec() members of the association and correlation types are defined in the source files that
// hold their item tables.
VELUNOR_CLASS_INFO(velunor::estimation::TrackletAssociation, "TrackletAssociation");
VELUNOR_CLASS_INFO(velunor::estimation::TrackletAssociationConfig, "TrackletAssociationConfig");
VELUNOR_CLASS_INFO(velunor::estimation::TrackletCorrelation, "TrackletCorrelation");
VELUNOR_CLASS_INFO(velunor::estimation::TrackletCorrelationReport, "TrackletCorrelationReport");
VELUNOR_CLASS_INFO(velunor::estimation::TrackletResidual, "TrackletResidual");
