// The sensor audits of `velunor.schemas` and their doc strings (the text signatures are added in
// front by the module's item list).
#pragma once

#include "bindings/glue/error_conversion.hpp"
#include "bindings/glue/python.hpp"
#include "core/result.hpp"

namespace velunor::bindings::schemas_audit {

// Observations are matched to element sets by satellite_id and grouped by telescope_id, and the
// result holds one dict per reported telescope. Every parameter is a bare PyObject*, so the
// compiler cannot catch swapped arguments: callers must keep this order, latest_span before
// full_span. The Result is nodiscard because dropping it would also drop the PythonError it may
// carry.
[[nodiscard]] Result<PyObject*, PythonError> audit_tamro_optical(PyObject* tamro_elsets, PyObject* tamro_observations,
                                                                 PyObject* latest_span, PyObject* full_span,
                                                                 PyObject* expected_limits);
// Takes its arguments in the same order as the optical audit but groups observations by
// antenna_id. Its blocks add range and range rate to the two angular measurements and have no time
// measurement, so code that reads optical blocks cannot assume the same keys here.
[[nodiscard]] Result<PyObject*, PythonError> audit_tamro_radar(PyObject* tamro_elsets, PyObject* tamro_observations,
                                                               PyObject* latest_span, PyObject* full_span,
                                                               PyObject* expected_limits);
// Groups by primary_antenna_id and reports a single measurement, the time difference of arrival in
// seconds. The ingest delay is in seconds too, but it gets only a bias and a noise, while tdoa
// also gets a status checked against the limits.
[[nodiscard]] Result<PyObject*, PythonError> audit_tamro_doa(PyObject* tamro_elsets, PyObject* tamro_observations,
                                                             PyObject* latest_span, PyObject* full_span,
                                                             PyObject* expected_limits);
// Covers all three observation kinds in one call, so it takes a sensor catalog and a dict of lists
// instead of one observation list. The second argument is therefore the catalog and the
// observations move to third place; passing them in the order of the single-kind audits still
// compiles.
[[nodiscard]] Result<PyObject*, PythonError> audit_tamro_sensors(PyObject* tamro_elsets, PyObject* sensors,
                                                                 PyObject* observations, PyObject* latest_span,
                                                                 PyObject* full_span, PyObject* expected_limits);

// With latest_span 7 days and full_span 30 days, a listed sensor whose latest sample is on day 40
// is audited over days 33 to 40. An unlisted sensor sampled on days 5 to 40 spans 35 days and gets
// a baseline over all of them; one sampled on days 20 to 40 is left out. Residuals 1, 2, 3, 4, 100
// give a bias of 3 and, with a median absolute deviation of 1, a noise of 1.4826, so one outlier
// hardly moves either.
inline constexpr const char* kAuditTamroOpticalDoc =
    R"doc(Audit TAMRO telescopes: optical residual statistics per sensor, one stat
block per telescope.

Each observation is attributed to an element set by its ``satellite_id``
(when several element sets share a ``satellite_id`` the first one is used)
and to a sensor by its ``telescope_id``. Its residual against the satellite
of that element set feeds the sensor's statistics; observations without a
``satellite_id`` count as uncorrelated and contribute only their ingest
delay (``creation_epoch`` minus ``epoch``).

Per-sensor windowing: a sensor listed in ``expected_limits`` gets a
``"trend"`` audit over its samples no older than ``latest_span`` before its
latest sample, checked against its limits; any other sensor gets a
``"baseline"`` audit over all its samples, and only when its samples span at
least ``full_span``. Sensors without any bias / noise value are omitted.

Args:
    tamro_elsets (list[dict]): List of TAMRO elset dicts.
    tamro_observations (list[dict]): List of TAMRO optical observation dicts.
    latest_span (TimeSpan): Width of the trend window (a cap); must be ``<= full_span``.
    full_span (TimeSpan): Minimum history of a sensor audited as baseline.
    expected_limits (list[dict] | None): Optional list of ``{"sensor_id": str,
        "<field>_bias": float, "<field>_noise": float, ...}`` dicts. Other
        keys and None values are ignored, so a previous audit's output can
        be passed back directly.

Returns:
    One dict per sensor, by ``sensor_id``: ``id`` (uuid), ``sensor_id``,
    ``sensor_type`` (``"telescope"``), ``audit_type`` (``"trend"`` /
    ``"baseline"``), ``uncorrelated_observation_count``,
    ``correlated_observation_count``, ``observed_satellite_count``,
    ``first_epoch`` / ``last_epoch`` (ISO text), then for ``time`` [s],
    ``angular`` [deg], ``angular_rate`` [deg/s] the ``_bias`` (median),
    ``_noise`` (1.4826 × median absolute deviation) and ``_status``
    (``"nominal"`` / ``"degraded"``), ``ingest_delay_bias`` /
    ``ingest_delay_noise`` [s], and the overall ``status``.

Raises:
    ValueError: ``latest_span`` is greater than ``full_span``; or a TAMRO
        record cannot be converted into an observation.

Satellites that cannot be built or cached, and observations whose residual
fails, are logged and left out of the audit; they do not raise.)doc";

// The windowing, the limits and the common keys are defined only in the optical text, so a change
// to those rules there also changes what this text promises. Since the first element set of a
// satellite_id wins, list order matters: with two sets for one satellite the second plays no part
// in the residuals, and a caller who prefers the newer one has to put it first.
inline constexpr const char* kAuditTamroRadarDoc =
    R"doc(Audit TAMRO radar antennas: radar residual statistics per sensor, one stat
block per radar antenna.

Observations are attributed to element sets by ``satellite_id`` (first
element set of a ``satellite_id`` wins) and to sensors by ``antenna_id``.
Windowing, ``expected_limits`` and the common block keys are those of
`audit_tamro_optical`.

Args:
    tamro_elsets (list[dict]): List of TAMRO elset dicts.
    tamro_observations (list[dict]): List of TAMRO radar observation dicts.
    latest_span (TimeSpan): Width of the trend window (a cap); must be ``<= full_span``.
    full_span (TimeSpan): Minimum history of a sensor audited as baseline.
    expected_limits (list[dict] | None): Optional list of per-sensor limit dicts (see
        `audit_tamro_optical`).

Returns:
    One dict per antenna (``sensor_type`` ``"antenna"``) with the common
    keys and ``_bias`` / ``_noise`` / ``_status`` for ``range`` [km],
    ``range_rate`` [km/s], ``angular`` [deg], ``angular_rate`` [deg/s],
    then ``ingest_delay_bias`` / ``ingest_delay_noise`` [s] and ``status``.

Raises:
    ValueError: ``latest_span`` is greater than ``full_span``; or a TAMRO
        record cannot be converted into an observation.

Satellites that cannot be built or cached, and observations whose residual
fails, are logged and left out of the audit; they do not raise.)doc";

// An observation counts towards its primary antenna only. The ingest delay needs no satellite: an
// observation with epoch 12:00:00 and creation_epoch 12:00:30 adds 30 s even without a
// satellite_id, so a block can carry ingest delay values while its tdoa values have nothing behind
// them.
inline constexpr const char* kAuditTamroDoaDoc =
    R"doc(Audit TAMRO direction-of-arrival antennas: TDOA residual statistics per
sensor, one stat block per DOA antenna.

Observations are attributed to element sets by ``satellite_id`` (first
element set of a ``satellite_id`` wins) and to sensors by
``primary_antenna_id``. Windowing, ``expected_limits`` and the common block
keys are those of `audit_tamro_optical`.

Args:
    tamro_elsets (list[dict]): List of TAMRO elset dicts.
    tamro_observations (list[dict]): List of TAMRO DOA observation dicts.
    latest_span (TimeSpan): Width of the trend window (a cap); must be ``<= full_span``.
    full_span (TimeSpan): Minimum history of a sensor audited as baseline.
    expected_limits (list[dict] | None): Optional list of per-sensor limit dicts (see
        `audit_tamro_optical`).

Returns:
    One dict per antenna (``sensor_type`` ``"antenna"``) with the common
    keys, ``tdoa_bias`` / ``tdoa_noise`` [s] / ``tdoa_status``,
    ``ingest_delay_bias`` / ``ingest_delay_noise`` [s] and ``status``.

Raises:
    ValueError: ``latest_span`` is greater than ``full_span``; or a TAMRO
        record cannot be converted into an observation.

Satellites that cannot be built or cached, and observations whose residual
fails, are logged and left out of the audit; they do not raise.)doc";

// An identifier that occurs as antenna_id in the radar list and as primary_antenna_id in the DOA
// list ends up in one block holding both sets of fields. The result is one flat list, so readers
// tell telescopes from antennas by sensor_type. A missing sensor has several possible causes: with
// full_span 30 days, a sensor with 20 days of data is omitted when unlisted, yet can be reported
// as a trend once it is in expected_limits. Field names here have to stay in step with the three
// single-kind texts.
inline constexpr const char* kAuditTamroSensorsDoc =
    R"doc(Audit a fleet of TAMRO sensors per sensor, returning one stat
block per telescope and per antenna.

This is the unified entry point: optical observations are aggregated
per ``telescope_id`` and reported under the ``telescopes`` envelope;
radar and DOA observations are aggregated per antenna identifier
(``antenna_id`` for radar, ``primary_antenna_id`` for DOA) and
reported under a single per-antenna stat block carrying the union
of fields either kind can populate: ``range_*``, ``range_rate_*``,
``angular_*``, ``angular_rate_*``, ``tdoa_*``, and
``ingest_delay_*`` (each as a flat ``_bias`` / ``_noise`` pair).

Only sensors that produced at least one usable bias / noise value
appear in the output. Catalog sensors listed in ``sensors`` but with
no observations are omitted regardless of whether they appear in
``expected_limits``, and sensors whose observations all
fail to populate a bias / noise pool (e.g., uncorrelated tracks
only, with no upstream ``creation_epoch``) are likewise omitted.
Callers that need to detect silent or content-free sensors must
cross-reference the input catalog themselves. Per-sensor windowing
and ``expected_limits`` semantics match `audit_tamro_optical`.

Args:
    tamro_elsets (list[dict]): List of TAMRO elset dicts (same per-element shape
        as the elset arg of `get_tamro_residuals`).
    sensors (dict): ``{"telescopes": [<telescope_dict>, ...],
        "antennas": [<antenna_dict>, ...]}``. Each sensor entry must
        carry a string ``id``; richer sensor-schema fields (``name``,
        ``username``, etc.) are accepted and ignored. Missing
        entries default to empty lists.
    observations (dict): ``{"optical": [...], "radar": [...],
        "doa": [...]}``. Each list is the same shape as the
        observation arg of `audit_tamro_optical` /
        ``_radar`` / ``_doa``. Missing entries default to empty lists.
    latest_span (TimeSpan): Width of the short window applied to sensors
        that appear in ``expected_limits``. Acts as a **cap**.
        Must be ``<= full_span``.
    full_span (TimeSpan): **Minimum** calibration history required for
        sensors that do **not** appear in ``expected_limits``.
        Sensors with less than ``full_span`` of data are omitted
        from the output; sensors that meet the minimum are
        calibrated over their entire sample set (no cap).
    expected_limits (list[dict] | None): Optional list of per-sensor limit dicts. Each
        entry is ``{"sensor_id": <sensor_uuid>, "<field>_bias": f64,
        "<field>_noise": f64, ...}``. Non-bias/noise keys
        (counts, epochs, ``status``, ``type``, etc.) are silently
        ignored, so the prior audit's output list can be passed
        back in directly. Sensors absent from this list go on
        the calibration (``full_span`` minimum) path.

Returns:
    Flat list of per-sensor stat blocks
    (``[{"id": <audit_record_uuid>, "sensor_id": <sensor_uuid>,
    "sensor_type": "telescope" | "antenna",
    "audit_type": "trend" | "baseline", ...}, ...]``). Telescope
    blocks carry the optical fields documented on
    `audit_tamro_optical`; antenna blocks carry the
    union of radar + DOA fields (``range_*``, ``range_rate_*``,
    ``angular_*``, ``angular_rate_*``, ``tdoa_*``,
    ``ingest_delay_*`` — each as a flat ``_bias`` / ``_noise``
    pair, plus ``_status`` for every measurement-quality field).

Raises:
    ValueError: ``latest_span`` is greater than ``full_span``; or a
        TAMRO record fails to parse.

Per-satellite construction, ephemeris caching, or residual
computation failures are logged at ``WARN`` and the offending
satellite is dropped from the audit; they do not raise.)doc";

}  // namespace velunor::bindings::schemas_audit
