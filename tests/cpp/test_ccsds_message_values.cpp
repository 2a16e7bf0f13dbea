// Values that cross both encodings of OEM, OMM and CDM: free texts that a pretty-printer wrapped
// over lines in XML.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/omm.hpp"

namespace velunor::schemas::ccsds {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream file(std::string(VELUNOR_TEST_DATA_DIR) + "ccsds/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

template <class R>
std::string failure_of(const R& result) {
    return result ? std::string("(no failure)") : result.error().display();
}

// The KVN text of a message read from XML, and that it reads back; empty on any failure.
template <class Message>
std::string kvn_of_xml(const std::string& xml) {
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
        std::function<std::string(const std::string&)> kvn;
        std::vector<std::pair<std::string_view, std::string_view>> wraps;
    };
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
        ASSERT_NE(expected.find(" = "), std::string::npos) << c.file << ": " << expected;
        EXPECT_EQ(c.kvn(wrapped), expected) << c.file;
    }
}

}  // namespace
}  // namespace velunor::schemas::ccsds
