// A class attribute whose every read makes a new value: a descriptor that calls its producer on
// each access, on the class as on an instance. Registry classes hand out fresh handle objects
// this way, so two reads never share one object.
#pragma once

#include "bindings/glue/class_type.hpp"
#include "bindings/glue/python.hpp"

namespace velunor::bindings {

// A new descriptor object around `producer` (new reference), or nullptr with the error pending.
PyObject* new_class_value(ClassAttributeProducer producer);

}  // namespace velunor::bindings
