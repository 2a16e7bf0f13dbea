// The TLE catalog: a named in-memory map from satellite identifier texts to two-line element sets,
// and its reader of two- and three-line element-set files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error_family.hpp"
#include "core/result.hpp"
#include "elements/tle/tle.hpp"

namespace velunor::catalogs {

// A failure of reading an element-set file; the display text is the message (the system's error
// description, the UTF-8 refusal, a grouping error or the element-set reader's own text).
struct InvalidTleFile {
    static constexpr std::string_view kind_name = "InvalidTleFile";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidTleFile&) const = default;
};
enum class TLECatalogErrorKind : std::uint8_t { InvalidTleFile };
class TLECatalogError : public core::ErrorFamily<TLECatalogErrorKind, InvalidTleFile> {
public:
    using ErrorFamily::ErrorFamily;
};

// The catalog key of a NORAD catalogue number: decimal below 100000 and from 340000 on, Alpha-5
// (A0000 .. Z9999, without I and O) in between.
[[nodiscard]] std::string satellite_id_from_norad_id(std::uint32_t norad_id);

struct TLECatalog {
    // Keys are exact byte strings; look-ups take a view without building a string.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    using Entries = std::unordered_map<std::string, elements::TLE, KeyHash, std::equal_to<>>;

    std::optional<std::string> name;
    Entries entries;

    [[nodiscard]] std::size_t count() const noexcept { return entries.size(); }
    [[nodiscard]] bool contains(std::string_view key) const { return entries.find(key) != entries.end(); }

    // Stores the set under the key. An entry already under the key keeps its key and has its set
    // replaced; the replaced set is returned.
    std::optional<elements::TLE> insert(std::string key, elements::TLE tle);
    // Stores the set under the key of its satellite number and returns that key.
    std::string add_tle(elements::TLE tle);
    [[nodiscard]] std::optional<elements::TLE> get(std::string_view key) const;
    // Removes the entry under the key and returns its set; none (and no change) without one.
    std::optional<elements::TLE> remove(std::string_view key);
    // All keys, ascending by bytes.
    [[nodiscard]] std::vector<std::string> keys() const;
    // A set with this satellite number: the one under its canonical key if that holds it,
    // otherwise the first found by a scan in map order.
    [[nodiscard]] std::optional<elements::TLE> get_by_norad_id(std::uint32_t norad_id) const;
    void clear() noexcept { entries.clear(); }

    // Reads an element-set file of two- and three-line blocks into a new catalog named by the
    // path. Any failure (the file, its grouping, any one set) fails the whole read.
    [[nodiscard]] static Result<TLECatalog, TLECatalogError> from_tle_file(const std::string& path);
    // The same reader over text already in memory; the catalog has no name.
    [[nodiscard]] static Result<TLECatalog, TLECatalogError> from_tle_text(std::string_view text);
};

}  // namespace velunor::catalogs
