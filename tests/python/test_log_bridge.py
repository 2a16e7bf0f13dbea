"""Native log records reaching Python's logging (the test module carries its own bridge)."""

import logging
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import _velunor_testing as t

STATIONS = Path(__file__).resolve().parents[1] / "data" / "tle" / "stations_2026-05-30.tle"


class Capture(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)


@pytest.fixture
def capture():
    handler = Capture()
    loggers = []

    def attach(name, level=logging.DEBUG):
        logger = logging.getLogger(name)
        logger.setLevel(level)
        logger.addHandler(handler)
        loggers.append(logger)
        return logger

    t.set_log_level("debug")
    handler.attach = attach
    yield handler
    t.set_log_level("info")
    for logger in loggers:
        logger.removeHandler(handler)
        logger.setLevel(logging.NOTSET)


def test_record_reaches_the_logger_named_after_its_target(capture):
    capture.attach("velunor.data")
    t.emit_log("info", "velunor::data", "loaded 100% of rows")
    [record] = capture.records
    assert record.name == "velunor.data"
    assert record.levelno == 20
    assert record.pathname == "native_site.cpp"
    assert record.lineno == 42
    assert record.funcName is None and record.exc_info is None and record.args == ()
    assert record.getMessage() == "loaded 100% of rows"  # no %-formatting


@pytest.mark.parametrize("level, number", [("error", 40), ("warn", 30), ("info", 20), ("debug", 10)])
def test_levels_map_to_python_numbers(capture, level, number):
    capture.attach("velunor.levels")
    t.emit_log(level, "velunor::levels", "x")
    assert [r.levelno for r in capture.records] == [number]


def test_trace_never_reaches_python(capture):
    capture.attach("velunor.trace", level=1)
    t.set_log_level("trace")
    t.emit_log("trace", "velunor::trace", "hidden")
    t.emit_log("debug", "velunor::trace", "shown")
    assert [r.getMessage() for r in capture.records] == ["shown"]


def test_native_maximum_level_gates_records(capture):
    capture.attach("velunor.gate")
    t.set_log_level("warn")
    t.emit_log("info", "velunor::gate", "dropped")
    t.emit_log("error", "velunor::gate", "kept")
    assert [r.getMessage() for r in capture.records] == ["kept"]


def test_logger_level_changed_after_first_record_is_honoured(capture):
    logger = capture.attach("velunor.later", level=logging.WARNING)
    t.emit_log("info", "velunor::later", "first")
    assert capture.records == []
    logger.setLevel(logging.INFO)
    t.emit_log("info", "velunor::later", "second")
    assert [r.getMessage() for r in capture.records] == ["second"]
    logger.setLevel(logging.ERROR)
    t.emit_log("warn", "velunor::later", "third")
    assert [r.getMessage() for r in capture.records] == ["second"]


def test_record_from_a_native_thread(capture):
    capture.attach("velunor.worker")
    t.emit_log_from_thread("info", "velunor::worker", "from a worker")
    [record] = capture.records
    assert record.getMessage() == "from a worker"


# Levels changed between calls, in a fresh interpreter, so that the first levels the bridge reads
# are these: records below every Python logger's level are dropped before Python sees them while the
# lock is given up, and each step checks that a record some logger admits still arrives. A bridge
# that read only the "velunor" logger, or kept the levels it read first, would lose "child", "lifted"
# or "custom".
GATE_STEPS = textwrap.dedent("""
    import logging, sys
    sys.path.insert(0, sys.argv[1])
    import _velunor_testing as t
    emit = getattr(t, sys.argv[2])
    seen = []
    class Keep(logging.Handler):
        def emit(self, record):
            seen.append(record.getMessage())
    class AdmitsAll(logging.Logger):
        def isEnabledFor(self, level):
            return True
    logging.getLogger().addHandler(Keep())
    velunor = logging.getLogger("velunor")
    velunor.setLevel(logging.WARNING)
    emit("info", "velunor::gate", "below every level")
    logging.getLogger("velunor.gate.child").setLevel(logging.INFO)
    emit("info", "velunor::gate::child", "child")
    logging.getLogger("velunor.gate.child").setLevel(logging.NOTSET)
    velunor.setLevel(logging.DEBUG)
    logging.disable(logging.INFO)
    emit("info", "velunor::gate", "disabled")
    logging.disable(logging.NOTSET)
    emit("info", "velunor::gate", "lifted")
    velunor.setLevel(logging.WARNING)
    custom = logging.getLogger("velunor.gate.custom")
    custom.setLevel(logging.ERROR)
    custom.__class__ = AdmitsAll
    emit("info", "velunor::gate::custom", "custom")
    print(seen)
""")


@pytest.mark.parametrize("emit", ["emit_log_released", "emit_log_from_thread", "emit_log"])
def test_records_reach_every_logger_that_admits_them(emit):
    child = subprocess.run([sys.executable, "-c", GATE_STEPS, str(Path(t.__file__).parent), emit],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout == "['child', 'lifted', 'custom']\n", child.stderr


def test_exception_inside_logging_is_reported_not_left_pending(capture):
    class Failing(logging.Handler):
        def emit(self, record):
            raise KeyError("handler failed")

        def handleError(self, record):  # let the failure escape logging's own guard
            raise

    logger = capture.attach("velunor.failing")
    failing = Failing()
    logger.addHandler(failing)
    seen = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        t.emit_log("info", "velunor::failing", "boom")
        assert sum([1, 2]) == 3  # the thread carries on with no pending exception
    finally:
        sys.unraisablehook = old_hook
        logger.removeHandler(failing)
    assert len(seen) == 1 and isinstance(seen[0].exc_value, KeyError)


class Raising(logging.Handler):
    def __init__(self, error):
        super().__init__(logging.DEBUG)
        self.error = error

    def emit(self, record):
        raise self.error


CALLS = {
    "holding the lock": (t.emit_log, None),
    "without the lock": (t.emit_log_released, None),
    "failing": (t.emit_log_then_fail, ValueError),
    "on its own thread": (t.emit_log_from_thread, None),
}

# What the call raises when a handler raises `error` on the record it emits; None means it ends as
# it would without the handler and the error is reported as unraisable. A BaseException that is not
# an Exception stops the call that emitted the record, winning over the call's own failure; a
# record of a thread that is inside no call has no call to stop.
INTERRUPT_CASES = [
    ("holding the lock", KeyboardInterrupt(), "raised"),
    ("holding the lock", SystemExit(3), "raised"),
    ("without the lock", KeyboardInterrupt(), "raised"),
    ("failing", KeyboardInterrupt(), "raised"),
    ("failing", SystemExit(3), "raised"),
    ("holding the lock", RuntimeError("handler failed"), "unraisable"),
    ("failing", RuntimeError("handler failed"), "unraisable"),
    ("on its own thread", KeyboardInterrupt(), "unraisable"),
]


@pytest.mark.parametrize("call, error, outcome", INTERRUPT_CASES)
def test_stop_request_raised_by_a_handler_ends_the_call(capture, call, error, outcome):
    function, own_failure = CALLS[call]
    logger = capture.attach("velunor.stop")
    raising = Raising(error)
    logger.addHandler(raising)
    seen = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        if outcome == "raised":
            with pytest.raises(type(error)) as info:
                function("info", "velunor::stop", "record")
            assert info.value is error
        elif own_failure is not None:
            with pytest.raises(own_failure):
                function("info", "velunor::stop", "record")
        else:
            assert function("info", "velunor::stop", "record") is None
        # nothing is left over for the thread's next call
        assert t.emit_log("info", "velunor::elsewhere", "next") is None
    finally:
        sys.unraisablehook = old_hook
        logger.removeHandler(raising)
    assert [hook.exc_value for hook in seen] == ([] if outcome == "raised" else [error])
    assert len(capture.records) == 1


def test_ctrl_c_during_a_logging_call_raises_keyboard_interrupt(tmp_path):
    # The child loops over a call that logs while the parent sends one real SIGINT: the signal
    # handler runs inside the forwarding of a record, and the call must end with it.
    code = textwrap.dedent("""
        import logging, sys
        from velunor.catalogs import TLECatalog
        logging.basicConfig(level=logging.INFO, handlers=[logging.NullHandler()])
        TLECatalog.from_tle_file(sys.argv[1])
        try:
            print("ready", flush=True)
            while True:
                TLECatalog.from_tle_file(sys.argv[1])
        except KeyboardInterrupt:
            print("KeyboardInterrupt", flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", code, str(STATIONS)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert out == "KeyboardInterrupt\n", err
    assert "Exception ignored" not in err


def test_no_record_reaches_python_after_the_shutdown_hook():
    code = textwrap.dedent("""
        import atexit, logging, sys
        sys.path.insert(0, %r)
        import _velunor_testing as t
        logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%%(name)s:%%(message)s")
        t.emit_log("info", "velunor::data", "before")
        atexit._run_exitfuncs()
        t.emit_log("info", "velunor::data", "after")
        t.emit_log_from_thread("info", "velunor::data", "after, from a thread")
    """) % (t.__file__.rsplit("/", 1)[0],)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["velunor.data:before"]
