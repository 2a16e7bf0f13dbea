// The ClassInfo of a library class, from its row of the class table:
//
//   VELUNOR_CLASS_INFO(velunor::time::TimeSpan, "TimeSpan");
//
// declares the class bound, with the name, module text and mutability its row gives; the binding
// file defines `spec()` beside its item table. A name without a row does not compile.
#pragma once

#include <cstddef>

#include "bindings/class_table.hpp"
#include "bindings/glue/wrapper.hpp"

namespace velunor::bindings {

template <std::size_t Row>
struct TableClassInfo {
    static constexpr bool bound = true;
    static constexpr const char* name = class_table::kClassTable[Row].name.data();
    static constexpr const char* module_text = class_table::kClassTable[Row].module_text.data();
    static constexpr bool is_mutable = class_table::kClassTable[Row].is_mutable;
};

}  // namespace velunor::bindings

#define VELUNOR_CLASS_INFO(NativeType, ClassName)                                                              \
    template <>                                                                                               \
    struct velunor::bindings::ClassInfo<NativeType>                                                           \
        : velunor::bindings::TableClassInfo<velunor::bindings::class_table::row_index(ClassName)> {           \
        static const ClassTypeSpec& spec();                                                                   \
    }
