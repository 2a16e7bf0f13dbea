/*
 * Turns Python arguments into native integers, booleans and strings, and checks the shape of
 * sequences and tuples before the templates in the header read their items. The integer entry
 * points all end in extract_signed or extract_count, which take the inclusive bounds as
 * parameters, so a refused value gets the same wording whatever the width. Failure is a false
 * return with a Python exception pending. The code calls the C API throughout, so the interpreter
 * lock must be held.
 */
#include "bindings/glue/convert.hpp"

#include <climits>
#include <cstring>
#include <string>

#include "bindings/glue/integer_refusal.hpp"
#include "bindings/glue/once_cell.hpp"

namespace velunor::bindings {
namespace {

// Tests a type flag that subclasses inherit, so bool counts as an int here and True reads as 1.
bool is_int(PyObject* object) {
    return (PyType_GetFlags(Py_TYPE(object)) & Py_TPFLAGS_LONG_SUBCLASS) != 0;
}

}  // namespace

namespace {

// The int an argument stands for: the object itself, or its __index__ (kept in `holder`).
PyObject* index_of(PyObject* object, PyRef& holder) {
    // The int itself comes back borrowed and `holder` stays empty. Otherwise the result lives only
    // as long as `holder`, so callers declare that before the call and keep it until the number is
    // no longer used.
    if (is_int(object)) return object;
    holder = PyRef::steal(PyNumber_Index(object));
    return holder.get();
}

// After an OverflowError of the interpreter's conversion: 1 when `number` is below zero, 0 when
// above, -1 with an error pending.
int is_negative(PyObject* number) {
    // The pending OverflowError has to go first: the comparison below reports its own failure
    // through the same error state.
    PyErr_Clear();
    PyRef zero = PyRef::steal(PyLong_FromLong(0));
    return zero ? PyObject_RichCompareBool(number, zero.get(), Py_LT) : -1;
}

}  // namespace

// Values can be refused in two places with identical text. For 32-bit bounds, 2**40 fits a long
// long and fails the comparison with `max`, while 2**70 overflows the conversion itself; both say
// "must be at most 2147483647".
bool extract_signed(PyObject* object, long long min, long long max, long long& out) {
    PyRef index;
    PyObject* number = index_of(object, index);
    if (number == nullptr) return false;
    out = PyLong_AsLongLong(number);
    // -1 is also a legitimate value, so only a pending exception tells failure from success.
    if (out == -1 && PyErr_Occurred() != nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
        const int negative = is_negative(number);
        if (negative < 0) return false;
        raise_integer_refusal(number, negative == 1 ? "must be at least " + std::to_string(min)
                                                    : "must be at most " + std::to_string(max));
        return false;
    }
    if (out < min) {
        raise_integer_refusal(number, "must be at least " + std::to_string(min));
        return false;
    }
    if (out > max) {
        raise_integer_refusal(number, "must be at most " + std::to_string(max));
        return false;
    }
    return true;
}

// With the full range as bounds the comparisons can never refuse; 9223372036854775808 is caught by
// the overflow branch instead.
bool extract_long_long(PyObject* object, long long& out) {
    return extract_signed(object, LLONG_MIN, LLONG_MAX, out);
}

// No lower bound is passed because the unsigned conversion itself raises OverflowError for a
// negative int. `out` may already be written when a value above `max` is refused, so it means
// nothing after false.
bool extract_count(PyObject* object, unsigned long long max, unsigned long long& out) {
    PyRef index;
    PyObject* number = index_of(object, index);
    if (number == nullptr) return false;
    out = PyLong_AsUnsignedLongLong(number);
    if (out == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
        // Outside the unsigned 64-bit range: below zero or above it.
        const int negative = is_negative(number);
        if (negative < 0) return false;
        raise_integer_refusal(number, negative == 1 ? std::string("must be a non-negative integer")
                                                    : "must be at most " + std::to_string(max));
        return false;
    }
    if (out > max) {
        raise_integer_refusal(number, "must be at most " + std::to_string(max));
        return false;
    }
    return true;
}

bool extract_unsigned_long_long(PyObject* object, unsigned long long& out) {
    return extract_count(object, static_cast<unsigned long long>(-1), out);
}

bool FromPython<std::int32_t>::extract(PyObject* object, std::int32_t& out) {
    long long value = 0;
    if (!extract_signed(object, INT32_MIN, INT32_MAX, value)) return false;
    // The bounds were checked on the wide value, so the narrowing cannot change it, and `out` is
    // untouched on failure.
    out = static_cast<std::int32_t>(value);
    return true;
}

bool FromPython<std::uint32_t>::extract(PyObject* object, std::uint32_t& out) {
    unsigned long long value = 0;
    if (!extract_count(object, UINT32_MAX, value)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Accepts bool and NumPy's scalar boolean only; an int such as 1 gets a cast error instead of
// being tested for truth.
bool FromPython<bool>::extract(PyObject* object, bool& out) {
    // Python's bool cannot be subclassed, so comparing the exact type is enough.
    if (Py_TYPE(object) == reinterpret_cast<PyTypeObject*>(Py_TYPE(Py_True))) {
        out = object == Py_True;
        return true;
    }
    // NumPy's booleans convert through their __bool__.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    std::string module, name;
    PyRef module_obj = PyRef::steal(PyObject_GetAttrString(type, "__module__"));
    PyRef name_obj = PyRef::steal(PyObject_GetAttrString(type, "__name__"));
    // A type whose module or name cannot be read is simply not NumPy's, so the lookup error is
    // dropped.
    PyErr_Clear();
    if (module_obj && name_obj && PyUnicode_Check(module_obj.get()) && PyUnicode_Check(name_obj.get()) &&
        str_to_utf8(module_obj.get(), module) && str_to_utf8(name_obj.get(), name) && module == "numpy" &&
        (name == "bool_" || name == "bool")) {
        if (!PyObject_HasAttrString(type, "__bool__")) {
            std::string type_text;
            if (!object_str(type, type_text)) return false;
            raise(PyExc_TypeError, "object of type '" + type_text + "' does not define a '__bool__' conversion");
            return false;
        }
        int truth = PyObject_IsTrue(object);
        if (truth < 0) return false;
        out = truth != 0;
        return true;
    }
    // Decoding the names in the condition above may have left an error pending.
    PyErr_Clear();
    raise_cast_error(object, "bool");
    return false;
}

// Subclasses of str pass. Text that UTF-8 cannot encode, such as a lone surrogate, fails with the
// encoder's error pending.
bool FromPython<std::string>::extract(PyObject* object, std::string& out) {
    if (!PyUnicode_Check(object)) {
        raise_cast_error(object, "str");
        return false;
    }
    return str_to_utf8(object, out);
}

bool check_sequence(PyObject* object) {
    // A str satisfies the sequence protocol, so without this test "abc" would be read as the items
    // "a", "b" and "c".
    if ((PyType_GetFlags(Py_TYPE(object)) & Py_TPFLAGS_UNICODE_SUBCLASS) != 0) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        return false;
    }
    if (PySequence_Check(object) == 0) {
        // The abstract class only supplies the target name for the message; it takes no part in
        // deciding what is accepted.
        PyObject* sequence = sequence_abc_type();
        if (sequence == nullptr) return false;
        std::string target;
        PyRef qualname = PyRef::steal(PyObject_GetAttrString(sequence, "__qualname__"));
        if (!qualname || !str_to_utf8(qualname.get(), target)) {
            PyErr_Clear();
            target = "Sequence";
        }
        raise_cast_error(object, target);
        return false;
    }
    return true;
}

// Passing this check is what lets the array conversion index items 0 to N-1 without testing for a
// missing one. Tuple subclasses are accepted.
bool check_tuple_length(PyObject* object, Py_ssize_t expected) {
    if ((PyType_GetFlags(Py_TYPE(object)) & Py_TPFLAGS_TUPLE_SUBCLASS) == 0) {
        raise_cast_error(object, "tuple");
        return false;
    }
    Py_ssize_t size = PyTuple_Size(object);
    if (size != expected) {
        raise(PyExc_ValueError, "expected tuple of length " + std::to_string(expected) +
                                    ", but got tuple of length " + std::to_string(size));
        return false;
    }
    return true;
}

}  // namespace velunor::bindings
