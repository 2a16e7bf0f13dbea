/*
 * Guards lists of propagation epochs: the check stops at the first problem and returns its code,
 * which display turns into the message text.
 */
#include "propagation/epoch_list.hpp"

namespace velunor::propagation {

std::string display(EpochListError error) {
    switch (error) {
        case EpochListError::Empty: return "get_states_at_epochs requires at least one epoch";
        case EpochListError::NotIncreasing: return "get_states_at_epochs requires strictly increasing epochs";
    }
    return {};
}

Status<EpochListError> validate_states_at_epochs_input(std::span<const time::ModifiedJulianDate> epochs) {
    if (epochs.empty()) return Err{EpochListError::Empty};
    for (std::size_t i = 1; i < epochs.size(); ++i) {
        // Written as a negated less-than, so a repeated epoch fails just as a backward step does.
        if (!(epochs[i - 1] < epochs[i])) return Err{EpochListError::NotIncreasing};
    }
    return Unit{};
}

}  // namespace velunor::propagation
