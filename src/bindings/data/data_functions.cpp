// get_data_dir, set_data_dir and data_refresh_pending: finding and moving the data directory, and
// the staleness report for long-running processes.
#include "bindings/data/data_functions.hpp"

#include "bindings/glue/error_conversion.hpp"
#include "bindings/glue/errors.hpp"
#include "core/posix_file.hpp"
#include "data/data_directory.hpp"
#include "elements/data_files.hpp"

namespace velunor::bindings::data_functions {

// Turns the Python calls on the data directory and the data files into calls of the data layer.
// Moving the directory takes two steps, first data::set_data_dir and then the mirror into
// os.environ, while the two loading functions fill in the defaults of omitted arguments and
// release the interpreter lock for their whole run. Failures leave in two ways: set_data_dir
// raises at once and returns an empty PythonError, the loading functions hand back a DataFileError
// as a value. No function here keeps state of its own, so get_data_dir resolves the directory anew
// at each call.
std::string get_data_dir() { return core::path_text(data::resolve_data_dir()); }

// The variables are set in the C environment, and mirrored into os.environ so that Python code
// (and the child processes it starts from os.environ) sees the same directory.
Result<Unit, PythonError> mirror_into_os_environ(const std::string& path) {
    // Everything in this function calls the Python C API and so needs the interpreter lock, which
    // is why no AllowThreads stands here. The import returns a new reference, and PyRef::steal
    // takes it over without adding another.
    PyRef os = PyRef::steal(PyImport_ImportModule("os"));
    // An empty reference means that the C API call failed and has already set the Python
    // exception. The PythonError therefore carries no message; it only tells the caller that an
    // exception is waiting.
    if (!os) return Err{PythonError{}};
    PyRef environ = PyRef::steal(PyObject_GetAttrString(os.get(), "environ"));
    if (!environ) return Err{PythonError{}};
    // Decodes with Python's file system encoding and error handler, the way Python itself reads
    // paths, so os.environ gets the text that Python code expects for these bytes. The length is
    // passed explicitly, so the text does not end at a terminator.
    PyRef value = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (!value) return Err{PythonError{}};
    // Both names get the same value. Since the lookup prefers VELUNOR_ASSET_DIRECTORY, setting
    // only VELUNOR_DATA_DIR could leave an older directory in force, and setting only the first
    // would show two directories to code that reads the second.
    for (const char* name : {"VELUNOR_ASSET_DIRECTORY", "VELUNOR_DATA_DIR"}) {
        // Goes through the item assignment of os.environ, which also writes the C environment. A
        // nonzero result means that an exception is set.
        if (PyMapping_SetItemString(environ.get(), name, value.get()) != 0) return Err{PythonError{}};
    }
    // Success carries no value, so the empty Unit stands for it.
    return Unit{};
}

Result<Unit, PythonError> set_data_dir(std::string path) {
    if (auto created = data::set_data_dir(path); !created) {
        // The error is raised here because the result type has room only for a PythonError, which
        // also covers a failure of the mirror step.
        raise_error(created.error());
        return Err{PythonError{}};
    }
    return mirror_into_os_environ(path);
}

bool data_refresh_pending() { return data::refresh_pending(); }

// Both run their downloads and loads without the interpreter lock, so other Python threads go on.
Status<data::DataFileError> load_data_files(Omittable<bool> force_update,
                                            std::optional<data::DataRefreshMode> refresh_mode) {
    // The lock stays released until this object is destroyed on return, whether the load worked or
    // not. Nothing below may touch a Python object; both arguments are already plain C++ values.
    AllowThreads released;
    // An omitted force_update counts as false and a None refresh_mode as Background, so a bare
    // load_data_files() from Python runs as (false, Background).
    return data::load_data_files(force_update.value.value_or(false),
                                 refresh_mode.value_or(data::DataRefreshMode::Background));
}

Result<std::string, data::DataFileError> ensure_data_file(std::string filename, Omittable<bool> force_update,
                                                          std::optional<data::DataRefreshMode> refresh_mode) {
    // Covers the conversion of the result as well as the download, which is fine as the lines
    // below handle only C++ strings, paths and errors.
    AllowThreads released;
    auto path = data::ensure_data_file(filename, force_update.value.value_or(false),
                                       refresh_mode.value_or(data::DataRefreshMode::Background));
    // Moves the error out of the result, which is not used again.
    if (!path) return Err{std::move(path).error()};
    // Reached only with a path present, so the dereference is valid.
    return core::path_text(*path);
}

// The text that Python shows as help. The lookup order it lists is carried out by
// data::resolve_data_dir, so a change there has to be repeated here by hand.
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

const char* const kLoadDataFilesDoc = R"doc(Makes the reference data files present and fresh, then preloads the tables.

The six required files are finals.1980, finals.2000, tai-utc.dat, space-weather.csv, sun.441 and moon.441; the call fails for the first of them it cannot have, also when no job of the caller reads it. The optional solar-index files of JacchiaBowman2008, SOLFSMY.TXT and DTCFILE.TXT, are fetched only with `force_update` (a service that needs only some files calls `ensure_data_file` for each instead).

Downloads a missing required file before returning and refreshes a stale one (in the background, or before returning with `DataRefreshMode.Blocking`), then loads the Earth-orientation and space-weather tables into memory. Downloads come only from the addresses the environment configures (base address VELUNOR_DATA_URL_BASE, per-file addresses VELUNOR_DATA_URL_*; there is no built-in host), never from other providers, and honour a file's pause and back-off unless forced. With VELUNOR_DATA_AUTO_UPDATE=0 nothing is requested at all, forced or not: a missing file is an error naming it and the directory. With no address configured, a missing file is an error naming the variables to set, and a stale one stays in use. A download that ends before the copy on disk, or a finals table that ends before today, is refused and the copy on disk stays. The interpreter lock is released meanwhile; Ctrl-C stops the downloads within a fraction of a second.

Tables already in memory whose files changed on disk since they were read (a refresh replaced them; see `data_refresh_pending`) are read again and swapped in: other threads see the old table or the new one, never a mix. A short-lived process that primes a shared directory should pass `DataRefreshMode.Blocking`, since a background refresh dies with the process. `force_update` revalidates every managed file, the optional solar-index files included, and asks again through a pause or back-off (a Retry-After from the service still holds). A stale file whose refresh failed is not an error: the stale copy stays in use.

Args:
    force_update (bool): revalidate every file with the data service, present or not.
    refresh_mode (DataRefreshMode | None): how stale files are refreshed; None means Background.

Raises:
    ValueError: when a required file cannot be obtained or a table cannot be preloaded.)doc";

const char* const kEnsureDataFileDoc = R"doc(Makes one data file present and returns its path.

A managed file (finals.1980, finals.2000, tai-utc.dat, moon.441, sun.441, space-weather.csv, SOLFSMY.TXT, DTCFILE.TXT) is downloaded when missing and refreshed when stale, as `load_data_files` does. Any other name is returned joined to the data directory (which is created) without a download. The interpreter lock is released meanwhile.

Args:
    filename (str): the file name inside the data directory.
    force_update (bool): revalidate the file with the data service even when it is present, also through a pause or back-off (not with VELUNOR_DATA_AUTO_UPDATE=0, which sends nothing).
    refresh_mode (DataRefreshMode | None): how a stale file is refreshed; None means Background.

Returns:
    str: the file's path.

Raises:
    ValueError: when a required file cannot be downloaded.)doc";

const char* const kDataRefreshPendingDoc = R"doc(Reports whether a data file on disk is newer than the table this process loaded from it.

Tables are read at their first use; a file refreshed afterwards takes effect when `load_data_files` is called again, which reads the changed files and clears this report. A long-running application can poll this to decide when to call it.

Returns:
    bool: True when at least one loaded table is older than its file.)doc";

}  // namespace velunor::bindings::data_functions
