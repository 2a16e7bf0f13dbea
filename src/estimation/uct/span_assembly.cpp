/*
 * Names an assembly strategy by using the variant's index into a table, so both must list the
 * alternatives in the same order.
 */
#include "estimation/uct/span_assembly.hpp"

#include <string_view>

namespace velunor::estimation::uct {

std::string variant_name(const UCTSpanAssembly& assembly) {
    constexpr std::string_view kNames[] = {"Chaining", "ContradictionSplit", "FitCheckSplit", "JointFitVerify",
                                           "TimeOrderedVerify"};
    return std::string(kNames[assembly.index()]);
}

}  // namespace velunor::estimation::uct
