// SpaceWeather: the handle on the process-wide Celestrak space-weather table, and the daily
// indices its lookup returns.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "bindings/data/space_weather_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bindings {
namespace {
namespace data_space_weather_local {

using data_handles::SpaceWeatherTable;
using eop::SpaceWeatherFields;

// Looks up the space-weather indices for an epoch and picks the 3-hourly Ap value for an hour of
// the day. The epoch is converted to UTC, reduced to a day count and passed to the table lookup,
// whose record goes back to Python; ap_for_utc_hour then works on that record alone. A failed
// conversion and a failed lookup both come back as an EopError. The two item lists bind these
// functions, and the spec functions at the end publish the lists.
Result<SpaceWeatherFields, eop::EopError> at(const SpaceWeatherTable&, const time::ModifiedJulianDate& epoch) {
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{std::move(utc).error()};
    // No table is fetched here, unlike in the finals lookups: this lookup takes just the day count
    // and finds the process-wide table itself.
    return eop::space_weather::lookup(time::day_count(*utc));
}

// The bin of the UTC hour wrapped into [0, 24): ap1 for 00-03 h up to ap8 for 21-24 h. An
// infinite hour falls in the first bin; a NaN hour is in no bin and gives NaN.
double ap_for_utc_hour(const SpaceWeatherFields& f, double utc_hour) {
    // Has to come first. Further down a NaN would fail the test bin >= 0.0, get index 0 and come
    // out as a plausible ap1.
    if (std::isnan(utc_hour)) return std::numeric_limits<double>::quiet_NaN();
    // fmod keeps the sign of the hour: 27 gives 3, but -1 gives -1 and needs the step below. For
    // an infinite hour it gives NaN, which ends up at index 0.
    double r = std::fmod(utc_hour, 24.0);
    // Turns -1 into 23, so an hour before midnight falls in the last bin, ap8.
    if (r < 0.0) r += 24.0;
    // Hour 13.5 gives 4.5 and so bin 4, which is ap5.
    const double bin = std::floor(r / 3.0);
    // Converting a NaN or an oversized double to an integer is undefined in C++, so the comparison
    // and the cap come before the cast.
    const std::uint64_t b = bin >= 0.0 ? static_cast<std::uint64_t>(std::fmin(bin, 1e18)) : 0;  // NaN gives 0
    // The order carries the meaning: index 0 is ap1 and index 7 is ap8.
    const double bins[] = {f.ap1, f.ap2, f.ap3, f.ap4, f.ap5, f.ap6, f.ap7, f.ap8};
    // The limit is needed even after wrapping. A tiny negative hour such as -1e-17 plus 24 rounds
    // to exactly 24.0, which gives bin 8, one past the array; it is read as ap8.
    return bins[b < 7 ? b : 7];
}

using BF = Bind<SpaceWeatherFields>;
const ClassItem kFieldsItems[] = {
    BF::method<&ap_for_utc_hour, "ap_for_utc_hour($self, utc_hour)">(
        R"doc(Returns the 3-hourly Ap bucket that contains a UTC hour.

The day is split into eight 3-hour bins (ap1 for 00:00-03:00 UT up to ap8 for 21:00-24:00 UT); `utc_hour` is wrapped into [0, 24) first, so any real value is accepted.

Args:
    utc_hour (float): the hour of the UTC day.

Returns:
    float: the Ap value of the bin; NaN for a NaN hour.)doc"),
    BF::repr<[](const SpaceWeatherFields& f) {
        // Absent indices are printed as nan, so a record from the monthly predictions shows its
        // flux beside nan for ap_avg and kp_sum.
        return fmt::format("SpaceWeatherFields(f107={:.1f} SFU, ap_avg={:.1f}, kp_sum={:.1f})", f.f107, f.ap_avg,
                           f.kp_sum);
    }>(),
};

using BT = Bind<SpaceWeatherTable>;
const ClassItem kTableItems[] = {
    BT::method<&at, "at($self, epoch)">(
        R"doc(Interpolate the space-weather record at an epoch.

The indices are interpolated linearly between the two daily rows that bracket the epoch's UTC MJD; an integer MJD gives the day's row itself. A gap of more than 7 days between daily rows raises instead of interpolating.

The monthly predictions at the end of a CelesTrak file (one row on the 1st of each month) give the flux alone. Between two of them, and from the last daily row to the first of them, the flux fields (f107, f107a) are interpolated linearly between the two rows, the file's own forecast; the geomagnetic fields (ap_avg, ap1 to ap8, kp_sum) are absent there and come out as NaN, as on a monthly row itself. Past the file's last row the lookup raises.

Args:
    epoch (ModifiedJulianDate): the epoch, converted to UTC internally.

Returns:
    SpaceWeatherFields: the interpolated indices.

Raises:
    ValueError: when the epoch's UTC MJD lies outside the table range or in a gap, the table is not initialised (its file is missing), or the epoch cannot be converted to UTC.)doc"),
    BT::repr<[](const SpaceWeatherTable&) { return std::string("SpaceWeather(<Celestrak space-weather table>)"); }>(),
};

}  // namespace data_space_weather_local
}  // namespace

// The static makes the spec once at the first call; its items come from the list above, which is a
// static too.
const ClassTypeSpec& ClassInfo<eop::SpaceWeatherFields>::spec() {
    static const ClassTypeSpec spec = Bind<eop::SpaceWeatherFields>::spec(
        R"doc(Geomagnetic and solar activity indices for a single UTC day.

Returned by `SpaceWeather.at`, linearly interpolated between the daily rows that bracket the epoch. The indices drive the thermospheric density models. In the monthly predictions at the end of the file the Ap and Kp fields are NaN: those rows give the flux alone.)doc",
        data_space_weather_local::kFieldsItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<data_handles::SpaceWeatherTable>::spec() {
    static const ClassTypeSpec spec = Bind<data_handles::SpaceWeatherTable>::spec(
        R"doc(Accessor for the Celestrak space-weather table.

Gives interpolated geomagnetic and solar-activity indices at any UTC epoch within the table range. The accessor is stateless: every lookup goes through the process-global table loaded from "data/space-weather.csv". Reachable as `VeluNorData.space_weather`.)doc",
        data_space_weather_local::kTableItems);
    return spec;
}

}  // namespace velunor::bindings
