#include "core/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velunor::core {
namespace {

// Bytes from the kernel's random source, drawn in blocks: one getrandom call per identifier was
// a tenth of the cost of a simulated observation. Each thread keeps its own block. A forked child
// inherits the forking thread's block, so a fork handler bumps a generation that makes every
// block drawn before the fork stale: parent and child never hand out the same bytes.
std::atomic<std::uint64_t> g_fork_generation{0};
void after_fork_in_child() noexcept { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }
[[maybe_unused]] const int g_fork_handler = ::pthread_atfork(nullptr, nullptr, &after_fork_in_child);

struct RandomBlock {
    std::array<unsigned char, 4096> bytes{};
    std::size_t next = bytes.size();  // nothing drawn yet
    std::uint64_t generation = 0;
};
// Held through a pointer: a 4 KiB thread-local would come out of the static TLS space that a
// library loaded at run time (the Python extension) may not have.
thread_local std::unique_ptr<RandomBlock> t_block;

// Fills `out` from the kernel. getrandom only returns fewer bytes than asked when a signal
// interrupts it; it cannot fail otherwise once the pool is initialised, and blocks until then.
void fill_from_kernel(std::span<unsigned char> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t count = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (count > 0) {
            filled += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EINTR) {
            // No random source at all (a kernel before 3.17): the caller's identifier stays unique
            // through its other parts (the temporaries add pid and counter, an exclusive create
            // refuses a clash).
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(filled), out.end(), 0);
            return;
        }
    }
}

std::array<unsigned char, 16> random_bytes() {
    if (!t_block) t_block = std::make_unique<RandomBlock>();
    RandomBlock& block = *t_block;
    const std::uint64_t generation = g_fork_generation.load(std::memory_order_relaxed);
    if (block.generation != generation || block.next + 16 > block.bytes.size()) {
        fill_from_kernel(block.bytes);
        block.next = 0;
        block.generation = generation;
    }
    std::array<unsigned char, 16> bytes;
    std::copy_n(block.bytes.begin() + static_cast<std::ptrdiff_t>(block.next), bytes.size(), bytes.begin());
    block.next += bytes.size();
    return bytes;
}

}  // namespace

// RFC 9562 section 5.4.
std::string random_uuid() {
    std::array<unsigned char, 16> bytes = random_bytes();
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0Fu) | 0x40u);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3Fu) | 0x80u);  // RFC variant
    constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, 36> text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = kDigits[bytes[i] >> 4];
        text[at++] = kDigits[bytes[i] & 0x0Fu];
    }
    return std::string(text.data(), text.size());
}

}  // namespace velunor::core
