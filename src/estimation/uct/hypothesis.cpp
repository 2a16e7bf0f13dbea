/*
 * Flattens the members of a hypothesis cloud into plain columns and renders clouds and single
 * hypotheses as short text. Each column is built in one pass in stored order and skips no member,
 * so columns of the same unchanged cloud can be read side by side.
 */
#include "estimation/uct/hypothesis.hpp"

#include <limits>

#include "core/float_text.hpp"

namespace velunor::estimation::uct {
namespace hypothesis_cloud {

std::vector<double> weights(const HypothesisCloud& cloud) {
    std::vector<double> values;
    values.reserve(cloud.hypotheses.size());
    for (const Hypothesis& h : cloud.hypotheses) values.push_back(h.weight);
    return values;
}

std::vector<time::ModifiedJulianDate> epochs(const HypothesisCloud& cloud) {
    std::vector<time::ModifiedJulianDate> values;
    values.reserve(cloud.hypotheses.size());
    // Taken from the member, not from `cloud.epoch`, since the two may differ.
    for (const Hypothesis& h : cloud.hypotheses) values.push_back(h.epoch);
    return values;
}

std::vector<double> positions(const HypothesisCloud& cloud) {
    std::vector<double> values;
    values.reserve(3 * cloud.hypotheses.size());
    for (const Hypothesis& h : cloud.hypotheses) {
        values.insert(values.end(), h.state.position.inner.begin(), h.state.position.inner.end());
    }
    return values;
}

std::vector<double> velocities(const HypothesisCloud& cloud) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values;
    values.reserve(3 * cloud.hypotheses.size());
    for (const Hypothesis& h : cloud.hypotheses) {
        if (h.state.velocity) {
            values.insert(values.end(), h.state.velocity->inner.begin(), h.state.velocity->inner.end());
        } else {
            // The filler keeps the stride at three: if member 0 lacked a velocity and added
            // nothing, member 1 would land at entries 0 to 2 instead of 3 to 5.
            values.insert(values.end(), {kNaN, kNaN, kNaN});
        }
    }
    return values;
}

std::string repr(const HypothesisCloud& cloud) {
    return "HypothesisCloud(epoch=" + time::debug_text(cloud.epoch) +
           ", n_hypotheses=" + std::to_string(cloud.hypotheses.size()) + ")";
}

}  // namespace hypothesis_cloud

std::string repr(const Hypothesis& hypothesis) {
    std::string out = "Hypothesis(epoch=" + time::debug_text(hypothesis.epoch) + ", weight=";
    // Four decimals lose small weights: 1/256 prints as 0.0039.
    core::append_float_debug_fixed(out, hypothesis.weight, 4);
    out += ')';
    return out;
}

}  // namespace velunor::estimation::uct
