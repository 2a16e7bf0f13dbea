// Wrapper objects: a Python object that owns one native record by value, and for a mutable class
// an atomic borrow counter right after it. Shared borrows, the exclusive borrow, conversion of a
// record into a new object, and the release of the record when the object dies.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "bindings/glue/class_type.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/glue/python.hpp"

namespace velunor::bindings {

// Specialised once per bound record type, in a header its users include:
//
//   template <> struct ClassInfo<time::ModifiedJulianDate> {
//       static constexpr bool bound = true;
//       static constexpr const char* name = "ModifiedJulianDate";
//       static constexpr const char* module_text = "velunor.time";
//       static constexpr bool is_mutable = true;
//       static const ClassTypeSpec& spec();  // defined beside the class's binding table
//   };
template <class T>
struct ClassInfo {
    static constexpr bool bound = false;
};

template <class T>
concept BoundClass = ClassInfo<std::remove_cvref_t<T>>::bound;

template <class T>
struct FrozenObject {
    PyObject ob_base;
    T record;
};

template <class T>
struct MutableObject {
    PyObject ob_base;
    T record;
    // 0: free; n > 0: n shared borrows; -1: one exclusive borrow.
    std::atomic<std::int64_t> borrow_counter;
};

template <class T>
using ObjectOf = std::conditional_t<ClassInfo<T>::is_mutable, MutableObject<T>, FrozenObject<T>>;

template <class T>
ObjectOf<T>* object_of(PyObject* object) noexcept {
    return reinterpret_cast<ObjectOf<T>*>(object);
}

template <class T>
T& record_of(PyObject* object) noexcept {
    return object_of<T>(object)->record;
}

// ---- type objects ----------------------------------------------------------------------------

template <class T>
LazyClassType& lazy_class_type() {
    static LazyClassType cell;
    return cell;
}

// The class's type object, created on first use. For registration, which passes a failure on.
template <class T>
PyTypeObject* type_object_or_error() {
    LazyClassType& cell = lazy_class_type<T>();
    if (PyTypeObject* type = cell.completed()) return type;
    return cell.get_or_create(ClassInfo<T>::spec());
}

// The class's type object for every other use: a failure ends the call as an internal fault.
template <class T>
PyTypeObject* type_object() {
    LazyClassType& cell = lazy_class_type<T>();
    if (PyTypeObject* type = cell.completed()) [[likely]] return type;
    PyTypeObject* type = cell.get_or_create(ClassInfo<T>::spec());
    if (type == nullptr) report_class_type_failure(ClassInfo<T>::name);
    return type;
}

template <class T>
bool is_instance(PyObject* object) {
    PyTypeObject* type = type_object<T>();
    return Py_TYPE(object) == type || PyType_IsSubtype(Py_TYPE(object), type);
}

// ---- into Python -----------------------------------------------------------------------------

// Moves a record into a new object of the given type; nullptr with the error pending (and the
// record destroyed) when the allocation fails.
template <class T>
PyObject* into_python_with_type(T&& record, PyTypeObject* type) {
    // A type's slots never change once it exists, so the allocation slot is read once.
    static const allocfunc class_alloc = [type] {
        auto slot = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
        return slot != nullptr ? slot : PyType_GenericAlloc;
    }();
    PyObject* object = class_alloc(type, 0);
    if (object == nullptr) {
        ensure_error_set();
        return nullptr;  // `record` is destroyed by its owner as the call unwinds
    }
    auto* wrapper = object_of<T>(object);
    new (&wrapper->record) T(std::move(record));
    if constexpr (ClassInfo<T>::is_mutable) new (&wrapper->borrow_counter) std::atomic<std::int64_t>(0);
    return object;
}

template <class T>
PyObject* into_python(T record) {
    return into_python_with_type<T>(std::move(record), type_object<T>());
}

// ---- borrows ---------------------------------------------------------------------------------

// A shared borrow held for the duration of one call; released by the destructor.
template <class T>
class SharedBorrow {
public:
    SharedBorrow() noexcept = default;
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    SharedBorrow(SharedBorrow&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~SharedBorrow() { reset(); }

    // Takes the borrow on an object already known to be an instance of T.
    bool acquire_unchecked(PyObject* object) noexcept {
        if constexpr (ClassInfo<T>::is_mutable) {
            auto& counter = object_of<T>(object)->borrow_counter;
            std::int64_t seen = counter.load(std::memory_order_relaxed);
            do {
                if (seen == -1) {
                    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
                    return false;
                }
            } while (!counter.compare_exchange_weak(seen, seen + 1, std::memory_order_seq_cst,
                                                    std::memory_order_relaxed));
        }
        reset();
        object_ = object;
        return true;
    }

    // Instance check, then the borrow. TypeError / RuntimeError pending on failure.
    bool acquire(PyObject* object) {
        if (!is_instance<T>(object)) {
            raise_cast_error(object, ClassInfo<T>::name);
            return false;
        }
        return acquire_unchecked(object);
    }

    const T& get() const noexcept { return record_of<T>(object_); }
    PyObject* object() const noexcept { return object_; }

    void reset() noexcept {
        if (object_ == nullptr) return;
        if constexpr (ClassInfo<T>::is_mutable) {
            object_of<T>(object_)->borrow_counter.fetch_sub(1, std::memory_order_seq_cst);
        }
        object_ = nullptr;
    }

private:
    PyObject* object_ = nullptr;
};

// What acquiring and at once releasing a shared borrow of `object` (an instance of T) would
// decide, without the two atomic updates: false with RuntimeError "Already mutably borrowed"
// pending while the object is held exclusively. A value copied out right after, with the
// interpreter lock still held, is as safe as under a borrow: every borrow is taken with the lock
// held, so no exclusive borrow can begin before the copy is done.
template <class T>
bool shared_borrow_available(PyObject* object) noexcept {
    if constexpr (ClassInfo<T>::is_mutable) {
        if (object_of<T>(object)->borrow_counter.load(std::memory_order_acquire) == -1) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return false;
        }
    }
    return true;
}

// The exclusive borrow of a mutable object: setters and methods that change their instance.
template <class T>
class ExclusiveBorrow {
    static_assert(ClassInfo<T>::is_mutable, "only mutable classes can be borrowed exclusively");

public:
    ExclusiveBorrow() noexcept = default;
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow(ExclusiveBorrow&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~ExclusiveBorrow() { reset(); }

    bool acquire_unchecked(PyObject* object) noexcept {
        std::int64_t expected = 0;
        if (!object_of<T>(object)->borrow_counter.compare_exchange_strong(expected, -1, std::memory_order_seq_cst)) {
            PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
            return false;
        }
        reset();
        object_ = object;
        return true;
    }

    bool acquire(PyObject* object) {
        if (!is_instance<T>(object)) {
            raise_cast_error(object, ClassInfo<T>::name);
            return false;
        }
        return acquire_unchecked(object);
    }

    T& get() const noexcept { return record_of<T>(object_); }
    PyObject* object() const noexcept { return object_; }

    void reset() noexcept {
        if (object_ == nullptr) return;
        object_of<T>(object_)->borrow_counter.store(0, std::memory_order_seq_cst);
        object_ = nullptr;
    }

private:
    PyObject* object_ = nullptr;
};

// The borrow counter of a mutable object (exposed for diagnostics and tests).
template <class T>
std::int64_t borrow_count(PyObject* object) noexcept {
    if constexpr (ClassInfo<T>::is_mutable) {
        return object_of<T>(object)->borrow_counter.load(std::memory_order_seq_cst);
    } else {
        return 0;
    }
}

// ---- deallocation ----------------------------------------------------------------------------

// The free function of a type (its Py_tp_free slot), or null when it has none.
freefunc free_slot_of(PyTypeObject* type) noexcept;

// Gives the object's memory back through the type's free function and drops the instance's
// reference to its (heap) type.
void free_instance(PyObject* object, freefunc free_fn) noexcept;

template <class T>
void dealloc(PyObject* object) {
    LockDepthGuard depth;
    if constexpr (!std::is_trivially_destructible_v<T>) {
        try {
            object_of<T>(object)->record.~T();
        } catch (abi::__forced_unwind&) {
            park_thread_for_exit();  // see guarded
        } catch (...) {
            report_native_failure(std::current_exception());
            PyErr_WriteUnraisable(nullptr);
        }
    }
    // Every instance of the class has the class's own type, whose slots never change.
    static const freefunc class_free = free_slot_of(Py_TYPE(object));
    free_instance(object, class_free);
}

}  // namespace velunor::bindings
