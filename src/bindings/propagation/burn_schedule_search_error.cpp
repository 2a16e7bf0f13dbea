/*
 * Creates the Python exception class for a failed schedule search on first request and returns
 * that same class afterwards.
 */
#include "bindings/propagation/burn_schedule_search_error.hpp"

#include "bindings/glue/once_cell.hpp"

namespace velunor::bindings {

PyObject* burn_schedule_search_error_type() {
    // One cell must serve all calls: Python matches `except` clauses by class, so a second class
    // would not be caught by the first.
    static InterpreterOnceCell cell;
    return cell.get([] {
        return new_exception_type(
            "_velunor.BurnScheduleSearchError",
            R"doc(Raised when `BurnScheduleSearch.solve` finds nothing both reachable and feasible.

Carries a ``rejections`` attribute holding every `BurnScheduleRejection` the search turned down, in the order tried. That list is the point: a failed search still hands back the diagnosis, so the caller can see whether to widen the arrival window, raise a limit, or allow more burns.)doc",
            PyExc_RuntimeError);
    });
}

}  // namespace velunor::bindings
