"""velunor.propagation: the relative-orbit family parameters, their insertions and the crossing
pruning. Peer: scipy's DOP853 integration of the HCW equations from each insertion state."""

import math

import numpy as np
import pytest

from velunor.elements import CartesianState, CartesianVector
from velunor.enums import ReferenceFrame, RelativeOrbitFamily, TimeSystem
from velunor.propagation import (ClohessyWiltshireModel, DriftParameters, FamilyInsertion, FamilyRejection,
                                 FMCParameters, NMCParameters, PerchParameters, RPOConstraints, judge_insertion,
                                 reachable_families)
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
N = math.sqrt(MU / 42164.0**3)
MODEL = ClohessyWiltshireModel(N)
T0 = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
MINUTE = TimeSpan.from_seconds(60.0)
HOUR = TimeSpan.from_hours(1.0)


def seconds_after(seconds):
    return T0 + TimeSpan.from_seconds(seconds)


def vec(v):
    return np.array([v.x, v.y, v.z])


@pytest.mark.parametrize("make, text", [
    (lambda: FMCParameters(1.0, 1.0, 0.0, 0), "a forced-motion arc needs a positive range and arc span, a finite "
     "plane angle, and at least one leg, got 1 km, 1 rad, 0 rad, 0 legs"),
    (lambda: FMCParameters(-1.0, math.inf, math.nan, 3), "a forced-motion arc needs a positive range and arc span, "
     "a finite plane angle, and at least one leg, got -1 km, inf rad, NaN rad, 3 legs"),
    (lambda: FMCParameters(1.0, 1.0, 0.0, 2**63), "a forced-motion arc has at most 1000000 legs, got "
     "9223372036854775808"),
    (lambda: FMCParameters(1.0, 1.0, 0.0, 1_000_001), "a forced-motion arc has at most 1000000 legs, got 1000001"),
    (lambda: NMCParameters(0.0), "in_track_semi_major_axis must be finite and strictly positive, got 0"),
    (lambda: DriftParameters(0.0, 0.0, 1.0), "a drift needs a finite non-zero radial offset, a non-negative "
     "cross-track amplitude, and a strictly positive insertion lead, got 0, 0, 1 km"),
    (lambda: DriftParameters(1.0, -0.1, 1.0), "a drift needs a finite non-zero radial offset, a non-negative "
     "cross-track amplitude, and a strictly positive insertion lead, got 1, -0.1, 1 km"),
    (lambda: DriftParameters.co_elliptic(1.0, 0.0), "a co-elliptic corridor needs a finite non-zero radial offset "
     "and a strictly positive insertion lead, got 1, 0 km"),
    (lambda: PerchParameters(5.0, TimeSpan(0, 0)), "a perch needs a finite non-zero in-track offset and a strictly "
     "positive hold, got offset 5 km and 0 s"),
])
def test_constructors_refuse_out_of_range_values(make, text):
    with pytest.raises(ValueError) as raised:
        make()
    assert str(raised.value) == text


def test_conversion_errors_name_the_argument():
    with pytest.raises(TypeError, match="range"):
        FMCParameters("1", 1.0, 0.0, 1)
    with pytest.raises(ValueError, match="^leg_count must be a non-negative integer, got -1$"):
        FMCParameters(1.0, 1.0, 0.0, -1)
    with pytest.raises(TypeError, match="hold_duration"):
        PerchParameters(5.0, 60.0)


def test_fmc_values_vertices_and_insertion():
    p = FMCParameters(1.0, 6.283185307179586, 0.0, 4)
    assert p.vertex_count == 5 and repr(p) == "FMCParameters(range=1, arc_span=6.283185307179586, leg_count=4)"
    assert repr(p.get_duration(MODEL)) == repr(TimeSpan.from_seconds(6.283185307179586 / N))
    assert repr(p.with_duration(TimeSpan(0, 0)).get_duration(MODEL)) == repr(p.get_duration(MODEL))
    hour = p.with_duration(HOUR)
    assert hour.with_duration(TimeSpan(0, 0)).get_duration(MODEL).in_seconds() == 3600.0
    assert hour != p and FMCParameters(1.0, 6.283185307179586, 0.0, 4) == p
    assert p.with_duration(p.get_duration(MODEL)) != p  # present differs from absent
    assert FMCParameters(1.0, 1.0, 0.0, 1_000_000).leg_count == 1_000_000
    tilted = FMCParameters(2.0, math.pi, 0.3, 3).with_duration(TimeSpan.from_seconds(9000.0))
    vertices = [vec(v) for v in tilted.get_vertices()]
    insertion = tilted.insert(MODEL, T0)
    assert insertion.family == RelativeOrbitFamily.FMC and repr(insertion) == "FamilyInsertion(family=FMC, segments=3)"
    t = insertion.trajectory
    for k, vertex in enumerate(vertices):
        state = t.get_relative_state(min(k, 2), seconds_after(3000.0 * k))
        assert np.max(np.abs(vec(state.position) - vertex)) < 1e-9


def hcw_from(state, elapsed):
    from scipy.integrate import solve_ivp

    def f(_, s):
        x, y, z, u, v, w = s
        return [u, v, w, 3 * N * N * x + 2 * N * v, -2 * N * u, -N * N * z]

    p, v = vec(state.position), vec(state.velocity)
    start = [*p, v[0] + N * p[1], v[1] - N * p[0], v[2]]
    sol = solve_ivp(f, (0.0, elapsed), start, method="DOP853", rtol=1e-13, atol=1e-14)
    return sol.y[:3, -1]


@pytest.mark.parametrize("parameters", [
    NMCParameters(6.0).with_cross_track_in_quadrature(2.0).with_in_track_center_offset(1.5),
    DriftParameters(2.0, 0.5, 20.0).with_radial_oscillation(0.5),
    PerchParameters(-5.0, HOUR),
], ids=["NMC", "Drift", "Perch"])
def test_insertions_fly_the_hcw_equations(parameters):
    pytest.importorskip("scipy")
    insertion = parameters.insert(MODEL, T0)
    t = insertion.trajectory
    end = t.end_epoch
    span = (end.days - T0.days) * 86400.0 + (end.nanoseconds - T0.nanoseconds) * 1e-9
    for fraction in (0.3, 1.0):
        got = vec(t.get_relative_state(0, seconds_after(span * fraction)).position)
        assert np.max(np.abs(got - hcw_from(insertion.insertion_state, span * fraction))) < 1e-9


def test_nmc_derived_values():
    p = NMCParameters(2.0)
    assert (p.radial_semi_minor_axis, p.revolutions) == (1.0, 1.0)
    safety = p.with_cross_track_in_quadrature(0.5)
    assert safety.cross_track_phase == 1.5707963267948966 and safety.minimum_rc_separation == pytest.approx(0.5)
    assert p.with_cross_track_in_quadrature(3.0).minimum_rc_separation == pytest.approx(1.0)
    assert p.with_cross_track(0.5, 0.0).minimum_rc_separation == 0.0
    one = NMCParameters(1.0)
    assert one.with_in_track_center_offset(1.0).reaches_the_r_bar and one.with_in_track_center_offset(-1.0).reaches_the_r_bar
    assert not one.with_in_track_center_offset(1.5).reaches_the_r_bar
    for refused in (0.0, -1.0, math.nan):
        assert p.with_revolutions(refused).revolutions == 1.0
    assert p.with_revolutions(0.5).revolutions == 0.5
    assert repr(p) == "NMCParameters(in_track_semi_major_axis=2, cross_track_amplitude=0)"


def test_drift_and_perch_derived_values():
    corridor = DriftParameters.co_elliptic(-2.0, 10.0)
    assert (corridor.is_above_the_target, corridor.is_co_elliptic, corridor.crosses_the_v_bar) == (False, True, False)
    assert corridor.cpa_range == 2.0 and repr(corridor) == "DriftParameters(radial_offset=-2, cpa_range=2)"
    assert DriftParameters(1.0, -0.0, 1.0).is_co_elliptic
    swinging = DriftParameters(2.0, 0.0, 3.0).with_radial_oscillation(2.0)
    assert swinging.crosses_the_v_bar and swinging.with_radial_oscillation(-1.0).radial_oscillation == 2.0
    unit = DriftParameters(1.0, 0.0, 3.0)
    model = ClohessyWiltshireModel(0.001)
    assert unit.get_drift_rate(model) == pytest.approx(-0.0015, rel=1e-15)
    assert unit.get_time_to_closest_approach(model) == pytest.approx(2000.0, rel=1e-15)
    perch = PerchParameters(5.0, HOUR)
    assert repr(perch) == "PerchParameters(in_track_offset=5, hold_duration=3600 s)" and not perch.is_behind
    assert perch.insert(MODEL, T0).insertion_state.velocity.x == pytest.approx(-N * 5.0, rel=1e-15)
    with pytest.raises(TypeError):
        perch < perch
    assert (perch == 5.0) is False


def test_pruning_and_judgement():
    gates = RPOConstraints()
    assert reachable_families(gates) == [RelativeOrbitFamily.NMC, RelativeOrbitFamily.FMC, RelativeOrbitFamily.PERCH,
                                         RelativeOrbitFamily.DRIFT]
    gates.allow_v_bar_crossing = False
    assert reachable_families(constraints=gates) == [RelativeOrbitFamily.DRIFT]
    gates.allow_r_bar_crossing = False
    assert reachable_families(gates) == []
    no_r_bar = RPOConstraints()
    no_r_bar.allow_r_bar_crossing = False
    ellipse = NMCParameters(2.0).insert(MODEL, T0)
    rejection = judge_insertion(ellipse, no_r_bar, MINUTE)
    assert isinstance(rejection, FamilyRejection) and rejection.violates_r_bar and not rejection.violates_v_bar
    assert str(rejection) == "NMC rejected: it crosses or occupies the r-bar"
    assert repr(rejection) == "FamilyRejection('NMC rejected: it crosses or occupies the r-bar')"
    assert rejection == judge_insertion(ellipse, no_r_bar, MINUTE)
    slid = NMCParameters(2.0).with_in_track_center_offset(3.0).insert(MODEL, T0)
    assert judge_insertion(slid, no_r_bar, MINUTE) is None
    assert judge_insertion(ellipse, RPOConstraints(), MINUTE) is None
    with pytest.raises(TypeError, match="cannot create 'velunor.propagation.FamilyInsertion' instances"):
        FamilyInsertion()
