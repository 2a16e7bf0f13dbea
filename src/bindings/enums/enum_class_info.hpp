// The declaration side of an enumeration class: the macro that gives a native enumeration its
// ClassInfo, so that the bindings taking or returning it convert it. It needs only the wrapper's
// ClassInfo; the item tables of enum_class.hpp stay in the enumeration's own binding file.
#pragma once

#include "bindings/glue/wrapper.hpp"

// Declares the Python class of a native enumeration; its spec() is defined beside its EnumInfo.
#define VELUNOR_ENUM_CLASS(NativeType, ClassName)                            \
    template <>                                                              \
    struct velunor::bindings::ClassInfo<NativeType> {                        \
        static constexpr bool bound = true;                                  \
        static constexpr const char* name = ClassName;                       \
        static constexpr const char* module_text = "velunor.enums";          \
        static constexpr bool is_mutable = false;                            \
        static const ClassTypeSpec& spec();                                  \
    }
