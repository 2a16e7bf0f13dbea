// get_data_dir, set_data_dir and data_refresh_pending: finding and moving the data directory, and
// the staleness report for long-running processes.
#include "bindings/data/data_functions.hpp"

#include "bindings/glue/error_conversion.hpp"
#include "core/posix_file.hpp"
#include "data/data_directory.hpp"
#include "data/data_files.hpp"

namespace velunor::bindings::data_functions {

std::string get_data_dir() { return core::path_text(data::resolve_data_dir()); }

// The variables are set in the C environment, and mirrored into os.environ so that Python code
// (and the child processes it starts from os.environ) sees the same directory.
Result<Unit, PythonError> mirror_into_os_environ(const std::string& path) {
    PyRef os = PyRef::steal(PyImport_ImportModule("os"));
    if (!os) return Err{PythonError{}};
    PyRef environ = PyRef::steal(PyObject_GetAttrString(os.get(), "environ"));
    if (!environ) return Err{PythonError{}};
    PyRef value = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (!value) return Err{PythonError{}};
    for (const char* name : {"VELUNOR_ASSET_DIRECTORY", "VELUNOR_DATA_DIR"}) {
        if (PyMapping_SetItemString(environ.get(), name, value.get()) != 0) return Err{PythonError{}};
    }
    return Unit{};
}

Result<Unit, PythonError> set_data_dir(std::string path) {
    if (auto created = data::set_data_dir(path); !created) {
        raise_error(created.error());
        return Err{PythonError{}};
    }
    return mirror_into_os_environ(path);
}

bool data_refresh_pending() { return data::refresh_pending(); }

const char* const kGetDataDirDoc = R"doc(Returns the data directory, where the library keeps its reference data files.

The directory is looked up afresh on every call: the value of VELUNOR_ASSET_DIRECTORY when it is set, else of VELUNOR_DATA_DIR, else XDG_DATA_HOME/velunor, else ~/.local/share/velunor, else the relative directory .velunor. Looking it up never creates it.

Returns:
    str: the directory, as resolved (a relative result stays relative).)doc";

const char* const kSetDataDirDoc = R"doc(Moves the data directory for the rest of the process.

Creates the directory with all missing parents, then sets both VELUNOR_ASSET_DIRECTORY and VELUNOR_DATA_DIR to it. Every later lookup uses the new directory; tables already loaded keep their content.

Args:
    path (str): the new data directory.

Raises:
    ValueError: when the directory cannot be created (nothing is changed then).)doc";

const char* const kDataRefreshPendingDoc = R"doc(Reports whether a data file on disk is newer than the table this process loaded from it.

Tables are read once per process; a file refreshed afterwards takes effect only in a new process. A long-running application can poll this to decide when to restart.

Returns:
    bool: True when at least one loaded table is older than its file.)doc";

}  // namespace velunor::bindings::data_functions
