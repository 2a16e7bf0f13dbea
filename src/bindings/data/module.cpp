// The contents of `velunor.data`, in order: the data-directory functions, then the table classes.
#include "bindings/data/data_classes.hpp"
#include "bindings/data/data_functions.hpp"
#include "bindings/data/space_weather_classes.hpp"
#include "bindings/enums/data_refresh_mode.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {
namespace data_module_local {

using namespace data_functions;

// Joins the Python signatures, the C++ functions and their help texts into one ordered table,
// followed by the classes, and data_module_items hands it out. The defaults written in the
// signatures must agree with those that load_data_files and ensure_data_file apply: False there is
// value_or(false), and None becomes Background. The record classes stand before the handles that
// return them, and the registry comes after the handles it gives out.
const ModuleItem kItems[] = {
    module_function<&get_data_dir, "get_data_dir()">(kGetDataDirDoc),
    module_function<&set_data_dir, "set_data_dir(path)">(kSetDataDirDoc),
    module_function<&load_data_files, "load_data_files(force_update=False, refresh_mode=None)">(kLoadDataFilesDoc),
    module_function<&ensure_data_file, "ensure_data_file(filename, force_update=False, refresh_mode=None)">(
        kEnsureDataFileDoc),
    module_function<&data_refresh_pending, "data_refresh_pending()">(kDataRefreshPendingDoc),
    module_class<eop::Finals1980Fields>(),
    module_class<data_handles::Finals1980Table>(),
    module_class<eop::Finals2000Fields>(),
    module_class<data_handles::Finals2000Table>(),
    module_class<eop::SpaceWeatherFields>(),
    module_class<data_handles::SpaceWeatherTable>(),
    module_class<data_handles::Registry>(),
};

}  // namespace data_module_local
}  // namespace

// A view of the static array, not a copy, so it can be kept for as long as the process runs.
std::span<const ModuleItem> data_module_items() { return data_module_local::kItems; }

}  // namespace velunor::bindings
