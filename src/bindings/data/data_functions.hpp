// The functions of `velunor.data`, in their module order, for the submodule list.
#pragma once

#include <string>

#include <optional>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/error_conversion.hpp"
#include "core/result.hpp"
#include "data/data_file_error.hpp"
#include "data/data_refresh_mode.hpp"

namespace velunor::bindings::data_functions {

// Declares the functions and help texts that the module's item table binds to Python names. The
// result types show how each one can fail: a plain return value leaves no way to report an error,
// PythonError stands for an exception already set in the interpreter, and DataFileError carries
// the failure as a value.
std::string get_data_dir();
Result<Unit, PythonError> set_data_dir(std::string path);
bool data_refresh_pending();
Status<data::DataFileError> load_data_files(Omittable<bool> force_update,
                                            std::optional<data::DataRefreshMode> refresh_mode);
Result<std::string, data::DataFileError> ensure_data_file(std::string filename, Omittable<bool> force_update,
                                                          std::optional<data::DataRefreshMode> refresh_mode);

// The extern is needed: a const pointer at namespace scope otherwise has internal linkage, and the
// item table could not link to it.
extern const char* const kGetDataDirDoc;
extern const char* const kSetDataDirDoc;
extern const char* const kDataRefreshPendingDoc;
extern const char* const kLoadDataFilesDoc;
extern const char* const kEnsureDataFileDoc;

}  // namespace velunor::bindings::data_functions
