// A module's contents as an ordered list: classes, functions, float constants and other objects,
// added in list order (which is the order of the module's __all__).
//
//   constexpr ModuleItem kItems[] = {
//       module_function<&math::wrap_angle, "wrap_angle(angle)">(kWrapAngleDoc),
//       module_class<math::HermiteEndpoint>(),
//       float_constant("WGS84_MU", 398600.4418),
//   };
#pragma once

#include <span>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/module_ops.hpp"
#include "bindings/glue/python.hpp"
#include "bindings/glue/signature.hpp"

namespace velunor::bindings {

enum class ModuleItemKind : unsigned char { Class, Function, FloatConstant, Object };

struct ModuleItem {
    ModuleItemKind kind;
    const char* name = nullptr;                             // FloatConstant, Object
    const char* doc = nullptr;                              // Function
    double value = 0.0;                                     // FloatConstant
    PyMethodDef* (*function)(const char* doc) = nullptr;    // Function: its definition, made once
    bool (*add_class)(PyObject* module) = nullptr;          // Class
    PyObject* (*object)() = nullptr;                        // Object: borrowed, or nullptr with an error
};

template <class T>
constexpr ModuleItem module_class() {
    return ModuleItem{.kind = ModuleItemKind::Class, .add_class = &register_class<T>};
}

template <auto Fn, FixedString Line>
constexpr ModuleItem module_function(const char* doc) {
    return ModuleItem{.kind = ModuleItemKind::Function, .doc = doc, .function = &function_def<Fn, Line>};
}

constexpr ModuleItem float_constant(const char* name, double value) {
    return ModuleItem{.kind = ModuleItemKind::FloatConstant, .name = name, .value = value};
}

constexpr ModuleItem module_object(const char* name, PyObject* (*object)()) {
    return ModuleItem{.kind = ModuleItemKind::Object, .name = name, .object = object};
}

// Adds the items in order; false with the error pending at the first failure.
bool add_module_items(PyObject* module, std::span<const ModuleItem> items);

// A submodule of the package: its name and its contents.
struct SubmoduleEntry {
    const char* name;
    std::span<const ModuleItem> (*items)();
};

// Creates each submodule in order, fills it and attaches it to `root`; a submodule that fails is
// released unattached and the error is returned.
bool add_submodules(PyObject* root, std::span<const SubmoduleEntry> submodules);

}  // namespace velunor::bindings
