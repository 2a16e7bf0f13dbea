// Constellation: the Python class of velunor.bodies. Its item table is constellation_items.def:
// each member's item comes from the .cpp file of its group (this file for the membership and the
// mapping protocol, constellation_cache.cpp for the ephemeris cache, ...).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_items.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/catalogs/catalogs_classes.hpp"
#include "core/log.hpp"

namespace velunor::bindings {
namespace constellation_items {
namespace {
namespace bodies_constellation_constellation_local {

using bodies::Constellation;
using bodies::Satellite;

// Serves both add_satellite and c[key] = satellite, so the two replace an existing member in the
// same way. The key is taken by value and moved on; the satellite comes by const reference and is
// left unchanged.
void add_entry(Constellation& constellation, std::string satellite_id, const Satellite& satellite) {
    constellation.add_satellite(std::move(satellite_id), satellite);
}

// An absent key is an ordinary answer here and becomes None; item_entry is the variant that treats
// it as an error.
std::optional<Satellite> get_entry(const Constellation& constellation, std::string_view satellite_id) {
    const Satellite* member = constellation.find(satellite_id);
    if (member == nullptr) return std::nullopt;
    // The caller gets a clone rather than the pointer from find, because a later change of
    // membership could leave that pointer dangling. Changes made to the clone do not reach the
    // member.
    return member->clone();
}

// The member leaves the constellation, so it is handed over as it is, with no clone as in
// get_entry. An absent key gives an empty optional, hence None.
std::optional<Satellite> remove_entry(Constellation& constellation, std::string_view satellite_id) {
    return constellation.remove_satellite(satellite_id);
}

// Backs c[key]. The lookup and the clone are those of get_entry, but a missing key is returned as
// KeyNotFound carrying its text, which Python sees as KeyError.
Result<Satellite, KeyNotFound> item_entry(const Constellation& constellation, std::string_view satellite_id) {
    const Satellite* member = constellation.find(satellite_id);
    if (member == nullptr) return Err{KeyNotFound{std::string(satellite_id)}};
    return member->clone();
}

// Backs del c[key]. The removed satellite is dropped at once and only its presence is tested, so
// an absent key is an error here while remove_satellite returns None for it.
Status<KeyNotFound> delete_entry(Constellation& constellation, std::string_view satellite_id) {
    if (!constellation.remove_satellite(satellite_id)) return Err{KeyNotFound{std::string(satellite_id)}};
    return Unit{};
}

// Tests the pointer only, so asking whether a key exists clones no satellite.
bool contains_entry(const Constellation& constellation, std::string_view satellite_id) {
    return constellation.find(satellite_id) != nullptr;
}

// The iterator of a list of the keys taken now: later changes do not reach it.
PyObject* iterate_entry(const Constellation& constellation) {
    // convert builds a new list and steal takes over its reference, so the list is released on
    // every path out. A null result means the conversion failed, and the null is passed on to the
    // caller.
    PyRef keys = PyRef::steal(IntoPython<std::vector<std::string>>::convert(constellation.sorted_ids()));
    if (!keys) return nullptr;
    // The iterator holds its own reference to the list, which therefore outlives the release of
    // keys at the end of this function.
    return PyObject_GetIter(keys.get());
}

Constellation from_tle_catalog_entry(const catalogs::TLECatalog& catalog) {
    return bodies::constellation::from_tle_catalog(catalog);
}

// Used by both name() and set_name(), so the attribute carries one text whichever item supplies
// it.
constexpr const char* kNameDoc = "Human-readable name, or None; assign a str to set it, None to clear it.";

}  // namespace bodies_constellation_constellation_local
}  // namespace

// The item table calls this function by its own name through constellation_items.def, so renaming
// it means changing the entry there. The same holds for the other item functions of this
// namespace.
ClassItem name() {
    return B::attribute<&bodies_constellation_constellation_local::Constellation::name>(
        "name", bodies_constellation_constellation_local::kNameDoc);
}
// Names the same field as name(), so what is assigned is what the getter reads back; nothing else
// in the constellation is touched.
ClassItem set_name() {
    return B::setter<&bodies_constellation_constellation_local::Constellation::name, "name">(
        "name", bodies_constellation_constellation_local::kNameDoc);
}
// Computed from the container at each read, so it needs no upkeep when members come and go.
// length() reads the same size, which keeps c.count equal to len(c).
ClassItem count() {
    return B::attribute<[](const bodies_constellation_constellation_local::Constellation& c) {
        return c.satellites.size();
    }>("count", "Number of members.");
}
// Uses sorted_ids just as iterate_entry does, so keys() and a loop over the constellation give the
// same order. For the keys "B", "A1" and "A" that is "A", "A1", "B".
ClassItem keys() {
    return B::method<[](const bodies_constellation_constellation_local::Constellation& c) { return c.sorted_ids(); },
                     "keys($self)">(
        R"doc(Returns the member keys in ascending byte order of their UTF-8 text, a prefix before its extensions.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}
// add_entry takes the constellation by mutable reference, which makes the call a change: it cannot
// run while another thread uses the same object. Functions that take it by const reference count
// as reads and are refused only during a change.
ClassItem add_satellite() {
    return B::method<&bodies_constellation_constellation_local::add_entry,
                     "add_satellite($self, satellite_id, satellite)">(
        R"doc(Stores a copy of a satellite under a key, replacing any member stored there.

The satellite's own identifier is kept as it is. The cache window (start, end, step, frame, device) is unset and the frame-flip snapshot dropped; members keep their cached ephemerides.

Args:
    satellite_id (str): the key, compared as exact text.
    satellite (Satellite): the satellite; later changes to it do not reach the member.

Raises:
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}
// To alter a member from Python, the copy returned here has to be changed and then stored again
// under its key.
ClassItem get_satellite() {
    return B::method<&bodies_constellation_constellation_local::get_entry, "get_satellite($self, satellite_id)">(
        R"doc(Returns a copy of the member stored under a key, or None.

Args:
    satellite_id (str): the key.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same constellation at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}
ClassItem remove_satellite() {
    return B::method<&bodies_constellation_constellation_local::remove_entry, "remove_satellite($self, satellite_id)">(
        R"doc(Removes the member stored under a key and returns it, or None when there is none.

A removal unsets the cache window and drops the frame-flip snapshot; an absent key changes nothing.

Args:
    satellite_id (str): the key.

Raises:
    RuntimeError: "Already borrowed" when another thread is using the same constellation at that moment (this call changes it and holds it throughout); give each thread its own Constellation, or guard a shared one with a lock.)doc");
}
ClassItem from_tle_catalog() {
    return B::static_method<&bodies_constellation_constellation_local::from_tle_catalog_entry,
                            "from_tle_catalog(catalog)">(
        R"doc(Builds a constellation of one SGP4 satellite per element set of a catalog.

Each entry becomes a satellite stored under its catalog key, with the key as its own identifier; the constellation bears the catalog's name. The catalog is not changed.

Args:
    catalog (TLECatalog): the catalog.

Returns:
    Constellation: the new constellation.)doc");
}
// Gives the class len(). Python also takes the truth value of an object from its length, so an
// empty constellation is false in a condition.
ClassItem length() {
    return B::len<[](const bodies_constellation_constellation_local::Constellation& c) {
        return c.satellites.size();
    }>();
}
ClassItem item() { return B::getitem<&bodies_constellation_constellation_local::item_entry, "satellite_id">(); }
// CPython sends c[key] = value and del c[key] through one slot, so a single item pairs the two
// functions. Assignment shares add_entry with add_satellite and therefore also unsets the cache
// window.
ClassItem assign_item() {
    return B::setitem<&bodies_constellation_constellation_local::add_entry,
                      &bodies_constellation_constellation_local::delete_entry, "satellite_id", "satellite">();
}
// Without this item Python would answer "key in c" by iterating, which would build and sort a list
// of all keys for each test.
ClassItem contains() {
    return B::contains<&bodies_constellation_constellation_local::contains_entry, "satellite_id">();
}
ClassItem iterate() { return B::iter<&bodies_constellation_constellation_local::iterate_entry>(); }

}  // namespace constellation_items

namespace {
namespace bodies_constellation_constellation_local {

// Called for Constellation(name=None). An omitted name and None both arrive as an empty optional
// and give a constellation without a name.
bodies::Constellation make_constellation(std::optional<std::string> name) {
    return bodies::Constellation::create(std::move(name));
}

// The table is filled on the first call, not at load time, so it does not depend on the order in
// which the globals of the various .cpp files are initialised.
const std::vector<ClassItem>& items() {
    // The macro turns each entry of constellation_items.def into a call: an entry for keys becomes
    // constellation_items::keys() followed by a comma. An entry whose function is missing fails
    // the build. The constructor stands apart because make_constellation is local to this file.
    static const std::vector<ClassItem> table = {
        constellation_items::B::constructor<&make_constellation, "(name=None)">(),
#define VELUNOR_CONSTELLATION_ITEM(name) constellation_items::name(),
#include "bindings/bodies/constellation/constellation_items.def"
#undef VELUNOR_CONSTELLATION_ITEM
    };
    return table;
}

}  // namespace bodies_constellation_constellation_local
}  // namespace

// items() runs while the spec is being initialised and returns a reference to a static vector, so
// the table is complete by then and lasts as long as the spec.
const ClassTypeSpec& ClassInfo<bodies::Constellation>::spec() {
    static const ClassTypeSpec spec = Bind<bodies::Constellation>::spec(
        R"doc(A named set of satellites keyed by identifier, with a shared ephemeris cache.

c[key] = satellite stores a copy, c[key] returns a copy (KeyError when absent), del c[key] removes, key in c tests, len(c) counts, and iteration and keys() give the keys in ascending byte order. Any change of membership unsets the cache window. The members' cached ephemerides are shared, never copied, between a constellation, its copies and the satellites taken out of it.)doc",
        bodies_constellation_constellation_local::items());
    return spec;
}

}  // namespace velunor::bindings
