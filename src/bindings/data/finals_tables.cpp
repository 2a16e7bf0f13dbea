// Finals1980 and Finals2000: handles on the process-wide IERS finals tables, and the records their
// lookups return.
#include <string>

#include <fmt/format.h>

#include "bindings/data/data_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "eop/eop_tables.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bindings {
namespace {
namespace data_finals_tables_local {

using data_handles::Finals1980Table;
using data_handles::Finals2000Table;
using eop::EopError;
using eop::Finals1980Fields;
using eop::Finals2000Fields;
using time::ModifiedJulianDate;

// The epoch's UTC day count, the argument of every table lookup.
Result<double, EopError> utc_day_count(const ModifiedJulianDate& epoch) {
    // Accepts an epoch in any time system and converts it first, since the tables are indexed by
    // UTC days. A TAI epoch read as if it were UTC would look up a moment tens of seconds off.
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    // The conversion itself can fail, and its error is passed on unchanged, so the caller sees why
    // the epoch was refused and not a misleading range error.
    if (!utc) return Err{std::move(utc).error()};
    return time::day_count(*utc);
}

// The handle argument has no name because it holds nothing; it is there for the bound method's
// self. Converting the epoch, fetching the table and looking up the record can each fail, all with
// an EopError, so one result type serves the three steps.
Result<Finals1980Fields, EopError> finals_1980_at(const Finals1980Table&, const ModifiedJulianDate& epoch) {
    // The epoch comes before the table, so an epoch that cannot be converted is reported as such
    // even when the table file is missing too.
    auto x = utc_day_count(epoch);
    if (!x) return Err{std::move(x).error()};
    // Fetched at every call and not kept in the handle. A table that load_data_files swaps in is
    // therefore used from the next lookup on, also by handles made earlier.
    auto table = eop::finals_1980_table();
    if (!table) return Err{std::move(table).error()};
    // The first dereference opens the result, the second follows the pointer to the table inside
    // it. The local variable holds that pointer until the lookup is done. Passing true asks for
    // the error columns, which the *_error getters of the record show.
    return eop::finals_1980::lookup(**table, *x, /*include_errors=*/true);
}

// Takes the same steps as finals_1980_at in the same order, but on the other table, whose record
// has dx and dy in place of delta_psi and delta_epsilon. A change to one of the two usually
// belongs in the other.
Result<Finals2000Fields, EopError> finals_2000_at(const Finals2000Table&, const ModifiedJulianDate& epoch) {
    auto x = utc_day_count(epoch);
    if (!x) return Err{std::move(x).error()};
    auto table = eop::finals_2000_table();
    if (!table) return Err{std::move(table).error()};
    return eop::finals_2000::lookup(**table, *x, /*include_errors=*/true);
}

// Serves both record types through the three fields they share. The Python name comes in as an
// argument because nothing in the template ties Fields to a name.
template <class Fields>
std::string fields_repr(const char* name, const Fields& f) {
    // UT1-UTC is divided down to seconds as in the ut1_utc getter, so the two agree: a stored
    // -123456789 ns prints as -0.1234568 s.
    return fmt::format("{}(ut1_utc={:.7f} s, polar_x={:.6f} rad, polar_y={:.6f} rad)", name, f.ut1_utc / 1e9,
                       f.polar_x, f.polar_y);
}

// This is a format string, not finished text: at_doc replaces {record}. Any other brace added here
// must be doubled, or it is read as a placeholder too.
constexpr const char* kAtDoc = R"doc(Interpolate the EOP record at an epoch.

The record is interpolated with a 4-point barycentric (cubic Lagrange) stencil over the integer-MJD entries that bracket the epoch's UTC MJD; an integer MJD gives the table row itself.

Args:
    epoch (ModifiedJulianDate): the epoch, converted to UTC internally.

Returns:
    {record}: the interpolated record.

Raises:
    ValueError: when the epoch's UTC MJD lies outside the table range, the table is not initialised (its file is missing), or the epoch cannot be converted to UTC.)doc";

// Returns a reference to a static string, because the item tables below keep only its c_str()
// pointer; a string returned by value would be gone at the end of the expression. Function-local
// statics are also built at the first call, so they are ready while the tables themselves are
// being initialised.
const std::string& at_doc(const char* record) {
    // fmt::runtime moves the check of the format string to run time. A bad placeholder would
    // therefore not stop the build but throw while the item tables are initialised.
    static const std::string doc1980 = fmt::format(fmt::runtime(kAtDoc), fmt::arg("record", "Finals1980Fields"));
    static const std::string doc2000 = fmt::format(fmt::runtime(kAtDoc), fmt::arg("record", "Finals2000Fields"));
    // Compares characters, not pointers, so equal literals at different addresses still match. Any
    // name other than Finals1980Fields gets the text of the 2000 record.
    return std::string_view(record) == "Finals1980Fields" ? doc1980 : doc2000;
}

// The getters of both records: UT1-UTC is kept in nanoseconds and shown in seconds.
template <class Fields>
struct FieldItems {
    using B = Bind<Fields>;
    // Uses a lambda where the other getters use a member pointer, because the value is converted
    // on the way out: 500000000 ns reads as 0.5. The word template after B:: is required since B
    // depends on Fields.
    static ClassItem ut1_utc() {
        return B::template attribute<[](const Fields& f) { return f.ut1_utc / 1e9; }>("ut1_utc", R"doc(UT1 minus UTC [s].

Returns:
    float: UT1-UTC in seconds.)doc");
    }
    // Bound by member pointer, so Python gets the stored number as it is, without the division
    // that ut1_utc applies.
    static ClassItem ut1_utc_error() {
        return B::template attribute<&Fields::ut1_utc_error>("ut1_utc_error", R"doc(Uncertainty of UT1-UTC [s].

Returns:
    float: the published error of UT1-UTC.)doc");
    }
    static ClassItem polar_x() {
        return B::template attribute<&Fields::polar_x>("polar_x", R"doc(Polar motion x [rad].

Returns:
    float: the x coordinate of the pole.)doc");
    }
    // The error is in arcseconds while polar_x is in radians, so the two cannot be compared
    // directly: an error of 0.0001 arcsec is about 4.85e-10 rad.
    static ClassItem polar_x_error() {
        return B::template attribute<&Fields::polar_x_error>("polar_x_error", R"doc(Uncertainty of polar motion x [arcsec].

Returns:
    float: the published error of x.)doc");
    }
    static ClassItem polar_y() {
        return B::template attribute<&Fields::polar_y>("polar_y", R"doc(Polar motion y [rad].

Returns:
    float: the y coordinate of the pole.)doc");
    }
    static ClassItem polar_y_error() {
        return B::template attribute<&Fields::polar_y_error>("polar_y_error", R"doc(Uncertainty of polar motion y [arcsec].

Returns:
    float: the published error of y.)doc");
    }
};

using F80 = FieldItems<Finals1980Fields>;
using B80 = Bind<Finals1980Fields>;
// Takes the getters shared by both records from F80 and adds the four nutation ones. The items are
// made by function calls when the statics of this code are initialised, and spec() reads them, so
// it must not be called from another static initialiser that may run earlier.
const ClassItem kFinals1980FieldsItems[] = {
    F80::ut1_utc(),
    F80::ut1_utc_error(),
    F80::polar_x(),
    F80::polar_x_error(),
    F80::polar_y(),
    F80::polar_y_error(),
    B80::attribute<&Finals1980Fields::delta_psi>("delta_psi", R"doc(Nutation correction in longitude dPsi [rad].

Added to the IAU 1980 nutation by the TEME transforms.

Returns:
    float: dPsi.)doc"),
    B80::attribute<&Finals1980Fields::delta_psi_error>("delta_psi_error", R"doc(Uncertainty of dPsi [mas].

Returns:
    float: the published error of dPsi.)doc"),
    B80::attribute<&Finals1980Fields::delta_epsilon>("delta_epsilon", R"doc(Nutation correction in obliquity dEpsilon [rad].

Added to the IAU 1980 nutation by the TEME transforms.

Returns:
    float: dEpsilon.)doc"),
    B80::attribute<&Finals1980Fields::delta_epsilon_error>("delta_epsilon_error", R"doc(Uncertainty of dEpsilon [mas].

Returns:
    float: the published error of dEpsilon.)doc"),
    B80::repr<[](const Finals1980Fields& f) { return fields_repr("Finals1980Fields", f); }>(),
};

using F00 = FieldItems<Finals2000Fields>;
using B00 = Bind<Finals2000Fields>;
// Differs from the 1980 list only in the pole offsets. These are in radians but their errors in
// milliarcseconds, so an error of 0.1 mas corresponds to about 4.85e-10 rad.
const ClassItem kFinals2000FieldsItems[] = {
    F00::ut1_utc(),
    F00::ut1_utc_error(),
    F00::polar_x(),
    F00::polar_x_error(),
    F00::polar_y(),
    F00::polar_y_error(),
    B00::attribute<&Finals2000Fields::dx>("dx", R"doc(Celestial pole offset dX of the IAU 2000A model [rad].

Returns:
    float: dX.)doc"),
    B00::attribute<&Finals2000Fields::dx_error>("dx_error", R"doc(Uncertainty of dX [mas].

Returns:
    float: the published error of dX.)doc"),
    B00::attribute<&Finals2000Fields::dy>("dy", R"doc(Celestial pole offset dY of the IAU 2000A model [rad].

Returns:
    float: dY.)doc"),
    B00::attribute<&Finals2000Fields::dy_error>("dy_error", R"doc(Uncertainty of dY [mas].

Returns:
    float: the published error of dY.)doc"),
    B00::repr<[](const Finals2000Fields& f) { return fields_repr("Finals2000Fields", f); }>(),
};

// The name passed to at_doc must match the record that the bound function returns, since nothing
// checks the help text against the type. In the signature text, $self marks the argument that
// Python binds itself.
const ClassItem kFinals1980Items[] = {
    Bind<Finals1980Table>::method<&finals_1980_at, "at($self, epoch)">(at_doc("Finals1980Fields").c_str()),
    Bind<Finals1980Table>::repr<[](const Finals1980Table&) {
        return std::string("Finals1980(<IERS IAU 1980 EOP table>)");
    }>(),
};

const ClassItem kFinals2000Items[] = {
    Bind<Finals2000Table>::method<&finals_2000_at, "at($self, epoch)">(at_doc("Finals2000Fields").c_str()),
    Bind<Finals2000Table>::repr<[](const Finals2000Table&) {
        return std::string("Finals2000(<IERS IAU 2000A EOP table>)");
    }>(),
};

}  // namespace data_finals_tables_local
}  // namespace

// The spec is built once, at the first call, and C++ makes that safe when several threads arrive
// together. The returned reference stays valid and keeps the same address for the rest of the
// process.
const ClassTypeSpec& ClassInfo<eop::Finals1980Fields>::spec() {
    static const ClassTypeSpec spec = Bind<eop::Finals1980Fields>::spec(
        R"doc(A single record from the IERS finals.1980 Earth-Orientation table.

Returned by `Finals1980.at`, interpolated with a 4-point barycentric (cubic Lagrange) stencil. IAU 1980 solution: angles in radians, `ut1_utc` in seconds.)doc",
        data_finals_tables_local::kFinals1980FieldsItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<eop::Finals2000Fields>::spec() {
    static const ClassTypeSpec spec = Bind<eop::Finals2000Fields>::spec(
        R"doc(A single record from the IERS finals.2000A Earth-Orientation table.

Returned by `Finals2000.at`, interpolated with a 4-point barycentric (cubic Lagrange) stencil. IAU 2000A solution with the celestial pole offsets dX/dY: angles in radians, `ut1_utc` in seconds.)doc",
        data_finals_tables_local::kFinals2000FieldsItems);
    return spec;
}

// The item list has no constructor entry: handles reach Python through the class attributes of
// VeluNorData.
const ClassTypeSpec& ClassInfo<data_handles::Finals1980Table>::spec() {
    static const ClassTypeSpec spec = Bind<data_handles::Finals1980Table>::spec(
        R"doc(Accessor for the IERS finals.1980 Earth-Orientation table.

Gives interpolated EOP records at any UTC epoch within the table range. The accessor is stateless: every lookup goes through the process-global table loaded from "data/finals.1980", the IAU 1980 solution with the dPsi/dEpsilon corrections used by the TEME transforms. Reachable as `VeluNorData.finals1980`.)doc",
        data_finals_tables_local::kFinals1980Items);
    return spec;
}

// As the handle is an empty struct, two handles read at different times give the same answers;
// only the process-wide table behind them can change.
const ClassTypeSpec& ClassInfo<data_handles::Finals2000Table>::spec() {
    static const ClassTypeSpec spec = Bind<data_handles::Finals2000Table>::spec(
        R"doc(Accessor for the IERS finals.2000A Earth-Orientation table.

Gives interpolated EOP records at any UTC epoch within the table range. The accessor is stateless: every lookup goes through the process-global table loaded from "data/finals.2000", the IAU 2000A solution with the celestial pole offsets dX/dY. Reachable as `VeluNorData.finals2000`.)doc",
        data_finals_tables_local::kFinals2000Items);
    return spec;
}

}  // namespace velunor::bindings
