// The Python class `DevicePreference` of velunor.enums.
#include "bindings/enums/device_preference.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Publishes the CPU, GPU or automatic choice for batch propagation as a Python class. Whether an
// adapter exists is not checked when a value is picked; the doc places that error in the
// computation.
template <>
struct EnumInfo<gpu::DevicePreference> {
    using E = gpu::DevicePreference;
    static constexpr const char* name = "DevicePreference";
    static constexpr const char* doc =
        R"doc(Controls whether batch propagation runs on CPU, GPU, or selects automatically. CPU is the
default.

Variants:
    CPU: CPU execution on the shared worker-thread pool.
    GPU: GPU execution; the computation raises RuntimeError when no suitable adapter is
        available. GPU states are close to the CPU's, not bit-equal: the Gauss-Jackson 8
        integration on the GPU was measured within 1.08 m and 1.25 mm/s of the CPU's over a
        day, on Mesa's lavapipe.
    Auto: GPU when the work exceeds the configured work-item thresholds, else CPU.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{{"CPU", E::CPU}, {"GPU", E::GPU}, {"Auto", E::Auto}}};
    static constexpr EnumCode code = EnumCode::None;
    // Comparison works between values of this class. DevicePreference.CPU == "CPU" answers
    // NotImplemented and ends as False in Python, so a plain string does not stand in for a value.
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<gpu::DevicePreference>::spec() { return enum_spec<gpu::DevicePreference>(); }

}  // namespace velunor::bindings
