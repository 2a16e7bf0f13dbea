// The published OEM examples of tests/data/ccsds/oem: every one reads, except those whose frame or
// time system the library has no model for, which fail naming it; and every one that reads is
// written in KVN and in XML and read back to the same values (states to the written digits,
// covariances to the seven significant digits of the exponent form).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/oem.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_oem_real_files {

using core::ReferenceFrame;
using estimation::CovarianceType;
using time::ModifiedJulianDate;
using time::TimeSystem;

std::string fixture(const std::string& name) {
    std::ifstream file(std::string(VELUNOR_TEST_DATA_DIR) + "ccsds/oem/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

template <class T>
std::string failure_of(const Result<T, CcsdsError>& result) {
    return result ? std::string("(no failure)") : result.error().display();
}

ModifiedJulianDate utc(std::int64_t days, std::int64_t nanoseconds) { return {days, nanoseconds, TimeSystem::UTC}; }

CovarianceType inertial(ReferenceFrame frame) { return CovarianceType{static_cast<std::uint8_t>(frame)}; }

// Half a unit of the last written digit: the fixed forms keep 6, 9 and 12 decimals.
constexpr double kPositionDigit = 0.5e-6;
constexpr double kVelocityDigit = 0.5e-9;
constexpr double kAccelerationDigit = 0.5e-12;

// A decimal tie (ten decimals written with nine) moves the value by exactly half a digit; the
// two binary values of those decimals add up to a few units in their last place.
void expect_near_vector(const elements::CartesianVector& a, const elements::CartesianVector& b, double half_digit,
                        const std::string& where) {
    for (int i = 0; i < 3; ++i) {
        const double ulps = 4 * std::numeric_limits<double>::epsilon() * std::abs(a.inner[i]);
        EXPECT_NEAR(a.inner[i], b.inner[i], half_digit + ulps) << where << " component " << i;
    }
}

// Everything equal but the numbers, which agree to the digits the writers keep. The exponent form
// has seven significant digits: half a unit of the seventh is at most 5e-7 of the value.
void expect_same_values(const OEM& read, const OEM& back, const std::string& where) {
    EXPECT_EQ(read.header, back.header) << where;
    ASSERT_EQ(read.segments.size(), back.segments.size()) << where;
    for (std::size_t s = 0; s < read.segments.size(); ++s) {
        const OEMSegment& a = read.segments[s];
        const OEMSegment& b = back.segments[s];
        const std::string at = where + " segment " + std::to_string(s);
        EXPECT_EQ(a.metadata, b.metadata) << at;
        ASSERT_EQ(a.states.size(), b.states.size()) << at;
        for (std::size_t i = 0; i < a.states.size(); ++i) {
            const std::string state = at + " state " + std::to_string(i);
            EXPECT_EQ(a.states[i].epoch, b.states[i].epoch) << state;
            EXPECT_EQ(a.states[i].reference_frame, b.states[i].reference_frame) << state;
            expect_near_vector(a.states[i].position, b.states[i].position, kPositionDigit, state);
            expect_near_vector(*a.states[i].velocity, *b.states[i].velocity, kVelocityDigit, state);
            ASSERT_EQ(a.states[i].acceleration.has_value(), b.states[i].acceleration.has_value()) << state;
            if (a.states[i].acceleration) {
                expect_near_vector(*a.states[i].acceleration, *b.states[i].acceleration, kAccelerationDigit, state);
            }
        }
        ASSERT_EQ(a.covariance_records.size(), b.covariance_records.size()) << at;
        for (std::size_t i = 0; i < a.covariance_records.size(); ++i) {
            const std::string record = at + " covariance " + std::to_string(i);
            const estimation::CovarianceMatrix& ca = a.covariance_records[i].covariance;
            const estimation::CovarianceMatrix& cb = b.covariance_records[i].covariance;
            EXPECT_EQ(a.covariance_records[i].epoch, b.covariance_records[i].epoch) << record;
            EXPECT_EQ(ca.covariance_type, cb.covariance_type) << record;
            for (std::size_t r = 0; r < 6; ++r) {
                for (std::size_t c = 0; c < 6; ++c) {
                    EXPECT_NEAR(ca.matrix(r, c), cb.matrix(r, c), 5e-7 * std::abs(ca.matrix(r, c)))
                        << record << " (" << r << "," << c << ")";
                }
            }
        }
    }
}

void expect_round_trips(const OEM& read, const std::string& name) {
    const auto kvn = read.to_kvn();
    ASSERT_TRUE(kvn) << name << ": " << failure_of(kvn);
    const auto from_kvn = OEM::from_kvn(*kvn);
    ASSERT_TRUE(from_kvn) << name << ": " << failure_of(from_kvn) << "\n" << *kvn;
    expect_same_values(read, *from_kvn, name + " through KVN");
    const auto xml = read.to_xml();
    ASSERT_TRUE(xml) << name << ": " << failure_of(xml);
    const auto from_xml = OEM::from_xml(*xml);
    ASSERT_TRUE(from_xml) << name << ": " << failure_of(from_xml) << "\n" << *xml;
    expect_same_values(read, *from_xml, name + " through XML");
}

TEST(OemRealFiles, EveryFileReadsOrNamesWhatHasNoModel) {
    // Whether ITRF names read as covariance frames decides OEMExample3.xml (COV_REF_FRAME ITRF1997).
    const bool itrf_covariance = ndm::parse_covariance_frame("ITRF1997").ok();
    const struct {
        const char* name;
        std::string failure;  // empty: the file reads
    } files[] = {
        {"OEMExample1.txt", ""},
        // TIME_SYSTEM is read before REF_FRAME, so MRT is reported ahead of TOD.
        {"OEMExample2.txt", R"(unsupported time system "MRT")"},
        {"OEMExample3.txt", ""},
        {"OEMExample3.xml", itrf_covariance ? "" : R"(unsupported reference frame "ITRF1997")"},
        {"OEMExample4.txt", ""},
        {"OEMExample5.txt", ""},
    };
    for (const auto& file : files) {
        const auto read = OEM::from_str_any(fixture(file.name));
        if (!file.failure.empty()) {
            EXPECT_EQ(failure_of(read), file.failure) << file.name;
            continue;
        }
        ASSERT_TRUE(read) << file.name << ": " << failure_of(read);
        expect_round_trips(*read, file.name);
    }
}

// The covariance rows of the two KVN examples, value for value where it shows the layout.
TEST(OemRealFiles, CovarianceRowsOfThePublishedExamples) {
    const auto one = OEM::from_kvn(fixture("OEMExample1.txt"));
    ASSERT_TRUE(one) << failure_of(one);
    EXPECT_EQ(one->header.classification, "public, test-data");
    ASSERT_EQ(one->segments.size(), 3u);
    EXPECT_TRUE(one->segments[0].covariance_records.empty());
    ASSERT_EQ(one->segments[1].covariance_records.size(), 1u);
    const OEMCovarianceRecord& single = one->segments[1].covariance_records[0];
    EXPECT_EQ(single.epoch, utc(50445, (21 * 3600 + 29 * 60 + 7) * 1'000'000'000LL + 267'000'000));
    EXPECT_EQ(single.covariance.covariance_type, inertial(ReferenceFrame::J2000));
    EXPECT_EQ(single.covariance.matrix(0, 0), 3.3313494e-04);
    EXPECT_EQ(single.covariance.matrix(2, 1), -4.2212341e-04);
    EXPECT_EQ(single.covariance.matrix(1, 2), -4.2212341e-04);
    EXPECT_EQ(single.covariance.matrix(5, 0), -3.0413460e-07);
    EXPECT_EQ(single.covariance.matrix(5, 5), 6.2244443e-10);
    // The last segment's block: an RTN record whose rows follow a blank line, then an EME2000 one.
    const auto& last = one->segments[2].covariance_records;
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].covariance.covariance_type, CovarianceType::relative());
    EXPECT_EQ(last[0].covariance.matrix(4, 3), 2.6088992e-10);
    EXPECT_EQ(last[1].covariance.covariance_type, inertial(ReferenceFrame::J2000));
    EXPECT_EQ(last[1].epoch, utc(50446, 21LL * 3600 * 1'000'000'000));
    EXPECT_EQ(last[1].covariance.matrix(3, 0), -3.2382549e-07);
    EXPECT_EQ(one->segments[2].states.size(), 5u);

    const auto three = OEM::from_kvn(fixture("OEMExample3.txt"));
    ASSERT_TRUE(three) << failure_of(three);
    EXPECT_EQ(three->header.message_id, "OEM 201113719185");
    const OEMSegment& second = three->segments[1];
    ASSERT_EQ(second.states.size(), 3u);
    ASSERT_TRUE(second.states[0].acceleration);  // ten fields: 0.0 0.0 0.0
    EXPECT_FALSE(second.states[1].acceleration);
    ASSERT_EQ(second.covariance_records.size(), 1u);
    EXPECT_EQ(second.covariance_records[0].covariance.matrix(4, 4), 1.7675147e-10);
}

}  // namespace test_ccsds_oem_real_files
}  // namespace
}  // namespace velunor::schemas::ccsds
