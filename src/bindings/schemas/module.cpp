// The contents of `velunor.schemas`, in order.
#include "bindings/glue/module_items.hpp"
#include "bindings/schemas/audit_functions.hpp"
#include "bindings/schemas/cdm_classes.hpp"
#include "bindings/schemas/oem_classes.hpp"
#include "bindings/schemas/omm_classes.hpp"
#include "bindings/schemas/residual_functions.hpp"
#include "bindings/schemas/schemas_classes.hpp"
#include "bindings/schemas/schemas_functions.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {
namespace schemas_module_local {

using namespace schemas_functions;

// The table holds fifteen class entries, then eight function entries. A class entry names only the
// C++ type, so the header with that type's class info has to be included above. A function entry
// takes the function and its Python signature as template arguments and the doc text as a call
// argument. The signature text is where this table states the Python name, the parameter names and
// the defaults, so a change to a bound function's parameters has to be carried into it by hand:
// tamro_data_to_observations, for example, shows one required parameter and three that default to
// None.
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
    module_class<schemas::ccsds::CDM>(),
    module_class<schemas::ccsds::CDMHeader>(),
    module_class<schemas::ccsds::CDMRelativeMetadata>(),
    module_class<schemas::ccsds::CDMObjectData>(),
    module_class<schemas::ccsds::CDMODParameters>(),
    module_class<schemas::ccsds::CDMAdditionalParameters>(),
    module_function<&tamro_data_to_observations,
                    "tamro_data_to_observations(tamro_observations, calibrations=None, telescope_limits=None, "
                    "antenna_limits=None)">(kTamroDataToObservationsDoc),
    module_function<&schemas_residuals::get_tamro_residuals, "get_tamro_residuals(tamro_elset, tamro_observations)">(
        schemas_residuals::kGetTamroResidualsDoc),
    module_function<&ravn_postgres_df_to_observations, "ravn_postgres_df_to_observations(dataframe)">(
        kRavnPostgresDfToObservationsDoc),
    module_function<&ravn_postgres_elset_df_to_constellation,
                    "ravn_postgres_elset_df_to_constellation(dataframe, start, end, step, purge_on_fail=False, "
                    "reference_frame=None)">(kRavnPostgresElsetDfToConstellationDoc),
    module_function<&schemas_audit::audit_tamro_optical,
                    "audit_tamro_optical(tamro_elsets, tamro_observations, latest_span, full_span, "
                    "expected_limits=None)">(schemas_audit::kAuditTamroOpticalDoc),
    module_function<&schemas_audit::audit_tamro_radar,
                    "audit_tamro_radar(tamro_elsets, tamro_observations, latest_span, full_span, "
                    "expected_limits=None)">(schemas_audit::kAuditTamroRadarDoc),
    module_function<&schemas_audit::audit_tamro_doa,
                    "audit_tamro_doa(tamro_elsets, tamro_observations, latest_span, full_span, "
                    "expected_limits=None)">(schemas_audit::kAuditTamroDoaDoc),
    module_function<&schemas_audit::audit_tamro_sensors,
                    "audit_tamro_sensors(tamro_elsets, sensors, observations, latest_span, full_span, "
                    "expected_limits=None)">(schemas_audit::kAuditTamroSensorsDoc),
};

}  // namespace schemas_module_local
}  // namespace

// The table has internal linkage, so other source files reach it through this function. The span
// takes its length from the array type, which means a new entry in kItems needs no change here. It
// stays valid for the whole run because kItems has static storage.
std::span<const ModuleItem> schemas_module_items() { return schemas_module_local::kItems; }

}  // namespace velunor::bindings
