#include "core/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace velunor::core {
namespace {

// Sixteen bytes from the kernel's random source. getrandom only returns fewer bytes than asked
// when a signal interrupts it; it cannot fail otherwise once the pool is initialised, and blocks
// until then.
std::array<unsigned char, 16> random_bytes() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count > 0) {
            filled += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EINTR) {
            // No random source at all (a kernel before 3.17): the caller's identifier stays unique
            // through its other parts (the temporaries add pid and counter, an exclusive create
            // refuses a clash).
            break;
        }
    }
    return bytes;
}

}  // namespace

// RFC 9562 section 5.4.
std::string random_uuid() {
    std::array<unsigned char, 16> bytes = random_bytes();
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0Fu) | 0x40u);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3Fu) | 0x80u);  // RFC variant
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0Fu]);
    }
    return text;
}

}  // namespace velunor::core
