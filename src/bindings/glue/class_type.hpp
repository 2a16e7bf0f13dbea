// Type objects of the library's classes: a constant description per class, one generic builder,
// and a lazily filled per-class cell.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bindings/glue/python.hpp"

namespace velunor::bindings {

enum class ItemKind : std::uint8_t {
    InstanceMethod,
    ClassMethod,
    StaticMethod,
    Getter,
    Setter,
    ClassAttribute,
    FreshClassAttribute,  // a class attribute that makes a new value on every read
    DeferredGetter,
    Slot,
};

using ClassAttributeProducer = PyObject* (*)();  // new reference, or nullptr with an error pending

struct GetterEntry {
    const char* name;
    getter get;
    const char* doc;
};
using DeferredGetterFn = GetterEntry (*)();

// Appends the Python type of a value ("float", "TimeSpan | None") for the class doc.
using TypeTextFn = void (*)(std::string&);

// One entry of a class's Python surface. Methods carry their text-signature line apart from the
// description; the builder joins them into the doc CPython expects ("sig\n--\n\ndescription").
struct ClassItem {
    ItemKind kind;
    int flags_or_slot;          // METH_* flags for methods, the Py_* slot id for slots
    const char* name;           // method/property/attribute name; unused for slots
    const char* signature;      // method signature line, or a constructor's "(params)"; may be null
    const char* doc;            // description; may be null
    void* function;             // the entry function of the item's kind
    // Getters only: the value's Python type. A getter with a type is an attribute of the record
    // and is listed, with its doc, in the "Attributes:" section of the class doc.
    TypeTextFn type_text = nullptr;
};

struct ClassTypeSpec {
    const char* name;           // "ModifiedJulianDate"
    const char* module_text;    // "velunor.time"
    const char* doc;            // class description (after the constructor's signature line)
    int basic_size;
    destructor dealloc;
    std::span<const ClassItem> record_items;  // items from the record declaration itself
    std::span<const ClassItem> items;         // the class's declared Python interface
};

// Builds a new heap type from a description; nullptr with the error pending on failure.
PyTypeObject* build_class_type(const ClassTypeSpec& spec);

// The process-wide cell of one class's type object.
class LazyClassType {
public:
    // The completed type, or nullptr while attributes are pending. Read without a lock.
    PyTypeObject* completed() const noexcept { return completed_.load(std::memory_order_acquire); }

    // Creates the type on first use and stores its class attributes; returns nullptr with
    // RuntimeError "An error occurred while initializing class {}" pending on failure.
    PyTypeObject* get_or_create(const ClassTypeSpec& spec);

private:
    std::atomic<PyTypeObject*> type_{nullptr};
    std::atomic<PyTypeObject*> completed_{nullptr};
    std::mutex mutex_;
    std::vector<std::thread::id> initializing_threads_;
    std::mutex mutex_store_;  // the one-time guard of storing the attributes
};

// Reports a failed type creation as unraisable and ends the current call as an internal fault.
[[noreturn]] void report_class_type_failure(const char* class_name);

// The __new__ of every class that Python code may not construct.
PyObject* refuse_instantiation(PyTypeObject* type, PyObject* args, PyObject* kwargs);

}  // namespace velunor::bindings
