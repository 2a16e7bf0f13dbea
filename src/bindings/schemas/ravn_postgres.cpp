// The database ingestion functions: the frame is taken over under the interpreter lock, converted
// without it, and released once the lock is back (its producer may need the lock to free it).
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/glue/convert.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/glue/wrapper.hpp"
#include "bindings/schemas/arrow_stream.hpp"
#include "bindings/schemas/schemas_functions.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/thread_pool.hpp"
#include "schemas/database_rows.hpp"

namespace velunor::bindings::schemas_functions {

namespace {
namespace schemas_ravn_postgres_local {

// Observation objects whose records are not built yet: allocated with the interpreter lock held,
// their records then constructed in place on the pool without it. Objects whose records were never
// built are freed without running a destructor.
class UnbuiltObservations {
public:
    UnbuiltObservations() = default;
    UnbuiltObservations(const UnbuiltObservations&) = delete;
    UnbuiltObservations& operator=(const UnbuiltObservations&) = delete;
    ~UnbuiltObservations() {
        for (PyObject* object : objects_) free_instance(object, free_);
    }

    // `count` new objects; false with the error pending.
    bool allocate(std::size_t count) {
        type_ = type_object<estimation::Observation>();
        if (type_ == nullptr) return false;
        free_ = free_slot_of(type_);
        auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type_, Py_tp_alloc));
        if (alloc == nullptr) alloc = PyType_GenericAlloc;
        // The generic allocation zeroes each object, which is wasted on records built over it: when
        // the class uses the generic allocation and free of a plain (untracked) object, the same
        // memory is taken unzeroed and initialised as the generic allocation would.
        const bool plain = alloc == PyType_GenericAlloc && free_ == PyObject_Free &&
                           (PyType_GetFlags(type_) & Py_TPFLAGS_HAVE_GC) == 0;
        objects_.reserve(count);
        slots_.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            PyObject* object = plain ? allocate_plain() : alloc(type_, 0);
            if (object == nullptr) {
                ensure_error_set();
                return false;
            }
            objects_.push_back(object);
            slots_.push_back(&object_of<estimation::Observation>(object)->record);
            if (plain) prefetch_ahead(object);
        }
        return true;
    }

    // The objects' borrow counters, set on the pool without the interpreter lock: each lies past
    // its record, on a cache line of its own that the allocation loop above, which holds the
    // lock, would otherwise have to fetch for every object. Called once, before any object is
    // handed out.
    void start_borrow_counters() const {
        if constexpr (ClassInfo<estimation::Observation>::is_mutable) {
            core::parallel_for(objects_.size(), [this](std::size_t k) {
                new (&object_of<estimation::Observation>(objects_[k])->borrow_counter) std::atomic<std::int64_t>(0);
            });
        }
    }

    std::span<estimation::Observation* const> slots() const noexcept { return slots_; }

    // Once every record is built: the objects, in order, into a new list (new reference); nullptr
    // with the error pending when no list can be made (the objects then die normally).
    PyObject* into_list() {
        PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(objects_.size())));
        if (!list) {
            for (PyObject* object : objects_) Py_DECREF(object);
            objects_.clear();
            return nullptr;
        }
        for (std::size_t k = 0; k < objects_.size(); ++k) {
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), objects_[k]);  // steals the object
        }
        objects_.clear();
        return list.release();
    }

private:
    // A run of new objects usually lies end to end, carved from the allocator's free top. Each
    // allocation takes the allocator's lock, whose atomic exchange waits for the stores to the
    // object before it, and every object starts on lines not yet in the cache: the lines of the
    // objects a few places ahead are asked for now, so that their stores find them present.
    // A guess that misses costs a wasted fetch, nothing else.
    static void prefetch_ahead(const PyObject* object) noexcept {
        // One chunk of the C allocator: the object and its size word, in 16-byte steps.
        constexpr std::size_t kStride = (sizeof(ObjectOf<estimation::Observation>) + sizeof(std::size_t) + 15) / 16 * 16;
        constexpr std::size_t kAhead = 6;
        const char* base = reinterpret_cast<const char*>(object);
        __builtin_prefetch(base + kAhead * kStride - 2 * sizeof(void*), 1);
        __builtin_prefetch(base + kAhead * kStride, 1);
    }

    PyObject* allocate_plain() {
        void* memory = PyObject_Malloc(sizeof(ObjectOf<estimation::Observation>));
        if (memory == nullptr) {
            PyErr_NoMemory();
            return nullptr;
        }
        return PyObject_Init(static_cast<PyObject*>(memory), type_);
    }

    PyTypeObject* type_ = nullptr;
    freefunc free_ = nullptr;
    std::vector<PyObject*> objects_;
    std::vector<estimation::Observation*> slots_;
};

}  // namespace schemas_ravn_postgres_local
}  // namespace

Result<PyObject*, PythonError> ravn_postgres_df_to_observations(PyObject* dataframe) {
    schemas::arrow::Frame frame;
    if (!frame_from_python(dataframe, "dataframe", frame)) return Err{PythonError{}};
    Result<schemas::database::ObservationRows, std::string> rows = [&] {
        AllowThreads allow;
        return schemas::database::ObservationRows::from_frame(frame);
    }();
    if (!rows) {
        raise(PyExc_ValueError, rows.error());
        return Err{PythonError{}};
    }
    // Each observation is built once, where its Python object holds it: the record is large, and
    // moving it into its object afterwards was serial work done with the lock held.
    schemas_ravn_postgres_local::UnbuiltObservations objects;
    if (!objects.allocate(rows->height())) return Err{PythonError{}};
    Status<std::string> built = [&] {
        AllowThreads allow;
        objects.start_borrow_counters();
        return rows->build_into(objects.slots());
    }();
    if (!built) {
        raise(PyExc_ValueError, built.error());
        return Err{PythonError{}};
    }
    PyObject* list = objects.into_list();
    if (list == nullptr) return Err{PythonError{}};
    return list;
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
