"""The Python PPT3 class: construction, the batched method against the per-epoch loop, the
requested epoch kept, and the element set's own state for type-3 sets."""

import pytest

from velunor.elements import TLE, Ephemeris
from velunor.enums import TimeSystem
from velunor.propagation import PPT3, SGP4
from velunor.time import ModifiedJulianDate, TimeSpan

# MOLNIYA 2-14 of Vallado's verification set, re-typed to ephemeris type 3 (column 63).
MOLNIYA = (
    "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 3   813",
    "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656",
)


def test_batched_states_equal_the_per_epoch_loop():
    tle = TLE(*MOLNIYA)
    epochs = [tle.epoch + TimeSpan.from_minutes(m) for m in range(-720, 2 * 1440, 43)]
    ephemeris = PPT3(tle).get_states_at_epochs(epochs)
    loop = PPT3(tle)
    assert isinstance(ephemeris, Ephemeris)
    assert (ephemeris.satellite_id, ephemeris.norad_id, ephemeris.number_of_states) == (tle.id, 8195, len(epochs))
    for state, epoch in zip(ephemeris.get_states(), epochs):
        single = loop.get_state_at_epoch(epoch)
        assert state.epoch == epoch
        assert (state.position.x, state.position.z, state.velocity.y) == (
            single.position.x, single.position.z, single.velocity.y)


def test_state_keeps_the_requested_time_system():
    tle = TLE(*MOLNIYA)
    tt = (tle.epoch + TimeSpan.from_hours(5)).to_system(TimeSystem.TT)
    state = PPT3(tle).get_state_at_epoch(tt)
    assert state.epoch == tt and state.epoch.time_system == TimeSystem.TT


def test_orbit_is_molniya_like():
    tle = TLE(*MOLNIYA)
    radius = [abs(s.position.x ** 2 + s.position.y ** 2 + s.position.z ** 2) ** 0.5
              for s in PPT3(tle).get_states_at_epochs(
                  [tle.epoch + TimeSpan.from_minutes(m) for m in range(0, 720, 5)]).get_states()]
    # Perigee and apogee of a 12-hour orbit with e = 0.688 and a of about 26,560 km.
    assert 7_000 < min(radius) < 9_500 and 43_000 < max(radius) < 46_000


def test_type_3_element_set_state_comes_from_ppt3_and_sgp4_refuses_it():
    tle = TLE(*MOLNIYA)
    assert tle.cartesian_state.position.x == PPT3(tle).get_state_at_epoch(tle.epoch).position.x
    with pytest.raises(ValueError, match="^TLE ephemeris type 3 is not supported by internal SGP4"):
        SGP4(tle)


def test_any_ephemeris_type_is_accepted_by_the_constructor():
    line1 = MOLNIYA[0][:62] + "0" + MOLNIYA[0][63:]
    assert PPT3(TLE(line1, MOLNIYA[1])).get_state_at_epoch(TLE(line1, MOLNIYA[1]).epoch) is not None


def test_epoch_list_errors_and_argument_names():
    ppt3 = PPT3(TLE(*MOLNIYA))
    with pytest.raises(ValueError, match="^get_states_at_epochs requires at least one epoch$"):
        ppt3.get_states_at_epochs([])
    epoch = ModifiedJulianDate(53912, 0, TimeSystem.UTC)
    with pytest.raises(ValueError, match="^get_states_at_epochs requires strictly increasing epochs$"):
        ppt3.get_states_at_epochs([epoch, epoch])
    with pytest.raises(TypeError, match="target_epoch"):
        ppt3.get_state_at_epoch(53912.0)
    with pytest.raises(TypeError, match="tle"):
        PPT3("1 08195U")


def test_tle_getter_is_a_copy_and_signatures():
    tle = TLE(*MOLNIYA)
    ppt3 = PPT3(tle)
    copy = ppt3.tle
    copy.id = "changed"
    assert ppt3.tle.id == tle.id
    assert PPT3.__text_signature__ == "(tle)"
    assert PPT3.get_states_at_epochs.__text_signature__ == "($self, epochs)"
