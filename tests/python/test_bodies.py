"""velunor.bodies: the Earth model presets, the atmosphere models and the acceleration functions.

The numerics are checked in the C++ suites (tests/cpp/test_bodies_*.cpp); here: names, texts,
argument handling, and the cases the Python surface decides.
"""

import math

import pytest

import velunor
import velunor.bodies as vb
from velunor.bodies import Earth, EarthModel
from velunor.enums import EarthGravityModel

I3 = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
SPIN = ((math.cos(0.7), math.sin(0.7), 0.0), (-math.sin(0.7), math.cos(0.7), 0.0), (0.0, 0.0, 1.0))
SUN = (-1.2e8, 8.5e7, 3.6e7)
MOON = (2.5e5, -2.8e5, -1.1e5)
MU_SUN = 132712440041.27942
MU_MOON = 4902.80011845755
ZERO = (0.0, 0.0, 0.0)


# ---- Earth and EarthModel ------------------------------------------------------------------------

PRESETS = [
    ("wgs_72", 6378.135, 398600.8, 0.001082616, -2.53881e-06, -1.65597e-06, 0.003352779454167505),
    ("wgs_84", 6378.137, 398600.4418, 0.001082629989052, -2.53241e-06, -1.61989e-06, 0.0033528106647474805),
    ("egm_96", 6378.1363, 398600.4415, 0.00108262668355315, -2.53265648533224e-06, -1.619621591367e-06,
     0.0033528106647474805),
    ("egm_2008", 6378.136, 398600.4415, 0.0010826358542068, -2.53215306865e-06, -1.61998168565e-06,
     0.0033528106647474805),
]


@pytest.mark.parametrize("name, radius, mu, j2, j3, j4, flattening", PRESETS)
def test_presets(name, radius, mu, j2, j3, j4, flattening):
    model = getattr(Earth, name)
    assert type(model) is EarthModel
    assert model is getattr(Earth, name)
    assert (model.equatorial_radius, model.mu, model.j2, model.j3, model.j4, model.flattening) == (
        radius, mu, j2, j3, j4, flattening)


def test_preset_order_and_flattening():
    assert [k for k in Earth.__dict__ if k in {p[0] for p in PRESETS}] == [p[0] for p in PRESETS]
    assert 1.0 / Earth.wgs_72.flattening == pytest.approx(298.26, rel=1e-15)
    assert 1.0 / Earth.wgs_84.flattening == pytest.approx(298.257223563, rel=1e-15)


@pytest.mark.parametrize("cls", [Earth, EarthModel])
def test_no_constructor(cls):
    with pytest.raises(TypeError, match=f"cannot create 'velunor.bodies.{cls.__name__}' instances"):
        cls()


def test_read_only_properties_and_docs():
    with pytest.raises(AttributeError):
        Earth.egm_96.mu = 1.0
    assert EarthModel.__doc__.startswith("Constant parameters for an Earth gravity and geodetic model.")
    assert Earth.__doc__.startswith("Factory for Earth gravity and geodetic model constants.")
    docs = {
        "equatorial_radius": "Equatorial radius [km].",
        "mu": "Gravitational parameter GM [km³/s²].",
        "j2": "Second zonal harmonic coefficient [dimensionless].",
        "j3": "Third zonal harmonic coefficient [dimensionless].",
        "j4": "Fourth zonal harmonic coefficient [dimensionless].",
        "flattening": "Flattening factor f = (a − b) / a [dimensionless].",
    }
    for name, doc in docs.items():
        assert getattr(EarthModel, name).__doc__ == doc


@pytest.mark.parametrize("model, preset", [("EGM96", "egm_96"), ("EGM2008", "egm_2008"), ("WGS84", "wgs_84")])
def test_earth_gravity_model_earth_model(model, preset):
    view = getattr(EarthGravityModel, model).earth_model()
    assert type(view) is EarthModel
    reference = getattr(Earth, preset)
    assert (view.equatorial_radius, view.mu, view.j2, view.j3, view.j4, view.flattening) == (
        reference.equatorial_radius, reference.mu, reference.j2, reference.j3, reference.j4, reference.flattening)


# ---- acceleration functions ----------------------------------------------------------------------

SIGNATURES = [
    ("acceleration_point_mass", "(position, mu)"),
    ("acceleration_zonal", "(position, mu, j2, j3, j4, r_eq)"),
    ("acceleration_third_body", "(position_sat, position_third_body, mu_third_body)"),
    ("acceleration_spherical_harmonics", "(position_inertial, inertial_to_body_fixed, model, max_degree)"),
    ("solid_earth_tide_acceleration",
     "(position, sun_position, moon_position, inertial_to_body_fixed, earth_model, mu_sun, mu_moon)"),
]


VISMAG = ["normalize_vismag", "normalize_vismag_to_phase", "normalize_vismag_to_range", "vismag_from_relative_flux"]


def test_module_order():
    assert vb.__all__[vb.__all__.index("Earth"):] == (
        ["Earth", "EarthModel", "AtmosphereModel", "Transmitter", "BistaticLinkBudget"]
        + [name for name, _ in SIGNATURES] + VISMAG)


@pytest.mark.parametrize("name, signature", SIGNATURES)
def test_signatures(name, signature):
    assert getattr(vb, name).__text_signature__ == signature


def test_point_mass_and_zonal():
    r = (5000.0, -2000.0, 4000.0)
    mu = 398600.4415
    n = math.sqrt(sum(x * x for x in r))
    expected = tuple(-mu * x / n**3 for x in r)
    assert vb.acceleration_point_mass(r, mu) == pytest.approx(expected, rel=1e-15)
    assert vb.acceleration_zonal(r, mu, 0.0, 0.0, 0.0, 6378.1363) == vb.acceleration_point_mass(r, mu)
    # Keywords in any order.
    assert vb.acceleration_zonal(r_eq=6378.1363, j4=0.0, j3=0.0, j2=0.0, mu=mu, position=r) == \
        vb.acceleration_point_mass(position=r, mu=mu)
    # J2 pulls a point above the equator towards the equatorial plane more than the point mass.
    zonal = vb.acceleration_zonal((7000.0, 0.0, 1000.0), mu, 1.0826e-3, 0.0, 0.0, 6378.1363)
    assert zonal[2] < vb.acceleration_point_mass((7000.0, 0.0, 1000.0), mu)[2]


def test_third_body_matches_the_direct_form():
    r = (6778.0, 100.0, -300.0)
    d = [a - b for a, b in zip(r, MOON)]
    dn = math.sqrt(sum(x * x for x in d))
    s = math.sqrt(sum(x * x for x in MOON))
    expected = tuple(-MU_MOON * (di / dn**3 + si / s**3) for di, si in zip(d, MOON))
    assert vb.acceleration_third_body(r, MOON, MU_MOON) == pytest.approx(expected, rel=1e-10)


def test_spherical_harmonics_degrees_and_models():
    r = (6800.0, 150.0, -900.0)
    full = vb.acceleration_spherical_harmonics(r, SPIN, EarthGravityModel.EGM96, None)
    assert isinstance(full, tuple) and len(full) == 3 and all(type(x) is float for x in full)
    assert vb.acceleration_spherical_harmonics(r, SPIN, EarthGravityModel.EGM96, 36) == full
    assert vb.acceleration_spherical_harmonics(r, SPIN, EarthGravityModel.EGM96, 100) == full
    assert vb.acceleration_spherical_harmonics(r, SPIN, EarthGravityModel.WGS84, None) == full
    assert vb.acceleration_spherical_harmonics(r, SPIN, EarthGravityModel.EGM2008, None) != full
    for degree in (0, 1):
        assert vb.acceleration_spherical_harmonics(r, SPIN, EarthGravityModel.WGS84, degree) == \
            vb.acceleration_point_mass(r, 398600.4415)
    # Degree 2 is dominated by J2: close to the zonal field of the table's C20, mu and radius.
    assert vb.acceleration_spherical_harmonics(r, I3, EarthGravityModel.EGM96, 2) == pytest.approx(
        vb.acceleration_zonal(r, 398600.4415, 1.0826266835531513e-3, 0.0, 0.0, 6378.1363), rel=1e-3)


def test_solid_tide_on_the_polar_axis_is_radial():
    a = vb.solid_earth_tide_acceleration((0.0, 0.0, 7000.0), SUN, MOON, I3, EarthGravityModel.EGM2008, MU_SUN,
                                         MU_MOON)
    assert a[0] == 0.0 and a[1] == 0.0 and a[2] != 0.0
    b = vb.solid_earth_tide_acceleration((7000.0, 0.0, 0.0), SUN, MOON, SPIN, EarthGravityModel.EGM2008, MU_SUN,
                                         MU_MOON)
    assert 1e-12 < math.sqrt(sum(x * x for x in b)) < 1e-9


ZERO_CASES = [
    lambda: vb.acceleration_point_mass(ZERO, 398600.4415),
    lambda: vb.acceleration_zonal(ZERO, 398600.4415, 1e-3, 1e-6, 1e-6, 6378.0),
    lambda: vb.acceleration_third_body(ZERO, MOON, MU_MOON),
    lambda: vb.acceleration_third_body(MOON, MOON, MU_MOON),
    lambda: vb.acceleration_spherical_harmonics(ZERO, SPIN, EarthGravityModel.EGM96, None),
    lambda: vb.solid_earth_tide_acceleration(ZERO, SUN, MOON, SPIN, EarthGravityModel.EGM96, MU_SUN, MU_MOON),
]


@pytest.mark.parametrize("call", ZERO_CASES)
def test_zero_at_the_origin(call):
    assert call() == (0.0, 0.0, 0.0)


R = (7000.0, 0.0, 0.0)
BAD_ARGUMENTS = [
    (lambda: vb.acceleration_point_mass([7000.0, 0.0, 0.0], 1.0), TypeError, "argument 'position':"),
    (lambda: vb.acceleration_point_mass((7000.0, 0.0, "x"), 1.0), TypeError, "argument 'position':"),
    (lambda: vb.acceleration_point_mass(R, "1"), TypeError, "argument 'mu':"),
    (lambda: vb.acceleration_zonal(R, 1.0, 0.0, 0.0, 0.0, None), TypeError, "argument 'r_eq':"),
    (lambda: vb.acceleration_third_body(R, 5, 1.0), TypeError, "argument 'position_third_body':"),
    (lambda: vb.acceleration_spherical_harmonics(R, [[1, 0, 0]] * 3, EarthGravityModel.EGM96, None), TypeError,
     "argument 'inertial_to_body_fixed':"),
    (lambda: vb.acceleration_spherical_harmonics(R, I3, 0, None), TypeError, "argument 'model':"),
    (lambda: vb.acceleration_spherical_harmonics(R, I3, EarthGravityModel.EGM96, 2.0), TypeError,
     "argument 'max_degree':"),
    (lambda: vb.acceleration_spherical_harmonics(R, I3, EarthGravityModel.EGM96, -1), velunor.IntegerRangeError,
     "max_degree must be a non-negative integer, got -1"),
    (lambda: vb.acceleration_spherical_harmonics(R, I3, EarthGravityModel.EGM96, 2**64),
     velunor.IntegerRangeError, "max_degree must be at most"),
    (lambda: vb.acceleration_spherical_harmonics(R, I3, EarthGravityModel.EGM96), TypeError, "max_degree"),
    (lambda: vb.solid_earth_tide_acceleration(R, SUN, MOON, I3, Earth.egm_96, MU_SUN, MU_MOON), TypeError,
     "argument 'earth_model':"),
    (lambda: vb.solid_earth_tide_acceleration(R, SUN, None, I3, EarthGravityModel.EGM96, MU_SUN, MU_MOON),
     TypeError, "argument 'moon_position':"),
    # A tuple of the wrong length is the conversion's ValueError, as everywhere in the library.
    (lambda: vb.acceleration_point_mass((7000.0, 0.0), 1.0), ValueError,
     "expected tuple of length 3, but got tuple of length 2"),
]


@pytest.mark.parametrize("call, error, text", BAD_ARGUMENTS)
def test_bad_arguments(call, error, text):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert str(info.value).startswith(text) or text in str(info.value)
