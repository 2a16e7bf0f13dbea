// The classes of `velunor.data`: the table handles (stateless: every lookup goes through the
// process-wide table), the looked-up records, and the registry that hands out the handles.
#pragma once

#include "bindings/class_info.hpp"
#include "eop/finals_1980.hpp"
#include "eop/finals_2000.hpp"

namespace velunor::bindings::data_handles {

struct Finals1980Table {};
struct Finals2000Table {};
struct SpaceWeatherTable {};
struct Registry {};

}  // namespace velunor::bindings::data_handles

VELUNOR_CLASS_INFO(velunor::eop::Finals1980Fields, "Finals1980Fields");
VELUNOR_CLASS_INFO(velunor::bindings::data_handles::Finals1980Table, "Finals1980");
VELUNOR_CLASS_INFO(velunor::eop::Finals2000Fields, "Finals2000Fields");
VELUNOR_CLASS_INFO(velunor::bindings::data_handles::Finals2000Table, "Finals2000");
VELUNOR_CLASS_INFO(velunor::bindings::data_handles::Registry, "VeluNorData");
