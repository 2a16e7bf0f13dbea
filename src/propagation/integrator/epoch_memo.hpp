// A small open-addressing hash table from an epoch key to a value, for the per-epoch memos of an
// integration workspace. It grows by doubling up to its entry limit and is emptied (storage kept)
// when a new key arrives at the limit, so that a long propagation reaches a steady state in which
// neither lookups nor insertions allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "time/modified_julian_date.hpp"

namespace velunor::propagation::integrator {

// An epoch with a small tag (the body and the position source of a position memo; 0 otherwise).
struct EpochKey {
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;
    std::uint32_t tag = 0;  // time system in the low byte, caller bits above

    [[nodiscard]] static EpochKey of(const time::ModifiedJulianDate& epoch, std::uint32_t extra = 0) noexcept {
        return {epoch.days, epoch.nanoseconds, static_cast<std::uint32_t>(epoch.time_system) | (extra << 8)};
    }
    bool operator==(const EpochKey&) const = default;
};

template <class Value>
class EpochMemo {
public:
    static constexpr std::size_t kEntryLimit = 4096;

    // The value stored under `key`, or nullptr.
    [[nodiscard]] const Value* find(const EpochKey& key) const noexcept {
        if (count_ == 0) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.generation != generation_) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }

    // Stores the value; a table that already holds the limit is emptied first.
    void insert(const EpochKey& key, const Value& value) {
        if (count_ >= kEntryLimit) clear();
        // At most half full, so that probes stay short and always end at an empty slot.
        if (2 * (count_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.generation != generation_) {
                slot = Slot{key, value, generation_};
                ++count_;
                return;
            }
            if (slot.key == key) {
                slot.value = value;
                return;
            }
        }
    }

    // Empties the table in constant time; the storage stays.
    void clear() noexcept {
        count_ = 0;
        if (++generation_ == 0) {
            // The counter wrapped: stale slots could look current again, so wipe them once.
            for (Slot& slot : slots_) slot.generation = 0;
            generation_ = 1;
        }
    }

    [[nodiscard]] std::size_t size() const noexcept { return count_; }

private:
    struct Slot {
        EpochKey key{};
        Value value{};
        std::uint32_t generation = 0;  // the slot holds an entry when it equals the table's
    };

    [[nodiscard]] static std::size_t hash(const EpochKey& key) noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(key.days) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(key.nanoseconds) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= key.tag * 0x85EBCA77u;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const std::uint32_t old_generation = generation_;
        generation_ = 1;
        count_ = 0;
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.generation != old_generation) continue;
            for (std::size_t i = hash(slot.key) & mask;; i = (i + 1) & mask) {
                if (slots_[i].generation != generation_) {
                    slots_[i] = Slot{slot.key, slot.value, generation_};
                    ++count_;
                    break;
                }
            }
        }
    }

    std::vector<Slot> slots_;
    std::uint32_t generation_ = 1;
    std::size_t count_ = 0;
};

}  // namespace velunor::propagation::integrator
