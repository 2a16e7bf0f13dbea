// The constellation container: construction, membership, the cache description and the member
// listings.
#include "objects/constellation/constellation.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include <sys/random.h>

#include "catalogs/tle_catalog.hpp"
#include "core/log.hpp"
#include "core/sip_hash.hpp"
#include "core/uuid.hpp"

namespace velunor::bodies {
namespace {

// Per-thread state behind MemberKeyHash::fresh. Once drawn is true, k0 holds the word the next
// hasher will take, not the one last handed out.
struct ThreadKeys {
    bool drawn = false;
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// Two words from the kernel's random source; a clock-derived pair only if that source fails,
// since the keys spread the map's buckets and guard no secret.
std::array<std::uint64_t, 2> random_words() {
    std::array<std::uint64_t, 2> words{};
    auto* bytes = reinterpret_cast<unsigned char*>(words.data());
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so each pass requests only the remainder:
    // after 10 of the 16 bytes, the next call asks for 6 at offset 10. Zero or a negative result
    // ends the loop.
    while (filled < sizeof(words)) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof(words) - filled, 0);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // A partial fill is discarded, because both words are replaced together.
    if (filled < sizeof(words)) {
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        words = {now ^ 0x9e3779b97f4a7c15ull, (now << 1) ^ reinterpret_cast<std::uintptr_t>(&words)};
    }
    return words;
}

}  // namespace

MemberKeyHash MemberKeyHash::fresh() {
    thread_local ThreadKeys keys;
    if (!keys.drawn) {
        const auto words = random_words();
        keys = {true, words[0], words[1]};
    }
    // The hasher is built before k0 moves on, so a thread that drew (7, 3) hands out (7, 3), then
    // (8, 3). The unsigned increment wraps at the top of its range.
    const MemberKeyHash hash{keys.k0, keys.k1};
    ++keys.k0;
    return hash;
}

// Both keys are written ahead of the text, so one identifier lands in different buckets under
// different keys. The keys of a hasher inside a filled map must not change, or lookups would miss
// stored members.
std::size_t MemberKeyHash::operator()(std::string_view key) const noexcept {
    core::SipHasher13 hasher;
    hasher.write_u64(k0);
    hasher.write_u64(k1);
    hasher.write_text(key);
    return static_cast<std::size_t>(hasher.finish());
}

Constellation Constellation::create(std::optional<std::string> name) {
    Constellation constellation;
    constellation.id = core::random_uuid();
    constellation.name = std::move(name);
    return constellation;
}

// Leaves spare_arcs alone as well; only clear_ephemeris_cache empties both.
void Constellation::reset_cache_window() noexcept {
    ephemeris_cache_start.reset();
    ephemeris_cache_end.reset();
    ephemeris_cache_step.reset();
    ephemeris_cache_frame.reset();
    ephemeris_cache_device.reset();
    frame_flip_snapshot.reset();
}

// The clone is complete before the map is touched, so the argument may be the very member being
// replaced. The satellite's own id is not set to the key here, unlike in from_tle_catalog.
void Constellation::add_satellite(std::string key, const Satellite& satellite) {
    satellites.insert_or_assign(std::move(key), satellite.clone());
    reset_cache_window();
}

std::optional<Satellite> Constellation::remove_satellite(std::string_view key) {
    auto found = satellites.find(key);
    if (found == satellites.end()) return std::nullopt;
    // The member is moved out first because erase destroys the map node that holds it.
    Satellite member = std::move(found->second);
    satellites.erase(found);
    reset_cache_window();
    return member;
}

// The pointer survives insertions and rehashing, since the map keeps each element in its own node,
// but not the removal of that member.
const Satellite* Constellation::find(std::string_view key) const {
    auto found = satellites.find(key);
    return found == satellites.end() ? nullptr : &found->second;
}

std::vector<std::string> Constellation::collect_ids() const {
    std::vector<std::string> ids;
    ids.reserve(satellites.size());
    for (const auto& [key, member] : satellites) ids.push_back(key);
    return ids;
}

std::vector<std::string> Constellation::sorted_ids() const {
    std::vector<std::string> ids = collect_ids();
    std::sort(ids.begin(), ids.end(),
              [](const std::string& a, const std::string& b) { return constellation::id_less(a, b); });
    return ids;
}

void Constellation::set_cache_range(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end) {
    // Resetting first keeps the step, frame and device of an earlier grid from being paired with
    // the new range.
    reset_cache_window();
    ephemeris_cache_start = start;
    ephemeris_cache_end = end;
}

void Constellation::set_cache_grid(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                                   const time::TimeSpan& step, core::ReferenceFrame frame) {
    // Must precede the two assignments below, since it resets the step and frame. The device stays
    // unset for a declared grid.
    set_cache_range(start, end);
    ephemeris_cache_step = step;
    ephemeris_cache_frame = frame;
}

void Constellation::clear_ephemeris_cache() {
    reset_cache_window();
    for (auto& [key, member] : satellites) member.ephemeris.reset();
    spare_arcs.arcs.clear();
}

namespace constellation {

// Digits compare as characters: "10" comes before "9", and "25" before "255".
bool id_less(std::string_view a, std::string_view b) noexcept {
    // std::string_view compares through char_traits<char>, whose order is that of unsigned char.
    return a < b;
}

Constellation from_tle_catalog(const catalogs::TLECatalog& catalog) {
    const std::vector<std::string> keys = catalog.keys();
    VELUNOR_LOG(log::Level::Info, kConstellationLogTarget, "Building constellation from TLE catalog with {} entries",
                keys.size());
    Constellation constellation = Constellation::create(catalog.name);
    constellation.satellites.reserve(keys.size());
    for (const std::string& key : keys) {
        std::optional<elements::TLE> tle = catalog.get(key);
        if (!tle) continue;
        Satellite satellite = Satellite::from_tle(std::move(*tle));
        satellite.id = key;
        // A repeated key would overwrite the earlier satellite, and entries without an element set
        // are skipped, so the closing count is taken from the map and can be below the number of
        // keys.
        constellation.satellites.insert_or_assign(key, std::move(satellite));
    }
    constellation.reset_cache_window();
    VELUNOR_LOG(log::Level::Info, kConstellationLogTarget, "Constellation built with {} satellites from TLE catalog",
                constellation.satellites.size());
    return constellation;
}

// The pointers refer into the constellation's own map, so it must outlive the entries and no
// listed member may be removed while they are in use.
std::vector<std::pair<const std::string*, const Satellite*>> collect_satellite_entries(
    const Constellation& constellation) {
    std::vector<std::pair<const std::string*, const Satellite*>> entries;
    entries.reserve(constellation.satellites.size());
    for (const auto& [key, member] : constellation.satellites) entries.emplace_back(&key, &member);
    return entries;
}

}  // namespace constellation

}  // namespace velunor::bodies
