"""The README's quick start, as one script: the five everyday jobs, each in a few lines.

Run from the repository root with a data directory holding the files of demo/data:

    VELUNOR_DATA_DIR=<copy of demo/data> VELUNOR_DATA_AUTO_UPDATE=0 python3 demo/quickstart.py

The test suite checks that every ```python block of the README's quick start appears here, in
order, and runs this script, so the two cannot drift apart.
"""

# --- 1. Propagate an element set to Earth-fixed and geodetic states ---
import math

from velunor.bodies import Satellite
from velunor.elements import TLE, GeodeticPosition
from velunor.enums import ReferenceFrame
from velunor.time import TimeSpan

name, line1, line2 = open("demo/data/stations.tle").read().splitlines()[:3]
iss = Satellite.from_tle(TLE(line1, line2, name.strip()))
start = iss.tle.epoch
epoch = start + TimeSpan.from_minutes(90.0)

teme = iss.get_state_at_epoch(epoch)  # SGP4's own frame
itrf = iss.get_state_at_epoch(epoch, ReferenceFrame.ITRF)
ground = GeodeticPosition.from_cartesian_state(itrf)
print(epoch.to_iso(), "TEME", teme.position)
print(epoch.to_iso(), "ITRF", itrf.position)
print(f"latitude {math.degrees(ground.latitude):.4f} deg, longitude {math.degrees(ground.longitude):.4f} deg, "
      f"height {ground.altitude:.3f} km")

# --- 2. Passes over a site ---
site = GeodeticPosition(math.radians(38.8339), math.radians(-104.8214), 1.9)  # lat, lon [rad], height [km]
passes = site.get_horizon_access_report(iss, start, start + TimeSpan.from_days(1.0),
                                        math.radians(10.0), TimeSpan.from_minutes(1.0))
for window in passes.accesses:
    print(f"pass {window.start.epoch.to_iso()} .. {window.end.epoch.to_iso()}, "
          f"rises at azimuth {math.degrees(window.start.elements.azimuth):.1f} deg")

# --- 3. Simulated observations and an orbit fit ---
from velunor.bodies import GroundStation, Sensor, SensorConstraints
from velunor.estimation import BatchLeastSquares

radar = Sensor(angular_noise=1e-4).with_id("radar-1")  # 1-sigma noises: rad, km, km/s
radar.range_noise = 0.02
radar.range_rate_noise = 1e-5
station = GroundStation(site)
station.add_sensor(radar)

iss.cache_ephemeris(start, start + TimeSpan.from_days(1.0), TimeSpan.from_seconds(30.0))
epochs = [start + TimeSpan.from_seconds(10.0 * k) for k in range(8640)]
above_10_degrees = SensorConstraints(minimum_earth_angle=math.pi / 2 + math.radians(10.0))
observations = station.get_simulated_observations(radar.id, iss, epochs, above_10_degrees, 42)

fit = BatchLeastSquares(observations, Satellite.from_tle(iss.tle))
fit.solve()
print(f"{len(observations)} observations, {fit.termination_reason} after {fit.iteration_count} iterations, "
      f"weighted RMS {fit.weighted_rms:.3f}")
fitted = fit.current_estimate.tle
print(fitted.line1)
print(fitted.line2)

# --- 4. Screen a catalog for close approaches ---
from velunor.bodies import Constellation
from velunor.catalogs import TLECatalog

catalog = Constellation.from_tle_catalog(TLECatalog.from_tle_file("demo/data/stations.tle"))
report = catalog.get_ca_report_vs_many(start, start + TimeSpan.from_hours(6.0), 50.0)  # within 50 km
print(f"{len(report.close_approaches)} approaches within 50 km")
separate = [a for a in report.close_approaches if a.distance > 1.0]  # docked vehicles share the station's elements
for approach in sorted(separate, key=lambda a: a.distance)[:5]:
    print(f"{approach.primary_id} / {approach.secondary_id}: {approach.distance:.3f} km "
          f"at {approach.epoch.to_iso()}")

# From a CDM to a Pc (NASA CARA's message for TERRA and object 26980).
from velunor.enums import CovarianceType, PerformancePriority, ReferenceFrame
from velunor.events import CloseApproachReport
from velunor.schemas import CDM

cdm = CDM.from_file("demo/data/cara_terra_26980.cdm")
# The hard-body radius is a COMMENT ("HBR = 15 [m]"); comments before OBJECT1 land in object1.comments.
hbr = next(float(c.split("=")[1].split("[")[0]) for c in cdm.object1.comments if c.startswith("HBR"))
states = [cdm.object1.state, cdm.object2.state]  # km, km/s in EME2000 (J2000)
# The CDM's covariances are RTN about each object's state; the Pc methods take inertial ones.
covariances = [o.covariance.to_type(CovarianceType.Inertial(o.reference_frame), o.state)
               for o in (cdm.object1, cdm.object2)]
# Radii are in metres where the rest is in km; one combined radius is split between the bodies.
pc = CloseApproachReport.get_probability_of_collision(*states, *covariances, hbr / 2, hbr / 2)
print(f"Pc {pc:.4e} (the CDM's {cdm.relative_metadata.collision_probability:.4e})")
# A change of frame names the priority (the models behind it).
gcrs = states[0].to_reference_frame(ReferenceFrame.GCRS, PerformancePriority.Precision)


# --- 5. Numerical propagation with drag ---
from velunor.enums import EphemerisSource, PerformancePriority
from velunor.propagation import Integrator, IntegratorSettings

settings = IntegratorSettings(PerformancePriority.Balanced)  # EGM96, Sun, Moon, NRLMSISE-00 drag, SRP
forces = settings.force_model  # a copy: edit it, then assign it back
forces.ephemeris_source = EphemerisSource.Analytical  # no sun.441/moon.441 tables needed
settings.force_model = forces

integrator = Integrator(settings)
later = start + TimeSpan.from_hours(6.0)
numerical = integrator.get_state_at_epoch(later, iss.get_state_at_epoch(start), iss)
analytic = iss.get_state_at_epoch(later)
gap = numerical.position.distance(analytic.position)
print(f"after 6 h the integrated and SGP4 positions differ by {gap:.3f} km")
