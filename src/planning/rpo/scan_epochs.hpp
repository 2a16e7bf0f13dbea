// The sample epochs of one coast segment, produced one at a time. A scan evaluates the segment
// start itself and then walks these epochs, treating consecutive ones as root brackets; the
// list is never stored, so a tiny step over a long span costs no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo::windows {

// start + j step for j = 1 .. n (each from start, j step rounded to the nearest nanosecond,
// start's time system), then the end itself, with n = ceil(span / step) - 1 (a quotient at or
// beyond 2^64 saturates). Empty when end - start is not strictly positive.
class EpochScan {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = time::ModifiedJulianDate;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = time::ModifiedJulianDate;

        iterator() = default;
        [[nodiscard]] time::ModifiedJulianDate operator*() const noexcept { return (*scan_)[index_]; }
        iterator& operator++() noexcept {
            ++index_;
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.index_ == b.index_; }

    private:
        friend class EpochScan;
        iterator(const EpochScan* scan, std::uint64_t index) noexcept : scan_(scan), index_(index) {}
        const EpochScan* scan_ = nullptr;
        std::uint64_t index_ = 0;
    };

    EpochScan() = default;
    EpochScan(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double step_seconds);

    // n + 1 epochs, or 0 for an empty scan; saturates at the largest count.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    // Epoch j (0-based) of the list; j must be below size().
    [[nodiscard]] time::ModifiedJulianDate operator[](std::uint64_t j) const noexcept;

    [[nodiscard]] iterator begin() const noexcept { return {this, 0}; }
    [[nodiscard]] iterator end() const noexcept { return {this, size_}; }

private:
    time::ModifiedJulianDate start_{};
    time::ModifiedJulianDate end_{};
    double step_ = 0.0;
    std::uint64_t size_ = 0;
};

// The epochs after `start` at which a segment [start, end] is sampled with a finite, strictly
// positive step [s]. Epoch differences across time systems without tables throw
// time::EpochSubtractionError.
[[nodiscard]] inline EpochScan scan_epochs(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                                           double step_seconds) {
    return EpochScan(start, end, step_seconds);
}

// The step in seconds: whole days x 86400 (saturating) plus nanoseconds / 1e9.
[[nodiscard]] double step_seconds(const time::TimeSpan& step) noexcept;
// A step that describes no scan: not finite or not strictly positive.
[[nodiscard]] constexpr bool is_degenerate_step(double seconds) noexcept {
    return !(seconds > 0.0) || seconds > 1.7976931348623157e308;
}

}  // namespace velunor::propagation::rpo::windows
