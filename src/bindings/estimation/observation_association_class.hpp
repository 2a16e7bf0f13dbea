// The Python classes ObservationAssociation, CollectionAssociationReport and AssociationConfig of
// `velunor.estimation`.
#pragma once

#include "bindings/class_info.hpp"
#include "config/association_config.hpp"
#include "estimation/observation_association.hpp"

// Ties three estimation records to the names of their Python classes, so that a binding which
// includes this header can use them in its signatures.
VELUNOR_CLASS_INFO(velunor::estimation::AssociationConfig, "AssociationConfig");
VELUNOR_CLASS_INFO(velunor::estimation::ObservationAssociation, "ObservationAssociation");
VELUNOR_CLASS_INFO(velunor::estimation::CollectionAssociationReport, "CollectionAssociationReport");
