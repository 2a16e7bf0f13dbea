"""LaunchStage, LaunchVehicle and LaunchSite from Python: the rocket-equation figures (Tsiolkovsky
and the stacked formula worked by hand), the construction checks with their texts, the corridor
test, the text forms, copies handed out by the getters and the argument errors."""

import math

import pytest

from velunor.bodies import LaunchSite, LaunchStage, LaunchVehicle, Tank, Thruster
from velunor.elements import GeodeticPosition

NAN, INF = float("nan"), float("inf")
G0 = 0.00980665


def stage(dry=1000.0, tanks=(9000.0,), thrust=1e5, isp=300.0):
    return LaunchStage(dry, [Tank("fuel", m) for m in tanks], Thruster("engine", thrust, isp))


def test_stage_figures_and_text():
    s = stage()
    assert (s.dry_mass, s.propellant_mass, s.wet_mass) == (1000.0, 9000.0, 10000.0)
    assert s.delta_v == pytest.approx(300.0 * G0 * math.log(10.0), rel=1e-15)
    assert repr(s) == f"LaunchStage(dry_mass=1000, propellant_mass=9000, delta_v={s.delta_v!r})"
    empty = stage(tanks=())
    assert math.copysign(1.0, empty.propellant_mass) == -1.0 and empty.delta_v == 0.0
    assert repr(empty) == "LaunchStage(dry_mass=1000, propellant_mass=-0, delta_v=0)"
    assert [t.mass for t in stage(tanks=(1.0, 2.0)).tanks] == [1.0, 2.0]
    assert s.thruster is not s.thruster and s.thruster.isp == 300.0


def test_vehicle_stacks_its_stages():
    bottom, top = stage(3000.0, (27000.0,), 6e5, 290.0), stage(800.0, (5200.0,), 8e4, 340.0)
    v = LaunchVehicle([bottom, top], 300.0)
    assert v.stage_delta_v(0) == pytest.approx(290.0 * G0 * math.log(36300.0 / 9300.0), rel=1e-15)
    assert v.stage_delta_v(1) == pytest.approx(340.0 * G0 * math.log(6300.0 / 1100.0), rel=1e-15)
    assert v.stage_delta_v(0) < bottom.delta_v
    assert v.total_delta_v == v.stage_delta_v(0) + v.stage_delta_v(1)
    assert v.stage_delta_v(2) == 0.0
    assert (v.dry_mass, v.wet_mass, v.payload_mass) == (3800.0, 36000.0, 300.0)
    assert repr(v) == f"LaunchVehicle(stages=2, payload_mass=300, total_delta_v={v.total_delta_v!r})"
    assert [s.dry_mass for s in v.stages] == [3000.0, 800.0]
    with pytest.raises(ValueError, match="^index must be a non-negative integer, got -1$"):
        v.stage_delta_v(-1)


@pytest.mark.parametrize("call, text", [
    (lambda: stage(dry=0.0), "stage dry mass 0 kg is not finite and strictly positive"),
    (lambda: stage(dry=NAN), "stage dry mass NaN kg is not finite and strictly positive"),
    (lambda: stage(tanks=(-1.0, -2.0)), "mass must be finite and >= 0 kg; got -1"),  # refused by the Tank
    (lambda: stage(isp=0.0), "isp must be finite and > 0; got 0"),  # refused by the Thruster
    (lambda: stage(thrust=INF), "thrust must be finite and > 0; got inf"),  # refused by the Thruster
    (lambda: LaunchVehicle([], -1.0), "launch vehicle must have at least one stage"),
    (lambda: LaunchVehicle([stage()], -2.5), "payload mass -2.5 kg is not finite and non-negative"),
    (lambda: LaunchSite(GeodeticPosition(0.1, 0.2, 0.0), 1.0, 2 * math.pi),
     "launch-site corridor max azimuth 6.283185307179586 is outside the domain [0, 2π)"),
    (lambda: LaunchSite(GeodeticPosition(0.1, 0.2, 0.0), NAN, 7.0),
     "launch-site corridor min azimuth NaN is outside the domain [0, 2π)"),
    # A pad off the globe is refused where its position is built.
    (lambda: LaunchSite(GeodeticPosition(NAN, 0.2, 0.0), 0.6, 2.0),
     "latitude must be finite and within [-pi/2, pi/2] rad; got NaN"),
    (lambda: LaunchSite(GeodeticPosition(100.0, 0.2, 0.0), 0.6, 2.0),
     "latitude must be finite and within [-pi/2, pi/2] rad; got 100"),
])
def test_construction_checks(call, text):
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == text


def test_accepted_edges():
    assert stage(tanks=(-0.0,)).propellant_mass == 0.0
    assert LaunchVehicle([stage()], -0.0).payload_mass == 0.0
    assert LaunchSite(GeodeticPosition(0.1, 0.2, 0.0), -0.0, 1.0).corridor_min == 0.0


def test_site_corridor_reads_and_text():
    position = GeodeticPosition(0.5, -1.4, 0.01)
    site = LaunchSite(position=position, corridor_min=5.5, corridor_max=0.5)
    assert [site.contains_azimuth(a) for a in (6.0, 0.0, 0.3, 5.5, 3.0, 0.3 + 2 * math.pi)] == [
        True, True, True, True, False, True]
    with pytest.raises(ValueError, match=r"^azimuth must be finite; got inf$"):
        site.contains_azimuth(INF)
    assert repr(site) == "LaunchSite(corridor_min=5.5, corridor_max=0.5)"
    assert site.position is not site.position
    assert (site.position.latitude, site.position.longitude, site.position.altitude) == (0.5, -1.4, 0.01)


@pytest.mark.parametrize("call, message", [
    (lambda: LaunchStage(1.0, "tanks", Thruster("e", 1.0, 1.0)), "Can't extract `str` to `Vec`"),
    (lambda: LaunchStage(1.0, [1.0], Thruster("e", 1.0, 1.0)), "tanks"),
    (lambda: LaunchStage(1.0, [], "engine"), "thruster"),
    (lambda: LaunchStage("x", [], Thruster("e", 1.0, 1.0)), "dry_mass"),
    (lambda: LaunchVehicle("ab", 0.0), "Can't extract `str` to `Vec`"),
    (lambda: LaunchVehicle([Tank("t", 1.0)], 0.0), "stages"),
    (lambda: LaunchSite(1.0, 0.0, 1.0), "position"),
    (lambda: LaunchSite(GeodeticPosition(0.0, 0.0, 0.0), None, 1.0), "corridor_min"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError, match=message):
        call()
