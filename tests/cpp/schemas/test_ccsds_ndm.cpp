// NDM epochs and time systems, frame and covariance-frame names, the lower-triangle covariance
// layout and the coded fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/quoted_text.hpp"
#include "eop/calendar.hpp"
#include "schemas/ccsds/kvn.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_ndm {

using core::ReferenceFrame;
using estimation::CovarianceType;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Gives a success a marker text of its own, so a parse that should have failed appears as a
// mismatch.
template <class R>
std::string error_text(const R& result) {
    return result.ok() ? std::string("<no error>") : result.error().display();
}

// 2024-03-01 is MJD 60370.
constexpr std::int64_t kMarch1st2024 = 60370;
// Twelve hours in nanoseconds since midnight: 43'200 s times 10^9.
constexpr std::int64_t kNoon = 43'200'000'000'000;

// Builds the type straight from the frame's number without checking the frame, so the tests can
// also make types for PEF and RIC, which the functions under test refuse.
CovarianceType inertial(ReferenceFrame frame) { return CovarianceType{static_cast<std::uint8_t>(frame)}; }

// ---- epochs --------------------------------------------------------------------------------

TEST(CcsdsNdmEpoch, ReadsCalendarAndDayOfYearForms) {
    // Blanks around the text and trailing Z's in either case are dropped, however many Z's there
    // are. March 1st is day 61 of 2024, so day 000 lies 61 days earlier, on 2023-12-31, and day
    // 367 lies 306 days later, on 2025-01-01: a day number outside the year carries over. Digits
    // after the ninth decimal are cut, so .1234567891 gives 123'456'789 ns.
    const struct {
        std::string_view text;
        ModifiedJulianDate expected;
    } cases[] = {
        {"2024-03-01T12:00:00", {kMarch1st2024, kNoon, TimeSystem::TAI}},
        {"2024-03-01T12:00:00Z", {kMarch1st2024, kNoon, TimeSystem::TAI}},
        {"2024-03-01T12:00:00ZZ", {kMarch1st2024, kNoon, TimeSystem::TAI}},
        {"  2024-03-01T12:00:00z \t", {kMarch1st2024, kNoon, TimeSystem::TAI}},
        {"2024-061T12:00:00", {kMarch1st2024, kNoon, TimeSystem::TAI}},
        {"2024-061t12:00:00", {kMarch1st2024, kNoon, TimeSystem::TAI}},
        {"2023-061T00:00:00", {kMarch1st2024 - 366 + 1, 0, TimeSystem::TAI}},  // 2023-03-02
        {"2024-000T00:00:00", {kMarch1st2024 - 61, 0, TimeSystem::TAI}},       // 2023-12-31
        {"2024-367T00:00:00", {kMarch1st2024 + 306, 0, TimeSystem::TAI}},      // 2025-01-01
        {"2024-03-01T12:00:00.1234567891", {kMarch1st2024, kNoon + 123'456'789, TimeSystem::TAI}},
        {"2024-03-01T12:00:00.5", {kMarch1st2024, kNoon + 500'000'000, TimeSystem::TAI}},
        {"2023-02-29T00:00:00", {kMarch1st2024 - 366, 0, TimeSystem::TAI}},   // carries to 2023-03-01
    };
    for (const auto& c : cases) {
        // The field name is left out here and in most cases below, and errors then say EPOCH.
        const auto epoch = ndm::parse_epoch(c.text, TimeSystem::TAI);
        ASSERT_TRUE(epoch.ok()) << c.text << ": " << error_text(epoch);
        EXPECT_EQ(*epoch, c.expected) << c.text << " read as " << time::to_iso(*epoch);
    }
    // The caller's time system is given as it is, without conversion.
    EXPECT_EQ(ndm::parse_epoch("2024-03-01T12:00:00", TimeSystem::GPS).value(),
              (ModifiedJulianDate{kMarch1st2024, kNoon, TimeSystem::GPS}));
}

TEST(CcsdsNdmEpoch, Failures) {
    // The number of parts between hyphens picks the form: three for calendar, two for day-of-year,
    // and one or four for neither. Errors found at this stage quote the text as given, blanks
    // included. Later ones come from the ISO reader and show what it was handed: trimmed, without
    // the Z, and with a day-of-year date already turned into a calendar date, so 2024-061 appears
    // as 2024-03-01. A lower-case 't' passes in the day-of-year form but not in the calendar form.
    const struct {
        std::string_view text, message;
    } cases[] = {
        {"2024-03-01 12:00:00", R"(invalid value "2024-03-01 12:00:00" for EPOCH: epoch must contain a date/time 'T' separator)"},
        {"", R"(invalid value "" for EPOCH: epoch must contain a date/time 'T' separator)"},
        {"20240301T120000",
         R"(invalid value "20240301T120000" for EPOCH: epoch date is neither calendar (YYYY-MM-DD) nor day-of-year (YYYY-DOY))"},
        {" 2024-03-01-05T00:00:00",
         R"(invalid value " 2024-03-01-05T00:00:00" for EPOCH: epoch date is neither calendar (YYYY-MM-DD) nor day-of-year (YYYY-DOY))"},
        {"x024-061T00:00:00", R"(invalid value "x024-061T00:00:00" for EPOCH: day-of-year epoch has a non-integer year)"},
        {"-061T00:00:00", R"(invalid value "-061T00:00:00" for EPOCH: day-of-year epoch has a non-integer year)"},
        {"2024-6a1T00:00:00 ",
         R"(invalid value "2024-6a1T00:00:00 " for EPOCH: day-of-year epoch has a non-integer day-of-year)"},
        {"2024-03-01t12:00:00", "Invalid ISO 8601 format: 2024-03-01t12:00:00"},
        {" 2024-13-01T00:00:00Z ", "Invalid ISO 8601 format: 2024-13-01T00:00:00 (month 13 is outside 1 to 12)"},
        {"2024-03-01T24:00:00", "Invalid ISO 8601 format: 2024-03-01T24:00:00 (hour 24 is outside 0 to 23)"},
        {"2024-03-01T12:00:00 UTC", "Invalid ISO 8601 format: 2024-03-01T12:00:00 UTC"},  // no suffixes here
        {"2024-061T25:00:00", "Invalid ISO 8601 format: 2024-03-01T25:00:00 (hour 25 is outside 0 to 23)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(ndm::parse_epoch(c.text, TimeSystem::UTC)), c.message) << c.text;
    // Second 60 names a leap second, which only UTC has.
    EXPECT_EQ(error_text(ndm::parse_epoch("2024-03-01T23:59:60", TimeSystem::TAI)),
              "Invalid ISO 8601 format: 2024-03-01T23:59:60 (second 60 in TAI, which has no leap seconds)");
    // Day-of-year values far outside the calendar fail or succeed, without harm.
    for (std::string_view text : {"2024-9223372036854775807T00:00:00", "2024--9223372036854775808T00:00:00",
                                  "-2147483648-1T00:00:00", "2147483647-1T00:00:00"}) {
        (void)ndm::parse_epoch(text, TimeSystem::UTC);
    }
}

TEST(CcsdsNdmEpoch, ErrorsNameTheFieldBeingRead) {
    // The third argument replaces EPOCH in the message, so a reader can point to the field at
    // fault.
    EXPECT_EQ(error_text(ndm::parse_epoch("noon", TimeSystem::UTC, "TCA")),
              R"(invalid value "noon" for TCA: epoch must contain a date/time 'T' separator)");
    // A field a real message leaves empty reads as absent; a filled one as an epoch.
    EXPECT_EQ(ndm::parse_optional_epoch(" ", TimeSystem::UTC, "CREATION_DATE").value(), std::nullopt);
    // A filled field takes the same path as a required one, with the same result and time system.
    EXPECT_EQ(ndm::parse_optional_epoch("2024-03-01T12:00:00", TimeSystem::UTC, "CREATION_DATE").value(),
              (ModifiedJulianDate{kMarch1st2024, kNoon, TimeSystem::UTC}));
    // Only blank text counts as absent. A malformed text is still an error and is not quietly
    // dropped.
    EXPECT_EQ(error_text(ndm::parse_optional_epoch("2024", TimeSystem::UTC, "CREATION_DATE")),
              R"(invalid value "2024" for CREATION_DATE: epoch must contain a date/time 'T' separator)");
}

TEST(CcsdsNdmEpoch, WritesThreeToNineDigitsAndReadsBack) {
    // At least three decimals are written; beyond those, trailing zeros are dropped, so
    // 123'400'000 ns gives .1234 and a single nanosecond needs all nine digits.
    const struct {
        std::int64_t nanoseconds;
        TimeSystem system;
        std::string_view text;
    } cases[] = {
        {kNoon, TimeSystem::UTC, "2024-03-01T12:00:00.000"},
        {kNoon + 500'000'000, TimeSystem::UTC, "2024-03-01T12:00:00.500"},
        {kNoon + 123'456'789, TimeSystem::UTC, "2024-03-01T12:00:00.123456789"},
        {kNoon + 123'400'000, TimeSystem::TT, "2024-03-01T12:00:00.1234"},
        {kNoon + 1, TimeSystem::TAI, "2024-03-01T12:00:00.000000001"},
    };
    for (const auto& c : cases) {
        const ModifiedJulianDate epoch{kMarch1st2024, c.nanoseconds, c.system};
        const std::string text = ndm::format_epoch(epoch);
        EXPECT_EQ(text, c.text);
        // The text carries no time system, so the reader has to be told the one it was written in;
        // with another, the epochs would differ.
        EXPECT_EQ(ndm::parse_epoch(text, c.system).value(), epoch) << text;
    }
}

TEST(CcsdsNdmEpoch, TimeSystemNames) {
    // Letter case and surrounding blanks, tabs included, don't matter.
    const struct {
        std::string_view text;
        TimeSystem system;
    } good[] = {
        {"utc", TimeSystem::UTC}, {" Tai ", TimeSystem::TAI}, {"UT1", TimeSystem::UT1},
        {"tt", TimeSystem::TT},   {"TDB", TimeSystem::TDB},   {"gps\t", TimeSystem::GPS},
    };
    for (const auto& c : good) EXPECT_EQ(ndm::parse_time_system(c.text).value(), c.system) << c.text;
    // A blank inside the name is not removed, and a name followed by an offset is not cut down to
    // the name. The error quotes the text as given, with its blanks.
    for (std::string_view text : {"UTC+1", "GMT", "", " UT C "}) {
        EXPECT_EQ(error_text(ndm::parse_time_system(text)), "unsupported time system " + core::quoted(text));
    }
}

// ---- frames --------------------------------------------------------------------------------

TEST(CcsdsNdmFrames, StateFrames) {
    // Different names lead to one frame: EME2000 and J2000 to J2000, ICRF and GCRF to GCRS, and
    // ITRF with or without a realisation to ITRF. Which realisation was read is not kept.
    const struct {
        std::string_view text;
        ReferenceFrame frame;
    } good[] = {
        {" eme2000 ", ReferenceFrame::J2000}, {"J2000", ReferenceFrame::J2000}, {"ITRF-93", ReferenceFrame::ITRF},
        {"itrf2014", ReferenceFrame::ITRF},   {"ITRF", ReferenceFrame::ITRF},   {"ICRF", ReferenceFrame::GCRS},
        {"gcrf", ReferenceFrame::GCRS},       {"Teme", ReferenceFrame::TEME},
    };
    for (const auto& c : good) EXPECT_EQ(ndm::parse_frame(c.text).value(), c.frame) << c.text;
    // "ITR" is too short for the ITRF prefix. RIC is refused as the frame of a state, although the
    // covariance reader below accepts the same text.
    for (std::string_view text : {"PEF", "TOD", "ITR", "", " GCRS", "RIC"}) {
        EXPECT_EQ(error_text(ndm::parse_frame(text)), "unsupported reference frame " + core::quoted(text));
    }
    EXPECT_EQ(error_text(ndm::parse_frame("")), R"(unsupported reference frame "")");

    // Each written name reads back to its frame; ITRF is always written as ITRF2000.
    for (ReferenceFrame frame : {ReferenceFrame::TEME, ReferenceFrame::ITRF, ReferenceFrame::J2000, ReferenceFrame::GCRS}) {
        // Starts from the frame and not from the text, since several texts share a frame and a
        // text would not always come back as it was.
        const auto name = ndm::frame_name(frame);
        ASSERT_TRUE(name.ok());
        EXPECT_EQ(ndm::parse_frame(*name).value(), frame) << *name;
    }
    EXPECT_EQ(ndm::frame_name(ReferenceFrame::ITRF).value(), "ITRF2000");
    EXPECT_EQ(ndm::frame_name(ReferenceFrame::J2000).value(), "EME2000");
    EXPECT_EQ(ndm::frame_name(ReferenceFrame::GCRS).value(), "GCRF");
    // PEF and RIC exist as enum values but have no name to write, so this direction can fail as
    // well.
    EXPECT_EQ(error_text(ndm::frame_name(ReferenceFrame::PEF)), R"(unsupported reference frame "PEF")");
    EXPECT_EQ(error_text(ndm::frame_name(ReferenceFrame::RIC)), R"(unsupported reference frame "RIC")");
}

TEST(CcsdsNdmFrames, CovarianceFrames) {
    // RSW, RTN and RIC are three names for the same relative type, written back as RTN. The other
    // names give the inertial type of their frame and are written in the form used for state
    // frames, so "j2000" comes back as EME2000 and "ITRF1997" as ITRF2000.
    const struct {
        std::string_view text;
        CovarianceType type;
        std::string_view written;
    } good[] = {
        {"rsw", CovarianceType::relative(), "RTN"},
        {" RTN", CovarianceType::relative(), "RTN"},
        {"ric", CovarianceType::relative(), "RTN"},
        {"TEME", inertial(ReferenceFrame::TEME), "TEME"},
        {"j2000", inertial(ReferenceFrame::J2000), "EME2000"},
        {"EME2000", inertial(ReferenceFrame::J2000), "EME2000"},
        {"ICRF", inertial(ReferenceFrame::GCRS), "GCRF"},
        // Any ITRF realisation, as published (ITRF1997 in the CCSDS OEM XML example).
        {"ITRF1997", inertial(ReferenceFrame::ITRF), "ITRF2000"},
        {" itrf-93 ", inertial(ReferenceFrame::ITRF), "ITRF2000"},
        {"ITRF", inertial(ReferenceFrame::ITRF), "ITRF2000"},
    };
    for (const auto& c : good) {
        const auto type = ndm::parse_covariance_frame(c.text);
        ASSERT_TRUE(type.ok()) << c.text;
        EXPECT_EQ(*type, c.type) << c.text;
        EXPECT_EQ(ndm::covariance_frame_name(*type).value(), c.written) << c.text;
    }
    // EQUINOCTIAL is refused as text even though the covariance type exists.
    for (std::string_view text : {"ITR", "PEF", "EQUINOCTIAL", "TOD", ""}) {
        EXPECT_EQ(error_text(ndm::parse_covariance_frame(text)), "unsupported reference frame " + core::quoted(text));
    }
    // Types that can be held in memory but have no name in a message. An inertial type made from
    // RIC is not the relative type: it is refused and not written as RTN.
    const struct {
        CovarianceType type;
        std::string_view name;
    } unnamed[] = {
        {CovarianceType::equinoctial(), "EQUINOCTIAL"},
        {inertial(ReferenceFrame::PEF), "PEF"},
        {inertial(ReferenceFrame::RIC), "RIC"},
    };
    for (const auto& c : unnamed) {
        EXPECT_EQ(error_text(ndm::covariance_frame_name(c.type)), "unsupported reference frame " + core::quoted(c.name));
    }
}

// ---- covariance layout ---------------------------------------------------------------------

TEST(CcsdsNdmCovariance, LowerTriangleRoundTrip) {
    // The triangle of a 6x6 matrix has 6 * 7 / 2 = 21 values. Filling them with 1 to 21 gives each
    // position a number of its own, so a swapped row or column shows.
    ndm::LowerTriangle values{};
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<double>(k + 1);
    const auto covariance = ndm::covariance_from_lower_triangle(values, CovarianceType::relative());
    ASSERT_TRUE(covariance.ok()) << error_text(covariance);
    const auto& m = covariance->matrix;
    ASSERT_EQ(m.rows, 6u);
    ASSERT_EQ(m.columns, 6u);
    // The last row starts at index 15 and so holds 16 to 21. It must appear in the last column
    // too, as the upper half is mirrored from the lower.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m(5, i), 16.0 + static_cast<double>(i));
        EXPECT_EQ(m(i, 5), 16.0 + static_cast<double>(i));
        for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(m(i, j), m(j, i));
    }
    // Values are stored row by row, with element (i, j) at index i * (i + 1) / 2 + j. For (1, 0)
    // that is index 1, value 2; for (3, 2) it is 6 + 2 = 8, value 9.
    EXPECT_EQ(m(1, 0), 2.0);
    EXPECT_EQ(m(3, 2), 9.0);
    EXPECT_EQ(covariance->covariance_type, CovarianceType::relative());
    EXPECT_EQ(ndm::covariance_lower_triangle(*covariance).value(), values);

    // A 7x7 covariance gives its upper-left 6x6 block.
    estimation::DenseMatrix big = estimation::DenseMatrix::zero(7, 7);
    for (std::size_t i = 0; i < 7; ++i) {
        // The seventh row and column hold 4 on the diagonal and -1 elsewhere, numbers that don't
        // match the expected values at their positions, so taking one of them into the triangle
        // would break the comparison below.
        for (std::size_t j = 0; j < 7; ++j) big(i, j) = (i < 6 && j < 6) ? m(i, j) : (i == j ? 4.0 : -1.0);
    }
    const auto seven = estimation::CovarianceMatrix::create(big, inertial(ReferenceFrame::TEME));
    ASSERT_TRUE(seven.ok());
    EXPECT_EQ(ndm::covariance_lower_triangle(*seven).value(), values);
}

TEST(CcsdsNdmCovariance, Failures) {
    // A 3x3 covariance is valid in itself and creating it succeeds. The size matters only when a
    // 6x6 triangle is asked for.
    const auto small = estimation::CovarianceMatrix::create(estimation::DenseMatrix::zero(3, 3), CovarianceType::relative());
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(error_text(ndm::covariance_lower_triangle(*small)),
              "inconsistent covariance: covariance must be at least 6x6, got 3");
    const ndm::LowerTriangle values{};
    // The numbers are not the problem here: the same values are accepted with the types below. The
    // refusal comes from the covariance type and is passed on under the "inconsistent covariance"
    // prefix.
    EXPECT_EQ(error_text(ndm::covariance_from_lower_triangle(values, inertial(ReferenceFrame::PEF))),
              "inconsistent covariance: CovarianceType::Inertial requires an inertial ReferenceFrame (TEME, J2000, or "
              "GCRS) or ITRF; got PEF");
    // Equinoctial can be built from a triangle even though it has no frame name to be written
    // with.
    EXPECT_TRUE(ndm::covariance_from_lower_triangle(values, CovarianceType::equinoctial()).ok());
    EXPECT_TRUE(ndm::covariance_from_lower_triangle(values, inertial(ReferenceFrame::ITRF)).ok());
}

// ---- coded fields --------------------------------------------------------------------------

TEST(CcsdsNdmCodes, Classification) {
    // Whole words and single letters are both read, in either case and after blanks are dropped.
    const struct {
        std::string_view text;
        core::Classification code;
    } good[] = {
        {"unclassified", core::Classification::Unclassified},
        {"Secret", core::Classification::Secret},
        {" c", core::Classification::Confidential},
        {"U", core::Classification::Unclassified},
    };
    for (const auto& c : good) EXPECT_EQ(ndm::parse_classification(c.text).value(), c.code) << c.text;
    // The message names the first character alone, upper-cased if it is an ASCII letter: "x" is
    // shown as 'X' and "7up" as '7'. A character of several bytes is shown whole and not cut after
    // its first byte. Text that is blank throughout has its own message.
    const struct {
        std::string_view text, message;
    } bad[] = {
        {"x", "unrecognized classification code 'X'; expected one of 'U', 'C', 'S'"},
        {"7up", "unrecognized classification code '7'; expected one of 'U', 'C', 'S'"},
        {"\xc3\xa9t\xc3\xa9", "unrecognized classification code '\xc3\xa9'; expected one of 'U', 'C', 'S'"},
        {"   ", "classification code is empty"},
        {"", "classification code is empty"},
    };
    for (const auto& c : bad) {
        const auto code = ndm::parse_classification(c.text);
        ASSERT_FALSE(code.ok()) << c.text;
        // The error is compared as a text directly, without the display call that the other
        // parsers' errors need.
        EXPECT_EQ(code.error(), c.message) << c.text;
    }
}

TEST(CcsdsNdmCodes, ManeuverableAndCovarianceMethod) {
    // Blanks and letter case are ignored, but the slash is part of the code, so "NA" is refused
    // below.
    EXPECT_EQ(ndm::parse_maneuverable(" n/a ").value(), CDMManeuverable::NotApplicable);
    EXPECT_EQ(ndm::parse_maneuverable("yes").value(), CDMManeuverable::Yes);
    EXPECT_EQ(ndm::parse_maneuverable("No").value(), CDMManeuverable::No);
    EXPECT_EQ(error_text(ndm::parse_maneuverable("NA")), R"(invalid value "NA" for MANEUVERABLE: expected YES, NO, or N/A)");
    EXPECT_EQ(ndm::parse_covariance_method("calculated").value(), CDMCovarianceMethod::Calculated);
    EXPECT_EQ(ndm::parse_covariance_method(" DEFAULT").value(), CDMCovarianceMethod::Default);
    // The value was trimmed for matching, but the error still quotes it with its trailing blank.
    EXPECT_EQ(error_text(ndm::parse_covariance_method("ESTIMATED ")),
              R"(invalid value "ESTIMATED " for COVARIANCE_METHOD: expected CALCULATED or DEFAULT)");
}

}  // namespace test_ccsds_ndm
}  // namespace
}  // namespace velunor::schemas::ccsds
