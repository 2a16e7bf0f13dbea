// A per-thread memo of the last three matrices of a pure function, keyed on the bit patterns of
// its inputs. Bitwise keys make 0.0 and -0.0 (and differently signed NaNs) different keys, which
// is what a memo of a pure function of doubles needs: a hit returns exactly what a computation
// would. The oldest slot is replaced first (a cursor that cycles 0, 1, 2), not the least recently
// used one: a batch sweeps epochs forward, so the oldest entry is the one least likely to recur.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "frames/matrix3.hpp"

namespace velunor::frames {

template <std::size_t KeySize>
class MemoSlots {
public:
    using Key = std::array<std::uint64_t, KeySize>;
    static constexpr std::size_t kSlotCount = 3;

    template <class... Values>
        requires(sizeof...(Values) == KeySize)
    [[nodiscard]] static Key key_of(Values... values) noexcept {
        return Key{std::bit_cast<std::uint64_t>(static_cast<double>(values))...};
    }

    // The stored matrix of `key`, or the result of `compute()` stored in the slot at the cursor.
    template <class Compute>
    [[nodiscard]] Matrix3 get_or_compute(const Key& key, Compute&& compute) {
        for (const Slot& slot : slots_) {
            if (slot.valid && slot.key == key) return slot.matrix;
        }
        Slot& slot = slots_[cursor_];
        slot.key = key;
        slot.matrix = compute();
        slot.valid = true;
        cursor_ = (cursor_ + 1) % kSlotCount;
        return slot.matrix;
    }

    // Inspection for tests and diagnostics.
    [[nodiscard]] bool holds(const Key& key) const noexcept {
        for (const Slot& slot : slots_) {
            if (slot.valid && slot.key == key) return true;
        }
        return false;
    }
    [[nodiscard]] std::size_t cursor() const noexcept { return cursor_; }
    [[nodiscard]] bool slot_holds(std::size_t index, const Key& key) const noexcept {
        return index < kSlotCount && slots_[index].valid && slots_[index].key == key;
    }

private:
    struct Slot {
        Key key{};
        Matrix3 matrix{};
        bool valid = false;
    };
    std::array<Slot, kSlotCount> slots_{};
    std::size_t cursor_ = 0;
};

}  // namespace velunor::frames
