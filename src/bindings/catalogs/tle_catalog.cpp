// TLECatalog: the Python face of the TLE catalog.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/catalogs/catalogs_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "catalogs/tle_catalog_plot.hpp"
#include "estimation/tle_catalog_fit.hpp"

namespace velunor::bindings {
namespace {
namespace catalogs_tle_catalog_local {

using catalogs::TLECatalog;
using elements::TLE;

// Gives Python a dictionary-like view of a catalog of element sets keyed by text. Small adapter
// functions sit between the item table and the library where Python expects something different,
// mainly for indexing and deletion, where a missing key must become an error instead of an empty
// result. Methods whose library form already fits are bound directly. Reading a file and fitting
// an orbit release the interpreter lock while they work on C++ data alone. A new catalog starts
// with no entries and an optional label.
TLECatalog make(std::optional<std::string> name) { return TLECatalog{std::move(name), {}}; }

// Serves both the add method and catalog[key] = tle, so the two behave alike, including
// replacement of an entry already stored under the key. The key is this function's own string and
// can be moved into the catalog.
void add(TLECatalog& catalog, std::string satellite_id, const TLE& tle) {
    catalog.insert(std::move(satellite_id), tle);
}

// The key is returned because the caller may not be able to guess it. Under the Alpha-5 form,
// where A stands for 10, satellite number 123456 is stored under "C3456", while 25544 is stored
// under "25544".
std::string add_tle(TLECatalog& catalog, const TLE& tle) { return catalog.add_tle(tle); }

// The file is read and parsed without the interpreter lock; the object is made after it returns.
Result<TLECatalog, catalogs::TLECatalogError> from_tle_file(std::string file_path) {
    // The path arrives as an owned std::string, so no Python object is touched while the lock is
    // released. The guard must stay a named local: a temporary would end at once and the file
    // would be read with the lock held.
    AllowThreads released;
    return TLECatalog::from_tle_file(file_path);
}

// The catalog stays under the call's shared borrow while the fit runs without the interpreter lock:
// another thread may run meanwhile, but its mutation of this catalog fails with the borrow error.
Result<TLE, std::string> fit_best_tle(const TLECatalog& catalog, std::optional<double> srp_coefficient,
                                      std::optional<double> drag_coefficient) {
    // The return value is built before locals are destroyed, so the whole fit runs while this
    // guard is alive. Nothing in that span may use the Python API.
    AllowThreads released;
    // An absent coefficient is passed on as an empty optional, not as 0.0. The two differ: a given
    // 0.0 replaces the a-priori value, while an absent one leaves the choice to the fit.
    return estimation::fit_best_tle(catalog, srp_coefficient, drag_coefficient);
}

// Backs catalog[key]. Unlike get, which gives None for a missing key, this reports KeyNotFound, as
// Python expects from indexing.
Result<TLE, KeyNotFound> item(const TLECatalog& catalog, std::string_view satellite_id) {
    if (auto tle = catalog.get(satellite_id)) return std::move(*tle);
    // The key is copied into an owned string because the view only borrows the caller's text, and
    // the error has to outlive this call.
    return Err{KeyNotFound{std::string(satellite_id)}};
}

bool contains(const TLECatalog& catalog, std::string_view satellite_id) { return catalog.contains(satellite_id); }

// Backs del catalog[key]. The key is taken by value so that it can be moved into the error when
// nothing was removed.
Status<KeyNotFound> delete_item(TLECatalog& catalog, std::string satellite_id) {
    // The key is moved only after remove has returned empty-handed, so the lookup still sees the
    // full text. On success the removed element set is discarded, since del yields no value.
    if (!catalog.remove(satellite_id)) return Err{KeyNotFound{std::move(satellite_id)}};
    return Unit{};
}

// Shared by the getter and the setter of the name, so both entries carry the same text.
constexpr const char* kNameDoc = "Label of the catalog (the file path for a catalog read from a file), or None.";

using B = Bind<TLECatalog>;
// Assignment and deletion are registered together because Python has one slot for both. The count
// attribute and len() read the same number. Functions returning an optional, such as get and
// remove, need no adapter here: an empty result becomes None.
const ClassItem kItems[] = {
    B::constructor<&make, "(name=None)">(),
    B::attribute<&TLECatalog::name>("name", kNameDoc),
    B::setter<&TLECatalog::name, "name">("name", kNameDoc),
    B::attribute<[](const TLECatalog& c) { return c.count(); }>("count", "Number of element sets."),
    B::method<&add, "add($self, satellite_id, tle)">(
        R"doc(Stores a copy of an element set under a key, replacing the set stored there.

Args:
    satellite_id (str): the key, compared as exact text.
    tle (TLE): the element set.)doc"),
    B::method<&add_tle, "add_tle($self, tle)">(
        R"doc(Stores a copy of an element set under the key of its satellite number and returns that key.

The key is the number in decimal digits, or its Alpha-5 form (A0000 to Z9999) from 100000 to 339999.

Args:
    tle (TLE): the element set.)doc"),
    B::method<&TLECatalog::get, "get($self, satellite_id)">(
        R"doc(Returns a copy of the element set under a key, or None.

Args:
    satellite_id (str): the key.)doc"),
    B::method<&TLECatalog::get_by_norad_id, "get_by_norad_id($self, norad_id)">(
        R"doc(Returns a copy of an element set with the given satellite number, or None.

The set under the number's own key is preferred; otherwise every entry is searched.

Args:
    norad_id (int): the satellite number.)doc"),
    B::method<&TLECatalog::remove, "remove($self, satellite_id)">(
        R"doc(Removes the entry under a key and returns its element set, or None when there is none.

Args:
    satellite_id (str): the key.)doc"),
    B::method<&TLECatalog::clear, "clear($self)">("Removes every entry; the name stays."),
    B::method<&TLECatalog::keys, "keys($self)">("Returns the keys, sorted by their UTF-8 bytes."),
    B::static_method<&from_tle_file, "from_tle_file(file_path)">(
        R"doc(Reads a file of two- and three-line element sets into a new catalog named by the path.

Blank lines are skipped. Each set is stored under the key of its satellite number; a later set with the same number replaces an earlier one. A three-line set is named by its name line (without a leading "0 ").

Args:
    file_path (str): the file.

Raises:
    ValueError: if the file cannot be read, its lines do not form element sets, or a set cannot be read. No catalog is returned then.)doc"),
    B::method<&catalogs::get_plot_data, "get_plot_data($self)">(
        R"doc(Returns the plot data of the first entry (smallest key) at its element set's epoch, as one row.

The element set's TEME state at its epoch gives the osculating elements (EGM96 mu) and, carried into ITRF, the geodetic point below it. The series is named by the key.

Raises:
    ValueError: if the catalog is empty, the element set's state cannot be computed, or the snapshot cannot be made.)doc"),
    B::method<&fit_best_tle, "fit_best_tle($self, srp_coefficient=None, drag_coefficient=None)">(
        R"doc(Returns one element set fitted by batch least squares to every entry of the catalog.

Each entry is taken as a measurement of one object: its state at its own epoch becomes a noiseless geocentric observation (right ascension, declination, range and range rate, weighted by the default noises), and one orbit is fitted to all of them, starting from the entry under the smallest key. When either coefficient is given, that a-priori set's agom becomes the SRP coefficient, else its own value, else 0.0, and its b_term the drag coefficient, else its own; values are stored as given. The catalog is not changed.

Only a converged fit is returned; a fit that reproduces the entries exactly (to roundoff, as for a catalog of one entry) counts as converged.

Args:
    srp_coefficient (float | None): radiation-pressure term (agom) of the a-priori set.
    drag_coefficient (float | None): drag term (b_term) of the a-priori set.

Raises:
    ValueError: "catalog is empty"; an entry whose state cannot be computed; a failed solve; a fit that did not converge (with the termination reason and weighted RMS); "BLS did not produce a fitted TLE".)doc"),
    B::len<[](const TLECatalog& c) { return c.count(); }>(),
    B::getitem<&item, "satellite_id">(),
    B::setitem<&add, &delete_item, "satellite_id", "tle">(),
    B::contains<&contains, "satellite_id">(),
};

}  // namespace catalogs_tle_catalog_local
}  // namespace

// Built once, on the first call, and shared afterwards. The item table is a namespace-level
// constant, so it remains available for as long as the spec does.
const ClassTypeSpec& ClassInfo<catalogs::TLECatalog>::spec() {
    static const ClassTypeSpec spec = Bind<catalogs::TLECatalog>::spec(
        R"doc(A named collection of two-line element sets, each stored under a satellite identifier text.

Keys are exact texts (case and blanks count). Reading returns copies, and storing stores copies: a TLE taken from the catalog never changes the catalog. catalog[key] = tle stores, del catalog[key] removes (KeyError when absent), key in catalog tests; keys() lists the keys in order.)doc",
        catalogs_tle_catalog_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
