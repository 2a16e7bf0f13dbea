// The contents of `velunor.schemas`, in order.
#include "bindings/glue/module_items.hpp"
#include "bindings/schemas/oem_classes.hpp"
#include "bindings/schemas/omm_classes.hpp"
#include "bindings/schemas/schemas_classes.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {

constexpr ModuleItem kItems[] = {
    module_class<schemas::ccsds::NDMHeader>(),
    module_class<schemas::ccsds::OMM>(),
    module_class<schemas::ccsds::OMMMetadata>(),
    module_class<schemas::ccsds::OMMMeanElements>(),
    module_class<schemas::ccsds::OMMTLEParameters>(),
    module_class<schemas::ccsds::OEM>(),
    module_class<schemas::ccsds::OEMSegment>(),
    module_class<schemas::ccsds::OEMMetadata>(),
    module_class<schemas::ccsds::OEMCovarianceRecord>(),
};

}  // namespace

std::span<const ModuleItem> schemas_module_items() { return kItems; }

}  // namespace velunor::bindings
