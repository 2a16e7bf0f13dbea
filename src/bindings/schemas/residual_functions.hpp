// get_tamro_residuals of `velunor.schemas` and its doc string (the text signature is added in front
// by the module's item list).
#pragma once

#include "bindings/glue/error_conversion.hpp"
#include "bindings/glue/python.hpp"
#include "core/result.hpp"

namespace velunor::bindings::schemas_residuals {

// Declares the residual computation that Python calls with two dicts, together with its help text.
// Both arguments are untyped objects, so the definition checks that they are dicts itself. On
// success the caller owns the returned list; on failure the PythonError stands for an exception
// already pending in the interpreter. Dropping the result would lose either of them, hence
// nodiscard.
[[nodiscard]] Result<PyObject*, PythonError> get_tamro_residuals(PyObject* tamro_elset, PyObject* tamro_observations);

// Being inline, the constant can be included from several source files and still be one object.
// The text is a contract with residuals.cpp: the order of the kinds follows the order in which
// compute appends them, and the keys and units follow residual_dict, so a change there has to be
// repeated here.
inline constexpr const char* kGetTamroResidualsDoc = R"doc(Compute tamro-format residuals for a batch of tamro observations.

Returns one dict per input observation (in input order: optical,
then radar, then doa, then rf). Each dict carries identifiers
(``satellite_id``, ``observation_id``, ``elset_id``,
``elset_username``, ``elset_user_group_name``, ``review_status``),
the source observation ``epoch`` (echoed from input), the residual
``total_error`` (cross-line-of-sight, km, ``None`` when no measurement
constrains position), the ``type``
(``"optical"`` / ``"radar"`` / ``"doa"`` / ``"rf"``), and the
residual numbers (``range`` km, ``range_rate`` km/s,
``right_ascension`` / ``declination`` / ``right_ascension_rate`` /
``declination_rate`` in **degrees**, ``tdoa`` s, ``fdoa`` Hz).
``visual_magnitude`` is populated only for optical entries.

RF is a single-sensor passive modality carrying only a monostatic
line-of-sight range rate, so an ``"rf"`` entry populates
``range_rate`` and leaves every angular / range / DOA field `None`.
``total_error`` is a cross-line-of-sight *position* metric, so it is
also ``None`` for an ``"rf"`` entry — and for any record whose only
channel is ``range_rate``: nothing constrains position, and ``0.0``
would be indistinguishable from a perfect fit. Read ``range_rate``.

``elset_username`` and ``elset_user_group_name`` are populated from
the tamro elset dict's ``user_id`` and ``user_group_id`` fields
(UUID strings). If you need resolved human-readable names, do that
join in your own DB after this call.

Args:
    tamro_elset (dict): TAMRO elset dict.
    tamro_observations (dict): ``{"optical": [...], "radar": [...],
        "doa": [...], "rf": [...]}`` mapping; missing keys default to
        empty.

Returns:
    One residual dict per input observation, in input order
    (optical, then radar, then doa, then rf).

Raises:
    ValueError: If a TAMRO record fails to parse, the satellite
        cannot be constructed from the elset, or residual
        computation fails.)doc";

}  // namespace velunor::bindings::schemas_residuals
