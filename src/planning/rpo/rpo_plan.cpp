/*
 * Works out the values that the plan and report records derive on reading: the longest window by a
 * total order on durations, the summed impulse magnitudes and the number of burns.
 */
#include "planning/rpo/rpo_plan.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::propagation::rpo {

namespace {

using elements::magnitude;

// IEEE 754 total order of two doubles: a < b.
bool total_less(double a, double b) noexcept {
    auto key = [](double x) {
        const auto bits = std::bit_cast<std::int64_t>(x);
        // Flipping the lower 63 bits of negative values makes integer order match numeric order,
        // so -0.0 (key -1) sorts below +0.0 (key 0) and even NaN has a fixed place.
        return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
    };
    return key(a) < key(b);
}

}  // namespace

std::optional<RPOWindow> RPOReport::longest_window(std::span<const RPOWindow> windows) {
    if (windows.empty()) return std::nullopt;
    const RPOWindow* best = &windows.front();
    double best_length = targeting::seconds_between(best->end_epoch, best->start_epoch);
    for (const RPOWindow& w : windows.subspan(1)) {
        const double length = targeting::seconds_between(w.end_epoch, w.start_epoch);
        // Replacing on "not less" rather than "greater" is what lets the last of equally long
        // windows win.
        if (!total_less(length, best_length)) {
            best = &w;
            best_length = length;
        }
    }
    return *best;
}

double RPOPlan::total_delta_v() const noexcept {
    double geometry = 0.0;
    for (const RelativeBurn& b : family_burns) geometry += magnitude(b.delta_v);
    for (const RelativeBurn& b : hop_burns) geometry += magnitude(b.delta_v);
    double transfer_sum = 0.0;
    if (transfer)
        for (const auto& dv : transfer->delta_vs) transfer_sum += magnitude(dv);
    double far = 0.0;
    for (const auto& b : far_field_burns) far += magnitude(b.delta_v);
    // Floating-point addition is not associative, so regrouping these partial sums could change
    // the last bits of the total.
    return geometry + (transfer_sum + far);
}

std::size_t RPOPlan::burn_count() const noexcept {
    return far_field_burns.size() + (transfer ? transfer->burn_epochs.size() : 0) + family_burns.size() +
           hop_burns.size();
}

}  // namespace velunor::propagation::rpo
