"""velunor.bodies: transmitters, bistatic link budgets and sensor calibration limits.

The radar equation is checked against an independent evaluation in the C++ suite
(tests/cpp/objects/test_bodies_transmitter.cpp); here: the Python surface, its texts and its copies.
"""

import math

import pytest

from velunor.bodies import BistaticLinkBudget, SensorCalibrationLimits, Transmitter
from velunor.elements import GeodeticPosition

BUDGET_FIELDS = ["receive_gain", "system_noise_temperature", "noise_bandwidth", "system_losses", "minimum_snr",
                 "target_rcs"]
LIMIT_FIELDS = [f"{side}_{dim}_noise" for dim in ("angular", "angular_rate", "range", "range_rate", "tdoa", "fdoa")
                for side in ("minimum", "maximum")]


def site(name=None):
    position = GeodeticPosition(0.7, -1.3, 0.12)
    position.id = "tower-7"
    position.name = name
    return position


def transmitter(eirp=1000.0, frequency=100e6, mask=0.05):
    return Transmitter(site("Mast"), eirp, frequency, mask)


# ---- Transmitter -------------------------------------------------------------------------------

def test_transmitter_holds_a_copy_of_its_site():
    position = site("Mast")
    t = Transmitter(position, 2000, 95e6, 0.1)
    position.name = "changed"
    got = t.position
    assert (got.id, got.name, got.latitude, got.longitude, got.altitude) == ("tower-7", "Mast", 0.7, -1.3, 0.12)
    got.name = "other"
    assert t.name == "Mast" and t.position.name == "Mast"
    assert (t.eirp, t.carrier_frequency, t.minimum_elevation) == (2000.0, 95e6, 0.1)
    assert type(t.eirp) is float
    assert repr(t) == "Transmitter(eirp=2000, carrier_frequency=95000000, minimum_elevation=0.1)"


def test_transmitter_name_and_read_only_fields():
    t = transmitter()
    t.name = "Relay"
    assert t.position.name == "Relay"
    t.name = None
    assert t.name is None and t.position.name is None
    with pytest.raises(TypeError, match="argument 'name'"):
        t.name = 5
    assert t.name is None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del t.name
    for field in ("position", "eirp", "carrier_frequency", "minimum_elevation", "wavelength"):
        with pytest.raises(AttributeError):
            setattr(t, field, 1.0)


def test_transmitter_wavelength():
    assert Transmitter(site(), 1, 299792458, 0).wavelength == 1.0
    assert transmitter(frequency=100e6).wavelength == 2.99792458
    with pytest.raises(ValueError, match=r"^carrier_frequency must be finite and > 0; got 0$"):
        transmitter(frequency=0)


@pytest.mark.parametrize("args, kwargs, name", [
    ((1.0, 1.0, 1.0, 0.0), {}, "position"),
    ((site(), "1", 1.0, 0.0), {}, "eirp"),
    ((site(), 1.0, None, 0.0), {}, "carrier_frequency"),
    ((site(),), {"eirp": 1.0, "carrier_frequency": 1.0, "minimum_elevation": "low"}, "minimum_elevation"),
])
def test_transmitter_argument_errors_name_the_argument(args, kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        Transmitter(*args, **kwargs)


# ---- BistaticLinkBudget ------------------------------------------------------------------------

def test_illustrative_budget_and_text_form():
    b = BistaticLinkBudget.illustrative()
    assert [getattr(b, f) for f in BUDGET_FIELDS] == [1000.0, 290.0, 1000000.0, 2.0, 10.0, 1.0]
    assert repr(b) == ("BistaticLinkBudget(receive_gain=1000, system_noise_temperature=290, noise_bandwidth=1000000, "
                       "system_losses=2, minimum_snr=10, target_rcs=1)")
    assert "an **illustrative** link budget, not an authoritative default" in BistaticLinkBudget.illustrative.__doc__
    assert BistaticLinkBudget.illustrative() is not BistaticLinkBudget.illustrative()


def test_range_product_of_the_reference_case():
    b = BistaticLinkBudget.illustrative()
    want = 1000 * 1000 * 2.99792458 ** 2 * 1 / (10 * 290 * 2.739762233112273e-20 * 1000000 * 2) * 1e-12
    assert b.max_range_product_squared(transmitter()) == pytest.approx(want, rel=1e-15)
    assert b.max_range_product_squared(transmitter=transmitter()) == b.max_range_product_squared(transmitter())


@pytest.mark.parametrize("where, field, factor", [
    ("transmitter", "eirp", 2.0),
    ("budget", "receive_gain", 2.0),
    ("budget", "target_rcs", 2.0),
    ("transmitter", "carrier_frequency", 0.25),
    ("budget", "minimum_snr", 0.5),
    ("budget", "system_noise_temperature", 0.5),
    ("budget", "noise_bandwidth", 0.5),
    ("budget", "system_losses", 0.5),
])
def test_range_product_scales_with_each_input(where, field, factor):
    base = dict(eirp=1000.0, frequency=100e6)
    b = BistaticLinkBudget(1000, 290, 1e6, 2, 10, 1)
    before = b.max_range_product_squared(transmitter(**base))
    if where == "budget":
        setattr(b, field, getattr(b, field) * 2)
        t = transmitter(**base)
    else:
        key = "eirp" if field == "eirp" else "frequency"
        base[key] *= 2
        t = transmitter(**base)
    assert b.max_range_product_squared(t) == before * factor


def test_budget_stores_positive_values_and_refuses_others():
    b = BistaticLinkBudget(1, 2, 3, 4, 5, 6)
    assert [getattr(b, f) for f in BUDGET_FIELDS] == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    with pytest.raises(ValueError, match=r"^eirp must be finite and > 0; got -1000$"):
        transmitter(eirp=-1000.0)
    with pytest.raises(ValueError, match=r"^minimum_snr must be finite and > 0; got 0$"):
        b.minimum_snr = 0
    with pytest.raises(ValueError, match=r"^system_losses must be finite and > 0; got NaN$"):
        b.system_losses = float("nan")
    assert [getattr(b, f) for f in BUDGET_FIELDS] == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]


@pytest.mark.parametrize("field", BUDGET_FIELDS)
def test_budget_setters(field):
    b = BistaticLinkBudget.illustrative()
    before = getattr(b, field)
    with pytest.raises(TypeError, match="argument 'value'"):
        setattr(b, field, "3")
    with pytest.raises(TypeError, match="argument 'value'"):
        setattr(b, field, None)
    assert getattr(b, field) == before
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(b, field)
    setattr(b, field, 7)
    assert getattr(b, field) == 7.0 and type(getattr(b, field)) is float


def test_budget_argument_errors():
    with pytest.raises(TypeError, match="argument 'minimum_snr'"):
        BistaticLinkBudget(1, 2, 3, 4, "x", 6)
    with pytest.raises(TypeError):
        BistaticLinkBudget(1, 2, 3, 4, 5)
    with pytest.raises(TypeError, match="argument 'transmitter'"):
        BistaticLinkBudget.illustrative().max_range_product_squared(site())


# ---- SensorCalibrationLimits -------------------------------------------------------------------

TELESCOPE = [0.0003, 0.03, 0.00001, 0.01] + [None] * 8
ANTENNA = [0.05, 0.5, 0.0001, 0.1, 0.25, 5.0, 0.001, 0.05, 0.00000001, 0.0000001, 0.1, 100.0]


@pytest.mark.parametrize("limits, values, text", [
    (SensorCalibrationLimits(), [None] * 12,
     "SensorCalibrationLimits(angular=[None, None] deg, angular_rate=[None, None] deg/s, range=[None, None] km, "
     "range_rate=[None, None] km/s, tdoa=[None, None] s, fdoa=[None, None] Hz)"),
    (SensorCalibrationLimits.telescope(), TELESCOPE,
     "SensorCalibrationLimits(angular=[0.0003, 0.03] deg, angular_rate=[0.00001, 0.01] deg/s, range=[None, None] "
     "km, range_rate=[None, None] km/s, tdoa=[None, None] s, fdoa=[None, None] Hz)"),
    (SensorCalibrationLimits.antenna(), ANTENNA,
     "SensorCalibrationLimits(angular=[0.05, 0.5] deg, angular_rate=[0.0001, 0.1] deg/s, range=[0.25, 5] km, "
     "range_rate=[0.001, 0.05] km/s, tdoa=[0.00000001, 0.0000001] s, fdoa=[0.1, 100] Hz)"),
    (SensorCalibrationLimits(*range(1, 13)), [float(i) for i in range(1, 13)],
     "SensorCalibrationLimits(angular=[1, 2] deg, angular_rate=[3, 4] deg/s, range=[5, 6] km, "
     "range_rate=[7, 8] km/s, tdoa=[9, 10] s, fdoa=[11, 12] Hz)"),
])
def test_calibration_limits_values_and_text(limits, values, text):
    assert [getattr(limits, f) for f in LIMIT_FIELDS] == values
    assert repr(limits) == text


def test_calibration_limits_keywords_and_unordered_values():
    limits = SensorCalibrationLimits(maximum_range_noise=1.0, minimum_range_noise=2.0, minimum_fdoa_noise=3)
    assert (limits.minimum_range_noise, limits.maximum_range_noise, limits.minimum_fdoa_noise) == (2.0, 1.0, 3.0)
    with pytest.raises(TypeError, match="argument 'minimum_tdoa_noise'"):
        SensorCalibrationLimits(minimum_tdoa_noise="1e-8")


@pytest.mark.parametrize("field", LIMIT_FIELDS)
def test_calibration_limits_setters(field):
    limits = SensorCalibrationLimits.antenna()
    setattr(limits, field, 4)
    assert getattr(limits, field) == 4.0
    setattr(limits, field, None)
    assert getattr(limits, field) is None
    setattr(limits, field, 2.5)
    with pytest.raises(TypeError, match=f"argument '{field}'"):
        setattr(limits, field, "0.1")
    assert getattr(limits, field) == 2.5
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(limits, field)
