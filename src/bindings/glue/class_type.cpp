/*
 * Turns a constant class description into a Python heap type and publishes that type once per
 * process. build_class_type sorts the described items into slots, methods and properties, joins
 * the docs and hands the result to PyType_FromSpec; class attributes are left out at that point.
 * LazyClassType::get_or_create builds the type on first use, runs the attribute producers and
 * stores their values, and only then marks the type completed. Failures travel as pending Python
 * exceptions, each layer wrapping the earlier one as its cause.
 */
#include "bindings/glue/class_type.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/glue/class_value.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/glue/once_cell.hpp"

namespace velunor::bindings {
namespace {

// Everything a type's descriptors point into. Types live until the process ends, and so does
// this storage; it is never freed.
struct TypeStorage {
    std::deque<std::string> strings;  // docs joined from signature and description; never move
    // CPython keeps pointers into this vector and the next, so neither may grow once its data()
    // has been put in a slot.
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> getsets;
    std::string full_name;
};

const char* keep(TypeStorage& storage, std::string text) {
    // A deque never moves its elements, so the pointers handed to CPython stay valid.
    storage.strings.push_back(std::move(text));
    return storage.strings.back().c_str();
}

// CPython splits a builtin's doc at the "\n--\n\n" marker: the part before it feeds
// __text_signature__, the part after it __doc__. A null signature leaves the marker out, and two
// null parts give an empty string.
std::string join_doc(const char* signature, const char* description) {
    std::string doc;
    if (signature != nullptr) {
        doc += signature;
        doc += "\n--\n\n";
    }
    if (description != nullptr) doc += description;
    return doc;
}

// "\n    name (type): summary", one line of the class doc's attribute list; the summary is the
// getter doc's first paragraph.
void append_attribute_line(std::string& out, const ClassItem& item) {
    out += "\n    ";
    out += item.name;
    out += " (";
    item.type_text(out);
    out += ')';
    if (item.doc != nullptr) {
        const std::string_view doc = item.doc;
        out += ": ";
        // Without a blank line find returns npos and the whole doc is taken; "Thrust
        // [N].\n\nMore." gives "Thrust [N].".
        out += doc.substr(0, doc.find("\n\n"));
    }
}

// Lets the sequence protocol reach a class that only defines a mapping subscript, by boxing the
// index as a Python int key.
PyObject* sequence_item_from_mapping(PyObject* self, Py_ssize_t index) {
    PyObject* key = PyLong_FromSsize_t(index);
    if (key == nullptr) return nullptr;
    PyObject* result = PyObject_GetItem(self, key);
    Py_DecRef(key);
    return result;
}

int sequence_assign_from_mapping(PyObject* self, Py_ssize_t index, PyObject* value) {
    PyObject* key = PyLong_FromSsize_t(index);
    if (key == nullptr) return -1;
    // CPython calls this slot with a null value to delete an item, so null goes to
    // PyObject_DelItem.
    int result = value != nullptr ? PyObject_SetItem(self, key, value) : PyObject_DelItem(self, key);
    Py_DecRef(key);
    return result;
}

// Raises RuntimeError(message) with the pending exception as its __cause__.
void raise_chained_runtime_error(const std::string& message) {
    PyObject *type = nullptr, *cause = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &cause, &traceback);
    // With nothing pending there would be no cause to chain, so a SystemError takes its place.
    if (type == nullptr) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        PyErr_Fetch(&type, &cause, &traceback);
    }
    // PyErr_Fetch may return a bare class or message as the value; normalizing makes it an
    // exception instance, which PyException_SetCause needs. The traceback was split off by the
    // fetch and is attached again by hand.
    PyErr_NormalizeException(&type, &cause, &traceback);
    if (cause != nullptr && traceback != nullptr) PyException_SetTraceback(cause, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    PyObject* error = text ? PyObject_CallFunctionObjArgs(PyExc_RuntimeError, text, nullptr) : nullptr;
    Py_XDECREF(text);
    // If the RuntimeError itself could not be made, the error from that attempt stays pending and
    // the original cause is released.
    if (error == nullptr) {
        Py_XDECREF(cause);
        return;
    }
    PyException_SetCause(error, cause);  // steals `cause`
    // PyErr_Restore steals its references, and PyExc_RuntimeError is only borrowed here, so it
    // needs one of its own.
    Py_IncRef(PyExc_RuntimeError);
    PyErr_Restore(PyExc_RuntimeError, error, nullptr);
}

// Before Python 3.10, PyType_FromSpec drops the signature line from the class doc it copies, so
// the type has no __text_signature__ and inspect.signature (which help() uses) finds no
// constructor arguments. There the type gets, as __signature__, what inspect makes of that line
// from 3.10 on. Returns false with the error pending.
bool restore_constructor_signature(PyObject* type, const char* parameters) {
    PyObject* shown = PyObject_GetAttrString(type, "__text_signature__");
    if (shown == nullptr) return false;
    // A value other than None means CPython kept the signature line, and there is nothing to
    // restore.
    const bool kept = shown != Py_None;
    Py_DecRef(shown);
    if (kept) return true;
    PyRef inspect = PyRef::steal(PyImport_ImportModule("inspect"));
    if (!inspect) return false;
    PyRef signature_class = PyRef::steal(PyObject_GetAttrString(inspect.get(), "Signature"));
    PyRef from_text = PyRef::steal(PyObject_GetAttrString(inspect.get(), "_signature_fromstr"));
    PyRef text = PyRef::steal(PyUnicode_FromString(parameters));
    if (!signature_class || !from_text || !text) return false;
    PyRef signature = PyRef::steal(
        PyObject_CallFunctionObjArgs(from_text.get(), signature_class.get(), type, text.get(), nullptr));
    if (!signature) return false;
    return PyObject_SetAttrString(type, "__signature__", signature.get()) == 0;
}

}  // namespace

// Works in two passes: the items are first collected into local lists, then the finished tables
// become slots. The order matters, because a table's address may be taken only after its last
// entry is in.
PyTypeObject* build_class_type(const ClassTypeSpec& spec) {
    auto* storage = new TypeStorage();

    std::vector<PyType_Slot> slots;
    bool has_new = false, has_subscript = false, has_ass_subscript = false;
    const char* constructor_signature = nullptr;

    struct Property {
        const char* name;
        getter get;
        setter set;
        const char* doc;
    };
    std::vector<Property> properties;
    std::string attributes;  // the "Attributes:" lines of the getters that carry a type
    // Getter and setter arrive as separate items but must share one descriptor, so entries are
    // merged by name. A getter and a setter both named "thrust" give one row, whose doc comes from
    // whichever item came first.
    auto property_named = [&](const char* name, const char* doc) -> Property& {
        for (auto& p : properties) {
            if (std::strcmp(p.name, name) == 0) return p;
        }
        properties.push_back(Property{name, nullptr, nullptr, doc});
        return properties.back();
    };

    for (auto list : {spec.record_items, spec.items}) {
        for (const ClassItem& item : list) {
            switch (item.kind) {
                case ItemKind::Slot:
                    slots.push_back(PyType_Slot{item.flags_or_slot, item.function});
                    if (item.flags_or_slot == Py_tp_new) {
                        has_new = true;
                        constructor_signature = item.signature;
                    }
                    has_subscript |= item.flags_or_slot == Py_mp_subscript;
                    has_ass_subscript |= item.flags_or_slot == Py_mp_ass_subscript;
                    break;
                case ItemKind::InstanceMethod:
                case ItemKind::ClassMethod:
                case ItemKind::StaticMethod: {
                    const char* doc = keep(*storage, join_doc(item.signature, item.doc));
                    storage->methods.push_back(PyMethodDef{
                        item.name, reinterpret_cast<PyCFunction>(item.function), item.flags_or_slot, doc});
                    break;
                }
                case ItemKind::Getter:
                    property_named(item.name, item.doc).get = reinterpret_cast<getter>(item.function);
                    if (item.type_text != nullptr) append_attribute_line(attributes, item);
                    break;
                case ItemKind::DeferredGetter: {
                    // The item's function is not the getter; calling it returns the name, doc and
                    // getter. No line is added to the attribute list for this kind.
                    GetterEntry entry = reinterpret_cast<DeferredGetterFn>(item.function)();
                    property_named(entry.name, entry.doc).get = entry.get;
                    break;
                }
                case ItemKind::Setter:
                    property_named(item.name, item.doc).set = reinterpret_cast<setter>(item.function);
                    break;
                case ItemKind::ClassAttribute:
                case ItemKind::FreshClassAttribute:
                    break;  // stored once the type exists
            }
        }
    }

    std::string class_doc;
    if (has_new && constructor_signature != nullptr) {
        // CPython recognizes the signature only if the doc starts with the class name and an
        // opening parenthesis: name "Epoch" with signature "(days)" gives "Epoch(days)\n--\n\n"
        // and then the description.
        class_doc = std::string(spec.name) + constructor_signature + "\n--\n\n" + (spec.doc ? spec.doc : "");
    } else if (spec.doc != nullptr) {
        class_doc = spec.doc;
    }
    if (!attributes.empty()) {
        class_doc += "\n\nAttributes:";
        class_doc += attributes;
    }
    if (!class_doc.empty()) {
        slots.insert(slots.begin(), PyType_Slot{Py_tp_doc, const_cast<char*>(keep(*storage, class_doc))});
    }
    if (!storage->methods.empty()) {
        // The all-null entry ends the table for CPython. It goes in before data() is taken, as it
        // may reallocate the vector.
        storage->methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
        slots.push_back(PyType_Slot{Py_tp_methods, storage->methods.data()});
    }
    if (!properties.empty()) {
        storage->getsets.reserve(properties.size() + 1);
        for (const Property& p : properties) {
            // The closure is the property's name: a setter names the property when it refuses an
            // integer out of range.
            storage->getsets.push_back(
                PyGetSetDef{p.name, p.get, p.set, p.doc, const_cast<char*>(p.name)});
        }
        storage->getsets.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
        slots.push_back(PyType_Slot{Py_tp_getset, storage->getsets.data()});
    }
    // CPython treats an object as a sequence only if sq_item is filled, so without this slot
    // iter() would reject a class that has a subscript but no __iter__.
    if (has_subscript) slots.push_back(PyType_Slot{Py_sq_item, reinterpret_cast<void*>(&sequence_item_from_mapping)});
    if (has_ass_subscript) {
        slots.push_back(PyType_Slot{Py_sq_ass_item, reinterpret_cast<void*>(&sequence_assign_from_mapping)});
    }
    slots.push_back(PyType_Slot{Py_tp_base, &PyBaseObject_Type});
    // A heap type without tp_new would inherit the one of object, and Python code could then
    // create instances.
    if (!has_new) slots.push_back(PyType_Slot{Py_tp_new, reinterpret_cast<void*>(&refuse_instantiation)});
    slots.push_back(PyType_Slot{Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
    slots.push_back(PyType_Slot{0, nullptr});

    // PyType_FromSpec splits this at the last dot: "velunor.time.ModifiedJulianDate" gives the
    // module "velunor.time" and the qualified name "ModifiedJulianDate".
    storage->full_name = std::string(spec.module_text) + "." + spec.name;
    // The spec and the slot array are needed only during the call, so they can be locals, unlike
    // the tables they point to. The default flags leave out Py_TPFLAGS_BASETYPE, so Python code
    // cannot subclass the type.
    PyType_Spec type_spec{storage->full_name.c_str(), spec.basic_size, 0, Py_TPFLAGS_DEFAULT, slots.data()};
    PyObject* type = PyType_FromSpec(&type_spec);
    if (type == nullptr) {
        ensure_error_set();
        return nullptr;
    }
    if (has_new && constructor_signature != nullptr && !restore_constructor_signature(type, constructor_signature)) {
        ensure_error_set();
        Py_DecRef(type);
        return nullptr;
    }
    // The storage is deliberately kept: descriptors and (before 3.11) tp_name point into it.
    return reinterpret_cast<PyTypeObject*>(type);
}

// Runs in stages: publish a bare type in type_, produce the attribute values, store them, then set
// completed_. A failure after the first stage leaves type_ set and completed_ null, so a later
// call reuses the same type and runs the producers again.
PyTypeObject* LazyClassType::get_or_create(const ClassTypeSpec& spec) {
    auto fail = [&]() -> PyTypeObject* {
        raise_chained_runtime_error(std::string("An error occurred while initializing class ") + spec.name);
        return nullptr;
    };

    PyTypeObject* type = type_.load(std::memory_order_acquire);
    if (type == nullptr) {
        PyTypeObject* created = build_class_type(spec);
        if (created == nullptr) return fail();
        PyTypeObject* expected = nullptr;
        // Building can let other threads run, so two may each build a type. The exchange picks
        // one; the loser drops its own and takes the winner from expected, so callers agree on one
        // type object.
        if (type_.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
            type = created;
        } else {
            Py_DecRef(reinterpret_cast<PyObject*>(created));
            type = expected;
        }
    }
    if (PyTypeObject* done = completed_.load(std::memory_order_acquire)) return done;

    const auto me = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        // A producer may need the type it is being run for. Without this check such a call would
        // start the producers again and recurse without end; instead it gets the type with its
        // attributes still unset.
        if (std::find(initializing_threads_.begin(), initializing_threads_.end(), me) !=
            initializing_threads_.end()) {
            return type;  // re-entrant use by this class's own attribute producers
        }
        initializing_threads_.push_back(me);
    }
    // Must run on each exit that does not complete the type; a thread id left behind would make
    // that thread's next call return the unfinished type as if it were re-entrant. The entry may
    // already be gone, since the storing thread clears the whole list.
    auto leave = [&] {
        std::lock_guard lock(mutex_);
        auto it = std::find(initializing_threads_.begin(), initializing_threads_.end(), me);
        if (it != initializing_threads_.end()) initializing_threads_.erase(it);
    };

    // Values are collected first and stored later, so a failing producer leaves the type without a
    // partial set. No mutex is held while producers run, as they may re-enter this function.
    std::vector<std::pair<const char*, PyRef>> attributes;
    for (auto list : {spec.record_items, spec.items}) {
        for (const ClassItem& item : list) {
            if (item.kind != ItemKind::ClassAttribute && item.kind != ItemKind::FreshClassAttribute) continue;
            const auto producer = reinterpret_cast<ClassAttributeProducer>(item.function);
            // A plain attribute is produced now and shared by later reads; a fresh one stores a
            // descriptor that calls the producer at read time.
            PyObject* value = item.kind == ItemKind::ClassAttribute ? producer() : new_class_value(producer);
            if (value == nullptr) {
                ensure_error_set();
                leave();
                attributes.clear();
                raise_chained_runtime_error(std::string("An error occurred while initializing `") + spec.name +
                                            "." + item.name + "`");
                // This wraps the error a second time: the class-level RuntimeError has the
                // attribute-level one as its cause, which in turn has the producer's own error.
                return fail();
            }
            attributes.emplace_back(item.name, PyRef::steal(value));
        }
    }

    bool stored_here = false;
    bool store_failed = false;
    // Only one thread stores its attribute set; a thread that produced a set meanwhile drops it.
    // Storing may run Python code that lets other threads run, so a thread that finds the store
    // taken waits for it without the interpreter lock.
    if (completed_.load(std::memory_order_acquire) == nullptr) {
        LockWithoutInterpreter store_lock(mutex_store_);
        // Another thread may have finished while this one waited for the lock, so the check is
        // repeated under it.
        if (completed_.load(std::memory_order_acquire) == nullptr) {
            stored_here = true;
            for (auto& [name, value] : attributes) {
                if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value.get()) != 0) {
                    store_failed = true;
                    break;
                }
            }
            if (!store_failed) {
                // completed_ holds a reference of its own besides the one in type_.
                Py_IncRef(reinterpret_cast<PyObject*>(type));
                {
                    std::lock_guard lock(mutex_);
                    initializing_threads_.clear();
                }
                // Comes last, because completed() is read without a lock and a non-null value
                // promises that the attributes are in place.
                completed_.store(type, std::memory_order_release);
            }
        }
    }
    // Releases the values after the store lock is gone, since dropping a last reference can run
    // arbitrary code.
    attributes.clear();
    if (store_failed) {
        ensure_error_set();
        leave();
        raise_chained_runtime_error(std::string("An error occurred while initializing `") + spec.name +
                                    ".__dict__`");
        return fail();
    }
    if (!stored_here) leave();
    return type;
}

void report_class_type_failure(const char* class_name) {
    ensure_error_set();
    // Prints the pending error and clears it, so the C++ exception thrown next does not travel
    // with a Python error still set.
    PyErr_WriteUnraisable(nullptr);
    throw InternalFault(std::string("failed to create type object for `") + class_name + "`");
}

PyObject* refuse_instantiation(PyTypeObject* type, PyObject*, PyObject*) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        // Yields "<unknown>" when an attribute is missing or is not a readable string, and clears
        // that lookup's error so that the TypeError below is the one reported.
        auto read = [&](const char* attribute) {
            std::string text;
            PyObject* value = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), attribute);
            if (value == nullptr || !PyUnicode_Check(value) || !str_to_utf8(value, text)) {
                PyErr_Clear();
                text = "<unknown>";
            }
            Py_XDECREF(value);
            return text;
        };
        std::string message = "cannot create '" + read("__module__") + "." + read("__qualname__") + "' instances";
        raise(PyExc_TypeError, message);
        return nullptr;
    });
}

}  // namespace velunor::bindings
