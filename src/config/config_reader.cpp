// Reading configs.toml's document into a Config: the value rules of counts, floats, texts and
// records, applied through one small field table per record. This is the only file that includes
// toml++, a heavy header, which is compiled here header-only without exceptions.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <tuple>

#include "config/config.hpp"

namespace velunor::config {
namespace {

using Read = Status<ConfigReadError>;

constexpr std::string_view kCount = "a non-negative integer";
constexpr std::string_view kFloat = "a float or an integer";
constexpr std::string_view kText = "a string";
constexpr std::string_view kRecord = "a table or an array";

// The smallest arrays a record accepts by position: the gpu array may leave out only its last
// count, the association array nothing.
constexpr std::size_t kGpuMinimumLength = 6;
constexpr std::size_t kAssociationMinimumLength = 12;

std::string_view kind_text(const toml::node& node) {
    if (node.is_array_of_tables()) return "an array of tables";
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a float";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

InvalidType invalid_type(const toml::node& node, const std::string& key, std::string_view expected) {
    const toml::source_position& at = node.source().begin;
    return InvalidType{key, kind_text(node), expected, at.line, at.column};
}

std::string child_key(std::string_view parent, std::string_view name) {
    std::string key(parent);
    if (!key.empty()) key += '.';
    key += name;
    return key;
}

// ---- values ------------------------------------------------------------------------------------

// An unsigned count: a TOML integer of 0 or more. A float is refused even when it is whole (4.0).
Read read_value(const toml::node& node, const std::string& key, std::uint64_t& out) {
    const auto* integer = node.as_integer();
    if (integer == nullptr) return Err{invalid_type(node, key, kCount)};
    const std::int64_t value = integer->get();
    if (value < 0) {
        const toml::source_position& at = node.source().begin;
        return Err{InvalidValue{key, value, kCount, at.line, at.column}};
    }
    out = static_cast<std::uint64_t>(value);
    return Unit{};
}

// A float, or an integer taken as the float of equal value; no range check (NaN and infinities pass).
Read read_value(const toml::node& node, const std::string& key, double& out) {
    if (const auto* number = node.as_floating_point()) {
        out = number->get();
        return Unit{};
    }
    if (const auto* integer = node.as_integer()) {
        out = static_cast<double>(integer->get());
        return Unit{};
    }
    return Err{invalid_type(node, key, kFloat)};
}

// A TOML string; an unquoted date-time is not one.
Read read_value(const toml::node& node, const std::string& key, std::string& out) {
    const auto* text = node.as_string();
    if (text == nullptr) return Err{invalid_type(node, key, kText)};
    out = text->get();
    return Unit{};
}

Read read_value(const toml::node& node, const std::string& key, GPUThresholds& out);
Read read_value(const toml::node& node, const std::string& key, estimation::AssociationConfig& out);

// An optional field is set only by a value that reads successfully.
template <class T>
Read read_value(const toml::node& node, const std::string& key, std::optional<T>& out) {
    T value{};
    Read read = read_value(node, key, value);
    if (read) out = std::move(value);
    return read;
}

// ---- records -----------------------------------------------------------------------------------

enum class Presence : bool { Optional, Required };

template <class R>
struct Field {
    std::string_view name;
    Presence presence;
    Read (*read)(const toml::node& node, const std::string& key, R& record);
};

template <class M>
struct MemberOf;
template <class T, class R>
struct MemberOf<T R::*> {
    using record = R;
};

template <auto Member>
Read read_member(const toml::node& node, const std::string& key, typename MemberOf<decltype(Member)>::record& record) {
    return read_value(node, key, record.*Member);
}

template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::record> field(std::string_view name,
                                                                  Presence presence = Presence::Optional) {
    return {name, presence, &read_member<Member>};
}

// The fields a table names, read in document order so that the fault reported is the first one of
// the file; keys no field names are skipped without looking at their values. A required field
// the table lacks is reported after every present one has been read.
template <class R, std::size_t N>
Read read_table_fields(const toml::table& table, std::string_view key, const Field<R> (&fields)[N], R& record) {
    struct Present {
        std::size_t field = 0;
        const toml::node* value = nullptr;
        std::tuple<std::uint32_t, std::uint32_t> at{};
    };
    std::array<Present, N> present{};
    std::size_t count = 0;
    for (auto&& [name, value] : table) {
        for (std::size_t i = 0; i < N; ++i) {
            if (name.str() != fields[i].name) continue;
            const toml::source_position& at = name.source().begin;
            present[count++] = Present{i, &value, {at.line, at.column}};
            break;
        }
    }
    // An insertion sort: a record has at most a dozen fields.
    for (std::size_t k = 1; k < count; ++k) {
        const Present next = present[k];
        std::size_t j = k;
        for (; j > 0 && next.at < present[j - 1].at; --j) present[j] = present[j - 1];
        present[j] = next;
    }
    std::array<bool, N> seen{};
    for (std::size_t k = 0; k < count; ++k) {
        const Field<R>& f = fields[present[k].field];
        if (Read read = f.read(*present[k].value, child_key(key, f.name), record); !read) return read;
        seen[present[k].field] = true;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].presence == Presence::Required && !seen[i]) {
            const toml::source_position& at = table.source().begin;
            return Err{MissingField{std::string(key), fields[i].name, at.line, at.column}};
        }
    }
    return Unit{};
}

// A record value: a table read by name, or an array read by position in declaration order
// (elements past the last field are ignored). Any other value, an array of tables included, is
// refused.
template <class R, std::size_t N>
Read read_record(const toml::node& value, const std::string& key, const Field<R> (&fields)[N],
                 std::size_t minimum_length, R& record) {
    if (const toml::table* table = value.as_table()) return read_table_fields(*table, key, fields, record);
    const toml::array* array = value.as_array();
    if (array == nullptr || array->is_array_of_tables()) return Err{invalid_type(value, key, kRecord)};
    const std::size_t used = std::min(array->size(), N);
    for (std::size_t i = 0; i < used; ++i) {
        const std::string element_key = key + "[" + std::to_string(i) + "]";
        if (Read read = fields[i].read(*array->get(i), element_key, record); !read) return read;
    }
    if (array->size() < minimum_length) {
        const toml::source_position& at = value.source().begin;
        return Err{InvalidLength{key, array->size(), minimum_length, at.line, at.column}};
    }
    return Unit{};
}

constexpr Field<GPUThresholds> kGpuFields[] = {
    field<&GPUThresholds::generated>("generated"),
    field<&GPUThresholds::gpu_name>("gpu_name"),
    field<&GPUThresholds::gpu_backend>("gpu_backend"),
    field<&GPUThresholds::benchmarked_thread_count>("benchmarked_thread_count"),
    field<&GPUThresholds::sgp4_work_items>("sgp4_work_items", Presence::Required),
    field<&GPUThresholds::xp_work_items>("xp_work_items", Presence::Required),
    field<&GPUThresholds::integrator_work_items>("integrator_work_items"),
};

using estimation::AssociationConfig;
constexpr Field<AssociationConfig> kAssociationFields[] = {
    field<&AssociationConfig::high_range>("high_range", Presence::Required),
    field<&AssociationConfig::medium_range>("medium_range", Presence::Required),
    field<&AssociationConfig::low_range>("low_range", Presence::Required),
    field<&AssociationConfig::high_range_rate>("high_range_rate", Presence::Required),
    field<&AssociationConfig::medium_range_rate>("medium_range_rate", Presence::Required),
    field<&AssociationConfig::low_range_rate>("low_range_rate", Presence::Required),
    field<&AssociationConfig::high_angle_rate>("high_angle_rate", Presence::Required),
    field<&AssociationConfig::medium_angle_rate>("medium_angle_rate", Presence::Required),
    field<&AssociationConfig::low_angle_rate>("low_angle_rate", Presence::Required),
    field<&AssociationConfig::high_fdoa>("high_fdoa", Presence::Required),
    field<&AssociationConfig::medium_fdoa>("medium_fdoa", Presence::Required),
    field<&AssociationConfig::low_fdoa>("low_fdoa", Presence::Required),
};

constexpr Field<Config> kConfigFields[] = {
    field<&Config::max_thread_count>("max_thread_count"),
    field<&Config::gpu>("gpu"),
    field<&Config::association>("association"),
    field<&Config::xp_cache_budget_bytes>("xp_cache_budget_bytes"),
};

// A missing integrator_work_items keeps its default of 4000; the text keys and
// benchmarked_thread_count stay unset.
Result<GPUThresholds, ConfigReadError> read_gpu_table(const toml::node& value, const std::string& key) {
    GPUThresholds thresholds;
    if (Read read = read_record(value, key, kGpuFields, kGpuMinimumLength, thresholds); !read) {
        return Err{std::move(read).error()};
    }
    return thresholds;
}

// All twelve keys are required: the defaults apply only as a whole, when the table is absent.
Result<AssociationConfig, ConfigReadError> read_association_table(const toml::node& value, const std::string& key) {
    AssociationConfig association;
    if (Read read = read_record(value, key, kAssociationFields, kAssociationMinimumLength, association); !read) {
        return Err{std::move(read).error()};
    }
    return association;
}

Read read_value(const toml::node& node, const std::string& key, GPUThresholds& out) {
    Result<GPUThresholds, ConfigReadError> read = read_gpu_table(node, key);
    if (!read) return Err{std::move(read).error()};
    out = std::move(read).value();
    return Unit{};
}

Read read_value(const toml::node& node, const std::string& key, AssociationConfig& out) {
    Result<AssociationConfig, ConfigReadError> read = read_association_table(node, key);
    if (!read) return Err{std::move(read).error()};
    out = read.value();
    return Unit{};
}

// None of the four root keys is required; other root keys are skipped whatever they hold.
Result<Config, ConfigReadError> read_config_root(const toml::table& root) {
    Config config;
    if (Read read = read_table_fields(root, "", kConfigFields, config); !read) return Err{std::move(read).error()};
    return config;
}

}  // namespace

Result<Config, ConfigReadError> parse_config_text(std::string_view text) {
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        const toml::source_position& at = error.source().begin;
        return Err{TomlSyntax{std::string(error.description()), at.line, at.column}};
    }
    return read_config_root(parsed.table());
}

}  // namespace velunor::config
