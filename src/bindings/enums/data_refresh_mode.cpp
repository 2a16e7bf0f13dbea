// The Python class `DataRefreshMode` of velunor.enums.
#include "bindings/enums/data_refresh_mode.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Publishes the choice between refreshing a stale data file in the background and waiting for it.
// The class holds the choice alone; no download is started from here.
template <>
struct EnumInfo<data::DataRefreshMode> {
    using E = data::DataRefreshMode;
    static constexpr const char* name = "DataRefreshMode";
    static constexpr const char* doc =
        R"doc(When a stale managed data file is refreshed relative to the caller's return.

Only stale files are affected: a missing file or a forced update always downloads before the
call returns.

Variants:
    Background: a detached thread downloads the refresh and the call returns at once; the
        outcome is only logged.
    Blocking: the refresh downloads before the call returns; a failure keeps the stale copy and
        is logged.)doc";
    // The attribute names are written here, while get_name, str and repr take their text from the
    // native variant_name. Rename a variant in both places, or the printed name will no longer
    // match the attribute.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{
        {"Background", E::Background}, {"Blocking", E::Blocking},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    // A type with a comparison but no hash is unhashable in CPython, so a mode cannot be a
    // dictionary key.
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<data::DataRefreshMode>::spec() { return enum_spec<data::DataRefreshMode>(); }

}  // namespace velunor::bindings
