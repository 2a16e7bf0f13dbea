"""One SGP4 or PPT3 object asked for states by many threads at once: asking a fixed element set for a
state changes nothing a caller can see, so every answer is bit for bit the answer of the same call made
alone, and no call raises (no borrow error, whatever the object caches meanwhile)."""

import random
import threading

import pytest

from velunor.elements import TLE
from velunor.propagation import PPT3, SGP4
from velunor.time import TimeSpan

# The ISS of the 2026-05-30 stations file, and as SGP4-XP (type 4) without drag or radiation pressure.
ISS = ("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
       "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
ISS4 = ("1 25544U 98067A   26150.51748228  .00011776  00000+0  00000-0 4  9998",
        "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
# Vallado's verification sets: MOLNIYA 2-14 (12-hour resonance) and 28626 (24-hour resonance), whose
# SGP4 answers continue a resonance integration from the previous query; MOLNIYA again as type 3.
MOLNIYA = ("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
           "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656")
MOLNIYA3 = ("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 3   813", MOLNIYA[1])
GEO = ("1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190",
       "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891")
# GOES 9 as SGP4-XP (type 4, with drag and radiation-pressure terms).
GOES9 = ("1 23581U 95025A   07064.44075725 -.00000113  10000-2  15000-2 4  9255",
         "2 23581   3.0539  81.7939 0005013 249.2363 150.1602  1.00273272 43169")

THREADS = 8
# Minutes from the element-set epoch, out of order and on both sides of it.
MINUTES = [(-1) ** k * (37.0 * k % 7200.0) for k in range(48)]


def bits(state):
    p, v = state.position, state.velocity
    return tuple(x.hex() for x in (p.x, p.y, p.z, v.x, v.y, v.z)), repr(state.epoch)


@pytest.mark.parametrize("kind, lines", [
    (SGP4, ISS), (SGP4, MOLNIYA), (SGP4, GEO), (SGP4, ISS4), (SGP4, GOES9), (PPT3, MOLNIYA3),
], ids=["sgp4-leo", "sgp4-12h-resonance", "sgp4-24h-resonance", "xp-leo", "xp-geo", "ppt3"])
def test_threads_sharing_one_propagator_get_the_serial_answers(kind, lines):
    tle = TLE(*lines)
    epochs = [tle.epoch + TimeSpan.from_minutes(m) for m in MINUTES]
    ordered = sorted(epochs, key=lambda e: (e.days, e.nanoseconds))
    # The serial answers: each from a fresh object, asked once.
    alone = {}
    for k, epoch in enumerate(epochs):
        alone[k] = bits(kind(tle).get_state_at_epoch(epoch))
    batch_alone = [bits(s) for s in kind(tle).get_states_at_epochs(ordered).get_states()]

    shared = kind(tle)
    barrier = threading.Barrier(THREADS)
    errors, mismatches = [], []

    def call(method, *args):
        try:
            return method(*args)
        except Exception as error:  # every failing call is counted
            errors.append(repr(error))
            return None

    def reader(seed):
        order = list(range(len(epochs)))
        random.Random(seed).shuffle(order)
        barrier.wait()
        for _ in range(3):
            for k in order:
                state = call(shared.get_state_at_epoch, epochs[k])
                if state is not None and bits(state) != alone[k]:
                    mismatches.append((seed, k))
            batch = call(shared.get_states_at_epochs, ordered)
            if batch is not None and [bits(s) for s in batch.get_states()] != batch_alone:
                mismatches.append((seed, "batch"))
            if kind is SGP4:
                call(shared.extend_xp_cache, TimeSpan.from_days(random.Random(seed).uniform(-6.0, 6.0)))

    workers = [threading.Thread(target=reader, args=(seed,)) for seed in range(THREADS)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert errors == []
    assert mismatches == []
    # Afterwards the object answers as before.
    assert [bits(shared.get_state_at_epoch(epochs[k])) for k in range(len(epochs))] == [alone[k] for k in
                                                                                        range(len(epochs))]
