// The declaration side of an enumeration class: the macro that gives a native enumeration its
// ClassInfo, so that the bindings taking or returning it convert it. It needs only the class
// table and the wrapper's ClassInfo; the item tables of enum_class.hpp stay in the enumeration's
// own binding file.
#pragma once

#include "bindings/class_info.hpp"

// Declares the Python class of a native enumeration; its spec() is defined beside its EnumInfo.
// The name, module and mutability come from the class table like every class's.
#define VELUNOR_ENUM_CLASS(NativeType, ClassName) VELUNOR_CLASS_INFO(NativeType, ClassName)
