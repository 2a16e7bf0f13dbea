// The contents of `velunor.frames`, in order: the five frame classes, the two per-epoch transforms,
// then the functions. The RIC functions, which take a CartesianState, join with that class.
#include "bindings/enums/performance_priority.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/frames/frames_classes.hpp"
#include "bindings/frames/frames_function_docs.hpp"
#include "bindings/frames/frames_functions.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"
#include "bindings/time/time_classes.hpp"
#include "frames/cio.hpp"
#include "frames/matrix3.hpp"

namespace velunor::bindings {
namespace {
namespace frames_module_local {

using namespace frames_functions;
using namespace frames_function_docs;
namespace cio = frames::cio;

// Each entry pairs a C++ function with the text of its Python signature. Arguments reach the C++
// parameters by their position in that text, and the names serve keywords and error messages. Two
// names of the same type swapped in a line, such as polar_x and polar_y, would still compile and
// send keyword values to the wrong parameter, because the entry code in bind.hpp compares
// parameter counts at compile time, not names. That code also picks an argument's conversion from
// its C++ type through ClassInfo, which is why the class headers are included above. The two
// transform classes take their specs from transform_classes.cpp.
const ModuleItem kItems[] = {
    module_class<frame_namespaces::GcrsFrame>(),
    module_class<frame_namespaces::J2000Frame>(),
    module_class<frame_namespaces::ItrfFrame>(),
    module_class<frame_namespaces::TemeFrame>(),
    module_class<frame_namespaces::PefFrame>(),
    module_class<frames::rotations::TEMEFrameTransform>(),
    module_class<frames::ITRFToTEMERotation>(),
    module_function<&frames::rotation_x, "get_x_rotation_matrix(psi)">(kXRotationDoc),
    module_function<&frames::rotation_y, "get_y_rotation_matrix(theta)">(kYRotationDoc),
    module_function<&frames::rotation_z, "get_z_rotation_matrix(psi)">(kZRotationDoc),
    module_function<&get_pef_to_itrf_matrix, "get_pef_to_itrf_matrix(polar_x, polar_y)">(kPefToItrfDoc),
    module_function<&get_teme_to_pef_matrix, "get_teme_to_pef_matrix(epoch)">(kTemeToPefDoc),
    module_function<&get_teme_to_itrf_matrix, "get_teme_to_itrf_matrix(epoch, polar_x, polar_y)">(kTemeToItrfDoc),
    module_function<&get_j2000_to_teme_matrix, "get_j2000_to_teme_matrix(epoch, delta_epsilon, delta_psi)">(
        kJ2000ToTemeDoc),
    module_function<&get_gcrs_to_j2000_bias_matrix, "get_gcrs_to_j2000_bias_matrix()">(kGcrsToJ2000BiasDoc),
    module_function<&get_j2000_to_gcrs_bias_matrix, "get_j2000_to_gcrs_bias_matrix()">(kJ2000ToGcrsBiasDoc),
    module_function<&get_1976_precession_matrix, "get_1976_precession_matrix(epoch)">(k1976PrecessionDoc),
    module_function<&get_2006_precession_matrix, "get_2006_precession_matrix(epoch)">(k2006PrecessionDoc),
    module_function<&get_2006_precession_angles, "get_2006_precession_angles(epoch)">(k2006AnglesDoc),
    module_function<&get_2006_mean_obliquity, "get_2006_mean_obliquity(epoch)">(k2006ObliquityDoc),
    module_function<&cio::fw2m, "fw2m(gamb, phib, psi, eps)">(kFw2mDoc),
    module_function<&get_1980_nutation_matrix, "get_1980_nutation_matrix(epoch, delta_epsilon, delta_psi)">(
        k1980NutationDoc),
    module_function<&get_nutation, "get_nutation(epoch, priority)">(kNutationDoc),
    module_function<&get_era, "get_era(epoch)">(kEraDoc),
    module_function<&cio::fw2xy, "fw2xy(gamb, phib, psi, eps)">(kFw2xyDoc),
    module_function<&get_cio_locator_s06, "get_cio_locator_s06(epoch, x, y)">(kS06Doc),
    module_function<&get_tio_locator_sp00, "get_tio_locator_sp00(epoch)">(kSp00Doc),
    module_function<&cio::c2ixys, "c2ixys(x, y, s)">(kC2ixysDoc),
    module_function<&cio::polar_motion_matrix, "get_polar_motion_matrix(xp, yp, sp)">(kPolarMotionDoc),
    module_function<&get_xy_06, "get_xy_06(epoch)">(kXy06Doc),
    module_function<&get_gcrs_to_itrs_matrix, "get_gcrs_to_itrs_matrix(epoch, xp, yp, dx, dy)">(kGcrsToItrsDoc),
    module_function<&get_gcrs_to_itrs_matrix_with_model,
                    "get_gcrs_to_itrs_matrix_with_model(epoch, xp, yp, dx, dy, priority)">(kGcrsToItrsWithModelDoc),
    module_function<&get_itrs_to_gcrs_matrix, "get_itrs_to_gcrs_matrix(epoch, xp, yp, dx, dy)">(kItrsToGcrsDoc),
    module_function<&get_itrs_to_gcrs_matrix_with_model,
                    "get_itrs_to_gcrs_matrix_with_model(epoch, xp, yp, dx, dy, priority)">(kItrsToGcrsWithModelDoc),
    module_function<&ric_rotation_from_inertial, "ric_rotation_from_inertial(reference_state)">(kRicFromInertialDoc),
    module_function<&ric_rotation_from_inertial_6, "ric_rotation_from_inertial_6(reference_state)">(
        kRicFromInertial6Doc),
    module_function<&ric_rotation_to_inertial_6, "ric_rotation_to_inertial_6(reference_state)">(kRicToInertial6Doc),
};

}  // namespace frames_module_local
}  // namespace

// The table has internal linkage, so other files reach it through this function. The span borrows
// the array without copying it, which works because the array has static storage and lasts as long
// as the program. The span's length comes from the array type, so a new entry needs no count
// changed elsewhere. The array is const but not constexpr and its entries come from function
// calls, so callers should run after static initialization, as a Python module's init function
// does; an earlier call from another file's static initializer could see entries still zeroed.
std::span<const ModuleItem> frames_module_items() { return frames_module_local::kItems; }

}  // namespace velunor::bindings
