// The classes of `velunor.catalogs`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "catalogs/tle_catalog.hpp"

VELUNOR_CLASS_INFO(velunor::catalogs::TLECatalog, "TLECatalog");
