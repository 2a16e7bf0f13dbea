"""velunor.elements: GeodeticPosition, GeodeticGrid and is_land.

The geodetic conversions are checked against pyerfa 2.0 (`gd2gc`, `gc2gd`, WGS-84) over a table of
sites from pole to pole and from 5 km below the ellipsoid to 40,000 km above it, and the sidereal
angle against `erfa.gmst82` at a UT1 taken from the real finals 2000A excerpt of tests/data/eop.
"""

import math
from pathlib import Path

import erfa
import pytest
from carried_vectors import carried_vector

from velunor.elements import CartesianState, CartesianVector, GeodeticGrid, GeodeticPosition, is_land
from velunor.enums import PerformancePriority, ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate

ITRF, TEME, RIC = ReferenceFrame.ITRF, ReferenceFrame.TEME, ReferenceFrame.RIC
EPOCH = ModifiedJulianDate(57750, 0, TimeSystem.UTC)  # a row of the finals excerpts
FINALS_2000 = Path(__file__).resolve().parents[1] / "data" / "eop" / "finals.2000"
DEG = 0.017453292519943295

LATITUDES = [-90.0, -89.9999, -89.9, -60.0, -1e-9, 0.0, 0.25, 33.3, 45.0, 80.0, 89.99, 90.0]
HEIGHTS = [-5.0, 0.0, 0.4, 400.0, 20200.0, 35786.0, 40000.0]
SITES = [(lat, lon, h) for lat in LATITUDES for h in HEIGHTS for lon in (-179.5, 12.25)]


def itrf_position(site):
    return site.get_state_at_epoch(EPOCH, ITRF).position


@pytest.mark.parametrize("lat, lon, h", SITES)
def test_geodetic_to_itrf_agrees_with_erfa(lat, lon, h):
    expected = erfa.gd2gc(1, lon * DEG, lat * DEG, h * 1000.0) / 1000.0
    got = itrf_position(GeodeticPosition(lat * DEG, lon * DEG, h)).as_tuple()
    assert max(abs(g - e) for g, e in zip(got, expected)) <= 1e-9


@pytest.mark.parametrize("lat, lon, h", SITES)
def test_itrf_to_geodetic_agrees_with_erfa_and_round_trips(lat, lon, h):
    xyz = erfa.gd2gc(1, lon * DEG, lat * DEG, h * 1000.0) / 1000.0
    elong, phi, height = erfa.gc2gd(1, xyz * 1000.0)
    site = GeodeticPosition.from_cartesian_state(CartesianState(EPOCH, ITRF, CartesianVector(*xyz), None))
    # erfa's own latitude round-trips to only 2.4e-11 rad above 20,000 km (ours to 1e-12 rad, below):
    # agreement is asked up to that error of the peer.
    assert abs(site.latitude - phi) <= 1e-12 + abs(phi - lat * DEG)
    assert abs(site.altitude - height / 1000.0) <= 1e-9
    assert abs(site.latitude - lat * DEG) <= 1e-12
    if abs(lat) < 90.0:
        assert abs(site.longitude - elong) <= 1e-12
        assert abs(site.longitude - lon * DEG) <= 1e-12


def ut1_minus_utc(mjd):
    """UT1-UTC [s] of the Bulletin A columns of the finals 2000A row of a day."""
    for line in FINALS_2000.read_text().splitlines():
        if float(line[7:15]) == mjd:
            return float(line[58:68])
    raise LookupError(mjd)


@pytest.mark.parametrize("longitude", [0.0, 1.0, -2.5, 6.0, -6.2])
def test_get_theta_is_gmst82_plus_longitude(longitude):
    gmst = erfa.gmst82(2400000.5 + 57750, ut1_minus_utc(57750) / 86400.0)
    theta = GeodeticPosition(0.3, longitude, 0.0).get_theta(EPOCH)
    assert 0.0 <= theta < 2 * math.pi
    difference = (theta - (gmst + longitude)) % (2 * math.pi)
    # The IAU-1982 polynomial is summed in seconds of about 5e8, spaced 6e-8 s (4e-12 rad) apart.
    assert min(difference, 2 * math.pi - difference) <= 5e-12


def test_get_theta_outside_the_tables_raises_value_error():
    with pytest.raises(ValueError):
        GeodeticPosition(0.0, 0.0, 0.0).get_theta(ModifiedJulianDate(40000, 0, TimeSystem.UTC))


# ---- the class surface -------------------------------------------------------------------------

def test_construction_stores_values_and_a_fresh_id():
    # The longitude is stored as given, in either wrapping convention (5 rad is -1.28 rad east).
    a = GeodeticPosition(1.5, 5.0, -1.0)
    b = GeodeticPosition(latitude=1.5, longitude=5.0, altitude=-1.0)
    assert (a.latitude, a.longitude, a.altitude, a.name) == (1.5, 5.0, -1.0, None)
    assert len(a.id) == 36 and a.id[14] == "4" and a.id != b.id
    assert a != b
    assert GeodeticPosition(math.pi / 2, -math.pi, 40000.0).latitude == math.pi / 2
    assert GeodeticPosition(-math.pi / 2, 0, 0).latitude == -math.pi / 2
    assert repr(GeodeticPosition(0.5, -1e-7, 2)) == "GeodeticPosition(latitude=0.5, longitude=-0.0000001, altitude=2)"
    assert GeodeticPosition.__text_signature__ == "(latitude, longitude, altitude)"


@pytest.mark.parametrize("args, name", [
    (("x", 0.0, 0.0), "latitude"),
    ((0.0, None, 0.0), "longitude"),
    ((0.0, 0.0, "1"), "altitude"),
    (("x", None, "1"), "latitude"),
])
def test_constructor_names_the_failing_argument(args, name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        GeodeticPosition(*args)


LATITUDE_TEXT = "latitude must be finite and within [-pi/2, pi/2] rad; got "
LONGITUDE_TEXT = "longitude must be finite and within [-2pi, 2pi] rad; got "


@pytest.mark.parametrize("args, message", [
    ((10.0, 0.0, 0.0), LATITUDE_TEXT + "10"),
    ((2.0, 7.0, -1.0), LATITUDE_TEXT + "2"),
    ((-1.5708, 0.0, 0.0), LATITUDE_TEXT + "-1.5708"),
    ((math.nan, 0.0, 0.0), LATITUDE_TEXT + "NaN"),
    ((math.inf, 0.0, 0.0), LATITUDE_TEXT + "inf"),
    ((0.0, math.nan, 0.0), LONGITUDE_TEXT + "NaN"),
    ((0.0, -math.inf, 0.0), LONGITUDE_TEXT + "-inf"),
    # Mauna Kea with its longitude in degrees: taken, it put the site at 92.3 degrees east.
    ((math.radians(19.8207), -155.4681, 4.207), LONGITUDE_TEXT + "-155.4681"),
    ((0.0, 7.0, 0.0), LONGITUDE_TEXT + "7"),
    ((0.0, -6.2832, 0.0), LONGITUDE_TEXT + "-6.2832"),
    ((0.0, 0.0, math.nan), "altitude must be finite; got NaN"),
    ((0.0, 0.0, math.inf), "altitude must be finite; got inf"),
    ((math.nan, math.nan, math.nan), LATITUDE_TEXT + "NaN"),
])
def test_constructor_refuses_a_site_off_the_globe_naming_the_value(args, message):
    with pytest.raises(ValueError) as raised:
        GeodeticPosition(*args)
    assert str(raised.value) == message


def test_a_state_that_is_not_finite_gives_no_site():
    state = CartesianState(ModifiedJulianDate(57745, 0, TimeSystem.UTC), ReferenceFrame.ITRF,
                           carried_vector(math.nan, 0.0, 0.0), CartesianVector(0.0, 0.0, 0.0))
    with pytest.raises(ValueError) as raised:
        GeodeticPosition.from_cartesian_state(state)
    assert str(raised.value).startswith("state gives no geodetic position: latitude must be finite")


def test_id_and_name_setters():
    site = GeodeticPosition(0.0, 0.0, 0.0)
    site.id = "station-1"
    site.name = "Kiruna"
    assert (site.id, site.name) == ("station-1", "Kiruna")
    site.name = None
    assert site.name is None
    for attribute, value in (("id", 5), ("id", None), ("name", 5)):
        with pytest.raises(TypeError, match=f"'{attribute}'"):
            setattr(site, attribute, value)
    for attribute in ("id", "name"):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(site, attribute)
    assert site.id == "station-1"
    for attribute in ("latitude", "longitude", "altitude"):
        with pytest.raises(AttributeError):
            setattr(site, attribute, 1.0)


def test_state_at_epoch_frames():
    site = GeodeticPosition(0.6, 2.0, 0.3)
    itrf = site.get_state_at_epoch(EPOCH, ITRF)
    assert itrf.reference_frame == ITRF
    assert itrf.velocity.as_tuple() == (0.0, 0.0, 0.0)
    default = site.get_state_at_epoch(EPOCH)
    assert default.reference_frame == TEME
    explicit = site.get_state_at_epoch(epoch=EPOCH, reference_frame=None)
    assert explicit.position.as_tuple() == default.position.as_tuple()
    expected = itrf.to_reference_frame(TEME, PerformancePriority.Balanced)
    assert default.position.as_tuple() == expected.position.as_tuple()
    assert default.velocity.as_tuple() == expected.velocity.as_tuple()
    with pytest.raises(ValueError, match="Unsupported reference frame transformation from ITRF to RIC"):
        site.get_state_at_epoch(EPOCH, RIC)
    with pytest.raises(TypeError, match="'epoch'"):
        site.get_state_at_epoch(57750.0)
    with pytest.raises(TypeError, match="'reference_frame'"):
        site.get_state_at_epoch(EPOCH, "ITRF")


def test_from_cartesian_state_refuses_ric_and_non_states():
    ric = CartesianState(EPOCH, RIC, CartesianVector(7000.0, 0.0, 0.0), None)
    with pytest.raises(ValueError, match="^Unsupported reference frame transformation from RIC to ITRF$"):
        GeodeticPosition.from_cartesian_state(ric)
    with pytest.raises(TypeError, match="'state'"):
        GeodeticPosition.from_cartesian_state((7000.0, 0.0, 0.0))


def test_from_teme_state_matches_the_itrf_route():
    site = GeodeticPosition(-0.4, 1.3, 0.8)
    back = GeodeticPosition.from_cartesian_state(site.get_state_at_epoch(EPOCH))
    assert abs(back.latitude - site.latitude) <= 1e-12
    assert abs(back.longitude - site.longitude) <= 1e-12
    assert abs(back.altitude - site.altitude) <= 1e-8
    assert back.id != site.id


# ---- grids and the land mask -------------------------------------------------------------------

def degrees(sites):
    return [(round(s.latitude / DEG, 9), round(s.longitude / DEG, 9)) for s in sites]


@pytest.mark.parametrize("call, latitudes, longitudes", [
    (lambda: GeodeticGrid.regular(-10, 10, -10, 10, 5), [-10, -5, 0, 5, 10], [-10, -5, 0, 5, 10]),
    (lambda: GeodeticGrid.regular(0, 10, 0, 0, 3), [0, 3, 6, 10], [0]),
    (lambda: GeodeticGrid.regular(latitude_min=0, latitude_max=10, longitude_min=0, longitude_max=0, step=4),
     [0, 4, 8, 10], [0]),
    (lambda: GeodeticGrid.global_grid(90), [-90, 0, 90], [-180, -90, 0, 90]),
    (lambda: GeodeticGrid.global_grid(step=400), [90], [-180]),
])
def test_grid_meshes(call, latitudes, longitudes):
    sites = call()
    assert isinstance(sites, list)
    assert degrees(sites) == [(lat, lon) for lat in latitudes for lon in longitudes]
    assert all(s.altitude == 0.0 and s.id == "" and s.name is None for s in sites)


@pytest.mark.parametrize("call, text", [
    (lambda: GeodeticGrid.global_grid(0), "step must be finite and positive, got 0"),
    (lambda: GeodeticGrid.global_grid(-1), "step must be finite and positive, got -1"),
    (lambda: GeodeticGrid.global_grid(math.nan), "step must be finite and positive, got NaN"),
    (lambda: GeodeticGrid.global_land(math.inf), "step must be finite and positive, got inf"),
    (lambda: GeodeticGrid.regular(0, 1, 0, 1, 0.0001), "grid of 100020001 sites exceeds the limit of 100000000 sites"),
    (lambda: GeodeticGrid.global_land(0.01), "grid of 648036000 sites exceeds the limit of 100000000 sites"),
    (lambda: GeodeticGrid.regular(10, -10, 0, 0, 1), "latitude_max (-10) must be >= latitude_min (10)"),
    (lambda: GeodeticGrid.regular_land(-10, 10, 5, 0, 1), "longitude_max (0) must be >= longitude_min (5)"),
    (lambda: GeodeticGrid.regular(0.5, 0.25, 0, 0, 1), "latitude_max (0.25) must be >= latitude_min (0.5)"),
    # Bounds that give sites no site can stand at.
    (lambda: GeodeticGrid.regular(-10, 91, 0, 1, 1), "latitude_max must be finite and within [-90, 90] deg; got 91"),
    (lambda: GeodeticGrid.regular_land(0, 1, -400, 0, 1),
     "longitude_min must be finite and within [-360, 360] deg; got -400"),
])
def test_grid_refusals(call, text):
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == text


@pytest.mark.parametrize("call, name", [
    (lambda: GeodeticGrid.regular("a", 1, 0, 1, 1), "latitude_min"),
    (lambda: GeodeticGrid.regular(0, 1, 0, 1, None), "step"),
    (lambda: GeodeticGrid.global_grid("1"), "step"),
    (lambda: GeodeticGrid.is_land(0, "x"), "longitude"),
    (lambda: is_land("x", 0), "latitude"),
])
def test_grid_argument_errors(call, name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        call()


def test_grid_class_has_no_instances():
    with pytest.raises(TypeError):
        GeodeticGrid()
    assert GeodeticGrid.regular.__text_signature__ == "(latitude_min, latitude_max, longitude_min, longitude_max, step)"
    assert is_land.__text_signature__ == "(latitude, longitude)"


@pytest.mark.parametrize("lat, lon, expected", [
    (-90, 0, True), (-90, 77, True), (90, 0, False), (0, 20, True), (0, -150, False), (100, 0, False),
    (48.85, 2.35, True), (35, -40, False), (-25, 134, True), (-40, 80, False),
])
def test_is_land_places(lat, lon, expected):
    assert GeodeticGrid.is_land(lat, lon) is expected
    assert is_land(math.radians(lat), math.radians(lon)) is expected


def test_antimeridian_shares_one_column():
    for lat in (-75.1, -16.9, 65.3, 71.2):
        assert GeodeticGrid.is_land(lat, 180) == GeodeticGrid.is_land(lat, -180)


def test_land_grids_are_ordered_subsets():
    everything = degrees(GeodeticGrid.global_grid(1))
    land = degrees(GeodeticGrid.global_land(1))
    assert 0 < len(land) < len(everything)
    positions = [everything.index(site) for site in land[:: max(1, len(land) // 300)]]
    assert positions == sorted(positions)
    assert set(land) < set(everything)
    box = GeodeticGrid.regular_land(30, 60, -20, 40, 2.5)
    assert degrees(box) == [site for site in degrees(GeodeticGrid.regular(30, 60, -20, 40, 2.5))
                            if GeodeticGrid.is_land(*site)]
