// A small per-thread memo for the precession-nutation matrices: three slots keyed by the bit
// patterns of a function's inputs, filled in turn (the oldest entry is replaced first). It is meant
// to live in a thread_local variable, so it never locks; its constant initialisation keeps the
// thread_local access free of a guard.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "frames/cio.hpp"

namespace velunor::frames {

template <std::size_t KeySize, typename Value>
class MemoSlots {
public:
    using Key = std::array<std::uint64_t, KeySize>;
    static constexpr int kSlotCount = 3;

    // The slot that holds key, or -1; slots are searched in order and bitwise.
    [[nodiscard]] int find(const Key& key) const noexcept {
        for (int i = 0; i < kSlotCount; ++i) {
            if (valid_[i] && keys_[i] == key) return i;
        }
        return -1;
    }

    // The stored value for key, or compute() stored at the cursor.
    template <typename Compute>
    [[nodiscard]] Value get(const Key& key, Compute&& compute) {
        if (const int slot = find(key); slot >= 0) return values_[slot];
        const Value value = compute();
        keys_[cursor_] = key;
        values_[cursor_] = value;
        valid_[cursor_] = true;
        cursor_ = (cursor_ + 1) % kSlotCount;
        return value;
    }

private:
    std::array<Key, kSlotCount> keys_{};
    std::array<Value, kSlotCount> values_{};
    std::array<bool, kSlotCount> valid_{};
    int cursor_ = 0;
};

// The key word of a double: its bit pattern, so 0.0 and −0.0 (or two NaN payloads) differ.
[[nodiscard]] constexpr std::uint64_t memo_bits(double x) noexcept { return std::bit_cast<std::uint64_t>(x); }

}  // namespace velunor::frames

namespace velunor::frames::cio::detail {

// Queries of the calling thread's memos, for tests: the slot (0 to 2) that holds the result for
// these inputs, or -1 when none does.
[[nodiscard]] int celestial_to_intermediate_memo_slot(double mjd_tt, double dx, double dy, ModelCode code) noexcept;
[[nodiscard]] int gcrs_to_itrs_memo_slot(double mjd_tt, double mjd_ut1, double xp, double yp, double dx, double dy,
                                         ModelCode code) noexcept;

}  // namespace velunor::frames::cio::detail
