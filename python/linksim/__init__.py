"""linksim from Python: the linkinit firmware run against simulated platforms.

    import linksim
    log = linksim.boot("platform-default", set={"requestedSpeed": 2})
    assert log.outcome == "complete", log.summary

A scenario is a linksim.Scenario (from linksim.load), a path to a TOML file,
the name of a bundled scenario, or TOML text. Events and reports are Record
objects: the JSON Lines objects `linksim ... --format jsonl` writes, their keys
as attributes. Bad input raises InputError, a failed simulation RunError; both
are linksim.Error, with the file, line and key where known.
"""

import json
import os

__all__ = ["Error", "InputError", "RunError", "Record", "Event", "Scenario", "RunResult", "Boot", "BootLog",
           "Difference", "CheckResult", "load", "run", "boot", "sweep", "diff", "check", "bundled", "image_file",
           "__version__"]


class Error(Exception):
    """What linksim could not do; file, line and key say where (None when unknown)."""

    def __init__(self, message, file=None, line=None, key=None):
        super().__init__(message)
        self.file = file
        self.line = line
        self.key = key


class InputError(Error):
    """Bad input (a scenario, a setting, an image, a sweep's values): nothing ran."""


class RunError(Error):
    """The simulation failed."""


from . import _linksim  # noqa: E402  (its errors are the classes above)

__version__ = _linksim.version()


class Record:
    """One JSON object of the JSON Lines output, its keys as attributes (e.ev, e.value)."""

    __slots__ = ("_json", "_dict")

    def __init__(self, line):
        self._json = line
        self._dict = json.loads(line)

    def __getattr__(self, key):
        try:
            return self._dict[key]
        except KeyError:
            raise AttributeError(f"{self._dict.get('ev', 'record')} has no key {key!r}") from None

    def __getitem__(self, key):
        return self._dict[key]

    def __contains__(self, key):
        return key in self._dict

    def get(self, key, default=None):
        return self._dict.get(key, default)

    def keys(self):
        return self._dict.keys()

    def to_dict(self):
        """A new dict of the keys and values."""
        return json.loads(self._json)

    def to_json(self):
        """The object as the command writes its line (without the newline)."""
        return self._json

    def __eq__(self, other):
        if isinstance(other, Record):
            return self._dict == other._dict
        if isinstance(other, dict):
            return self._dict == other
        return NotImplemented

    __hash__ = None  # equal to a dict, so unhashable as a dict is

    def __repr__(self):
        return f"Record({self._json})"


Event = Record


def _records(items):
    return [Record(r.json) for r in items]


def _text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


class Scenario:
    """A loaded scenario; with(key=value) gives a changed copy, as `linksim boot --set` changes it."""

    __slots__ = ("_s",)

    def __init__(self, native):
        self._s = native

    @property
    def name(self):
        return self._s.name

    @property
    def source(self):
        return self._s.source

    @property
    def is_platform(self):
        """The platform-model form ([platform]), else raw registers."""
        return self._s.is_platform

    def with_settings(self, settings):
        s = self._s
        for key, value in settings.items():
            s = s.with_(key, _text(value))
        return Scenario(s)

    def __repr__(self):
        return f"Scenario({self.source!r}, name={self.name!r})"


def load(path_or_toml_text):
    """A scenario from a TOML file, a bundled scenario's name, or TOML text.

    One line without '=' names a file or a bundled scenario (a missing one raises
    InputError); anything else is the TOML text of a scenario, called "<string>"
    in messages.
    """
    if isinstance(path_or_toml_text, Scenario):
        return path_or_toml_text
    return Scenario(_linksim.load(os.fspath(path_or_toml_text)))


def image_file():
    """The image engine="image" runs when image= names none: the installed one, else this build's."""
    return _linksim.image_file()


def bundled():
    """The names of the bundled scenarios."""
    return list(_linksim.bundled())


def _options(set, engine, image, max_boots):
    settings = [(k, _text(v)) for k, v in (set or {}).items()]
    return _linksim.options(engine, os.fspath(image) if image else "", max_boots, settings)


class RunResult:
    """One run: events, end, result, how ("return", "fatal", "halt", "fault"), fault, host_block, status."""

    def __init__(self, native):
        self.events = _records(native.events)
        self.end = Record(native.end.json)
        self.result = Record(native.result.json)
        self.how = native.how
        self.fault = native.fault
        self.host_block = native.host_block
        self.status = native.status  # `linksim run`'s exit status
        self._native = native

    def lines(self):
        """Every line `linksim run --format jsonl` prints."""
        return _records(self._native.lines)


class Boot:
    """One boot of a BootLog: n, events, end, result, summary, outcome, requests, links."""

    def __init__(self, native):
        self.n = native.n
        self.events = _records(native.events)
        self.end = Record(native.end.json)
        self.result = Record(native.result.json)
        self.summary = Record(native.summary.json)
        self.outcome = native.outcome
        self.requests = _records(native.requests)
        self.links = _records(native.links)


class BootLog:
    """Boot after boot: outcome ("complete", "fatal", ...), summary, boots, requests, links, last, status."""

    def __init__(self, native):
        self.outcome = native.outcome
        self.summary = native.summary
        self.boots = [Boot(b) for b in native.boots]
        self.requests = _records(native.requests)  # every boot's, each with its "boot" number
        self.links = _records(native.links)        # as the last boot found them
        self.last = Record(native.last.json)       # the boots_end line
        self.status = native.status                # `linksim boot`'s exit status
        self._native = native

    def lines(self):
        """Every line `linksim boot --format jsonl` prints."""
        return _records(self._native.lines)


class Difference:
    """What tells two scenarios apart: same, first, registers, blocks, status, lines()."""

    def __init__(self, native):
        self.same = native.same
        self.first = Record(native.first.json) if native.first is not None else None
        self.registers = _records(native.registers)
        self.blocks = _records(native.blocks)
        self.status = native.status
        self._lines = _records(native.lines)

    def lines(self):
        """Every line `linksim diff --format jsonl` prints."""
        return list(self._lines)


class CheckResult:
    """A scenario held to its [expect] table: outcome, differences, passed."""

    def __init__(self, native):
        self.outcome = native.outcome
        self.differences = list(native.differences)
        self.passed = not self.differences


def _scenario(s):
    return load(s)._s


def run(scenario, *, set=None, engine="host", image=None):
    """One run of the module (a [platform] scenario: its first boot)."""
    return RunResult(_linksim.run(_scenario(scenario), _options(set, engine, image, 8)))


def boot(scenario, *, set=None, engine="host", image=None, max_boots=8):
    """Boot after boot until a complete run, a fatal stop, a reset loop or max_boots."""
    return BootLog(_linksim.boot(_scenario(scenario), _options(set, engine, image, max_boots)))


def diff(a, b, *, set=None, engine="host", image=None, max_boots=8):
    """Both scenarios run (or booted) side by side; set applies to both."""
    return Difference(_linksim.diff(_scenario(a), _scenario(b), _options(set, engine, image, max_boots)))


def check(scenario, *, set=None, engine="host", image=None):
    """The scenario held to its [expect] table."""
    return CheckResult(_linksim.check(_scenario(scenario), _options(set, engine, image, 8)))


def _vary(vary):
    if isinstance(vary, str):
        return [vary]
    if isinstance(vary, dict):
        out = []
        for key, values in vary.items():
            if not isinstance(values, str):
                values = ",".join(_text(v) for v in values)
            out.append(f"{key}={values}")
        return out
    return list(vary)


def sweep(scenario, vary, *, sample=None, seed=None, max_combinations=1_000_000, set=None, engine="host",
          image=None, max_boots=8, jobs=1):
    """The rows of a sweep, in order, as `linksim sweep --format jsonl` prints them.

    vary is "KEY=VALUES", a list of them, or a dict of key to VALUES text or a
    list of values. The plan is checked at once (InputError); with jobs=1 each
    combination boots as the iterator reaches it, with more (0: one per core)
    they all boot on worker processes first.
    """
    plan = _linksim.sweep(_scenario(scenario), _vary(vary), sample, seed, max_combinations,
                          _options(set, engine, image, max_boots))

    def rows():
        if jobs == 1:
            for k in range(plan.count()):
                yield Record(plan.row(k).json)
        else:
            for r in plan.run_all(jobs):
                yield Record(r.json)

    return rows()
