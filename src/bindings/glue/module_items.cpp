#include "bindings/glue/module_items.hpp"

namespace velunor::bindings {

bool add_module_items(PyObject* module, std::span<const ModuleItem> items) {
    for (const ModuleItem& item : items) {
        bool added = false;
        switch (item.kind) {
            case ModuleItemKind::Class: added = item.add_class(module); break;
            case ModuleItemKind::Function: added = add_method_def(module, item.function(item.doc)); break;
            case ModuleItemKind::FloatConstant: added = add_float_constant(module, item.name, item.value); break;
            case ModuleItemKind::Object: {
                PyObject* object = item.object();
                if (object == nullptr) return false;
                PyRef name = PyRef::steal(PyUnicode_FromString(item.name));
                if (!name) internal_fault();
                added = add_to_module(module, name.get(), object);
                break;
            }
        }
        if (!added) return false;
    }
    return true;
}

bool add_submodules(PyObject* root, std::span<const SubmoduleEntry> submodules) {
    for (const SubmoduleEntry& entry : submodules) {
        PyRef module = PyRef::steal(new_submodule(entry.name));
        if (!module) return false;
        if (!add_module_items(module.get(), entry.items())) return false;
        if (!add_submodule(root, module.get())) return false;
    }
    return true;
}

}  // namespace velunor::bindings
