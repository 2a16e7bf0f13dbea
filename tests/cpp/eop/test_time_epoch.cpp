// Epoch and span records: normalisation, saturation, span shifts, ordering, differences, texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_time_fixtures.hpp"
#include "time/modified_julian_date.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::time {
namespace {
namespace test_time_epoch {

// Checks the arithmetic of epoch and span records against tables of hand-worked values. Both
// records hold a day count plus nanoseconds, and the canonical form keeps nanoseconds in 0 to D -
// 1, so negative amounts borrow from the day: minus one nanosecond is {-1, D - 1}. Brace
// initialisation stores fields as given, which lets the tables feed in non-canonical values, while
// `from_parts`, `from_seconds`, the shifts and the differences are expected to return canonical
// ones. Tests share no mutable state and can run in any order; only the cross-system differences
// need leap-second tables, passed in as fixtures.
constexpr std::int64_t D = kNanosPerDay;
// Largest day count an epoch may hold, in either direction; results beyond it are clamped.
constexpr std::int64_t M = kMaxDays;
using TS = TimeSystem;

// The first pair is raw input to `from_parts` and may be far out of range; the second pair is the
// canonical result.
struct EpochCase {
    std::int64_t days, nanoseconds;
    std::int64_t expect_days, expect_nanoseconds;
};

// Whole days are floored out of the nanoseconds before the day limit applies, so {-3, 3 * D + 7}
// becomes {0, 7}. The smallest int64 floors to -106752 days, leaving 763145224192 ns. Past the
// limit both fields saturate, to {M, D - 1} or {-M, 0}, unlike the span shifts below.
TEST(TimeEpoch, FromPartsNormalisesAndSaturates) {
    const EpochCase cases[] = {
        {0, -1, -1, D - 1},
        {5, D, 6, 0},
        {60000, 43'200'000'000'000, 60000, 43'200'000'000'000},
        {M, D, M, D - 1},
        {-M, -1, -M, 0},
        {1'000'000'000'000'000, 0, M, D - 1},
        {0, std::numeric_limits<std::int64_t>::min(), -106'752, 763'145'224'192},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), M, D - 1},
        {-3, 3 * D + 7, 0, 7},
    };
    for (const auto& c : cases) {
        const auto e = ModifiedJulianDate::from_parts(c.days, c.nanoseconds, TS::TT);
        EXPECT_EQ(e.days, c.expect_days) << c.days << "," << c.nanoseconds;
        EXPECT_EQ(e.nanoseconds, c.expect_nanoseconds) << c.days << "," << c.nanoseconds;
        // The time system is a label here: it survives normalisation and saturation unchanged.
        EXPECT_EQ(e.time_system, TS::TT);
    }
}

// `span` may be non-canonical, with negative nanoseconds or more than a day of them; `subtract`
// selects `sub_span` over `add_span`.
struct ShiftCase {
    ModifiedJulianDate epoch;
    TimeSpan span;
    bool subtract;
    ModifiedJulianDate expected;
};

// Nanoseconds are carried or borrowed first and the day is clamped afterwards. Taking 1 ns from
// {-M, 0} borrows to day -M - 1 with D - 1 ns; the day returns to -M and the D - 1 stays.
TEST(TimeEpoch, SpanShiftsCarryAndClampOnlyTheDays) {
    const ShiftCase cases[] = {
        {{0, D - 1, TS::UTC}, {0, 1}, false, {1, 0, TS::UTC}},
        // Clamping keeps the carried nanoseconds rather than saturating them.
        {{M, 5, TS::UTC}, {1, 0}, false, {M, 5, TS::UTC}},
        {{-M, 0, TS::UTC}, {0, 1}, true, {-M, D - 1, TS::UTC}},
        // Non-canonical spans take the general path and mean days * D + nanoseconds.
        {{10, 100, TS::GPS}, {0, -1}, false, {10, 99, TS::GPS}},
        {{10, 100, TS::GPS}, {0, -101}, false, {9, D - 1, TS::GPS}},
        {{10, 0, TS::TAI}, {1, -D}, false, {10, 0, TS::TAI}},
        {{10, 0, TS::TAI}, {0, 3 * D + 5}, true, {6, D - 5, TS::TAI}},
        {{0, 0, TS::UTC}, {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()}, false,
         {M, std::numeric_limits<std::int64_t>::max() % D, TS::UTC}},
        // The fast path: canonical operands, borrow and carry of one day.
        {{60000, 5, TS::TDB}, {1, D - 10}, false, {60001, D - 5, TS::TDB}},
        {{60000, 5, TS::TDB}, {1, 10}, true, {59998, D - 5, TS::TDB}},
    };
    for (const auto& c : cases) {
        const auto result = c.subtract ? sub_span(c.epoch, c.span) : add_span(c.epoch, c.span);
        // Epoch equality includes the time system, so this also checks that a shift keeps the
        // epoch's own system.
        EXPECT_EQ(result, c.expected) << debug_text(c.epoch) << (c.subtract ? " - " : " + ") << debug_text(c.span)
                                      << " gave " << debug_text(result);
    }
    // The span may also stand on the left of the plus sign, with the same carry.
    EXPECT_EQ((TimeSpan{0, 1} + ModifiedJulianDate{0, D - 1, TS::UTC}), (ModifiedJulianDate{1, 0, TS::UTC}));
}

// With both nanosecond fields in 0 to D - 1, a sum stays below 2 * D and a difference above -D, so
// one carry or borrow is enough. That bound is what entitles canonical spans to the short path.
TEST(TimeEpoch, FastAndGeneralShiftPathsAgree) {
    // Every canonical span takes the one-carry path; the general path must give the same result.
    const std::int64_t nanos[] = {0, 1, D / 2, D - 1};
    // The limits -M and M push many of the combinations into clamping, so agreement is checked
    // there too.
    const std::int64_t days[] = {-M, -1, 0, 1, 59999, M};
    for (std::int64_t ed : days)
        for (std::int64_t en : nanos)
            for (std::int64_t sd : days)
                for (std::int64_t sn : nanos) {
                    const ModifiedJulianDate e{ed, en, TS::UTC};
                    const TimeSpan s{sd, sn};
                    // The last argument of `shift_general` selects subtraction.
                    EXPECT_EQ(add_span(e, s), detail::shift_general(e, s, false));
                    EXPECT_EQ(sub_span(e, s), detail::shift_general(e, s, true));
                }
}

// Rounding acts on the signed nanosecond count before it is split into days: -0.5 ns becomes -1
// ns, then {-1, D - 1}. NaN gives the zero span, and infinities or huge values saturate both
// fields.
TEST(TimeSpan, FromSecondsRoundsHalfAwayAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        TimeSpan expected;
    } cases[] = {
        {0.5e-9, {0, 1}},
        {-0.5e-9, {-1, D - 1}},
        {-1e-9, {-1, D - 1}},
        {1.5, {0, 1'500'000'000}},
        {86400.0, {1, 0}},
        {-43200.0, {-1, 43'200'000'000'000}},
        {std::nan(""), {0, 0}},
        {inf, {M, D - 1}},
        {-inf, {-M, 0}},
        {1e300, {M, D - 1}},
        // Beyond 2^63 ns but within the day bound: 128-bit arithmetic keeps it exact.
        {1e12, {11'574'074, 6'400'000'000'000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeSpan::from_seconds(c.seconds), c.expected) << c.seconds;
    }
}

// Days are compared first, then nanoseconds, and the time system only breaks ties. TAI and TT at
// {1, 0} are different instants, yet they are ordered purely by system.
TEST(TimeEpoch, OrderingIsLexicographicWithoutConversion) {
    const ModifiedJulianDate a{0, 5, TS::GPS}, b{1, 0, TS::UTC};
    EXPECT_LT(a, b);
    const ModifiedJulianDate tai{1, 0, TS::TAI}, tt{1, 0, TS::TT};
    EXPECT_NE(tai, tt);
    EXPECT_LT(tai, tt);
    EXPECT_LT((ModifiedJulianDate{-2, D - 1, TS::GPS}), (ModifiedJulianDate{-1, 0, TS::UTC}));
    EXPECT_GT((ModifiedJulianDate{5, 7, TS::UTC}), (ModifiedJulianDate{5, 6, TS::GPS}));
}

TEST(TimeEpoch, DayCountAndJulianDate) {
    const ModifiedJulianDate e{51544, 43'200'000'000'000, TS::TT};
    // Exact comparison is fair because 51544.5 and 2451545.0 are both representable as doubles.
    EXPECT_EQ(day_count(e), 51544.5);
    EXPECT_EQ(julian_date(e), 2451545.0);
    EXPECT_EQ(round_to_nanoseconds(2.5), 3);
    EXPECT_EQ(round_to_nanoseconds(-2.5), -3);
    EXPECT_EQ(round_to_nanoseconds(std::nan("")), 0);
    // 9.3e18 lies beyond 2^63, about 9.22e18, so the result saturates instead of reaching an
    // undefined cast.
    EXPECT_EQ(round_to_nanoseconds(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(round_to_nanoseconds(-9.3e18), std::numeric_limits<std::int64_t>::min());
    // Halves away from zero as std::round, also next to the halves and where doubles stop
    // carrying fractions (2^52) or integers (2^53).
    for (double base : {0.0, 1.0, 2.0, 1e9, 123456789.0, 0x1p51, 0x1p52, 0x1p53, 9.2e18}) {
        for (double offset : {0.0, 0.5, -0.5, 0.25, 1.5}) {
            for (double sign : {1.0, -1.0}) {
                const double v = sign * (base + offset);
                // Neighbouring doubles catch shortcuts such as floor(x + 0.5), which turns the
                // value just below 0.5 into 1 because the addition itself rounds up.
                for (double value : {v, std::nextafter(v, -1e300), std::nextafter(v, 1e300)}) {
                    // Casting a double of 2^63 or more to int64 is undefined, so the reference
                    // expression must not see one.
                    if (std::fabs(value) >= 0x1p63) continue;
                    EXPECT_EQ(round_to_nanoseconds(value), static_cast<std::int64_t>(std::round(value))) << value;
                }
            }
        }
    }
}

// The sign sits in the day field alone: 0 - 1 ns is {-1, D - 1}, and one day less 1 ns is {0, D -
// 1}.
TEST(TimeEpoch, DifferenceWithinOneSystem) {
    const ModifiedJulianDate later{60000, 1, TS::UTC}, earlier{60000, 0, TS::UTC};
    EXPECT_EQ(later - earlier, (TimeSpan{0, 1}));
    EXPECT_EQ(earlier - later, (TimeSpan{-1, D - 1}));
    EXPECT_EQ((ModifiedJulianDate{2, 0, TS::UTC} - ModifiedJulianDate{1, 1, TS::UTC}), (TimeSpan{0, D - 1}));
    // Not clamped: the two saturation epochs are about 2M days apart.
    EXPECT_EQ((ModifiedJulianDate{M, D - 1, TS::TAI} - ModifiedJulianDate{-M, 0, TS::TAI}), (TimeSpan{2 * M, D - 1}));
}

TEST(TimeEpoch, DifferenceAcrossSystemsConvertsTheRightOperand) {
    const ModifiedJulianDate tt{60000, 32'184'000'000, TS::TT}, tai{60000, 0, TS::TAI};
    // TT is TAI plus a fixed 32.184 s, so this succeeds without a leap-second table: the TAI epoch
    // becomes 32.184 s TT and the difference is zero.
    auto zero = difference(tt, tai, testing::kNoLeapSeconds);
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(*zero, (TimeSpan{0, 0}));

    // TT - UTC needs the leap-second table: the error comes back unchanged from `difference` and
    // stops `subtract` with the fixed text followed by the error's debug text.
    const ModifiedJulianDate utc{60000, 0, TS::UTC};
    auto failed = difference(tt, utc, testing::kNoLeapSeconds);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), testing::missing_file("tai-utc.dat"));
    try {
        (void)subtract(tt, utc, testing::kNoLeapSeconds);
        // Reached only if `subtract` returns normally; FAIL records a failure and leaves the test
        // rather than throwing, so the handler below does not swallow it.
        FAIL() << "subtract did not stop";
    } catch (const EpochSubtractionError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be "
                  "loaded and to cover the epoch; use `difference` to recover from the missing-EOP case, or load the "
                  "tables before subtracting mixed-system epochs: " +
                      failed.error().debug());
    }
    auto covered = difference(tt, utc, testing::kFixtureTables);
    ASSERT_TRUE(covered.ok());
    // UTC midnight is TT 00:01:09.184 (TAI-UTC 37 s), 37 s after TT 00:00:32.184.
    EXPECT_EQ(*covered, (TimeSpan{-1, D - 37'000'000'000}));
}

TEST(TimeEpoch, DebugTexts) {
    EXPECT_EQ(debug_text(ModifiedJulianDate{60000, 0, TS::UTC}),
              "ModifiedJulianDate { days: 60000, nanoseconds: 0, time_system: UTC }");
    EXPECT_EQ(debug_text(ModifiedJulianDate{-1, 86'399'999'999'999, TS::UT1}),
              "ModifiedJulianDate { days: -1, nanoseconds: 86399999999999, time_system: UT1 }");
    // The stored fields are printed as they are, without normalising: -5 stays -5.
    EXPECT_EQ(debug_text(TimeSpan{0, -5}), "TimeSpan { days: 0, nanoseconds: -5 }");
    EXPECT_EQ(debug_text(ModifiedJulianDate{1, 2, TS::TDB}, /*alternate=*/true),
              "ModifiedJulianDate {\n    days: 1,\n    nanoseconds: 2,\n    time_system: TDB,\n}");
    EXPECT_EQ(debug_text(TimeSpan{3, 4}, /*alternate=*/true), "TimeSpan {\n    days: 3,\n    nanoseconds: 4,\n}");
    // Nested inside another record's alternate text, the fields indent one level further.
    std::string nested;
    // At depth 1 the fields move to eight spaces and the closing brace to four, while the opening
    // line gets no indent since it continues the outer field's line.
    write_debug_text(nested, TimeSpan{3, 4}, core::DebugOptions{true, -1, 1});
    EXPECT_EQ(nested, "TimeSpan {\n        days: 3,\n        nanoseconds: 4,\n    }");
}

TEST(TimeSystemNames, NamesCodesAndCaseSensitiveMatch) {
    // Array position is the numeric code, so reordering the enumerators breaks this test; TT, for
    // example, must stay 2.
    const char* names[] = {"UTC", "TAI", "TT", "UT1", "TDB", "GPS"};
    for (std::size_t code = 0; code < 6; ++code) {
        const auto system = static_cast<TS>(code);
        EXPECT_EQ(name(system), names[code]);
        EXPECT_EQ(variant_name(system), names[code]);
        EXPECT_EQ(time_system_from_name(names[code]), system);
        EXPECT_EQ(time_system_from_code(static_cast<std::int64_t>(code)), system);
    }
    EXPECT_FALSE(time_system_from_name("utc").has_value());
    EXPECT_FALSE(time_system_from_name("GMT").has_value());
    // Six is the first code past the end, and it yields an empty optional rather than an invalid
    // enumerator.
    EXPECT_FALSE(time_system_from_code(6).has_value());
}

}  // namespace test_time_epoch
}  // namespace
}  // namespace velunor::time
