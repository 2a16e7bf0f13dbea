"""The extension module's frame: submodules, constants, root functions, one-time set-up."""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

import pytest

import velunor
from velunor import _velunor

TLE_FILE = Path(__file__).resolve().parents[1] / "data" / "tle" / "spacetrack_2013-10-23_first200.tle"

SUBMODULES = [
    "constants", "data", "bodies", "catalogs", "enums", "estimation", "events", "time",
    "elements", "frames", "math", "propagation", "schemas", "signatures",
]

CONSTANTS = [
    ("ARCSECONDS_TO_RADIANS", 4.848136811095359e-06),
    ("RADIANS_TO_ARCSECONDS", 206264.8062470964),
    ("DEG_TO_RAD", 0.017453292519943295),
    ("DEFAULT_ANGULAR_NOISE_DEG", 0.0005),
    ("DEFAULT_ANGULAR_NOISE_RAD", 8.726646259971648e-06),
    ("DEFAULT_RANGE_NOISE_KM", 0.1),
    ("DEFAULT_RANGE_RATE_NOISE_KM_PER_S", 0.001),
    ("MILLIARCSECONDS_TO_RADIANS", 4.848136811095359e-09),
    ("TENTH_MICROARCSECOND_TO_RADIANS", 4.848136811095359e-13),
    ("TURNAS", 1296000.0),
    ("EARTH_ROTATION_RATE_RAD_PER_SEC", 7.2921158553e-05),
    ("WGS72_RADIUS", 6378.135),
    ("WGS72_MU", 398600.8),
    ("WGS72_J2", 0.001082616),
    ("WGS84_RADIUS", 6378.137),
    ("WGS84_MU", 398600.4418),
    ("SECONDS_PER_DAY", 86400.0),
    ("MINUTES_PER_DAY", 1440.0),
    ("XPDOTP", 229.1831180523293),
    ("SPEED_OF_LIGHT_KM_PER_S", 299792.458),
    ("SOLAR_VISMAG", -26.74),
    ("AU_KM", 149597870.7),
    ("G0_M_S2", 9.80665),
    ("G0_KM_S2", 0.00980665),
    ("MAD_TO_SIGMA", 1.482602218505602),
    ("AUDIT_STATUS_NOISE_RATIO", 2.0),
    ("AUDIT_STATUS_BIAS_MARGIN_K", 2.0),
    ("B_STAR_TO_B_TERM", 12.741621),
]


def run_python(code: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=120)


def test_root_all_lists_submodules_then_root_functions():
    assert _velunor.__all__ == SUBMODULES + [
        "set_thread_count", "get_thread_count", "set_native_log_level", "get_native_log_level"]
    assert not hasattr(_velunor, "uct")


def test_internal_error_is_exported_from_the_package():
    from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate

    assert "InternalError" in velunor.__all__ and "IntegerRangeError" in velunor.__all__
    assert issubclass(velunor.InternalError, BaseException)
    # the class the library raises for a broken invariant (epochs in two time systems)
    target = CartesianState(ModifiedJulianDate(1, 0, TimeSystem.TAI), ReferenceFrame.TEME,
                            CartesianVector(1, 0, 0), None)
    with pytest.raises(velunor.InternalError):
        TopocentricState(ModifiedJulianDate(1, 0, TimeSystem.UTC), TopocentricElements(None, None),
                         ReferenceFrame.TEME, target)


def test_extension_needs_no_static_tls_reserve():
    # An initial-exec thread-local puts the module's whole thread-local block into the small static
    # TLS reserve of the process, and an OpenMP runtime imported afterwards (scikit-learn's
    # libgomp) then failed with "cannot allocate memory in static TLS block".
    readelf = shutil.which("readelf")
    if readelf is None:
        pytest.skip("readelf is not installed")
    dynamic = subprocess.run([readelf, "-d", _velunor.__file__], capture_output=True, text=True, check=True)
    assert "STATIC_TLS" not in dynamic.stdout


def test_submodules_have_short_names_and_stay_out_of_sys_modules():
    for name in SUBMODULES:
        module = getattr(_velunor, name)
        assert module.__name__ == name
        assert sys.modules.get(name) is not module
        # the package makes them importable under its own name
        assert sys.modules["velunor." + name] is module


def test_module_doc_is_empty_string():
    assert _velunor.__doc__ == ""


def test_constants_in_order_with_exact_values():
    constants = velunor.constants
    assert constants.__all__ == [name for name, _ in CONSTANTS]
    for name, value in CONSTANTS:
        got = getattr(constants, name)
        assert type(got) is float, name
        assert got == value, name


def test_arcseconds_constant_is_one_ulp_below_computed_value():
    computed = math.pi / 648000
    assert velunor.constants.ARCSECONDS_TO_RADIANS == math.nextafter(computed, 0.0)
    assert velunor.constants.RADIANS_TO_ARCSECONDS == math.nextafter(648000 / math.pi, math.inf)


def test_root_functions_belong_to_the_root_module():
    for name in ("set_thread_count", "get_thread_count", "set_native_log_level", "get_native_log_level"):
        function = getattr(_velunor, name)
        assert function.__module__ == _velunor.__name__
        assert function.__self__ is _velunor
    assert velunor.set_thread_count.__text_signature__ == "(count)"
    assert velunor.get_thread_count.__text_signature__ == "()"


def test_second_initialisation_raises_import_error():
    result = run_python("""
        import importlib.util, sys
        import velunor
        first = sys.modules["velunor._velunor"]
        spec = importlib.util.find_spec("velunor._velunor")
        del sys.modules["velunor._velunor"]
        try:
            importlib.util.module_from_spec(spec)
        except ImportError as error:
            assert "only once" in str(error), error
        else:
            raise AssertionError("second initialisation succeeded")
        assert first.get_native_log_level() == "info"
        print("ok")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def test_atexit_holds_exactly_one_hook_not_in_namespace():
    result = run_python("""
        import atexit, logging  # logging registers a hook of its own on import
        before = atexit._ncallbacks()
        import velunor
        from velunor import _velunor
        assert atexit._ncallbacks() == before + 1
        assert not hasattr(_velunor, "mark_interpreter_finalizing")
        assert "mark_interpreter_finalizing" not in _velunor.__all__
        print("ok")
    """)
    assert result.returncode == 0, result.stderr


# ---- root functions --------------------------------------------------------------------------

def test_thread_count_set_once_then_refused():
    result = run_python("""
        import velunor
        assert velunor.set_thread_count(True) is None  # a bool is an int: one worker
        assert velunor.get_thread_count() == 1
        try:
            velunor.set_thread_count(4)
        except RuntimeError as error:
            assert str(error) == "The global thread pool has already been initialized.", error
        else:
            raise AssertionError("second set_thread_count succeeded")
        print("ok")
    """)
    assert result.returncode == 0, result.stderr


def test_get_thread_count_creates_the_default_pool():
    result = run_python("""
        import os, velunor
        n = velunor.get_thread_count()
        # The processors this process may run on (a CPU mask or a container's quota narrows them).
        usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        assert n == usable, (n, usable)
        try:
            velunor.set_thread_count(2)
        except RuntimeError as error:
            assert str(error) == "The global thread pool has already been initialized."
        assert velunor.get_thread_count() == n
        print("ok")
    """)
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize("argument, error, message", [
    (2.0, TypeError, "argument 'count': 'float' object cannot be interpreted as an integer"),
    (-1, OverflowError, "count must be a non-negative integer, got -1"),
    (2 ** 64, ValueError, "count must be at most 18446744073709551615, got 18446744073709551616"),
])
def test_set_thread_count_refuses_bad_counts_without_creating_the_pool(argument, error, message):
    result = run_python(f"""
        import velunor
        try:
            velunor.set_thread_count({argument!r})
        except {error.__name__} as e:
            assert str(e) == {message!r}, str(e)
        else:
            raise AssertionError("accepted")
        velunor.set_thread_count(3)  # the pool was not created by the failed call
        assert velunor.get_thread_count() == 3
        print("ok")
    """)
    assert result.returncode == 0, result.stderr


HARDWARE_THREADS = len(os.sched_getaffinity(0))
THREAD_LIMIT = min(64 * HARDWARE_THREADS, 4096)


@pytest.mark.parametrize("count", [THREAD_LIMIT + 1, 2 ** 40, 2 ** 64 - 1])
def test_set_thread_count_refuses_counts_above_the_limit(count):
    result = run_python(f"""
        import velunor
        try:
            velunor.set_thread_count({count})
        except ValueError as e:
            expected = ("thread count {count} exceeds the limit {THREAD_LIMIT} "
                        "(64 x {HARDWARE_THREADS} hardware threads, at most 4096)")
            assert str(e) == expected, str(e)
        else:
            raise AssertionError("accepted")
        velunor.set_thread_count(2)  # the pool was not created by the refused call
        assert velunor.get_thread_count() == 2
        print("ok")
    """)
    assert result.returncode == 0, result.stderr


# A parallel call (a catalog read) and a thread that keeps the pool busy with ephemeris caches.
POOL_LOAD = textwrap.dedent(f"""
    import threading, velunor
    from velunor.bodies import Constellation, Satellite
    from velunor.catalogs import TLECatalog
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan

    velunor.set_native_log_level("error")
    TLE_FILE = {str(TLE_FILE)!r}

    def read_catalog(_=None):
        return len(TLECatalog.from_tle_file(TLE_FILE).keys())

    def start_busy_thread():
        catalog = TLECatalog.from_tle_file(TLE_FILE)
        constellation = Constellation("busy")
        for key in catalog.keys():
            constellation[key] = Satellite.from_tle(catalog[key])
        start = ModifiedJulianDate(56588, 0, TimeSystem.UTC)  # the day of the element sets
        end = ModifiedJulianDate(56589, 0, TimeSystem.UTC)
        stop, running = threading.Event(), threading.Event()
        def cache():
            while not stop.is_set():
                constellation.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0))
                running.set()
        thread = threading.Thread(target=cache)
        thread.start()
        running.wait()
        def finish():
            stop.set()
            thread.join()
        return finish
""")


def test_fork_while_the_pool_is_busy():
    # A child inherits the pool without its workers; its parallel calls must still run. Several
    # forks, since one may land between two of the busy thread's loops.
    result = run_python(POOL_LOAD + textwrap.dedent("""
        import os, signal
        velunor.set_thread_count(3)
        finish = start_busy_thread()
        for _ in range(5):
            pid = os.fork()
            if pid == 0:
                signal.alarm(60)
                ok = read_catalog() == 200 and velunor.get_thread_count() == 3
                os._exit(0 if ok else 1)
            _, status = os.waitpid(pid, 0)
            assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
        finish()
        assert read_catalog() == 200
        print("ok")
    """))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def test_multiprocessing_fork_workers_while_the_pool_is_busy():
    result = run_python(POOL_LOAD + textwrap.dedent("""
        import multiprocessing
        finish = start_busy_thread()
        # A fresh worker for each task: every task's first parallel call runs in a new child.
        with multiprocessing.get_context("fork").Pool(2, maxtasksperchild=1) as workers:
            counts = workers.map(read_catalog, range(6))
        finish()
        assert counts == [200] * 6, counts
        assert read_catalog() == 200
        print("ok")
    """))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0,
                    reason="needs root to run the child under another user, whose thread limit applies")
def test_thread_limit_of_the_user_gives_an_error_not_an_abort():
    # Root is exempt from RLIMIT_NPROC, so the child becomes nobody after lowering it. More
    # workers than the limit allows are refused; the default pool then holds what the limit allows.
    fd, copy = tempfile.mkstemp(suffix=".tle")  # readable by nobody, unlike the test tree may be
    try:
        with open(fd, "w") as out:
            out.write(TLE_FILE.read_text())
        os.chmod(copy, 0o644)
        result = run_python(POOL_LOAD + textwrap.dedent(f"""
            import os, resource
            TLE_FILE = {copy!r}
            resource.setrlimit(resource.RLIMIT_NPROC, (8, 8))
            os.setgid(65534)
            os.setuid(65534)
            try:
                velunor.set_thread_count(64)
            except RuntimeError as e:
                assert str(e) == "The operating system failed to start a worker thread.", str(e)
            else:
                raise AssertionError("64 workers started under a limit of 8 threads")
            assert read_catalog() == 200
            assert 1 <= velunor.get_thread_count() <= os.cpu_count()
            print("ok")
        """))
    finally:
        os.unlink(copy)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


@pytest.mark.parametrize("call, message", [
    (lambda: velunor.set_thread_count(), "set_thread_count() missing 1 required positional argument: 'count'"),
    (lambda: velunor.set_thread_count(1, 2), "set_thread_count() takes 1 positional arguments but 2 were given"),
    (lambda: velunor.set_thread_count(cnt=1), "set_thread_count() got an unexpected keyword argument 'cnt'"),
    (lambda: velunor.set_native_log_level(3), "argument 'level': 'int' object cannot be cast as 'str'"),
])
def test_root_function_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_native_log_level_round_trip():
    assert velunor.get_native_log_level() == "info"
    try:
        velunor.set_native_log_level("DEBUG")
        assert velunor.get_native_log_level() == "debug"
        velunor.set_native_log_level(level="Trace")
        assert velunor.get_native_log_level() == "trace"
        for name in ("off", "error", "warn", "info", "debug", "trace"):
            velunor.set_native_log_level(name)
            assert velunor.get_native_log_level() == name
    finally:
        velunor.set_native_log_level("info")


@pytest.mark.parametrize("text, shown", [("Verbose", "verbose"), ("", ""), (" info", " info"), ("ÉRROR", "Érror")])
def test_unknown_log_level_names_the_lowered_text(text, shown):
    with pytest.raises(ValueError) as info:
        velunor.set_native_log_level(text)
    assert str(info.value) == f"unknown log level '{shown}'; expected one of off/error/warn/info/debug/trace"
    assert velunor.get_native_log_level() == "info"


def test_demo_runs():
    result = subprocess.run([sys.executable, "-m", "velunor"], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert "worker threads:" in result.stdout


def test_burn_schedule_search_error_class():
    error = velunor.propagation.BurnScheduleSearchError
    assert issubclass(error, RuntimeError)
    assert error.__module__ == "_velunor" and error.__name__ == "BurnScheduleSearchError"
    assert error.__qualname__ == "BurnScheduleSearchError"
    assert "BurnScheduleSearchError" in velunor.propagation.__all__
    assert not hasattr(_velunor, "BurnScheduleSearchError")
    assert error.__doc__ == (
        "Raised when `BurnScheduleSearch.solve` finds nothing both reachable and feasible.\n\n"
        "Carries a ``rejections`` attribute holding every `BurnScheduleRejection` the search turned down, "
        "in the order tried. That list is the point: a failed search still hands back the diagnosis, so the "
        "caller can see whether to widen the arrival window, raise a limit, or allow more burns.")


def test_signatures_submodule():
    signatures = velunor.signatures
    assert signatures.__all__ == ["AttitudeCharacterization"]
    cls = signatures.AttitudeCharacterization
    assert cls.__doc__.startswith("Result of a satellite-stability characterization run.")
    # It names the three methods that make it and its three attributes.
    assert all(name in cls.__doc__ for name in (
        "characterize_stability ", "characterize_stability_gregory_loredo", "characterize_stability_quasi_periodic_gp",
        "is_stable (bool)", "period (TimeSpan | None)", "log_odds (float | None)"))
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == "cannot create 'velunor.signatures.AttitudeCharacterization' instances"
    assert [name for name in ("is_stable", "period", "log_odds") if type(cls.__dict__[name]).__name__ ==
            "getset_descriptor"] == ["is_stable", "period", "log_odds"]
    assert _velunor.__all__.index("signatures") == _velunor.__all__.index("schemas") + 1


def test_installed_package_states_its_version_and_licences():
    # The wheel's metadata: the version of velunor.__version__, the licence, and the licence texts of
    # the project and of the wgpu-native library the package carries. Only where the package under
    # test is the installed distribution (not a build tree on PYTHONPATH).
    from importlib import metadata

    try:
        dist = metadata.distribution("velunor")
    except metadata.PackageNotFoundError:
        pytest.skip("velunor is not installed as a distribution")
    if Path(dist.locate_file("velunor")).resolve() != Path(velunor.__file__).resolve().parent:
        pytest.skip("the velunor under test is not the installed distribution")
    assert velunor.__version__ == dist.version
    assert dist.metadata["License-Expression"] == "Apache-2.0"
    assert dist.metadata["Requires-Python"] == ">=3.11"
    names = {Path(str(f)).as_posix() for f in dist.files}
    licences = {name.split(".dist-info/", 1)[1] for name in names if ".dist-info/licenses/" in name}
    assert licences >= {"licenses/LICENSE", "licenses/licenses/wgpu-native-LICENSE-APACHE",
                        "licenses/licenses/wgpu-py-LICENSE"}
    assert {"velunor/libwgpu_native-release.so", "velunor/WGPU_NATIVE_NOTICE.txt"} <= names
