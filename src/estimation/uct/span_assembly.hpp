// How UCT candidate grouping assembles pair verdicts into disjoint candidate spans. Settings are
// stored as given; the grouping configuration checks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct UCTSpanAssembly {
    struct Chaining {
        friend bool operator==(const Chaining&, const Chaining&) = default;
    };
    // Contradiction-sensitive splitting: the evidence-selected default.
    struct ContradictionSplit {
        friend bool operator==(const ContradictionSplit&, const ContradictionSplit&) = default;
    };
    // Chaining with refreshed angular fits over each proposed union, gated by `k_sigma`.
    struct FitCheckSplit {
        double k_sigma;
        friend bool operator==(const FitCheckSplit&, const FitCheckSplit&) = default;
    };
    // Every accepted merge must survive a joint batch fit within `gate_chi2`.
    struct JointFitVerify {
        double gate_chi2;
        std::uint64_t max_pairs;
        friend bool operator==(const JointFitVerify&, const JointFitVerify&) = default;
    };
    // JointFitVerify with time-coherent merge order and a same-sensor degree cap.
    struct TimeOrderedVerify {
        time::TimeSpan score_decay;
        std::uint64_t max_same_sensor_degree;
        double gate_chi2;
        std::uint64_t max_pairs;
        friend bool operator==(const TimeOrderedVerify&, const TimeOrderedVerify&) = default;
    };

    std::variant<Chaining, ContradictionSplit, FitCheckSplit, JointFitVerify, TimeOrderedVerify> strategy;

    [[nodiscard]] static constexpr UCTSpanAssembly chaining() noexcept { return {Chaining{}}; }
    [[nodiscard]] static constexpr UCTSpanAssembly contradiction_split() noexcept { return {ContradictionSplit{}}; }

    [[nodiscard]] constexpr std::size_t index() const noexcept { return strategy.index(); }

    friend constexpr bool operator==(const UCTSpanAssembly&, const UCTSpanAssembly&) = default;
};

// "Chaining", "ContradictionSplit", "FitCheckSplit", "JointFitVerify", "TimeOrderedVerify".
[[nodiscard]] std::string variant_name(const UCTSpanAssembly& assembly);

}  // namespace velunor::estimation::uct
