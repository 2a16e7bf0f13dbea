// The module functions of `velunor.schemas` and their doc strings (the text signatures are added in
// front by the module's item list).
#pragma once

#include <optional>

#include "bindings/bodies/sensor_calibration_limits_class.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/error_conversion.hpp"
#include "bindings/glue/python.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "objects/sensor_calibration_limits.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bindings::schemas_functions {

// Maker observation dicts to TEME observations, optical then radar then DOA, each with its noise
// overridden by its sensor's calibration and clamped by the limits of its sensor type.
[[nodiscard]] Result<PyObject*, PythonError> tamro_data_to_observations(
    PyObject* tamro_observations, PyObject* calibrations, std::optional<bodies::SensorCalibrationLimits> telescope_limits,
    std::optional<bodies::SensorCalibrationLimits> antenna_limits);

// Observation query rows (a data frame) to TEME observations in row order.
[[nodiscard]] Result<PyObject*, PythonError> ravn_postgres_df_to_observations(PyObject* dataframe);

// Element-set query rows (a data frame) to a constellation with stitched ephemerides on one grid.
[[nodiscard]] Result<PyObject*, PythonError> ravn_postgres_elset_df_to_constellation(
    PyObject* dataframe, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const time::TimeSpan& step, Omittable<bool> purge_on_fail, std::optional<core::ReferenceFrame> reference_frame);

// This is the user-facing contract of tamro_data_to_observations, so a change to either must be
// carried into the other. The order optical, radar, DOA comes from three loops run in turn, and
// "the first five" from BadRows::kShown. Ids are compared across all three kinds, so a radar id
// equal to an optical one is refused as a repeat. If two calibrations name one sensor_id, the
// later one wins. Calibration comes before clamping, so an angular_noise of 0.001 deg is about
// 1.745e-5 rad when the limits see it. A bad calibration is raised alone, before any record is
// read.
inline constexpr const char* kTamroDataToObservationsDoc =
    R"doc(Converts a TAMRO observation envelope into velunor observations, optionally
overriding per-sensor measurement noise from calibrations and bounding the
result to physical limits.

The ``tamro_observations`` mapping groups three observation kinds under the
keys ``optical``, ``radar``, and ``doa`` (each a list of TAMRO records; any
missing key is treated as empty). Records are converted and returned in the
canonical order optical, radar, doa.

An ``rf`` key is **not** accepted here and is silently ignored if present:
the single-sensor RF modality reaches only the read-only
``get_tamro_residuals`` path, so RF records cannot be ingested for orbit
determination through this function.

Noise is resolved per observation in two stages:

1. **Calibration override.** When ``calibrations`` is supplied, each
   converted observation whose sensor id matches a calibration's
   ``sensor_id`` has its present noise fields replaced by the calibration's
   values (angular fields given in degrees, converted to radians). The
   override is purely per-sensor, matched by id — there is no per-modality
   logic. An observation whose sensor has no matching calibration keeps the
   noise reported on its record, so to leave a sensor's noise untouched (for
   example a trusted telescope) simply omit it from ``calibrations``. Each
   calibration mapping must carry ``sensor_id`` and may carry any of
   ``angular_noise`` [deg], ``range_noise`` [km], ``range_rate_noise``
   [km/s], ``angular_rate_noise`` [deg/s], ``tdoa_noise`` [s], ``fdoa_noise``
   [Hz]; extra keys (e.g. baseline biases) are ignored.
2. **Limit clamp.** The resolved noise is then bounded to the supplied
   [`SensorCalibrationLimits`][velunor.bodies.SensorCalibrationLimits] for
   the observation's sensor type — optical observations use
   ``telescope_limits``, radar and DOA observations use ``antenna_limits``.
   Clamping runs for every observation whether or not a calibration matched,
   so unphysical record noise (e.g. milli-arcsecond optical, kilometer-scale
   range) is corrected even with no calibration. A ``None`` limits argument
   skips clamping for that sensor type. Use
   ``SensorCalibrationLimits.telescope()`` and
   ``SensorCalibrationLimits.antenna()`` for the default bounds. A NaN noise
   takes the limits' maximum for its dimension; a noise still NaN or
   infinite after both stages is refused, never passed on.

Args:
    tamro_observations (dict): Mapping with ``optical`` / ``radar`` / ``doa`` lists
        of TAMRO observation records.
    calibrations (list[dict] | None): Optional list of per-sensor noise-override mappings keyed
        by ``sensor_id``. Defaults to ``None`` (no overrides).
    telescope_limits (SensorCalibrationLimits | None): Optional
        [`SensorCalibrationLimits`][velunor.bodies.SensorCalibrationLimits]
        applied to optical (telescope) observations. Defaults to ``None``.
    antenna_limits (SensorCalibrationLimits | None): Optional
        [`SensorCalibrationLimits`][velunor.bodies.SensorCalibrationLimits]
        applied to radar and DOA (antenna) observations. Defaults to ``None``.

Returns:
    list[Observation]: Observations in the TEME frame, in optical → radar →
        doa order.

Raises:
    ValueError: If a calibration mapping is not a dict, lacks ``sensor_id`` or
        holds a value of the wrong type (naming its index), a record is not a
        dict, misses a required field or holds a value of the wrong type, an epoch cannot be
        parsed, a sensor location cannot be propagated to the epoch, a noise
        is negative, or NaN or infinite after calibration and clamping, a
        value lies outside its bounds (latitude and declination within ±90°,
        longitude within ±360°, site altitude within [-12, 1.5e6] km, range
        not negative, every measured value finite), a radar record measures
        nothing or gives one angle without the other, or an id repeats. Every
        bad record is counted and the first five named by kind, row and id.)doc";

// Units differ from the envelope function above: angles here are in radians, there the bounds are
// given in degrees. The limits are the same ones, since pi/2 is 90 degrees and 2 pi is 360, so a
// change to one text usually concerns both. The fixed angular noise of 0.0005 degree is about
// 8.73e-6 once stored in radians. A row holding only a range is accepted, while one holding a
// range and a lone declination is refused, because a single angle is an error even beside a valid
// range. A missing optional column is no error, but a missing required one is.
inline constexpr const char* kRavnPostgresDfToObservationsDoc =
    R"doc(Converts RAVN PostgreSQL observation query rows into velunor observations.

The input is the data frame that the data-frame library's database reader returns for the RAVN
observation query (any frame offering the Arrow stream interface: polars, pyarrow, pandas 2.2 and
later). Columns are found by name; other columns are ignored.

Required columns: ``id``, ``epoch``, ``sensor_id``, ``sensor_latitude``, ``sensor_longitude``,
``sensor_altitude``. Optional columns: ``right_ascension``, ``declination``, ``range``,
``visual_magnitude``, ``radar_cross_section``, ``provider_id``, ``ravn_id``; a missing optional
column reads as null in every row.

Angles (right ascension and declination, in TEME) and the sensor's geodetic latitude and
longitude are in radians; range and altitude are in km. ``sensor_id`` becomes
``Observation.sensor.id``, ``provider_id`` ``Observation.expected_satellite_id``, ``ravn_id``
``Observation.observed_satellite_id`` and ``radar_cross_section``
``Observation.radar_cross_section``. An observation with an angle gets an angular noise of
0.0005 degree (stored in radians), one with a range a range noise of 0.1 km; measurement kinds
that are absent leave their noise unset. The sensor site is carried from ITRF into TEME at the
epoch.

Datetime epochs are read from their integer storage as UTC Unix timestamps (their time zone is
ignored); text epochs are parsed directly as ISO 8601 (a trailing ``+00:00`` reads as UTC).

Args:
    dataframe (polars.DataFrame | pyarrow.Table | pandas.DataFrame): the query rows.

Returns:
    list[Observation]: the converted observations in input row order.

Raises:
    TypeError: if ``dataframe`` is not a data frame.
    ValueError: if a required column is missing, a required value is null, a value is not
        numeric or not finite (NaN and infinity included), a latitude or declination lies beyond
        pi/2 rad either side, a longitude beyond 2 pi rad, an altitude outside [-12, 1.5e6] km or
        a range below 0, a row has neither both angles nor a range, or only one angle, an id
        repeats, an epoch cannot be parsed, or the sensor coordinates cannot be converted. Every
        failing row is counted and the first five are named with the column.)doc";

// The defaults named here are not in the C++ declaration, which takes an Omittable<bool> and an
// empty-able frame, so this text and the function body have to agree on False and TEME. The end
// epoch belongs to the grid even when the step does not divide the window: 150 s at a step of 60 s
// gives epochs at 0, 60, 120 and 150 s. With purge_on_fail a bad object is dropped, yet a missing
// column or a null required value still raises, since those faults are listed without that
// condition. Two element sets 0.4 ms apart count as one, the later.
inline constexpr const char* kRavnPostgresElsetDfToConstellationDoc =
    R"doc(Builds a constellation from RAVN PostgreSQL element-set query rows.

Each row of ``dataframe`` holds one two-line element set (``elset_line_1``, ``elset_line_2``) of
the object named by ``ravn_id``; an optional ``name`` column names the object (its first row
decides). Rows with the same ``ravn_id`` text form one satellite, keyed and identified by that
text. Every satellite carries an ephemeris from ``start`` to ``end`` on the grid ``start``,
``start + step``, … and ``end``, in ``reference_frame`` (TEME when None): the element sets
relevant to the window are propagated over their own stretches and stitched where consecutive arcs
come closest; element sets whose epochs lie within 1 ms collapse to the later one. The
satellite's element set is the freshest one. The constellation has no name and declares its
ephemeris cache grid as (start, end, step, reference_frame), so its cached fast paths use these
ephemerides directly.

Args:
    dataframe (polars.DataFrame | pyarrow.Table | pandas.DataFrame): the query rows (pandas 2.2 and
        later).
    start (ModifiedJulianDate): first epoch of every ephemeris.
    end (ModifiedJulianDate): last epoch of every ephemeris.
    step (TimeSpan): spacing of the epoch grid.
    purge_on_fail (bool): drop an object whose element sets do not parse or whose ephemeris
        cannot be built, instead of raising. Defaults to False.
    reference_frame (ReferenceFrame | None): frame of the cached states; None for TEME.

Returns:
    Constellation: one satellite per object.

Raises:
    TypeError: if ``dataframe`` is not a data frame or another argument has the wrong type.
    ValueError: if a required column is missing or a required value is null; without
        ``purge_on_fail``, if an element set does not parse (the first such row) or an ephemeris
        cannot be built (the first such object in row order).)doc";

}  // namespace velunor::bindings::schemas_functions
