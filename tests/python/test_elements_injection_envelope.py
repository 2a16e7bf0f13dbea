"""KickTrigger, InjectionEnvelopeConfig, InjectionSample and InjectionEnvelope from Python: the
configuration's defaults, its builders (copies, no checks), the trigger's factories and text, and
the argument errors. The envelope's reads and the sweep's checks and texts are in the C++ suite."""

import math

import pytest

from velunor.elements import InjectionEnvelope, InjectionEnvelopeConfig, InjectionSample, KickTrigger
from velunor.enums import PerformancePriority

NAN = float("nan")


def config_fields(config):
    return (config.priority, config.kick_trigger.kind, config.kick_trigger.threshold, config.kick_angle_range,
            config.energy_range, config.perigee_altitude_floor)


def test_defaults():
    assert config_fields(InjectionEnvelopeConfig()) == (
        PerformancePriority.Balanced, "Altitude", 2000.0, (0.3, 0.6), (0.85, 1.0), 0.0)


def test_builders_return_copies_and_check_nothing():
    base = InjectionEnvelopeConfig()
    built = (base.with_priority(PerformancePriority.Precision)
             .with_kick_trigger(KickTrigger.Time(-1.0))
             .with_kick_angle_range(0.7, 0.2)
             .with_energy_range(min=0.0, max=1.0)
             .with_perigee_altitude_floor(floor_km=NAN))
    priority, kind, threshold, kick, energy, floor = config_fields(built)
    assert (priority, kind, threshold, kick, energy) == (
        PerformancePriority.Precision, "Time", -1.0, (0.7, 0.2), (0.0, 1.0))
    assert math.isnan(floor)
    assert config_fields(base) == config_fields(InjectionEnvelopeConfig())
    # Getters hand out new objects.
    assert base.kick_trigger is not base.kick_trigger


@pytest.mark.parametrize("trigger, kind, threshold, text", [
    (KickTrigger.Altitude(2000.0), "Altitude", 2000.0, "KickTrigger.Altitude(2000)"),
    (KickTrigger.Altitude(meters=12.25), "Altitude", 12.25, "KickTrigger.Altitude(12.25)"),
    (KickTrigger.Time(1e-7), "Time", 1e-7, "KickTrigger.Time(0.0000001)"),
    (KickTrigger.Time(seconds=-3), "Time", -3.0, "KickTrigger.Time(-3)"),
])
def test_kick_trigger(trigger, kind, threshold, text):
    assert (trigger.kind, trigger.threshold, repr(trigger)) == (kind, threshold, text)


@pytest.mark.parametrize("call, text", [
    (lambda: InjectionEnvelopeConfig().with_priority(1),
     "argument 'priority': 'int' object cannot be cast as 'PerformancePriority'"),
    (lambda: InjectionEnvelopeConfig().with_kick_trigger("Altitude"),
     "argument 'trigger': 'str' object cannot be cast as 'KickTrigger'"),
    (lambda: InjectionEnvelopeConfig().with_kick_angle_range("a", 1.0), "argument 'min': must be real number, not str"),
    (lambda: InjectionEnvelopeConfig().with_energy_range(0.5, None),
     "argument 'max': must be real number, not NoneType"),
    (lambda: InjectionEnvelopeConfig().with_perigee_altitude_floor("0"),
     "argument 'floor_km': must be real number, not str"),
    (lambda: KickTrigger.Time("1"), "argument 'seconds': must be real number, not str"),
    (lambda: InjectionEnvelopeConfig(1),
     "InjectionEnvelopeConfig.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: KickTrigger(), "cannot create 'velunor.elements.KickTrigger' instances"),
    (lambda: InjectionSample(), "cannot create 'velunor.elements.InjectionSample' instances"),
    (lambda: InjectionEnvelope(), "cannot create 'velunor.elements.InjectionEnvelope' instances"),
])
def test_errors(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text
