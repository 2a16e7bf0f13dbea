// A record described once gives its debug text and JSON object from the same field list.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/record_fields.hpp"
#include "time/modified_julian_date.hpp"

namespace {
namespace test_core_record_fields {

// Two nested sample structs are registered through RecordFields specialisations, and one constant
// value of them is then rendered as debug text and as JSON. Both renderings are compared as whole
// strings, so member names, their order, quoting and nesting are all pinned. Renaming or
// reordering an entry in a field list therefore changes both expected texts.
struct Inner {
    double x = 0.0;
    bool flag = false;
};

struct Outer {
    std::string label;
    std::optional<double> mass;
    Inner inner;
    velunor::time::ModifiedJulianDate epoch;
};

}  // namespace test_core_record_fields
}  // namespace

// The specialisation has to stand outside the unnamed namespace, since it belongs to
// velunor::core, and before the first use of the record by the writers.
template <>
struct velunor::core::RecordFields<test_core_record_fields::Inner> {
    static constexpr std::string_view name = "Inner";
    static constexpr std::tuple fields{field("x", &test_core_record_fields::Inner::x, "X."),
                                       field("flag", &test_core_record_fields::Inner::flag, "Flag.")};
};

template <>
struct velunor::core::RecordFields<test_core_record_fields::Outer> {
    static constexpr std::string_view name = "Outer";
    static constexpr std::tuple fields{
        field("label", &test_core_record_fields::Outer::label, "Label."),
        field("mass", &test_core_record_fields::Outer::mass, "Mass."),
        field("inner", &test_core_record_fields::Outer::inner, "Inner."),
        field("epoch", &test_core_record_fields::Outer::epoch, "Epoch."),
    };
};

namespace {
namespace test_core_record_fields {

using velunor::core::append_json_value;
using velunor::core::DebugOptions;
using velunor::core::write_record_debug_text;

// Inner has no debug writer of its own: nested records print through their field lists too.
void write_debug_text(std::string& out, const Inner& inner, const DebugOptions& options) {
    // Declared in the namespace of Inner so that argument-dependent lookup can find it from
    // library templates.
    write_record_debug_text(out, inner, options);
}

// The quotes in the label exercise escaping, and the empty mass shows as None in debug text but
// null in JSON.
const Outer kOuter{"ISS \"Zarya\"", std::nullopt, Inner{1.5, true}, {60000, 5, velunor::time::TimeSystem::TT}};

TEST(CoreRecordFields, DebugTextFollowsTheFieldList) {
    std::string out;
    write_record_debug_text(out, kOuter, {});
    EXPECT_EQ(out,
              "Outer { label: \"ISS \\\"Zarya\\\"\", mass: None, inner: Inner { x: 1.5, flag: true }, "
              "epoch: ModifiedJulianDate { days: 60000, nanoseconds: 5, time_system: TT } }");
}

TEST(CoreRecordFields, JsonObjectFollowsTheFieldList) {
    std::string out;
    append_json_value(out, kOuter);
    EXPECT_EQ(out,
              "{\"label\":\"ISS \\\"Zarya\\\"\",\"mass\":null,\"inner\":{\"x\":1.5,\"flag\":true},"
              "\"epoch\":{\"days\":60000,\"nanoseconds\":5,\"time_system\":\"TT\"}}");
    Outer heavy = kOuter;
    heavy.mass = 420000.0;
    out.clear();
    append_json_value(out, heavy);
    // A whole-number double keeps its ".0"; the comma in the pattern marks where the number ends.
    EXPECT_NE(out.find("\"mass\":420000.0,"), std::string::npos) << out;
}

}  // namespace test_core_record_fields
}  // namespace
