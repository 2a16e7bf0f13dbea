// ModifiedJulianDate: the Python face of the epoch record. The core functions bind directly; the
// code here is the interplay with Python's datetime and the one operator with two result types.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "bindings/enums/time_system.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"
#include "eop/calendar.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "time/finite_input.hpp"

namespace velunor::bindings {
namespace {
namespace time_modified_julian_date_local {

using time::CalendarComponents;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

// An empty tag used as the error type of doy_and_local_solar_time; the message lives in the
// display overload, so the error itself carries no data.
struct DoyUnavailable {};
std::string display(const DoyUnavailable&) { return "UTC conversion unavailable: required EOP tables are not loaded"; }

// Unlike DoyUnavailable this tag is never returned as an error: to_datetime renders it at once
// into a ValueError.
struct NotUtc {};
std::string display(const NotUtc&) { return "to_datetime() only supports UTC time system"; }

// A year past a C int, which datetime's constructor cannot take as an argument: refused in the
// words datetime uses for the years it cannot hold (from 10000 on).
struct YearOutOfRange {
    // Kept at 64 bits because the years reported here are the ones that do not fit an int.
    std::int64_t year;
};
std::string display(const YearOutOfRange& e) { return "year " + std::to_string(e.year) + " is out of range"; }

// ---- datetime ----------------------------------------------------------------------------------

// The datetime module is looked up by name at each call, as Python code would.
PyRef datetime_attribute(const char* name) {
    // The module reference is needed only for the lookup. The attribute comes back as a new
    // reference of its own, so it outlives the release of the module. An empty PyRef means that
    // the import or the lookup failed and its Python error is pending; callers return without
    // setting another.
    PyRef module = PyRef::steal(PyImport_ImportModule("datetime"));
    if (!module) return PyRef();
    return PyRef::steal(PyObject_GetAttrString(module.get(), name));
}

// Two lookups, datetime.timezone and then its utc attribute. An empty result from either step
// leaves that step's error pending.
PyRef utc_timezone() {
    PyRef timezone = datetime_attribute("timezone");
    if (!timezone) return PyRef();
    return PyRef::steal(PyObject_GetAttrString(timezone.get(), "utc"));
}

// An aware datetime becomes a UTC epoch through its ISO text, so the parse rules are the ISO
// reader's own. A naive one is refused: Python would take it as local time, and nothing says it
// means UTC.
Result<ModifiedJulianDate, PythonError> epoch_from_datetime(PyObject* dt) {
    // The order of the steps matters: type check, awareness check, shift to UTC, ISO text, parse.
    // In each failing branch the Python exception is already set, and PythonError{} only tells the
    // binding layer so.
    PyRef datetime_class = datetime_attribute("datetime");
    if (!datetime_class) return Err{PythonError{}};
    // The answer has three values: -1 for an error raised during the check, 0 for no, 1 for yes.
    // The negative case must be tested first, or a pending exception would be replaced or carried
    // into later calls. Subclasses of datetime pass; a plain datetime.date does not.
    int is_datetime = PyObject_IsInstance(dt, datetime_class.get());
    if (is_datetime < 0) return Err{PythonError{}};
    if (is_datetime == 0) {
        PyErr_SetString(PyExc_TypeError, "Expected datetime.datetime instance");
        return Err{PythonError{}};
    }
    // Asking for the offset, rather than testing tzinfo for None, also catches a tzinfo whose
    // utcoffset gives None, which Python counts as naive too. This has to come before astimezone,
    // which would accept a naive value and read it as local time.
    PyRef offset = PyRef::steal(PyObject_CallMethod(dt, "utcoffset", nullptr));
    if (!offset) return Err{PythonError{}};
    if (offset.get() == Py_None) {
        raise(PyExc_ValueError,
              "from_datetime needs a timezone-aware datetime, got a naive one (no tzinfo, or a tzinfo without a UTC "
              "offset): attach one, e.g. dt.replace(tzinfo=datetime.timezone.utc)");
        return Err{PythonError{}};
    }
    PyRef utc = utc_timezone();
    if (!utc) return Err{PythonError{}};
    // Shifts the clock fields as well as the zone: 2024-01-01T01:00+02:00 becomes
    // 2023-12-31T23:00+00:00. The text made from it can then end in a plain UTC mark.
    PyRef in_utc = PyRef::steal(PyObject_CallMethod(dt, "astimezone", "O", utc.get()));
    if (!in_utc) return Err{PythonError{}};
    PyRef iso = PyRef::steal(PyObject_CallMethod(in_utc.get(), "isoformat", nullptr));
    if (!iso) return Err{PythonError{}};
    std::string text;
    // A datetime subclass may override isoformat and return something else, so the type is checked
    // before the text is read as UTF-8.
    if (!PyUnicode_Check(iso.get())) {
        raise_cast_error(iso.get(), "str");
        return Err{PythonError{}};
    }
    if (!str_to_utf8(iso.get(), text)) return Err{PythonError{}};
    // Python writes the UTC offset as +00:00, while from_iso documents Z or a time-system suffix,
    // so 2024-01-02T03:04:05+00:00 becomes 2024-01-02T03:04:05Z. The search resumes one character
    // on, just past the inserted Z, so the loop moves forward and ends.
    for (std::size_t at = text.find("+00:00"); at != std::string::npos; at = text.find("+00:00", at + 1)) {
        text.replace(at, 6, "Z");
    }
    auto epoch = time::from_iso(text);
    // A parse failure arrives as a C++ error value, not as a Python exception, so it is turned
    // into a ValueError here with the parser's own message.
    if (!epoch.ok()) {
        raise(PyExc_ValueError, epoch.error().display());
        return Err{PythonError{}};
    }
    return *epoch;
}

Result<ModifiedJulianDate, PythonError> from_datetime(PyObject* dt) { return epoch_from_datetime(dt); }

// Asks Python's datetime.now for an aware UTC value and sends it through the same path as
// from_datetime. The result therefore has microsecond precision: its last three nanosecond digits
// are zero.
Result<ModifiedJulianDate, PythonError> now() {
    PyRef datetime_class = datetime_attribute("datetime");
    if (!datetime_class) return Err{PythonError{}};
    PyRef utc = utc_timezone();
    if (!utc) return Err{PythonError{}};
    PyRef current = PyRef::steal(PyObject_CallMethod(datetime_class.get(), "now", "O", utc.get()));
    if (!current) return Err{PythonError{}};
    return epoch_from_datetime(current.get());
}

// On success the caller receives a new reference to the datetime; on failure the Python error is
// already set.
Result<PyObject*, PythonError> to_datetime(const ModifiedJulianDate& e) {
    // Nothing is converted on the caller's behalf: a TAI or GPS epoch is refused, and has to go
    // through to_system first. Labelling its clock fields as UTC would shift the instant.
    if (e.time_system != TimeSystem::UTC) {
        raise(PyExc_ValueError, display(NotUtc{}));
        return Err{PythonError{}};
    }
    const CalendarComponents c = time::to_calendar_components(e);
    // This must come before the cast to int below, which would drop the high bits: year 4294969320
    // (2^32 + 2024) would turn into a believable 2024. Years that fit an int but lie outside 1 to
    // 9999 pass this test and are refused by datetime's own constructor.
    if (c.year < std::numeric_limits<int>::min() || c.year > std::numeric_limits<int>::max()) {
        raise(PyExc_ValueError, display(YearOutOfRange{c.year}));
        return Err{PythonError{}};
    }
    PyRef datetime_class = datetime_attribute("datetime");
    if (!datetime_class) return Err{PythonError{}};
    PyRef utc = utc_timezone();
    if (!utc) return Err{PythonError{}};
    // The microsecond is truncated, not rounded: an epoch never moves forward in time.
    PyObject* result = PyObject_CallFunction(datetime_class.get(), "iiiLLLLO", static_cast<int>(c.year), c.month, c.day,
                                             static_cast<long long>(c.hour), static_cast<long long>(c.minute),
                                             static_cast<long long>(c.second),
                                             static_cast<long long>(c.nanosecond / 1000), utc.get());
    // The constructor's own exception, such as the ValueError for year 10000, is left pending and
    // reaches the caller unchanged.
    if (result == nullptr) return Err{PythonError{}};
    return result;
}

// ---- float day counts ----------------------------------------------------------------------------

// A NaN or infinite day count is refused: the core rule would read NaN as MJD 0 and an infinity as
// the end of the epoch range; a finite value beyond that range is refused as well, naming the
// argument. Every other value keeps the core rule's result.
Result<ModifiedJulianDate, std::string> from_float(double mjd, TimeSystem time_system) {
    // Must run before the range check and the conversion, so that both work on a finite number.
    if (!std::isfinite(mjd)) return Err{time::not_finite_text("mjd", mjd)};
    // The check takes the argument's name, the value as the caller gave it, and the MJD day count
    // to be tested. Here the last two are the same; the functions below pass a day count worked
    // out from their own unit.
    if (auto ok = core::check_epoch_day_count("mjd", mjd, mjd); !ok) return Err{std::move(ok).error()};
    return time::from_float_days(mjd, time_system);
}

Result<ModifiedJulianDate, std::string> from_saal_ds50(double ds50, TimeSystem time_system) {
    if (!std::isfinite(ds50)) return Err{time::not_finite_text("ds50", ds50)};
    // The offset is 33281, not 33282, because DS50 counts from day 1: ds50 1.0 gives 33282, the
    // MJD of 1950-01-01. The sum serves the range check only; the conversion below receives the
    // untouched ds50, so rounding in this sum cannot reach the epoch.
    if (auto ok = core::check_epoch_day_count("ds50", ds50, ds50 + 33281.0); !ok) return Err{std::move(ok).error()};
    return time::from_saal_ds50(ds50, time_system);
}

Result<ModifiedJulianDate, std::string> from_gps_seconds(double gps_seconds) {
    if (!std::isfinite(gps_seconds)) return Err{time::not_finite_text("gps_seconds", gps_seconds)};
    // Seconds become days, then count from the GPS epoch: 129600 s is 1.5 days, so MJD 44245.5 is
    // tested. The conversion again starts from the raw seconds. No time system is passed, since
    // the result is tagged GPS.
    if (auto ok = core::check_epoch_day_count("gps_seconds", gps_seconds, gps_seconds / 86400.0 + 44244.0); !ok) {
        return Err{std::move(ok).error()};
    }
    return time::from_gps_seconds(gps_seconds);
}

Result<ModifiedJulianDate, std::string> from_year_doy(std::int32_t year, double day_of_year, TimeSystem time_system) {
    if (!std::isfinite(day_of_year)) return Err{time::not_finite_text("day_of_year", day_of_year)};
    // Day of year starts at 1, so one is taken off before the year's start is added: day 1.5 of
    // 2024, a year that starts at MJD 60310, tests 60310.5. Zero, negative days and days past the
    // year's end are allowed as long as the sum stays in the epoch range.
    if (auto ok = core::check_epoch_day_count("day_of_year", day_of_year,
                                              (day_of_year - 1.0) + static_cast<double>(time::start_of_year_mjd(year)));
        !ok) {
        return Err{std::move(ok).error()};
    }
    return time::from_year_doy(year, day_of_year, time_system);
}

// ---- slots -------------------------------------------------------------------------------------

std::string repr(const ModifiedJulianDate& e) {
    // Shows the two stored integers exactly, with no float in between, so epochs one nanosecond
    // apart have different texts. str() is bound to to_iso instead.
    std::string out = "ModifiedJulianDate(days=" + std::to_string(e.days) +
                      ", nanoseconds=" + std::to_string(e.nanoseconds) + ", time_system='";
    out += time::name(e.time_system);
    out += "')";
    return out;
}

// Epoch minus span gives an epoch, epoch minus epoch a span (the right epoch converted into the
// left one's time system first); nothing else can be subtracted from an epoch.
PyObject* subtract_entry(PyObject* left, PyObject* right) {
    // This is a raw number slot, so the operands arrive as plain objects: the function does its
    // own type checks and must return either a new reference or nullptr with an exception set.
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        // Python also calls this slot when only the right operand is an epoch, as in 5 - epoch.
        // NotImplemented lets the interpreter go on and raise its usual TypeError.
        if (!is_instance<ModifiedJulianDate>(left)) return not_implemented();
        SharedBorrow<ModifiedJulianDate> epoch;
        // The type test above is what permits the unchecked variant; keep the two together, and
        // likewise for the right operand below.
        if (!epoch.acquire_unchecked(left)) return nullptr;
        if (is_instance<TimeSpan>(right)) {
            return into_python(time::sub_span(epoch.get(), record_of<TimeSpan>(right)));
        }
        if (is_instance<ModifiedJulianDate>(right)) {
            SharedBorrow<ModifiedJulianDate> other;
            if (!other.acquire_unchecked(right)) return nullptr;
            // The difference may need a time-system conversion, which can fail for lack of
            // leap-second or Earth-orientation data, so it is unwrapped as a Result. Subtracting a
            // span stays in the epoch's own system and is converted directly.
            return result_into_python(time::difference(epoch.get(), other.get()));
        }
        // Raising here, instead of returning NotImplemented, ends the operation: once this slot
        // has been called, Python does not go on to the right operand's own reflected subtraction.
        PyErr_SetString(PyExc_TypeError, "unsupported operand type for -: expected TimeSpan or ModifiedJulianDate");
        return nullptr;
    });
}

// (day of year, local solar time) of the epoch's UTC form; an error when it has none.
Result<std::pair<double, double>, DoyUnavailable> doy_and_local_solar_time(const ModifiedJulianDate& e,
                                                                           double longitude) {
    // The core call yields an empty answer when the epoch has no UTC form. That is translated into
    // DoyUnavailable, whose text names the missing tables. A NaN longitude is not such a failure:
    // it still gives a day of year.
    auto answer = time::doy_and_local_solar_time(e, longitude);
    if (!answer) return Err{DoyUnavailable{}};
    return *answer;
}

using B = Bind<ModifiedJulianDate>;
// Each signature string sets the Python names and order of the arguments and must match the bound
// function's parameters. The second function given to B::add serves span + epoch and swaps the
// operands for add_span. Subtraction takes a raw slot because its result type depends on the right
// operand. Comparison and hashing are bound separately: Python requires equal objects to have
// equal hashes, so a change to what <=> compares has to be matched in epoch_hash.
const ClassItem kItems[] = {
    B::constructor<&ModifiedJulianDate::from_parts, "(days, nanoseconds, time_system)">(),
    B::static_method<&from_float, "from_float(mjd, time_system)">(
        R"doc(Creates a ModifiedJulianDate from a floating-point MJD value.

The fraction is rounded to the nearest nanosecond.

Args:
    mjd (float): Modified Julian Date [days].
    time_system (TimeSystem): the time system of the value.

Raises:
    ValueError: for a NaN or infinite mjd ("mjd must be finite, got NaN"), or one whose whole
        day lies beyond the epoch range MJD [-106751991167300, 106751991167300].)doc"),
    B::static_method<&from_saal_ds50, "from_saal_ds50(ds50, time_system)">(
        R"doc(Creates a ModifiedJulianDate from a Saal / AFSPC days-since-1950 (DS50) epoch.

DS50 day 1.0 is 1950-01-01T00:00 (MJD 33282).

Args:
    ds50 (float): days since 1950.
    time_system (TimeSystem): the time system of the value.

Raises:
    ValueError: for a NaN or infinite ds50.)doc"),
    B::static_method<&from_gps_seconds, "from_gps_seconds(gps_seconds)">(
        R"doc(Creates a ModifiedJulianDate from continuous GPS seconds since the GPS epoch.

The GPS epoch is 1980-01-06T00:00 (MJD 44244); the result is tagged GPS.

Args:
    gps_seconds (float): seconds since the GPS epoch [s].

Raises:
    ValueError: for a NaN or infinite gps_seconds.)doc"),
    B::static_method<&from_year_doy, "from_year_doy(year, day_of_year, time_system)">(
        R"doc(Creates a ModifiedJulianDate from a calendar year and a fractional day-of-year.

Day 1.0 is 1 January at midnight; a finite day is not range-checked, so values past the year's end run into the next year.

Args:
    year (int): Gregorian year.
    day_of_year (float): day of year.
    time_system (TimeSystem): the time system of the value.

Raises:
    ValueError: for a NaN or infinite day_of_year.)doc"),
    B::static_method<&time::from_iso, "from_iso(iso)">(
        R"doc(Parses a ModifiedJulianDate from an ISO 8601 datetime string.

Accepts YYYY-MM-DDThh:mm:ss[.fffffffff] with a Z or a time-system suffix (UTC, TAI, TT, UT1, TDB, GPS); no suffix means UTC.

The year is four digits (0000 to 9999) or the ISO 8601 expanded form of a sign and at least four
digits (+100000, -0058), as to_iso writes years outside 0000 to 9999.

Fraction digits past the ninth are cut, not rounded (from_float, by contrast, rounds to the
nearest nanosecond).

The day is checked against 1 to 31 only, not against the length of its month: a day past the
month's end rolls over into the next month (2026-02-30 reads as 2026-03-02). Second 60 is
accepted only where a leap second can be: at 23:59 of a UTC day that ends in one according to
the leap-second table (when no table is loaded yet, at 23:59 of any UTC day). An epoch holds no
61st second of a minute, so it reads as the next second (2016-12-31T23:59:60 is
2017-01-01T00:00:00).

Args:
    iso (str): the datetime text.

Raises:
    ValueError: for text that is not such a datetime ("Invalid ISO 8601 format: <text>"); a field
        out of its range is named after the text, e.g. "(month 13 is outside 1 to 12)".)doc"),
    B::static_method<&from_datetime, "from_datetime(dt)">(
        R"doc(Creates a ModifiedJulianDate from a timezone-aware ``datetime.datetime``.

The result is a UTC epoch with the datetime's microsecond precision.

Args:
    dt (datetime.datetime): a timezone-aware datetime.

Raises:
    TypeError: if dt is not a datetime.datetime.
    ValueError: if dt is naive (no tzinfo, or one that gives no UTC offset); attach one, e.g.
        ``dt.replace(tzinfo=datetime.timezone.utc)``.)doc"),
    B::static_method<&now, "now()">("Returns the current UTC time as a ModifiedJulianDate."),
    B::static_method<&time::from_calendar_components, "from_calendar_components(components, time_system)">(
        R"doc(Builds an epoch from broken-down calendar components in a time system.

Out-of-range fields carry through the calendar formulas (month 13 is January of the next year).

Args:
    components (CalendarComponents): the calendar fields.
    time_system (TimeSystem): the time system of the fields.)doc"),
    B::method<[](const ModifiedJulianDate& e, TimeSystem target) { return time::to_system(e, target); },
              "to_system($self, time_system)">(
        R"doc(Converts this epoch to a different time system.

TAI - UTC comes from the leap-second table. After its last row the last offset holds (37 s since
2017) at any later date, 2100 too: a leap second announced later is known only once a newer
table lists it.

Args:
    time_system (TimeSystem): the target time system.

Raises:
    ValueError: when the leap-second or Earth-orientation data the conversion needs is unavailable.)doc"),
    B::method<[](const ModifiedJulianDate& e) { return time::to_system(e, TimeSystem::TDB); }, "to_tdb($self)">(
        "Converts this epoch to Barycentric Dynamical Time (TDB)."),
    B::method<&time::to_iso, "to_iso($self)">(
        R"doc(Formats this epoch as an ISO 8601 datetime string.

Years outside 0000 to 9999 take the ISO 8601 expanded form, a sign and at least four digits
(+100000-01-01T..., -0058-05-06T...), which from_iso reads back.)doc"),
    B::method<&to_datetime, "to_datetime($self)">(
        R"doc(Converts this epoch to a timezone-aware ``datetime.datetime``.

The nanoseconds are truncated to microseconds.

Raises:
    ValueError: for an epoch not in UTC.)doc"),
    B::method<&time::to_calendar_components, "to_calendar_components($self)">(
        "Decomposes this epoch into broken-down calendar components."),
    B::method<&time::julian_date, "as_julian_date($self)">("Returns the epoch as a Julian Date (JD)."),
    B::method<&time::julian_centuries_past_j2000, "as_julian_centuries_past_j2000($self)">(
        "Returns elapsed Julian centuries since J2000.0."),
    B::method<&time::to_yydoy, "to_yydoy($self)">(
        "Returns the two-digit year and fractional day-of-year in TLE epoch format."),
    B::method<&doy_and_local_solar_time, "doy_and_local_solar_time($self, longitude)">(
        R"doc(Computes fractional day-of-year and local solar time at a longitude.

Args:
    longitude (float): east longitude [deg].

Returns:
    tuple[float, float]: day of year and local solar time [h] of the epoch's UTC form; a NaN
    longitude gives a NaN local solar time.)doc"),
    B::attribute<[](const ModifiedJulianDate& e) { return time::greenwich_angle(e); }>(
        "greenwich_angle",
        R"doc(Greenwich Mean Sidereal Time (GMST) angle.

The IAU 1982 formula on the epoch's UT1 form, in radians [0, 2pi).)doc"),
    B::to_float<&time::day_count>(),
    B::hash<&time::epoch_hash>(),
    B::repr<&repr>(),
    B::str<&time::to_iso>(),
    B::add<&time::add_span, [](const TimeSpan& s, const ModifiedJulianDate& e) { return time::add_span(e, s); }>(),
    B::slot(Py_nb_subtract, fn_ptr(&subtract_entry)),
    B::richcompare<[](const ModifiedJulianDate& a, const ModifiedJulianDate& b) { return a <=> b; }>(),
};

}  // namespace time_modified_julian_date_local
}  // namespace

const ClassTypeSpec& ClassInfo<time::ModifiedJulianDate>::spec() {
    // Initialised once, on the first call, and shared by later ones. The comparison rule in the
    // class text follows from binding <=> on the stored fields, and the difference rule from
    // time::difference, so a change to either needs the text changed too.
    static const ClassTypeSpec spec = Bind<time::ModifiedJulianDate>::spec(
        R"doc(A high-precision epoch represented as a Modified Julian Date (MJD).

The epoch is held exactly as whole days and nanoseconds of the day in its own time system, so arithmetic with TimeSpan never drifts.

Comparisons and sorting order epochs by (days, nanoseconds, time system) as stored and convert
nothing: a TAI epoch 37 s earlier than a UTC one still orders after it, and sorted() of epochs
in mixed systems is not chronological. Convert them to one system first (TAI for instants),
e.g. ``sorted(epochs, key=lambda e: e.to_system(TimeSystem.TAI))``.

The difference of two epochs is counted in the left epoch's system (the right one is converted
into it first). UTC days all have 86,400 s, so a difference of two UTC epochs counts no leap
second: 2016-12-31T23:59:59Z to 2017-01-01T00:00:01Z is 2 s, while in TAI the same instants are
3 s apart. Convert to TAI first for elapsed time across a leap second.)doc",
        time_modified_julian_date_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
