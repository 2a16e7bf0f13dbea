"""Association reports on the GPU (Mesa's lavapipe) against the CPU road: real geostationary and
inclined-geosynchronous members (tests/data/tle/uct_geo_2026-05-30.tle) cached over the night, their
arcs simulated independently by python-sgp4 from two sites (tests/python/uct_scenarios.py), one member
left out of the constellation so that its observations are orphans. The device runs in a child
process, since the GPU context is built once per process from the environment of its first use."""

from pathlib import Path

import pytest

from child_process import data_directory, run_json_child

pytest.importorskip("sgp4")

LAVAPIPE = Path("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
HERE = Path(__file__).resolve().parent

CHILD = """
    import json, sys
    sys.path.insert(0, sys.argv[1])
    import numpy as np
    import uct_scenarios as scn
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import DevicePreference, TimeSystem
    from velunor.estimation import ObservationCollection
    from velunor.time import ModifiedJulianDate, TimeSpan

    def utc(hours):
        return ModifiedJulianDate(61190, round(hours * 3600 * 10**9), TimeSystem.UTC)

    lines = [line.rstrip("\\r") for line in scn.TLE_PATH.read_text().split("\\n") if line.strip()]
    sets = {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}
    c = Constellation("geo")
    for name in scn.OBJECTS:
        if name != "HYLAS 1":
            c.add_satellite(name, Satellite.from_tle(TLE(*sets[name], name)).with_id(name))
    c.cache_ephemeris(utc(21), utc(27), TimeSpan.from_seconds(300.0))
    sats = scn.load_satellites()
    rng = np.random.default_rng(5)
    observations = [o for s, site in enumerate((scn.SITE_A, scn.SITE_B)) for k, name in enumerate(scn.OBJECTS)
                    for o in scn.make_tracklet(sats[name], name, site, 600.0 * s + 120.0 * k, rng).observations]
    collections = ObservationCollection.get_list(observations)

    def digest(reports):
        return [[sorted((a.observation_id, a.satellite_id, str(a.confidence)) for a in r.associations),
                 [o.id for o in r.orphan_observations], sorted(r.moving_satellite_ids)] for r in reports]

    cpu = c.get_association_reports(collections)
    try:
        gpu = c.get_association_reports(collections, device=DevicePreference.GPU)
    except ValueError as error:
        print(json.dumps({"unavailable": str(error)}))
        sys.exit(0)
    print(json.dumps({"cpu": digest(cpu), "gpu": digest(gpu)}))
"""


@pytest.mark.skipif(not LAVAPIPE.exists(), reason="lavapipe is absent")
def test_gpu_reports_give_the_cpu_attributions_and_orphans(tmp_path, monkeypatch):
    monkeypatch.setenv("VK_ICD_FILENAMES", str(LAVAPIPE))
    monkeypatch.setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1")
    monkeypatch.delenv("VELUNOR_GPU_ADAPTER", raising=False)
    found = run_json_child(CHILD, data_directory(tmp_path), HERE, timeout=300)
    if "unavailable" in found:
        pytest.skip(f"no GPU adapter with 64-bit floats: {found['unavailable']}")
    assert found["gpu"] == found["cpu"]
    associations = [a for report in found["cpu"] for a in report[0]]
    orphans = [o for report in found["cpu"] for o in report[1]]
    assert associations and all(a[0].split("@")[0] == a[1] for a in associations)
    assert orphans and all(o.split("@")[0] == "HYLAS 1" for o in orphans)
