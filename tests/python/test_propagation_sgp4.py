"""The Python SGP4 class: states against python-sgp4 (independent peer, AFSPC mode) over
Vallado's verification set, the batched method against the per-epoch loop, and the errors."""

import math
import re
from pathlib import Path

import pytest
from sgp4.api import WGS72, Satrec

from velunor.elements import TLE, Ephemeris
from velunor.enums import TimeSystem
from velunor.propagation import SGP4
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
ISS = (
    "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
    "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014",
)


def verification_sets():
    """(line1, line2, start, stop, step) of every set of the verification file."""
    lines = [line.rstrip("\r\n") for line in (DATA / "tle" / "SGP4-VER.TLE").read_text().splitlines()]
    sets = []
    for first, second in zip(lines, lines[1:]):
        if first.startswith("1 ") and second.startswith("2 "):
            start, stop, step = (float(x) for x in second[69:].split())
            sets.append((first[:69], second[:69], start, stop, step))
    return sets


def afspc_peer(line1, line2):
    """python-sgp4 initialised in AFSPC mode from the elements it reads from the same lines."""
    read = Satrec.twoline2rv(line1, line2, WGS72)
    peer = Satrec()
    peer.sgp4init(WGS72, "a", read.satnum, read.jdsatepoch - 2433281.5 + read.jdsatepochF, read.bstar,
                  read.ndot, read.nddot, read.ecco, read.argpo, read.inclo, read.mo, read.no_kozai, read.nodeo)
    return peer


def minutes_grid(start, stop, step):
    count = int(math.floor((stop - start) / step + 1e-9))
    grid = [start + i * step for i in range(count + 1)]
    if grid[-1] != stop:
        grid.append(stop)
    return grid


@pytest.mark.parametrize("line1,line2,start,stop,step", verification_sets(), ids=lambda v: str(v)[:7])
def test_verification_set_agrees_with_the_afspc_peer(line1, line2, start, stop, step):
    tle = TLE(line1, line2)
    peer = afspc_peer(line1, line2)
    try:
        sgp4 = SGP4(tle)
    except ValueError as error:
        # The peer fails at epoch as well (set 33334: perturbed eccentricity out of range).
        assert peer.sgp4(peer.jdsatepoch, peer.jdsatepochF)[0] != 0
        assert str(error) == "produced a perturbed eccentricity outside the valid range"
        return
    for minutes in minutes_grid(start, stop, step):
        code, r, v = peer.sgp4_tsince(minutes)
        epoch = tle.epoch + TimeSpan.from_seconds(minutes * 60.0)
        if code != 0:
            with pytest.raises(RuntimeError):
                sgp4.get_state_at_epoch(epoch)
            return
        state = sgp4.get_state_at_epoch(epoch)
        for got, want in zip((state.position.x, state.position.y, state.position.z), r):
            assert got == pytest.approx(want, abs=1e-6)
        for got, want in zip((state.velocity.x, state.velocity.y, state.velocity.z), v):
            assert got == pytest.approx(want, abs=1e-9)


def epochs_from(tle, minutes):
    return [tle.epoch + TimeSpan.from_seconds(m * 60.0) for m in minutes]


@pytest.mark.parametrize("lines", [ISS, verification_sets()[3][:2]], ids=["near-earth", "deep-space"])
def test_batched_states_equal_the_per_epoch_loop(lines):
    tle = TLE(*lines)
    epochs = epochs_from(tle, range(-30, 1440 * 3, 37))
    ephemeris = SGP4(tle).get_states_at_epochs(epochs)
    loop = SGP4(tle)
    assert isinstance(ephemeris, Ephemeris)
    assert ephemeris.satellite_id == tle.id and ephemeris.norad_id == tle.norad_id
    assert ephemeris.number_of_states == len(epochs)
    for state, epoch in zip(ephemeris.get_states(), epochs):
        single = loop.get_state_at_epoch(epoch)
        assert state.epoch == epoch
        assert (state.position.x, state.position.y, state.position.z, state.velocity.x) == (
            single.position.x, single.position.y, single.position.z, single.velocity.x)


def test_one_epoch_gives_an_ephemeris_of_one_state():
    tle = TLE(*ISS)
    ephemeris = SGP4(tle).get_states_at_epochs([tle.epoch])
    assert ephemeris.number_of_states == 1


@pytest.mark.parametrize(
    "epochs,text",
    [
        ([], "get_states_at_epochs requires at least one epoch"),
        ([ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61190, 0, TimeSystem.UTC)], "get_states_at_epochs requires strictly increasing epochs"),
        ([ModifiedJulianDate(61190, 0, TimeSystem.TT), ModifiedJulianDate(61190, 0, TimeSystem.UTC)],
         "get_states_at_epochs requires strictly increasing epochs"),
    ],
)
def test_epoch_list_errors(epochs, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        SGP4(TLE(*ISS)).get_states_at_epochs(epochs)


def test_epochs_with_equal_numbers_rise_by_time_system_code():
    epochs = [ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61190, 0, TimeSystem.TT)]
    assert SGP4(TLE(*ISS)).get_states_at_epochs(epochs).number_of_states == 2


def test_a_string_is_not_a_list_of_epochs():
    with pytest.raises(TypeError, match="epochs"):
        SGP4(TLE(*ISS)).get_states_at_epochs("61190")


def test_failure_mid_sweep_raises_that_epochs_error_and_returns_nothing():
    # Set 28872 decays between 50 and 60 minutes after its epoch.
    line1, line2 = next((s[0], s[1]) for s in verification_sets() if s[0].startswith("1 28872"))
    tle = TLE(line1, line2)
    with pytest.raises(RuntimeError, match="^produced a decayed state with radius below one Earth radius$"):
        SGP4(tle).get_states_at_epochs(epochs_from(tle, [0, 20, 40, 60, 80]))


def with_ephemeris_type(lines, code):
    line1 = lines[0][:62] + str(code) + lines[0][63:]
    return TLE(line1, lines[1])


@pytest.mark.parametrize(
    "code,text",
    [
        (3, "TLE ephemeris type 3 is not supported by internal SGP4, which requires type 0 or 2"),
    ],
)
def test_refused_ephemeris_types(code, text):
    with pytest.raises(ValueError, match=f"^{re.escape(text)}$"):
        SGP4(with_ephemeris_type(ISS, code))


def test_ephemeris_type_2_takes_the_mean_motion_as_brouwers():
    kozai = SGP4(TLE(*ISS)).get_state_at_epoch(TLE(*ISS).epoch)
    brouwer = SGP4(with_ephemeris_type(ISS, 2)).get_state_at_epoch(TLE(*ISS).epoch)
    assert abs(kozai.position.x - brouwer.position.x) > 1e-3


def test_state_keeps_the_requested_epoch_and_its_time_system():
    tle = TLE(*verification_sets()[2][:2])  # 2006 epoch: inside the leap-second table
    sgp4 = SGP4(tle)
    utc = tle.epoch + TimeSpan.from_minutes(90)
    tt = utc.to_system(TimeSystem.TT)
    from_tt = sgp4.get_state_at_epoch(tt)
    from_utc = sgp4.get_state_at_epoch(utc)
    assert from_tt.epoch == tt and from_tt.epoch.time_system == TimeSystem.TT
    assert from_tt.position.x == pytest.approx(from_utc.position.x, abs=1e-9)


def test_tle_getter_is_a_copy():
    tle = TLE(*ISS)
    sgp4 = SGP4(tle)
    copy = sgp4.tle
    copy.id = "changed"
    assert sgp4.tle.id == tle.id
    assert sgp4.get_states_at_epochs([tle.epoch]).satellite_id == tle.id
    assert (sgp4.tle.line1, sgp4.tle.line2) == (tle.line1, tle.line2)


def test_extend_xp_cache_does_nothing_for_gp_sets():
    tle = TLE(*ISS)
    sgp4 = SGP4(tle)
    before = sgp4.get_state_at_epoch(tle.epoch + TimeSpan.from_days(1))
    assert sgp4.extend_xp_cache(TimeSpan.from_days(-3)) is None
    after = sgp4.get_state_at_epoch(tle.epoch + TimeSpan.from_days(1))
    assert before.position.x == after.position.x


def test_tle_cartesian_state_is_the_sgp4_state_at_epoch():
    tle = TLE(*ISS)
    state = tle.cartesian_state
    assert state.epoch == tle.epoch
    assert state.position.x == SGP4(tle).get_state_at_epoch(tle.epoch).position.x


def test_signatures():
    assert SGP4.__text_signature__ == "(tle)"
    assert SGP4.get_state_at_epoch.__text_signature__ == "($self, target_epoch)"
    assert SGP4.get_states_at_epochs.__text_signature__ == "($self, epochs)"
    assert SGP4.extend_xp_cache.__text_signature__ == "($self, offset)"
