// The two ways a success evaluation refuses to answer: a requirement whose span at the model's
// step would need more samples than the evaluation allows (rather than exhausting memory), and an
// epoch difference across time systems whose conversion tables are not loaded (its text passes
// through unchanged). Both become ValueError at the Python boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_family.hpp"

namespace velunor::propagation::rpo {

// The largest number of samples one requirement may take.
inline constexpr std::uint64_t kMaximumRequirementSamples = 10'000'000;

struct TooManySamples {
    static constexpr std::string_view kind_name = "TooManySamples";
    std::string label;
    std::uint64_t samples = 0;
    double step = 0.0;  // s
    // "requirement '{label}' needs {n} samples at a {step} s step; at most 10000000 are allowed"
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("label", label).field("samples", samples).field("step", step);
    }
    bool operator==(const TooManySamples&) const = default;
};

struct EpochSubtraction {
    static constexpr std::string_view kind_name = "EpochSubtraction";
    std::string text;
    void append_display(std::string& out) const { out += text; }
    void debug_fields(core::DebugTuple& fields) const { fields.field(text); }
    bool operator==(const EpochSubtraction&) const = default;
};

enum class SuccessErrorKind : std::uint8_t { TooManySamples, EpochSubtraction };

class SuccessError : public core::ErrorFamily<SuccessErrorKind, TooManySamples, EpochSubtraction> {
public:
    using ErrorFamily::ErrorFamily;
};

}  // namespace velunor::propagation::rpo
