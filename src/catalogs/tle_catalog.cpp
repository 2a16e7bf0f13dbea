#include "catalogs/tle_catalog.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/line_reader.hpp"
#include "core/log.hpp"
#include "core/text_parse.hpp"
#include "core/thread_pool.hpp"
#include "core/utf8_text.hpp"
#include "elements/tle/tle_parser.hpp"

namespace velunor::catalogs {
namespace {

using elements::TLE;

constexpr std::string_view kLogTarget = "velunor::catalogs::tle_catalog";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Bytes read from the file per system call.
constexpr std::size_t kReadBufferBytes = std::size_t{1} << 16;
// A lone carriage return ends a line of a file as it does in a text (split_at_carriage_returns),
// also in the line an invalid byte is reported at.
constexpr core::LineReadOptions kLineReading{false, std::nullopt, false, true};

TLECatalogError fail(std::string message) { return InvalidTleFile{std::move(message)}; }

// One element set of a file: its two lines, the name of its name line (if any) and the numbers of
// its two lines in the text (1-based, blank lines counted), for messages.
struct Block {
    std::optional<std::string_view> name;
    std::string_view line1;
    std::string_view line2;
    std::size_t line1_number = 0;
    std::size_t line2_number = 0;
};

struct Grouping {
    std::vector<Block> blocks;
    std::optional<std::string> error;  // where grouping stopped; the blocks before it stand
};

// A name line as the set's name: without a leading "0 " (the three-line format's line number),
// trimmed at both ends.
std::string_view block_name(std::string_view line) {
    if (line.size() > 1 && line[0] == '0' && line[1] == ' ') line.remove_prefix(2);
    return core::trim_whitespace(line);
}

// A line that cannot be a name: a line 2 (its number, a blank, and the 68 columns of the
// format) standing where a name or a line 1 belongs. Taken as a name, it would silently rename
// the set after it and drop the set it belongs to.
bool is_orphan_line2(std::string_view line) { return line.size() >= 68 && line[0] == '2' && line[1] == ' '; }

// A line shaped as a line 1 (its number, a blank, and the 68 columns of the format).
bool is_line1_shaped(std::string_view line) { return line.size() >= 68 && line[0] == '1' && line[1] == ' '; }

// A line that begins as a line 1 begins: its number, a blank and a catalogue number in columns
// 3-7, decimal or Alpha-5, as far as the line reaches. Such a line is never a name ("1HOPSAT" and
// "1 HOPSAT" are): cut short, it is a damaged line 1, and taken for a name it would silently name
// the set after it and drop its own.
bool starts_as_line1(std::string_view line) {
    if (line.size() < 3 || line[0] != '1' || line[1] != ' ') return false;
    if (line.size() >= 7) return elements::parse_tle_satellite_number(line).ok();
    // A line cut inside the number: the number's leading blanks, then its first digits.
    const std::string_view field = core::trim_whitespace(line.substr(2));
    return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The kept lines (each without trailing white space and not blank) with their line numbers in
// the text (1-based, blank lines counted), for messages.
struct KeptLines {
    std::vector<std::string_view> text;
    std::vector<std::size_t> number;
};

Grouping group_blocks(const KeptLines& kept) {
    const std::vector<std::string_view>& lines = kept.text;
    const auto at = [&](std::size_t i) { return kept.number[i]; };
    Grouping out;
    out.blocks.reserve(lines.size() / 2);
    const std::size_t n = lines.size();
    std::size_t i = 0;
    while (i < n) {
        // A line beginning with '1' is a set's line 1, unless it does not begin as one and a line 1
        // and a line 2 follow it: then it is the name line of that set ("1HOPSAT").
        const bool names_next = i + 2 < n && lines[i + 1].front() == '1' && lines[i + 2].front() == '2';
        const bool begins_as_line1 = is_line1_shaped(lines[i]) || starts_as_line1(lines[i]);
        if (lines[i].front() == '1' && (begins_as_line1 || !names_next)) {
            if (i + 1 >= n) {
                out.error = fmt::format("Incomplete TLE at line {}", at(i));
                break;
            }
            if (lines[i + 1].front() != '2') {
                // A cut line 1 is the fault, not the line after it.
                out.error = begins_as_line1 && lines[i].size() < 68
                                ? fmt::format("Truncated TLE line1 without its line2 at line {} (len={}, need 68): {}",
                                              at(i), lines[i].size(), lines[i])
                                : fmt::format("Expected line2 at line {}", at(i + 1));
                break;
            }
            out.blocks.push_back(Block{std::nullopt, lines[i], lines[i + 1], at(i), at(i + 1)});
            i += 2;
            continue;
        }
        if (is_orphan_line2(lines[i])) {
            out.error = fmt::format("Expected line1 before line2 at line {}", at(i));
            break;
        }
        if (i + 2 >= n) {
            out.error = fmt::format("Incomplete 3LE at line {}", at(i));
            break;
        }
        if (lines[i + 1].front() != '1' || lines[i + 2].front() != '2') {
            out.error = fmt::format("Invalid 3LE block starting at line {}", at(i));
            break;
        }
        out.blocks.push_back(Block{block_name(lines[i]), lines[i + 1], lines[i + 2], at(i + 1), at(i + 2)});
        i += 3;
    }
    return out;
}

// Reads one block. The element-set reader refuses two lines that carry different satellite
// numbers; the catalogue names the block's line as well, so it tells that case first. A fault of
// one line names that line: line 2's own number when the fault lies in line 2, which may be more
// than one past line 1 when blank lines stand between them.
Result<TLE, std::string> parse_block(const Block& block) {
    const auto line1_number = elements::parse_tle_satellite_number(block.line1);
    const auto line2_number = elements::parse_tle_satellite_number(block.line2);
    if (line1_number && line2_number && *line1_number != *line2_number) {
        return Err{fmt::format("Satellite number {} of line2 does not match {} of line1 in the TLE at line {}",
                               *line2_number, *line1_number, block.line1_number)};
    }
    auto tle = TLE::from_lines(block.line1, block.line2,
                               block.name ? std::optional<std::string>(std::string(*block.name)) : std::nullopt);
    if (!tle) {
        const elements::InvalidTle* invalid = tle.error().get_if<elements::InvalidTle>();
        if (invalid != nullptr && invalid->line == 2) {
            return Err{fmt::format("{} (line 2 of the TLE, at line {})", tle.error().display(), block.line2_number)};
        }
        return Err{fmt::format("{} (the TLE at line {})", tle.error().display(), block.line1_number)};
    }
    return std::move(tle).value();
}

// The element sets of the kept lines.
Result<TLECatalog, std::string> catalog_from_lines(const KeptLines& lines) {
    Grouping grouping = group_blocks(lines);
    const std::vector<Block>& blocks = grouping.blocks;

    // Blocks share nothing, so they are read on the pool, each into its own slot.
    std::vector<std::optional<TLE>> sets(blocks.size());
    std::vector<std::string> errors(blocks.size());
    core::parallel_for(blocks.size(), [&](std::size_t i) {
        auto parsed = parse_block(blocks[i]);
        if (parsed) {
            sets[i].emplace(std::move(parsed).value());
        } else {
            errors[i] = std::move(parsed).error();
        }
    });
    // A failing set lies before the place where grouping stopped, so its error comes first.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!sets[i]) return Err{std::move(errors[i])};
    }
    if (grouping.error) return Err{std::move(*grouping.error)};

    TLECatalog catalog;
    catalog.entries.reserve(sets.size());
    for (auto& set : sets) catalog.add_tle(std::move(*set));
    return catalog;
}

// Takes the lines of one line-feed-delimited piece of text: a lone carriage return ends a line
// too (files written with classic Mac OS line ends). Each line is kept without its trailing white
// space, unless it is blank; `number` counts every line, blank ones included.
template <class Keep>
void split_at_carriage_returns(std::string_view piece, std::size_t& number, Keep&& keep) {
    while (true) {
        const std::size_t end = piece.find('\r');
        const std::string_view line = elements::trim_tle_line_end(piece.substr(0, end));
        ++number;
        if (!line.empty()) keep(line, number);
        if (end == std::string_view::npos) return;
        piece.remove_prefix(end + 1);
    }
}

// "stream did not contain valid UTF-8 (line 3, byte offset 87)".
std::string invalid_utf8_text(std::optional<std::size_t> line, std::uint64_t offset) {
    if (line) return fmt::format("stream did not contain valid UTF-8 (line {}, byte offset {})", *line, offset);
    return fmt::format("stream did not contain valid UTF-8 (byte offset {})", offset);
}

}  // namespace

std::string satellite_id_from_norad_id(std::uint32_t norad_id) {
    if (norad_id < 100000 || norad_id >= 340000) return fmt::format("{}", norad_id);
    // 10..17 are A..H, 18..22 J..N, 23..33 P..Z: the letters skip I and O.
    static constexpr std::string_view kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    const std::uint32_t q = norad_id / 10000;
    return fmt::format("{}{:04}", kLetters[q - 10], norad_id % 10000);
}

std::optional<TLE> TLECatalog::insert(std::string key, TLE tle) {
    // try_emplace leaves both arguments untouched when the key is present, so one look-up serves.
    auto [it, inserted] = entries.try_emplace(std::move(key), std::move(tle));
    if (inserted) return std::nullopt;
    return std::exchange(it->second, std::move(tle));
}

std::string TLECatalog::add_tle(TLE tle) {
    std::string key = satellite_id_from_norad_id(tle.satellite_number);
    insert(key, std::move(tle));
    return key;
}

std::optional<TLE> TLECatalog::get(std::string_view key) const {
    if (auto it = entries.find(key); it != entries.end()) return it->second;
    return std::nullopt;
}

std::optional<TLE> TLECatalog::remove(std::string_view key) {
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    TLE removed = std::move(it->second);
    entries.erase(it);
    return removed;
}

std::vector<std::string> TLECatalog::keys() const {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(entry.first);
    // std::string compares as unsigned bytes (char_traits<char>::compare), a prefix first.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<TLE> TLECatalog::get_by_norad_id(std::uint32_t norad_id) const {
    if (entries.empty()) return std::nullopt;
    if (auto it = entries.find(satellite_id_from_norad_id(norad_id));
        it != entries.end() && it->second.satellite_number == norad_id) {
        return it->second;
    }
    for (const auto& entry : entries) {
        if (entry.second.satellite_number == norad_id) return entry.second;
    }
    return std::nullopt;
}

Result<TLECatalog, TLECatalogError> TLECatalog::from_tle_text(std::string_view text) {
    if (const auto bad = core::first_invalid_utf8(text)) return Err{fail(invalid_utf8_text(std::nullopt, *bad))};
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    KeptLines lines;
    std::size_t number = 0;
    core::for_each_line(text, [&](std::string_view piece) {
        split_at_carriage_returns(piece, number, [&](std::string_view line, std::size_t at) {
            lines.text.push_back(line);
            lines.number.push_back(at);
        });
        return true;
    });
    auto catalog = catalog_from_lines(lines);
    if (!catalog) return Err{fail(std::move(catalog).error())};
    return std::move(catalog).value();
}

Result<TLECatalog, TLECatalogError> TLECatalog::from_tle_file(const std::string& path) {
    VELUNOR_LOG(log::Level::Info, kLogTarget, "Loading TLE catalog from {}", path);
    // The system takes a path up to its first NUL byte: such a path would name another file.
    if (path.find('\0') != std::string::npos) return Err{fail("file name contained an unexpected NUL byte")};

    // The kept lines are copied into one buffer as they are read and viewed there afterwards.
    std::string kept;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length in `kept`
    KeptLines lines;
    std::size_t number = 0;
    bool first = true;
    Status<TLECatalogError> read = core::read_lines(
        path, kReadBufferBytes, [&](std::optional<std::size_t> bytes) { kept.reserve(bytes.value_or(0)); },
        [&](std::string_view piece) -> Status<TLECatalogError> {
            if (first && piece.starts_with(kByteOrderMark)) piece.remove_prefix(kByteOrderMark.size());
            first = false;
            split_at_carriage_returns(piece, number, [&](std::string_view line, std::size_t at) {
                spans.emplace_back(kept.size(), line.size());
                kept.append(line);
                lines.number.push_back(at);
            });
            return Unit{};
        },
        [&](const core::FileReadError& error) {
            // Content faults name the file; a file that cannot be opened or read keeps the
            // system's message.
            if (error.kind == core::FileReadError::Kind::InvalidUtf8) {
                return fail(fmt::format("{}: {}", path, invalid_utf8_text(error.line, error.offset)));
            }
            return fail(error.message());
        },
        kLineReading);
    if (!read) return Err{std::move(read).error()};

    lines.text.reserve(spans.size());
    for (const auto& [offset, length] : spans) lines.text.push_back(std::string_view(kept).substr(offset, length));
    auto catalog = catalog_from_lines(lines);
    if (!catalog) return Err{fail(fmt::format("{}: {}", path, catalog.error()))};
    catalog->name = path;
    if (catalog->count() == 0) {
        // Almost always a wrong or truncated file rather than an empty catalogue by intent.
        VELUNOR_LOG(log::Level::Warn, kLogTarget, "Loaded 0 TLEs from {}: the file holds no element set", path);
    } else {
        VELUNOR_LOG(log::Level::Info, kLogTarget, "Loaded {} TLEs from {}", catalog->count(), path);
    }
    return std::move(catalog).value();
}

}  // namespace velunor::catalogs
