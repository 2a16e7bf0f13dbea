"""velunor.bodies.AtmosphereModel: the Python surface, and the NRLMSISE-00 density against two
independent implementations of the published model.

The numerics of every model are checked in tests/cpp/environment/test_bodies_atmosphere.cpp. Peers (test-only,
PyPI): nrlmsise00 0.1.2 (the NRL C release by D. Brodowski, `gtd7d`) and pymsis 0.13 (the NRL
Fortran, version 0 = NRLMSISE-00); JB2008 against pyatmos 1.2.7 (`JB2008_subfunc.JB2008`, loaded
without the package's import-time downloads). A peer that is not installed skips its comparison.
"""

import datetime
import importlib.util
import math
import sys
import types

import pytest

from velunor.bodies import AtmosphereModel
from velunor.elements import CartesianVector

FACTORIES = [
    ("exponential", "Exponential"),
    ("nrlmsise00", "NRLMSISE00"),
    ("harris_priester", "HarrisPriester"),
    ("jacchia_bowman_2008", "JacchiaBowman2008"),
]

# The altitude-only context of NRLMSISE-00: day 172, 12:00 UT, latitude and longitude 0 (local
# solar time 12 h), F10.7 = F10.7A = 150, every ap 4.
QUIET_DATE = datetime.datetime(2003, 6, 21, 12, 0, 0)  # day 172 of a common year
ALTITUDES = [0.0, 10.0, 50.0, 72.5, 80.0, 100.0, 150.0, 250.0, 400.0, 550.0, 800.0, 1000.0, 1250.0, 1499.0]


@pytest.mark.parametrize("factory, name", FACTORIES)
def test_factories_names_and_repr(factory, name):
    a = getattr(AtmosphereModel, factory)()
    b = getattr(AtmosphereModel, factory)()
    assert type(a) is AtmosphereModel
    assert a.name == name
    assert repr(a) == f"AtmosphereModel(name={name})"
    # Distinct objects on one record: identity equality, identical densities.
    assert a is not b and a != b
    assert a.density(420.0) == b.density(420.0)


def test_class_surface():
    with pytest.raises(TypeError, match="cannot create 'velunor.bodies.AtmosphereModel' instances"):
        AtmosphereModel()
    assert AtmosphereModel.__doc__.startswith("Atmospheric density model for drag computations.")
    for name in ("Exponential", "NRLMSISE00", "HarrisPriester", "JacchiaBowman2008"):
        assert f'"{name}"' in AtmosphereModel.__doc__
    assert AtmosphereModel.name.__doc__ == "Model identifier string."
    assert AtmosphereModel.density.__text_signature__ == "($self, altitude)"
    assert (AtmosphereModel.drag_acceleration.__text_signature__
            == "($self, altitude, velocity_rel, cd, area_mass_ratio)")
    with pytest.raises(AttributeError):
        AtmosphereModel.exponential().name = "x"


def test_exponential_edges():
    m = AtmosphereModel.exponential()
    assert m.density(-1.0) == 1.225
    assert m.density(1000.0) == 0.0
    assert m.density(400.0) == 3.725e-12
    assert m.density(altitude=400) == 3.725e-12


def test_drag_acceleration():
    m = AtmosphereModel.nrlmsise00()
    rho = m.density(400.0)
    a = m.drag_acceleration(400.0, CartesianVector(7.5, 0.0, 0.0), 2.2, 0.01)
    assert (a.x, a.y, a.z) == pytest.approx((-0.5 * rho * 2.2 * 0.01 * 7.5 * 7.5 * 1000.0, 0.0, 0.0), rel=1e-15)
    a = m.drag_acceleration(altitude=400.0, velocity_rel=CartesianVector(3.0, -4.0, 0.0), cd=2.0,
                            area_mass_ratio=0.02)
    k = -0.5 * rho * 2.0 * 0.02 * 5.0 * 1000.0
    assert (a.x, a.y, a.z) == pytest.approx((3.0 * k, -4.0 * k, 0.0), rel=1e-15)
    for altitude, v in [(400.0, (0.0, 0.0, 0.0)), (1500.0, (7.5, 0.0, 0.0))]:
        z = m.drag_acceleration(altitude, CartesianVector(*v), 2.2, 0.01)
        assert (z.x, z.y, z.z) == (0.0, 0.0, 0.0)
    e = AtmosphereModel.exponential().drag_acceleration(1000.0, CartesianVector(7.5, 0.0, 0.0), 2.2, 0.01)
    assert (e.x, e.y, e.z) == (0.0, 0.0, 0.0)


@pytest.mark.parametrize("call, argument", [
    (lambda m: m.density("high"), "altitude"),
    (lambda m: m.drag_acceleration(None, CartesianVector(1.0, 0.0, 0.0), 2.2, 0.01), "altitude"),
    (lambda m: m.drag_acceleration(400.0, (1.0, 0.0, 0.0), 2.2, 0.01), "velocity_rel"),
    (lambda m: m.drag_acceleration(400.0, CartesianVector(1.0, 0.0, 0.0), "x", 0.01), "cd"),
    (lambda m: m.drag_acceleration(400.0, CartesianVector(1.0, 0.0, 0.0), 2.2, []), "area_mass_ratio"),
])
def test_bad_arguments_name_the_argument(call, argument):
    with pytest.raises(TypeError, match=argument):
        call(AtmosphereModel.nrlmsise00())


def test_nrlmsise00_against_nrlmsise00_gtd7d():
    nrlmsise00 = pytest.importorskip("nrlmsise00")
    m = AtmosphereModel.nrlmsise00()
    for h in ALTITUDES:
        densities, _ = nrlmsise00.msise_model(QUIET_DATE, h, 0.0, 0.0, 150.0, 150.0, 4.0, lst=12.0, method="gtd7d")
        expected = densities[5] * 1000.0  # g/cm³ to kg/m³
        assert m.density(h) == pytest.approx(expected, rel=1e-6), h


def test_nrlmsise00_against_pymsis_version_0():
    pymsis = pytest.importorskip("pymsis")
    import numpy as np

    m = AtmosphereModel.nrlmsise00()
    n = len(ALTITUDES)
    out = pymsis.calculate(np.full(n, np.datetime64("2003-06-21T12:00")), np.zeros(n), np.zeros(n),
                           np.array(ALTITUDES), np.full(n, 150.0), np.full(n, 150.0), np.full((n, 7), 4.0),
                           version=0)
    for h, row in zip(ALTITUDES, out):
        expected = row[pymsis.Variable.MASS_DENSITY]
        assert m.density(h) == pytest.approx(expected, rel=1e-5), h


def load_pyatmos_jb2008():
    """pyatmos's JB2008 routine alone: the package's __init__ downloads data, so stand-in package
    modules take its place and only JB2008_subfunc (and the constants it imports) is loaded."""
    spec = importlib.util.find_spec("pyatmos")
    if spec is None:
        pytest.skip("pyatmos is not installed")
    pytest.importorskip("numba")
    base = spec.submodule_search_locations[0]
    saved = {name: sys.modules.get(name) for name in ("pyatmos", "pyatmos.jb2008", "pyatmos.utils")}
    try:
        package = types.ModuleType("pyatmos")
        package.__path__ = [base]
        sys.modules["pyatmos"] = package
        for name in ("jb2008", "utils"):
            sub = types.ModuleType(f"pyatmos.{name}")
            sub.__path__ = [f"{base}/{name}"]
            sys.modules[f"pyatmos.{name}"] = sub
        from pyatmos.jb2008.JB2008_subfunc import JB2008
        return JB2008
    finally:
        for name, module in saved.items():
            if module is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module


def test_jacchia_bowman_2008_against_pyatmos():
    """The altitude-only context of JB2008: every solar index 70, dTc 0, day 172, local noon at
    longitude 0, latitude 0, seasonal MJD 36204. Tolerance 1e-4 (the model's arctangent polynomial
    and integration steps move it by about 1e-5)."""
    jb2008 = load_pyatmos_jb2008()
    import numpy as np

    m = AtmosphereModel.jacchia_bowman_2008()
    declination = 23.45 * math.pi / 180.0 * math.sin(2.0 * math.pi * (172.0 - 81.0) / 365.0)
    for h in [90.0, 100.0, 120.0, 200.0, 400.0, 600.0, 900.0, 1200.0, 1800.0, 2200.0, 2500.0]:
        _, expected = jb2008(36204.0, 172.0, np.array([0.0, declination]), np.array([0.0, 0.0, h]), *([70.0] * 8), 0.0)
        assert m.density(h) == pytest.approx(expected, rel=1e-4), h
    assert m.density(89.9) == 0.0
    assert m.density(2500.1) == 0.0
