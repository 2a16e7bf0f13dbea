// The database ingestion functions: the frame is taken over under the interpreter lock, converted
// without it, and released once the lock is back (its producer may need the lock to free it).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/glue/convert.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/schemas/arrow_stream.hpp"
#include "bindings/schemas/schemas_functions.hpp"
#include "bindings/time/time_classes.hpp"
#include "schemas/database_rows.hpp"

namespace velunor::bindings::schemas_functions {

Result<PyObject*, PythonError> ravn_postgres_df_to_observations(PyObject* dataframe) {
    schemas::arrow::Frame frame;
    if (!frame_from_python(dataframe, "dataframe", frame)) return Err{PythonError{}};
    Result<schemas::database::ObservationBlocks, std::string> converted = [&] {
        AllowThreads allow;
        return schemas::database::observations_from_frame(frame);
    }();
    if (!converted) {
        raise(PyExc_ValueError, converted.error());
        return Err{PythonError{}};
    }
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(converted->count)));
    if (!list) return Err{PythonError{}};
    Py_ssize_t index = 0;
    for (std::vector<estimation::Observation>& block : converted->blocks) {
        for (estimation::Observation& o : block) {
            PyObject* item = IntoPython<estimation::Observation>::convert(std::move(o));
            if (item == nullptr) return Err{PythonError{}};
            PyList_SetItem(list.get(), index++, item);  // steals `item`
        }
        std::vector<estimation::Observation>().swap(block);
    }
    return list.release();
}

Result<PyObject*, PythonError> ravn_postgres_elset_df_to_constellation(PyObject* dataframe,
                                                                       const time::ModifiedJulianDate& start,
                                                                       const time::ModifiedJulianDate& end,
                                                                       const time::TimeSpan& step,
                                                                       Omittable<bool> purge_on_fail,
                                                                       std::optional<core::ReferenceFrame> reference_frame) {
    schemas::arrow::Frame frame;
    if (!frame_from_python(dataframe, "dataframe", frame)) return Err{PythonError{}};
    const time::ModifiedJulianDate window_start = start;
    const time::ModifiedJulianDate window_end = end;
    const time::TimeSpan grid_step = step;
    const bool purge = purge_on_fail.value.value_or(false);
    const core::ReferenceFrame frame_code = reference_frame.value_or(core::ReferenceFrame::TEME);
    Result<bodies::Constellation, std::string> built = [&] {
        AllowThreads allow;
        return schemas::database::constellation_from_elset_frame(frame, window_start, window_end, grid_step, purge,
                                                                 frame_code);
    }();
    if (!built) {
        raise(PyExc_ValueError, built.error());
        return Err{PythonError{}};
    }
    PyObject* object = IntoPython<bodies::Constellation>::convert(std::move(built).value());
    if (object == nullptr) return Err{PythonError{}};
    return object;
}

}  // namespace velunor::bindings::schemas_functions
