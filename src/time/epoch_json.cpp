#include "time/epoch_json.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"

namespace velunor::time {
namespace {

using core::JsonError;
using core::JsonResult;

constexpr std::string_view kStructName = "struct RawModifiedJulianDate";
constexpr std::string_view kArrayExpectation = "struct RawModifiedJulianDate with 3 elements";
constexpr std::string_view kSystemExpectation = "enum TimeSystem";
constexpr std::array<std::string_view, 3> kFieldNames = {"days", "nanoseconds", "time_system"};
constexpr std::array<std::string_view, 6> kSystemNames = {"UTC", "TAI", "TT", "UT1", "TDB", "GPS"};

enum Field : std::size_t { kDays = 0, kNanoseconds = 1, kTimeSystem = 2 };

std::optional<Field> field_from_key(std::string_view key) {
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
        if (kFieldNames[i] == key) return static_cast<Field>(i);
    }
    return std::nullopt;
}

// The three values as read, before normalisation.
struct Parts {
    std::array<bool, 3> seen{};
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;
    TimeSystem system = TimeSystem::UTC;

    [[nodiscard]] std::optional<Field> first_missing() const {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (!seen[i]) return static_cast<Field>(i);
        }
        return std::nullopt;
    }
    // A document never yields a non-canonical epoch.
    [[nodiscard]] ModifiedJulianDate epoch() const { return ModifiedJulianDate::from_parts(days, nanoseconds, system); }
};

// ---- from text ---------------------------------------------------------------------------------

JsonResult<TimeSystem> read_time_system(core::JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind == core::JsonValueKind::String) {
        auto text = reader.read_string();
        if (!text) return Err(std::move(text).error());
        if (const auto system = time_system_from_name(*text)) return *system;
        return Err(reader.unknown_variant(*text, kSystemNames));
    }
    if (*kind != core::JsonValueKind::Object) return Err(reader.invalid_type(kSystemExpectation));
    // The externally tagged form of a unit variant: {"UTC":null}.
    if (auto entered = reader.enter_object(kSystemExpectation); !entered) return Err(std::move(entered).error());
    auto key = reader.next_key();
    if (!key) return Err(std::move(key).error());
    if (!*key) return Err(reader.invalid_length(0, "a map with a single key naming the time system"));
    const auto system = time_system_from_name(**key);
    if (!system) return Err(reader.unknown_variant(**key, kSystemNames));
    if (auto unit = reader.read_null(); !unit) return Err(std::move(unit).error());
    auto end = reader.next_key();
    if (!end) return Err(std::move(end).error());
    if (*end) return Err(reader.invalid_length(2, "a map with a single key naming the time system"));
    return *system;
}

core::JsonStatus read_field(core::JsonReader& reader, Field field, Parts& parts) {
    if (field == kTimeSystem) {
        auto system = read_time_system(reader);
        if (!system) return Err(std::move(system).error());
        parts.system = *system;
    } else {
        auto value = reader.read_i64();
        if (!value) return Err(std::move(value).error());
        (field == kDays ? parts.days : parts.nanoseconds) = *value;
    }
    parts.seen[field] = true;
    return Unit{};
}

// ---- from a tree -------------------------------------------------------------------------------

// How a tree value is named in messages, in the wording the text reader uses.
std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + core::float_debug(value.get<double>()) + "`";
        case nlohmann::json::value_t::string: return "string " + core::quoted(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::array: return "sequence";
        default: return "byte array";
    }
}

JsonError tree_error(std::string message) { return JsonError::without_position(std::move(message)); }

JsonError invalid_type(const nlohmann::json& value, std::string_view expected) {
    return tree_error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

JsonError unknown_variant(std::string_view name) {
    std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < kSystemNames.size(); ++i) {
        if (i > 0) message += ", ";
        message += '`';
        message += kSystemNames[i];
        message += '`';
    }
    return tree_error(std::move(message));
}

JsonResult<std::int64_t> integer_from_tree(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Err(tree_error("invalid value: integer `" + std::to_string(unsigned_value) + "`, expected i64"));
        }
        return static_cast<std::int64_t>(unsigned_value);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return Err(invalid_type(value, "i64"));
}

JsonResult<TimeSystem> system_from_tree(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (const auto system = time_system_from_name(text)) return *system;
        return Err(unknown_variant(text));
    }
    if (value.is_number_integer()) {
        const bool in_range = value.is_number_unsigned() ? value.get<std::uint64_t>() <= 5
                                                          : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 5;
        if (!in_range) {
            return Err(tree_error("invalid value: integer `" + value.dump() + "`, expected variant index 0 <= i < 6"));
        }
        return static_cast<TimeSystem>(value.get<std::int64_t>());
    }
    if (value.is_object() && value.size() == 1) {
        const auto member = value.items().begin();
        const auto system = time_system_from_name(member.key());
        if (!system) return Err(unknown_variant(member.key()));
        if (!member.value().is_null()) return Err(invalid_type(member.value(), "unit"));
        return *system;
    }
    return Err(invalid_type(value, kSystemExpectation));
}

core::JsonStatus field_from_tree(const nlohmann::json& value, Field field, Parts& parts) {
    if (field == kTimeSystem) {
        auto system = system_from_tree(value);
        if (!system) return Err(std::move(system).error());
        parts.system = *system;
    } else {
        auto integer = integer_from_tree(value);
        if (!integer) return Err(std::move(integer).error());
        (field == kDays ? parts.days : parts.nanoseconds) = *integer;
    }
    parts.seen[field] = true;
    return Unit{};
}

}  // namespace

void append_epoch_json(std::string& out, const ModifiedJulianDate& epoch) {
    out += "{\"days\":";
    core::append_json_i64(out, epoch.days);
    out += ",\"nanoseconds\":";
    core::append_json_i64(out, epoch.nanoseconds);
    out += ",\"time_system\":";
    core::append_json_string(out, name(epoch.time_system));
    out += '}';
}

std::string epoch_to_json(const ModifiedJulianDate& epoch) {
    std::string out;
    append_epoch_json(out, epoch);
    return out;
}

void write_json_optional_epoch_field(core::JsonCompound& c, std::string_view key,
                                     const std::optional<ModifiedJulianDate>& epoch) {
    core::write_json_optional_field(c, key, epoch, append_epoch_json);
}

JsonResult<ModifiedJulianDate> read_json_epoch(core::JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    Parts parts;
    if (*kind == core::JsonValueKind::Array) {
        if (auto entered = reader.enter_array(kStructName); !entered) return Err(std::move(entered).error());
        for (std::size_t index = 0; index < 3; ++index) {
            auto more = reader.next_element();
            if (!more) return Err(std::move(more).error());
            if (!*more) return Err(reader.invalid_length(index, kArrayExpectation));
            if (auto read = read_field(reader, static_cast<Field>(index), parts); !read) return Err(std::move(read).error());
        }
        if (auto end = reader.end_array(); !end) return Err(std::move(end).error());
        return parts.epoch();
    }
    if (*kind != core::JsonValueKind::Object) return Err(reader.invalid_type(kStructName));
    if (auto entered = reader.enter_object(kStructName); !entered) return Err(std::move(entered).error());
    for (;;) {
        auto key = reader.next_key();
        if (!key) return Err(std::move(key).error());
        if (!*key) break;
        const auto field = field_from_key(**key);
        if (!field) {
            if (auto skipped = reader.skip_value(); !skipped) return Err(std::move(skipped).error());
            continue;
        }
        if (parts.seen[*field]) return Err(reader.duplicate_field(kFieldNames[*field]));
        if (auto read = read_field(reader, *field, parts); !read) return Err(std::move(read).error());
    }
    if (const auto missing = parts.first_missing()) return Err(reader.missing_field(kFieldNames[*missing]));
    return parts.epoch();
}

JsonResult<ModifiedJulianDate> epoch_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](core::JsonReader& reader) { return read_json_epoch(reader); });
}

JsonResult<ModifiedJulianDate> epoch_from_json_value(const nlohmann::json& value) {
    Parts parts;
    if (value.is_object()) {
        for (const auto& member : value.items()) {
            const auto field = field_from_key(member.key());
            if (!field) continue;
            if (auto read = field_from_tree(member.value(), *field, parts); !read) return Err(std::move(read).error());
        }
        if (const auto missing = parts.first_missing()) {
            return Err(tree_error("missing field `" + std::string(kFieldNames[*missing]) + "`"));
        }
        return parts.epoch();
    }
    if (value.is_array()) {
        if (value.size() < 3) {
            return Err(tree_error("invalid length " + std::to_string(value.size()) + ", expected " +
                                  std::string(kArrayExpectation)));
        }
        for (std::size_t index = 0; index < 3; ++index) {
            if (auto read = field_from_tree(value[index], static_cast<Field>(index), parts); !read) {
                return Err(std::move(read).error());
            }
        }
        if (value.size() > 3) {
            return Err(tree_error("invalid length " + std::to_string(value.size()) + ", expected 3 elements in sequence"));
        }
        return parts.epoch();
    }
    return Err(invalid_type(value, kStructName));
}

}  // namespace velunor::time
