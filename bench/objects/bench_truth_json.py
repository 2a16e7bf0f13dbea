"""TruthObject.from_json + to_json of a 10,000-knot truth object (a real SGP4 arc of the ISS every
60 s, about 2.8 MB of JSON) beside the standard library's json.loads + json.dumps of the same text,
in the same run. The library's pair aims to be at least 3x faster.

Run from a build:  PYTHONPATH=build/python python3 bench/objects/bench_truth_json.py
"""

import json
import timeit

from velunor.elements import TLE, TruthObject
from velunor.propagation import SGP4
from velunor.time import TimeSpan

ISS = (
    "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
    "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014",
)
KNOTS = 10_000


def epoch_doc(epoch):
    return {"days": epoch.days, "nanoseconds": epoch.nanoseconds, "time_system": str(epoch.time_system)}


def vector_doc(vector):
    return None if vector is None else {"inner": [vector.x, vector.y, vector.z]}


def truth_text():
    tle = TLE(*ISS)
    eph = SGP4(tle).get_states_at_epochs([tle.epoch + TimeSpan.from_seconds(60.0 * i) for i in range(KNOTS)])
    states = eph.get_states()
    doc = {
        "schema_version": 1,
        "id": "ISS",
        "provenance": None,
        "ephemeris": {
            "satellite_id": eph.satellite_id,
            "norad_id": eph.norad_id,
            "states": [{"epoch": epoch_doc(s.epoch), "position": vector_doc(s.position),
                        "velocity": vector_doc(s.velocity), "acceleration": None,
                        "reference_frame": str(s.reference_frame)} for s in states],
            "uniform_grid": {"start_epoch": epoch_doc(states[0].epoch), "step_seconds": 60.0, "is_uniform": True},
            "cached_radius_bounds": list(eph.radius_bounds()),
            "continuous_timeline": None,
        },
        "replay_properties": {"drag_area": 10.0, "drag_coefficient": 2.2, "srp_area": 10.0, "srp_coefficient": 1.2,
                              "mass": 420000.0},
    }
    # The library's own text, so both sides work on exactly what the library writes.
    return TruthObject.from_json(json.dumps(doc)).to_json()


def best_seconds(fn, number=5, repeat=7):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def main():
    text = truth_text()
    assert TruthObject.from_json(text).to_json() == text
    library = best_seconds(lambda: TruthObject.from_json(text).to_json())
    stdlib = best_seconds(lambda: json.dumps(json.loads(text)))
    print(f"truth object: {KNOTS} knots, {len(text) / 1e6:.2f} MB of JSON")
    print(f"{'TruthObject.from_json + to_json':<36}{library * 1e3:>10.2f} ms")
    print(f"{'json.loads + json.dumps':<36}{stdlib * 1e3:>10.2f} ms")
    print(f"speed-up {stdlib / library:.2f}x (goal: at least 3.00x)")


if __name__ == "__main__":
    main()
