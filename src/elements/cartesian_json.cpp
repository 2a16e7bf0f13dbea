/*
 * Converts Cartesian vectors and states to and from JSON text. Writing hands the record to the
 * core serialiser, while reading runs on two parallel paths: one pulls values from a live
 * JsonReader, the other walks a JsonContent tree already held in memory. On both paths a state's
 * member becomes a field index, a switch on that index fills one local state, and the first error
 * ends the read, so a caller receives a whole value or an error and never a half-filled state.
 * Both paths share the field names, the expectation texts and the same set of required fields.
 */
#include "elements/cartesian_json.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "core/record_fields.hpp"
#include "time/epoch_json.hpp"

namespace velunor::elements {
namespace {

using core::JsonReader;
using core::JsonResult;
using core::JsonStatus;
using core::JsonValueKind;

constexpr std::string_view kStructName = "struct CartesianState";
// The count is spelled out in the text, so it has to change together with the record; the
// static_assert on kFieldCount below stops the build when the number of fields moves away from 5.
constexpr std::string_view kArrayExpectation = "struct CartesianState with 5 elements";

// The member names in field order, as the record's field list gives them.
constexpr std::size_t kFieldCount = core::field_count_v<CartesianState>;
// Built at compile time by a lambda that is called on the spot. The counter advances once per
// visited field, so a name's index here equals its place in the record's field list.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = [] {
    std::array<std::string_view, kFieldCount> names{};
    std::size_t i = 0;
    core::for_each_field<CartesianState>([&](const auto& each) { names[i++] = each.name; });
    return names;
}();

// The values serve as positions in kFieldNames, in the `seen` arrays and in the array form alike,
// so they cannot be renumbered on their own.
enum Field : std::size_t { kEpoch = 0, kPosition = 1, kVelocity = 2, kAcceleration = 3, kReferenceFrame = 4 };
// Velocity and acceleration are read by the same code, so if the record swapped them the array
// form would still parse and store each in the other's place. This check turns such a reordering
// into a build error.
static_assert(kFieldCount == 5 && kFieldNames[kEpoch] == "epoch" && kFieldNames[kPosition] == "position" &&
                  kFieldNames[kVelocity] == "velocity" && kFieldNames[kAcceleration] == "acceleration" &&
                  kFieldNames[kReferenceFrame] == "reference_frame",
              "the reader's field indices follow the record's field order");

// null reads as no vector.
JsonResult<std::optional<CartesianVector>> read_optional_vector(JsonReader& reader) {
    // Peeking leaves the value in place, so whichever branch follows still has to consume it, the
    // null included.
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind == JsonValueKind::Null) {
        if (auto unit = reader.read_null(); !unit) return Err(std::move(unit).error());
        return std::optional<CartesianVector>{};
    }
    auto vector = read_json_vector(reader);
    if (!vector) return Err(std::move(vector).error());
    return std::optional<CartesianVector>{*vector};
}

// Reads the value of one field into `state`. Each value is parsed into a local first and assigned
// only on success; a null velocity or acceleration overwrites the member with an empty optional.
JsonStatus read_field(JsonReader& reader, Field field, CartesianState& state) {
    switch (field) {
        case kEpoch: {
            auto epoch = time::read_json_epoch(reader);
            if (!epoch) return Err(std::move(epoch).error());
            state.epoch = *epoch;
            break;
        }
        case kPosition: {
            auto position = read_json_vector(reader);
            if (!position) return Err(std::move(position).error());
            state.position = *position;
            break;
        }
        case kVelocity:
        case kAcceleration: {
            auto vector = read_optional_vector(reader);
            if (!vector) return Err(std::move(vector).error());
            (field == kVelocity ? state.velocity : state.acceleration) = *vector;
            break;
        }
        case kReferenceFrame: {
            auto frame = core::read_json_frame(reader);
            if (!frame) return Err(std::move(frame).error());
            state.reference_frame = *frame;
            break;
        }
    }
    return Unit{};
}

// Buffered content ---------------------------------------------------------------------------------

constexpr std::array<std::string_view, 1> kVectorFields = {"inner"};

// Converts at most the first three elements and checks the length afterwards, so a bad element is
// reported ahead of a wrong count. For example, ["a"] fails on the type of its element, [1,2]
// fails with length 2, and [1,2,3,"a"] fails with length 4 without its last element being
// converted.
JsonResult<std::array<double, 3>> buffered_triple(const core::JsonContent& content) {
    constexpr std::string_view kExpected = "a matrix array";
    if (content.kind != JsonValueKind::Array) return Err(core::content_invalid_type(content, kExpected));
    std::array<double, 3> components{};
    for (std::size_t i = 0; i < components.size() && i < content.elements.size(); ++i) {
        auto value = core::content_f64(content.elements[i]);
        if (!value) return Err(std::move(value).error());
        components[i] = *value;
    }
    if (content.elements.size() != components.size()) {
        return Err(core::content_invalid_length(content.elements.size(), kExpected));
    }
    return components;
}

JsonResult<std::optional<CartesianVector>> buffered_optional_vector(const core::JsonContent& content) {
    if (content.kind == JsonValueKind::Null) return std::optional<CartesianVector>{};
    auto vector = read_buffered_vector(content);
    if (!vector) return Err(std::move(vector).error());
    return std::optional<CartesianVector>{*vector};
}

// Buffered counterpart of read_field. An index outside 0 to 4 matches no case, leaves the state
// untouched and still counts as success.
JsonStatus read_buffered_field(std::size_t field, const core::JsonContent& value, CartesianState& state) {
    switch (static_cast<Field>(field)) {
        case kEpoch: {
            auto epoch = time::read_buffered_epoch(value);
            if (!epoch) return Err(std::move(epoch).error());
            state.epoch = *epoch;
            break;
        }
        case kPosition: {
            auto position = read_buffered_vector(value);
            if (!position) return Err(std::move(position).error());
            state.position = *position;
            break;
        }
        case kVelocity:
        case kAcceleration: {
            auto vector = buffered_optional_vector(value);
            if (!vector) return Err(std::move(vector).error());
            (field == kVelocity ? state.velocity : state.acceleration) = *vector;
            break;
        }
        case kReferenceFrame: {
            auto frame = core::read_buffered_frame(value);
            if (!frame) return Err(std::move(frame).error());
            state.reference_frame = *frame;
            break;
        }
    }
    return Unit{};
}

}  // namespace

// Both forms come from the records' field lists, so they follow the declared field order.
void write_json(std::string& out, const CartesianVector& vector) { core::append_json_value(out, vector); }
void write_json(std::string& out, const CartesianState& state) { core::append_json_value(out, state); }

std::string to_json(const CartesianVector& vector) {
    std::string out;
    write_json(out, vector);
    return out;
}

std::string to_json(const CartesianState& state) {
    std::string out;
    write_json(out, state);
    return out;
}

JsonResult<CartesianVector> read_json_vector(JsonReader& reader) {
    auto components = core::read_json_vector3(reader);
    if (!components) return Err(std::move(components).error());
    return CartesianVector{*components};
}

JsonResult<CartesianState> read_json_state(JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    // Starts with no velocity and no acceleration, which is what an object lacking those keys
    // returns. The default epoch, position and frame cannot slip through, because the object form
    // requires those keys.
    CartesianState state;
    if (*kind == JsonValueKind::Array) {
        if (auto entered = reader.enter_array(kStructName); !entered) return Err(std::move(entered).error());
        for (std::size_t index = 0; index < kFieldCount; ++index) {
            auto more = reader.next_element();
            if (!more) return Err(std::move(more).error());
            // `index` equals the number of values already read: [epoch, position] fails here with
            // length 2. An absent velocity or acceleration must therefore be written as null in
            // the array form.
            if (!*more) return Err(reader.invalid_length(index, kArrayExpectation));
            if (auto read = read_field(reader, static_cast<Field>(index), state); !read) {
                return Err(std::move(read).error());
            }
        }
        // Closing the array right after the fifth value is what holds this form to exactly five.
        if (auto end = reader.end_array(); !end) return Err(std::move(end).error());
        return state;
    }
    if (*kind != JsonValueKind::Object) return Err(reader.invalid_type(kStructName));
    std::array<bool, kFieldCount> seen{};
    auto members = core::read_object_fields(reader, kStructName, kFieldNames, seen, [&](std::size_t index) {
        return read_field(reader, static_cast<Field>(index), state);
    });
    if (!members) return Err(std::move(members).error());
    // Keys may come in any order, so absence is known only now. An object lacking both epoch and
    // reference_frame reports epoch.
    for (const Field required : {kEpoch, kPosition, kReferenceFrame}) {
        if (!seen[required]) return Err(reader.missing_field(kFieldNames[required]));
    }
    return state;
}

JsonResult<CartesianVector> read_buffered_vector(const core::JsonContent& content) {
    std::array<bool, 1> seen{};
    CartesianVector vector;
    // The callback can ignore its index because kVectorFields holds a single name.
    auto read = core::read_content_record(content, "struct CartesianVector", "struct CartesianVector with 1 element",
                                          kVectorFields, seen,
                                          [&](std::size_t, const core::JsonContent& value) -> JsonStatus {
                                              auto components = buffered_triple(value);
                                              if (!components) return Err(std::move(components).error());
                                              vector.inner = *components;
                                              return Unit{};
                                          });
    if (!read) return Err(std::move(read).error());
    // The vector starts at zero, so without this test content lacking "inner" would read as the
    // point (0, 0, 0).
    if (!seen[0]) return Err(core::content_missing_field("inner"));
    return vector;
}

JsonResult<CartesianState> read_buffered_state(const core::JsonContent& content) {
    std::array<bool, kFieldCount> seen{};
    CartesianState state;
    // read_content_record takes both the object and the array form, so there is no branch on the
    // kind here as in read_json_state.
    auto read = core::read_content_record(content, kStructName, kArrayExpectation, kFieldNames, seen,
                                          [&](std::size_t field, const core::JsonContent& value) {
                                              return read_buffered_field(field, value, state);
                                          });
    if (!read) return Err(std::move(read).error());
    for (const Field required : {kEpoch, kPosition, kReferenceFrame}) {
        if (!seen[required]) return Err(core::content_missing_field(kFieldNames[required]));
    }
    return state;
}

// Runs the same reader as for an embedded vector, so a standalone document accepts the same forms.
JsonResult<CartesianVector> vector_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](JsonReader& reader) { return read_json_vector(reader); });
}

JsonResult<CartesianState> state_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](JsonReader& reader) { return read_json_state(reader); });
}

}  // namespace velunor::elements
