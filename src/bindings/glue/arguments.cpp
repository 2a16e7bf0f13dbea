/*
 * Matches a Python call's arguments to a parameter list and words the TypeErrors for calls that do
 * not fit. Positional values fill the slots first, keywords then fill what is still empty, and the
 * required parameters are checked last, so an empty slot means "not given" throughout. The helpers
 * build the message texts from the signature. Simple positional calls that fit are handled by
 * bind_slots in bind.hpp and do not come here.
 */
#include "bindings/glue/arguments.hpp"

#include <string>
#include <vector>

#include "bindings/glue/errors.hpp"

namespace velunor::bindings {
namespace {

// Gives "Class.method()" for a class and "function()" when class_name is null.
std::string full_name(const SignatureView& signature, const char* class_name) {
    std::string name;
    if (class_name != nullptr) {
        name += class_name;
        name += '.';
    }
    name += signature.function_name;
    name += "()";
    return name;
}

// Gives 'a', then 'a' and 'b', then 'a', 'b', and 'c': the comma before "and" appears only from
// three names on.
std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2) {
                out += " and ";
            } else {
                out += i + 1 == names.size() ? ", and " : ", ";
            }
        }
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

// Returns false after raising, so the binder can return its result directly.
bool missing(const SignatureView& signature, const char* class_name, const char* kind,
             const std::vector<const char*>& names) {
    std::string message = full_name(signature, class_name) + " missing " + std::to_string(names.size()) +
                          " required " + kind + (names.size() == 1 ? " argument: " : " arguments: ") +
                          quoted_list(names);
    raise(PyExc_TypeError, message);
    return false;
}

}  // namespace

// The slots must all be null on entry and number at least positional_count + keyword_only_count.
// After a failure some may already be filled, so the caller must discard them.
bool bind_arguments(const SignatureView& signature, const char* class_name, PyObject* args, PyObject* kwargs,
                    PyObject** slots) {
    const std::size_t P = signature.positional_count;
    const std::size_t R = signature.required_count;
    // The no-argument entries pass a null tuple, which counts as zero arguments.
    const std::size_t n = args ? static_cast<std::size_t>(PyTuple_Size(args)) : 0;

    // Stops at P so that surplus arguments cannot overwrite the keyword-only slots before the
    // check below rejects them.
    for (std::size_t i = 0; i < n && i < P; ++i) slots[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));

    if (n > P) {
        // "was" can occur only when P is 0, since n exceeds P here.
        const char* verb = n == 1 ? "was" : "were";
        std::string message = full_name(signature, class_name) + " takes ";
        if (R == P) {
            message += std::to_string(P);
        } else {
            message += "from " + std::to_string(R) + " to " + std::to_string(P);
        }
        message += " positional arguments but " + std::to_string(n) + " " + verb + " given";
        raise(PyExc_TypeError, message);
        return false;
    }

    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            PyObject** slot = nullptr;
            const char* matched = nullptr;
            for (std::size_t k = 0; k < signature.keyword_only_count && slot == nullptr; ++k) {
                if (PyUnicode_CompareWithASCIIString(key, signature.keyword_only[k]) == 0) {
                    slot = &slots[P + k];
                    matched = signature.keyword_only[k];
                }
            }
            for (std::size_t k = 0; k < P && slot == nullptr; ++k) {
                if (PyUnicode_CompareWithASCIIString(key, signature.positional[k]) == 0) {
                    slot = &slots[k];
                    matched = signature.positional[k];
                }
            }
            if (slot == nullptr) {
                std::string key_text;
                if (!str_to_utf8(key, key_text)) return false;
                raise(PyExc_TypeError,
                      full_name(signature, class_name) + " got an unexpected keyword argument '" + key_text + "'");
                return false;
            }
            // A filled slot means the parameter was already given: f(1, a=2) fills a's slot by
            // position first.
            if (*slot != nullptr) {
                raise(PyExc_TypeError, full_name(signature, class_name) + " got multiple values for argument '" +
                                           matched + "'");
                return false;
            }
            *slot = value;
        }
    }

    // With n >= R every required slot was filled by position. Otherwise keywords may have filled
    // the gap: for f(a, b, c=None), f(1, b=2) passes, while f(1, c=3) reports 'b'.
    if (n < R) {
        std::vector<const char*> absent;
        for (std::size_t i = 0; i < R; ++i) {
            if (slots[i] == nullptr) absent.push_back(signature.positional[i]);
        }
        if (!absent.empty()) return missing(signature, class_name, "positional", absent);
    }
    // Collects all the missing names so that one error lists them together.
    std::vector<const char*> absent_keywords;
    for (std::size_t k = 0; k < signature.keyword_only_count; ++k) {
        if (signature.keyword_only_required[k] && slots[P + k] == nullptr) {
            absent_keywords.push_back(signature.keyword_only[k]);
        }
    }
    if (!absent_keywords.empty()) return missing(signature, class_name, "keyword", absent_keywords);
    return true;
}

}  // namespace velunor::bindings
