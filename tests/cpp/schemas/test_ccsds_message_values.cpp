// Values that cross both encodings of OEM, OMM and CDM: free texts that a pretty-printer wrapped
// over lines in XML, and epochs at any four-digit year, written and read in one calendar.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/omm.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_message_values {

using time::ModifiedJulianDate;
using time::TimeSystem;
using Epochs = std::vector<ModifiedJulianDate>;

// Opens in binary mode so that line endings reach the parser unchanged. No separator is put
// between the data directory and "ccsds/", so the macro has to end in one. A file that can't be
// opened is reported and gives an empty text.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(VELUNOR_TEST_DATA_DIR) + "ccsds/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces the first occurrence only. A text that isn't found is reported as a failure; otherwise
// the test would go on to compare a message with an unchanged copy of itself and pass.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Tests the result through its conversion to bool, and gives a fixed marker on success so that the
// return value can always be compared or printed.
template <class R>
std::string failure_of(const R& result) {
    return result ? std::string("(no failure)") : result.error().display();
}

// The KVN text of a message read from XML, and that it reads back; empty on any failure.
template <class Message>
std::string kvn_of_xml(const std::string& xml) {
    // Each step that fails returns the name of its stage and the error text in place of the KVN.
    // The caller can't tell the two apart by type, so it has to look at the text.
    auto message = Message::from_xml(xml);
    if (!message) return "read: " + failure_of(message);
    auto kvn = message->to_kvn();
    if (!kvn) return "write: " + failure_of(kvn);
    auto back = Message::from_kvn(*kvn);
    if (!back) return "read back: " + failure_of(back);
    return *kvn;
}

TEST(CcsdsMessageValues, XmlTextWrappedOverLinesIsWrittenAsOneKvnLine) {
    // Published XML messages with a free text re-wrapped as a pretty-printer wraps it: each reads
    // as the unwrapped message, so its KVN is the unwrapped message's, one line per value.
    struct Case {
        std::string file;
        // Hides the message type behind one signature, so OEM, OMM and CDM can share a table.
        std::function<std::string(const std::string&)> kvn;
        // Pairs of the text to find and its wrapped form, applied in order.
        std::vector<std::pair<std::string_view, std::string_view>> wraps;
    };
    // The wraps cover a line feed with spaces, a CRLF with tabs and a line feed with one space;
    // each has to collapse to a single blank. The '<' after SURVEYOR ties that match to the end of
    // an element's text, so an earlier mention of the name that continues differently is passed
    // over.
    const Case cases[] = {
        {"oem/OEMExample3.xml", kvn_of_xml<OEM>,
         {{"MARS GLOBAL SURVEYOR<", "MARS GLOBAL\n          SURVEYOR<"},
          {"to be used for DSN scheduling", "to be used\r\n\t\tfor DSN scheduling"}}},
        {"OMMExample2.xml", kvn_of_xml<OMM>, {{"AN XML VERSION OF", "AN XML\n      VERSION OF"}}},
        {"CDMExample1.xml", kvn_of_xml<CDM>,
         {{"FENGYUN 1C DEB", "FENGYUN\n  1C DEB"}, {"Relative Metadata/Data", "Relative\n Metadata/Data"}}},
    };
    for (const Case& c : cases) {
        const std::string original = fixture(c.file);
        std::string wrapped = original;
        for (const auto& [from, to] : c.wraps) wrapped = replaced(wrapped, from, to);
        const std::string expected = c.kvn(original);
        // Tells a KVN text from a failure text. Without this, an original and a wrapped message
        // that both failed in the same way would compare equal and pass.
        ASSERT_NE(expected.find(" = "), std::string::npos) << c.file << ": " << expected;
        EXPECT_EQ(c.kvn(wrapped), expected) << c.file;
    }
}

// Each message kind with every epoch it writes set to one epoch: the text written in KVN or XML,
// and the epochs that text reads back to.
struct Kind {
    const char* name;
    std::function<Result<std::string, CcsdsError>(const ModifiedJulianDate&, bool xml)> write;
    std::function<Result<Epochs, CcsdsError>(const std::string&)> read;
};

// Reads the three fixtures once. The lambdas capture the messages by value, so they remain valid
// after this function returns, and each write works on a fresh copy that leaves nothing behind for
// the next epoch.
std::vector<Kind> kinds() {
    const OEM oem = OEM::from_kvn(fixture("oem/OEMExample1.txt")).value();
    const OMM omm = OMM::from_kvn(fixture("OMMExample4.txt")).value();
    const CDM cdm = CDM::from_xml(fixture("CDMExample1.xml")).value();
    return {
        {"OEM",
         [oem](const ModifiedJulianDate& epoch, bool xml) {
             OEM m = oem;
             m.header.creation_date = epoch;
             // The day and nanosecond counts stay as given and only the label of the time system
             // changes, with no conversion. That is why the tests can compare days and nanoseconds
             // directly.
             for (OEMSegment& segment : m.segments) {
                 ModifiedJulianDate at = epoch;
                 at.time_system = segment.metadata.time_system;  // read back in the segment's system
                 segment.metadata.start_time = segment.metadata.stop_time = at;
                 segment.metadata.useable_start_time = segment.metadata.useable_stop_time = at;
                 for (auto& state : segment.states) state.epoch = at;
                 for (auto& record : segment.covariance_records) record.epoch = at;
             }
             return xml ? m.to_xml() : m.to_kvn();
         },
         [](const std::string& text) -> Result<Epochs, CcsdsError> {
             auto m = OEM::from_str_any(text);
             if (!m) return Err{m.error()};
             // The optional fields are dereferenced without a check, which relies on the write
             // lambda above having set them in each segment.
             Epochs out = {*m->header.creation_date};
             for (const OEMSegment& segment : m->segments) {
                 const OEMMetadata& meta = segment.metadata;
                 for (const auto& at : {meta.start_time, meta.stop_time, *meta.useable_start_time,
                                        *meta.useable_stop_time}) {
                     out.push_back(at);
                 }
                 for (const auto& state : segment.states) out.push_back(state.epoch);
                 for (const auto& record : segment.covariance_records) out.push_back(record.epoch);
             }
             return out;
         }},
        {"OMM",
         [omm](const ModifiedJulianDate& epoch, bool xml) {
             OMM m = omm;
             // These are the two epochs the reader below collects, so both writing and reading
             // cover the header as well as the mean elements.
             m.header.creation_date = m.mean_elements.epoch = epoch;
             return xml ? m.to_xml_text() : m.to_kvn();
         },
         [](const std::string& text) -> Result<Epochs, CcsdsError> {
             auto m = OMM::from_str_any(text);
             if (!m) return Err{m.error()};
             return Epochs{*m->header.creation_date, m->mean_elements.epoch};
         }},
        {"CDM",
         [cdm](const ModifiedJulianDate& epoch, bool xml) {
             CDM m = cdm;
             m.header.creation_date = m.relative_metadata.tca = epoch;
             // Both objects need their OD parameters in the fixture, as the pointer-like access
             // does not create them.
             for (CDMObjectData* object : {&m.object1, &m.object2}) {
                 object->od_parameters->time_lastob_start = object->od_parameters->time_lastob_end = epoch;
             }
             return xml ? m.to_xml() : m.to_kvn();
         },
         [](const std::string& text) -> Result<Epochs, CcsdsError> {
             auto m = CDM::from_str_any(text);
             if (!m) return Err{m.error()};
             Epochs out = {m->header.creation_date, m->relative_metadata.tca};
             for (const CDMObjectData* object : {&m->object1, &m->object2}) {
                 out.push_back(*object->od_parameters->time_lastob_start);
                 out.push_back(*object->od_parameters->time_lastob_end);
             }
             return out;
         }},
    };
}

TEST(CcsdsMessageValues, EpochsOfEveryYearReadBackInTheCalendarTheyWereWrittenIn) {
    // Each date with its MJD from Python's datetime (proleptic Gregorian: date.toordinal() less
    // the ordinal of 1858-11-17) and its day-of-year form.
    struct Case {
        std::string_view text;
        std::int64_t days;
        std::int64_t nanoseconds;
        std::string_view day_of_year;
    };
    // Year 0 exists and is a leap year: -678'941 plus 366 gives -678'575 for 0001-01-01. The two
    // October dates of 1582 are 11 days apart by subtraction, because the proleptic calendar has
    // no gap there. Nanoseconds count from midnight: 12:34:56.789 is 45'296.789 seconds.
    const Case cases[] = {
        {"0000-01-01T00:00:00.000", -678'941, 0, "0000-001T00:00:00"},
        {"0001-01-01T00:00:00.000", -678'575, 0, "0001-001T00:00:00"},
        {"1000-01-01T06:00:00.000", -313'698, 21'600'000'000'000, "1000-001T06:00:00"},
        {"1582-10-04T00:00:00.000", -100'851, 0, "1582-277T00:00:00"},
        {"1582-10-15T00:00:00.000", -100'840, 0, "1582-288T00:00:00"},
        {"1600-02-29T12:34:56.789", -94'494, 45'296'789'000'000, "1600-060T12:34:56.789"},
        {"9999-12-31T23:59:59.999", 2'973'483, 86'399'999'000'000, "9999-365T23:59:59.999"},
    };
    const std::vector<Kind> messages = kinds();
    for (const Case& c : cases) {
        const ModifiedJulianDate epoch{c.days, c.nanoseconds, TimeSystem::UTC};
        EXPECT_EQ(ndm::format_epoch(epoch), c.text);
        EXPECT_EQ(ndm::parse_epoch(c.text, TimeSystem::UTC).value(), epoch) << c.text;
        EXPECT_EQ(ndm::parse_epoch(c.day_of_year, TimeSystem::UTC).value(), epoch) << c.day_of_year;
        // Three kinds in two encodings give six round trips for each date.
        for (const Kind& kind : messages) {
            for (const bool xml : {false, true}) {
                const std::string where = std::string(kind.name) + (xml ? " XML " : " KVN ") + std::string(c.text);
                const auto text = kind.write(epoch, xml);
                ASSERT_TRUE(text) << where << ": " << failure_of(text);
                // One occurrence is enough here; the loop over the epochs read back covers the
                // other fields.
                EXPECT_NE(text->find(c.text), std::string::npos) << where;
                const auto back = kind.read(*text);
                ASSERT_TRUE(back) << where << ": " << failure_of(back);
                for (const ModifiedJulianDate& read : *back) {
                    // Compares the counts but not the time system, since OEM epochs inside a
                    // segment come back in that segment's system and not in UTC.
                    EXPECT_EQ(read.days, epoch.days) << where;
                    EXPECT_EQ(read.nanoseconds, epoch.nanoseconds) << where;
                }
            }
        }
    }
}

TEST(CcsdsMessageValues, EpochsWithoutAFourDigitYearAreRefusedBeforeWriting) {
    // The common end of the messages; the value and the field name in front of it differ.
    const std::string reason = ": NDM epochs have a four-digit year, 0000 to 9999";
    // The first two are the days just outside the range: one before 0000-01-01 (-678'941) and one
    // after 9999-12-31 (2'973'483). The third has a valid day number, but its nanoseconds amount
    // to a full day, so a check of the day alone would let it through.
    const struct {
        ModifiedJulianDate epoch;
        std::string text;
    } cases[] = {
        {{-678'942, 0, TimeSystem::UTC}, "-0001-12-31T00:00:00.000"},
        {{2'973'484, 0, TimeSystem::UTC}, "10000-01-01T00:00:00.000"},
        // The nanoseconds carry into the next day, as the date breakdown carries them.
        {{2'973'483, 86'400'000'000'000, TimeSystem::UTC}, "10000-01-01T00:00:00.000"},
    };
    // The far ends of the day range must be answered with false as well.
    EXPECT_FALSE(ndm::is_writable({-time::kMaxDays, 0, TimeSystem::UTC}));
    EXPECT_FALSE(ndm::is_writable({time::kMaxDays, time::kNanosPerDay - 1, TimeSystem::UTC}));
    const std::vector<Kind> messages = kinds();
    for (const auto& c : cases) {
        // Formatting still works for an epoch that can't be written, and the error relies on that
        // to quote it.
        EXPECT_EQ(ndm::format_epoch(c.epoch), c.text);
        for (const Kind& kind : messages) {
            for (const bool xml : {false, true}) {
                // Every epoch set in the message is out of range, yet the error names the creation
                // date, so the header is the one reported.
                EXPECT_EQ(failure_of(kind.write(c.epoch, xml)),
                          "invalid value \"" + c.text + "\" for CREATION_DATE" + reason)
                    << kind.name << (xml ? " XML" : " KVN");
            }
        }
    }
    // One state of a long segment out of range refuses the whole message, naming its field.
    OEM oem = OEM::from_kvn(fixture("oem/OEMExample1.txt")).value();
    // The header and the other states keep their good epochs, so the error has to come from this
    // last state and name EPOCH.
    oem.segments.back().states.back().epoch = {2'973'484, 0, oem.segments.back().metadata.time_system};
    for (const auto& text : {oem.to_kvn(), oem.to_xml()}) {
        EXPECT_EQ(failure_of(text), "invalid value \"10000-01-01T00:00:00.000\" for EPOCH" + reason);
    }
}

}  // namespace test_ccsds_message_values
}  // namespace
}  // namespace velunor::schemas::ccsds
