// The streaming SipHash-1-3 hasher, checked against the library's fixed-size epoch hash (two words)
// and against CPython's own SipHash-1-3 of bytes with a zero key (PYTHONHASHSEED=0, CPython 3.11:
// hash(b"abc") == -4594863902769663758, hash(bytes(range(20))) == 7178233520606413056).
#include <gtest/gtest.h>

#include <string_view>

#include "core/sip_hash.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::core {
namespace {
namespace test_core_sip_hash {

TEST(SipHasher13, AgreesWithTheEpochHash) {
    const time::ModifiedJulianDate epoch{60000, 123456789, time::TimeSystem::TT};
    SipHasher13 hasher;
    hasher.write_i64(epoch.days);
    hasher.write_i64(epoch.nanoseconds);
    EXPECT_EQ(hasher.finish_signed(), time::epoch_hash(epoch));
}

TEST(SipHasher13, AgreesWithCPythonBytesHash) {
    SipHasher13 abc;
    const unsigned char text[] = {'a', 'b', 'c'};
    abc.write_bytes(text, 3);
    EXPECT_EQ(abc.finish_signed(), -4594863902769663758);

    // 20 bytes fed in uneven pieces: the tail carries across writes.
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i);
    SipHasher13 pieces;
    pieces.write_bytes(bytes, 3);
    pieces.write_bytes(bytes + 3, 9);
    pieces.write_bytes(bytes + 12, 8);
    EXPECT_EQ(pieces.finish_signed(), 7178233520606413056);
}

TEST(SipHasher13, NegativeZeroHashesAsPositiveZero) {
    SipHasher13 a, b;
    a.write_f64(-0.0);
    b.write_f64(0.0);
    EXPECT_EQ(a.finish(), b.finish());
}

}  // namespace test_core_sip_hash
}  // namespace
}  // namespace velunor::core
