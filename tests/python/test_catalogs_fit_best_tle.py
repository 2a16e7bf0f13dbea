"""velunor.catalogs: TLECatalog.fit_best_tle.

The element sets are real, from the CelesTrak stations file of 2026-05-30
(tests/data/tle/stations_2026-05-30.tle; see that folder's README). No real history of one object
at several epochs is in the data, so two stand-ins serve: a catalog of the single ISS set, whose
fit is checked against python-sgp4 2.27 near the set's epoch, and CORAL, GXIBA-1 and HMU-SAT2,
three cubesats released together from the ISS, as in tests/data/satellite/peer_tle_history.py.
"""

import logging
import math
import threading
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec

from velunor.catalogs import TLECatalog
from velunor.elements import TLE

STATIONS = Path(__file__).resolve().parents[1] / "data" / "tle" / "stations_2026-05-30.tle"
LOGGER = "velunor.catalogs.tle_catalog"
SPEED_OF_LIGHT_KM_S = 299792.458

ISS1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998"
ISS2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014"


def with_checksum(line):
    total = sum(int(c) if c.isdigit() else (c == "-") for c in line[:68])
    return line[:68] + str(total % 10)


def station_sets():
    lines = [line.rstrip() for line in STATIONS.read_text().splitlines()]
    return {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}


def catalog_of(entries):
    catalog = TLECatalog("fit")
    for key, tle in entries:
        catalog.add(key, tle)
    return catalog


def snapshot(catalog):
    return catalog.name, [(key, catalog[key].id, catalog[key].line1, catalog[key].line2) for key in catalog.keys()]


def messages(caplog):
    return [r.getMessage() for r in caplog.records if r.name == LOGGER]


def peer_state(line1, line2, seconds_after_epoch, epoch_of=None):
    """python-sgp4's TEME state of a set, `seconds_after_epoch` after the epoch of `epoch_of`'s set."""
    sat = Satrec.twoline2rv(line1, line2)
    ref = Satrec.twoline2rv(*epoch_of) if epoch_of else sat
    error, r, v = sat.sgp4(ref.jdsatepoch, ref.jdsatepochF + seconds_after_epoch / 86400.0)
    assert error == 0
    return np.array(r), np.array(v)


# ---- the Python surface -------------------------------------------------------------------------

def test_signature_and_doc():
    method = TLECatalog.fit_best_tle
    assert method.__text_signature__ == "($self, srp_coefficient=None, drag_coefficient=None)"
    assert method.__doc__.startswith("Returns one element set fitted by batch least squares to every entry")
    assert "BLS did not produce a fitted TLE" in method.__doc__


@pytest.mark.parametrize("keyword", ["srp_coefficient", "drag_coefficient"])
def test_coefficients_that_cannot_be_converted_name_themselves(keyword):
    catalog = catalog_of([("25544", TLE(ISS1, ISS2))])
    before = snapshot(catalog)
    with pytest.raises(TypeError, match=f"^argument '{keyword}': must be real number, not str$"):
        catalog.fit_best_tle(**{keyword: "0.1"})
    assert snapshot(catalog) == before


def test_empty_catalog_fails_and_logs_nothing(caplog):
    with caplog.at_level(logging.INFO, logger=LOGGER):
        with pytest.raises(ValueError, match="^catalog is empty$"):
            TLECatalog().fit_best_tle()
    assert messages(caplog) == []


# ---- one real set against python-sgp4 ------------------------------------------------------------

def test_single_real_set_reproduces_python_sgp4_at_its_epoch(caplog):
    catalog = catalog_of([("25544", TLE(ISS1, ISS2, "ISS (ZARYA)"))])
    before = snapshot(catalog)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        fitted = catalog.fit_best_tle()
    assert messages(caplog) == ["Fitting best TLE from catalog with 1 entry", "Best TLE fit complete for catalog"]
    assert snapshot(catalog) == before
    assert fitted.satellite_number == 25544 and str(fitted.keplerian_type) == "MeanKozaiGP"
    assert fitted.epoch == TLE(ISS1, ISS2).epoch

    # The one observation fixes range, both angles and range rate at the epoch; python-sgp4 2.27
    # gives the truth. Range and range rate come back to roundoff (measured 2e-7 km and 1e-10 km/s).
    r, v = peer_state(ISS1, ISS2, 0.0)
    state = fitted.cartesian_state
    p = np.array([state.position.x, state.position.y, state.position.z])
    w = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
    assert abs(np.linalg.norm(p) - np.linalg.norm(r)) < 1e-5
    assert abs(p @ w / np.linalg.norm(p) - r @ v / np.linalg.norm(r)) < 1e-8
    # The observations carry light-time correction, so the fit places the set where its retarded
    # direction matches the instantaneous one: the position moves by |r × v| / c along track
    # (0.17370 km here; measured offset 0.17394 km, the rest is velunor's SGP4 against
    # python-sgp4, 1.3e-4 km, and second-order terms).
    shift = np.linalg.norm(np.cross(r, v)) / np.linalg.norm(r) * np.linalg.norm(r) / SPEED_OF_LIGHT_KM_S
    assert abs(np.linalg.norm(p - r) - shift) < 0.005
    # The two cross-range velocity components are not observed by one geocentric look: the fit
    # keeps them near the a-priori's (measured 5.45 m/s apart), so the arc of the fitted lines
    # under python-sgp4 stays within 0.6 km of the input's over ±60 s (measured 0.486 km).
    assert np.linalg.norm(w - v) < 0.01
    for seconds in range(-60, 61, 10):
        a, _ = peer_state(ISS1, ISS2, seconds)
        b, _ = peer_state(fitted.line1, fitted.line2, seconds, epoch_of=(ISS1, ISS2))
        assert np.linalg.norm(a - b) < 0.6, seconds


# ---- the a-priori set and its force terms ---------------------------------------------------------

def test_a_priori_set_is_under_the_smallest_key():
    # The same elements under an Alpha-5 number: the two observations agree, so the fit is exact,
    # and the fitted set carries the catalogue number of the a-priori set. "25544" sorts before
    # "A0001" by bytes, whichever is added first.
    alpha = TLE(with_checksum(ISS1.replace("25544U", "A0001U")), with_checksum(ISS2.replace("25544", "A0001")))
    assert alpha.satellite_number == 100001
    for entries in ([("A0001", alpha), ("25544", TLE(ISS1, ISS2))], [("25544", TLE(ISS1, ISS2)), ("A0001", alpha)]):
        assert catalog_of(entries).fit_best_tle().satellite_number == 25544


@pytest.mark.parametrize("arguments, b_term", [
    ({}, 0.21767e-3),
    ({"srp_coefficient": None, "drag_coefficient": None}, 0.21767e-3),
    ({"srp_coefficient": 0.02}, 0.21767e-3),
    ({"drag_coefficient": 1e-4}, 1e-4),
    ({"srp_coefficient": 0.02, "drag_coefficient": 3}, 3.0),
])
def test_drag_coefficient_reaches_the_fitted_set(arguments, b_term):
    # Drag is not estimated, so the fitted set keeps the a-priori b_term; the radiation-pressure
    # term is not carried by an SGP4 set (its override is checked in the core tests).
    fitted = catalog_of([("25544", TLE(ISS1, ISS2))]).fit_best_tle(**arguments)
    assert fitted.b_term == pytest.approx(b_term, rel=1e-15)


# ---- failures ---------------------------------------------------------------------------------------

def test_entry_without_a_state_fails_with_its_text(caplog):
    # Eccentricity 0.9999999 reads as a set, but SGP4 cannot evaluate it.
    broken = TLE(with_checksum(ISS1.replace("25544", "25545")),
                 with_checksum(ISS2.replace("0007245", "9999999").replace("25544", "25545")))
    with pytest.raises(ValueError) as direct:
        broken.cartesian_state
    catalog = catalog_of([("25544", TLE(ISS1, ISS2)), ("25545", broken)])
    before = snapshot(catalog)
    with caplog.at_level(logging.INFO, logger=LOGGER):
        with pytest.raises(ValueError) as fitted:
            catalog.fit_best_tle()
    assert str(fitted.value) == str(direct.value) and str(direct.value)
    assert messages(caplog) == ["Fitting best TLE from catalog with 2 entries"]
    assert snapshot(catalog) == before


def test_cubesats_released_together_do_not_fit_one_orbit(caplog):
    # CORAL, GXIBA-1 and HMU-SAT2 stand in for one object's history, but they are 350 to 12,000 km
    # apart at each other's epochs (python-sgp4): no orbit passes through all three. From CORAL's
    # set the estimator's trial steps walk toward orbits that SGP4 finds decayed; those trials are
    # damped, and the fit ends without converging, far from the data, which is refused.
    sets = station_sets()
    catalog = catalog_of([(name, TLE(*sets[name], name)) for name in ("CORAL", "GXIBA-1", "HMU-SAT2")])
    before = snapshot(catalog)
    with pytest.raises(ValueError, match=r"^best TLE fit did not converge \(termination reason: IterationLimit, "):
        catalog.fit_best_tle()
    assert snapshot(catalog) == before
    # Two of them do fit one orbit to a weighted RMS of 20 sigmas (3.8 km RMS), which the estimator
    # does not call converged: such an estimate is refused, naming why the solve stopped.
    pair = catalog_of([(name, TLE(*sets[name], name)) for name in ("GXIBA-1", "HMU-SAT2")])
    with caplog.at_level(logging.INFO, logger=LOGGER):
        with pytest.raises(ValueError, match=r"^best TLE fit did not converge \(termination reason: IterationLimit, "
                                             r"weighted RMS 20\.02\d*\)$"):
            pair.fit_best_tle()
    assert messages(caplog) == ["Fitting best TLE from catalog with 2 entries"]


# ---- concurrency ------------------------------------------------------------------------------------

def test_mutation_from_another_thread_during_the_fit_fails_with_the_borrow_error():
    # The fit's first log record is forwarded to Python while the fit holds the catalog's shared
    # borrow without the interpreter lock; a handler then has another thread try to store a set.
    catalog = catalog_of([("25544", TLE(ISS1, ISS2))])
    before = snapshot(catalog)
    outcomes = []

    def mutate():
        try:
            catalog["other"] = TLE(ISS1, ISS2)
            outcomes.append("stored")
        except RuntimeError as error:
            outcomes.append(str(error))

    class MutateDuringFit(logging.Handler):
        def emit(self, record):
            if record.getMessage().startswith("Fitting best TLE"):
                thread = threading.Thread(target=mutate)
                thread.start()
                thread.join()

    logger = logging.getLogger(LOGGER)
    handler = MutateDuringFit()
    logger.addHandler(handler)
    level = logger.level
    logger.setLevel(logging.INFO)
    try:
        catalog.fit_best_tle()
    finally:
        logger.removeHandler(handler)
        logger.setLevel(level)
    assert outcomes == ["Already borrowed"]
    assert snapshot(catalog) == before
    catalog["other"] = TLE(ISS1, ISS2)  # the borrow ends with the call
    assert catalog.count == 2
