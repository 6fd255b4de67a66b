"""The Python module against the command: the same scenario gives the same lines, statuses and errors."""

import os
import subprocess

import pytest

import linksim

LINKSIM = os.environ["LINKSIM"]
SOURCE_DIR = os.environ["LINKINIT_SOURCE_DIR"]
BUNDLED = linksim.bundled()


def command(*args, stdin=None):
    p = subprocess.run([LINKSIM, *args], input=stdin, capture_output=True, text=True, check=False)
    return p.stdout.splitlines(), p.returncode, p.stderr


def texts(records):
    return [r.to_json() for r in records]


# What the module gives and what the command prints, for one scenario: the same lines and exit status.
SAME_AS_COMMAND = {
    "run": (lambda s: ["run", s, "--format", "jsonl"], lambda s: linksim.run(s)),
    "run image": (lambda s: ["run", s, "--format", "jsonl", "--engine", "image"],
                  lambda s: linksim.run(s, engine="image")),
    "boot": (lambda s: ["boot", s, "--format", "jsonl"], lambda s: linksim.boot(s)),
    "boot image": (lambda s: ["boot", s, "--format", "jsonl", "--engine", "image"],
                   lambda s: linksim.boot(s, engine="image")),
    "boot max-boots 2": (lambda s: ["boot", s, "--format", "jsonl", "--max-boots", "2"],
                         lambda s: linksim.boot(s, max_boots=2)),
    "diff with default": (lambda s: ["diff", s, "default", "--format", "jsonl"],
                          lambda s: linksim.diff(s, "default")),
}


@pytest.mark.parametrize("scenario", BUNDLED)
@pytest.mark.parametrize("case", SAME_AS_COMMAND)
def test_the_module_gives_the_lines_and_status_the_command_prints(case, scenario):
    args, call = SAME_AS_COMMAND[case]
    lines, status, _ = command(*args(scenario))
    result = call(scenario)
    assert texts(result.lines()) == lines
    assert result.status == status


# Options given as set={...} and vary={...} mean what --set and --vary mean.
OPTIONS_AS_COMMAND = [
    (["boot", "platform-default", "--format", "jsonl", "--set", "requestedSpeed=2", "--set",
      "platform.hub.revision=0x10"],
     lambda: linksim.boot("platform-default", set={"requestedSpeed": 2, "platform.hub.revision": "0x10"}).lines()),
    (["boot", "platform-default", "--format", "jsonl", "--set", "platform.socket1.present=false"],
     lambda: linksim.boot("platform-default", set={"platform.socket1.present": False}).lines()),
    (["sweep", "platform-default", "--format", "jsonl", "--vary", "requestedSpeed=0..3", "--vary",
      "platform.hub.strap_speed=1,3", "-j", "1"],
     lambda: list(linksim.sweep("platform-default", {"requestedSpeed": "0..3", "platform.hub.strap_speed": [1, 3]}))),
    (["sweep", "platform-default", "--format", "jsonl", "--vary", "coherenceMode=all", "--sample", "5", "--seed",
      "7", "-j", "2"],
     lambda: list(linksim.sweep("platform-default", "coherenceMode=all", sample=5, seed=7, jobs=2))),
    (["sweep", "platform-default", "--format", "jsonl", "--vary", "requestedSpeed=1..3", "--engine", "image",
      "--max-boots", "3"],
     lambda: list(linksim.sweep("platform-default", ["requestedSpeed=1..3"], engine="image", max_boots=3))),
]


@pytest.mark.parametrize("args, call", OPTIONS_AS_COMMAND, ids=[" ".join(a[:1] + a[3:]) for a, _ in OPTIONS_AS_COMMAND])
def test_options_mean_what_the_command_options_mean(args, call):
    lines, _, _ = command(*args)
    assert texts(call()) == lines


def test_the_image_engine_runs_the_image_file_of_this_build():
    image = linksim.image_file()
    assert os.path.basename(image) == "linkinit.bin" and os.path.isfile(image)
    assert texts(linksim.run("default", engine="image", image=image).lines()) == texts(
        linksim.run("default", engine="image").lines())


def test_events_carry_their_keys_as_attributes_and_as_a_dict():
    first = linksim.run("platform-default").events[0]
    assert (first.ev, first.dir, first.bdf, first.reg) == ("cfg", "r", "00:14.1", "RevisionStamp")
    d = first.to_dict()
    assert d == first and d["off"] == first.off == 0xA8
    d["off"] = 0  # a copy: the event stays as it was
    assert first.off == 0xA8
    with pytest.raises(AttributeError):
        first.port


def test_the_boot_log_has_its_outcome_boots_requests_and_links():
    log = linksim.boot("platform-default")
    assert (log.outcome, log.summary, log.status) == ("complete", "complete after 4 boots", 0)
    assert [b.outcome for b in log.boots] == ["warm reset", "speed change", "platform reset", "complete"]
    assert [(r.boot, r.kind) for r in log.requests] == [(2, 1), (3, 2), (3, 4), (3, 6), (4, 3)]
    assert [(link.state, link.speed) for link in log.links] == [("ready", 3)] * 3
    assert log.boots[1].summary.targetSpeed == 3 and log.last.final_speed == 3


def test_a_scenario_loads_from_a_file_a_bundled_name_or_toml_text(tmp_path):
    source = open(os.path.join(SOURCE_DIR, "scenarios", "complete.toml")).read()
    board = tmp_path / "board.toml"
    board.write_text(source)
    bundled = texts(linksim.run("complete").lines())
    assert texts(linksim.run(linksim.load(board)).lines()) == bundled
    assert texts(linksim.run(str(board)).lines()) == bundled
    assert texts(linksim.run(source).lines()) == bundled
    assert linksim.load(source).source == "<string>" and linksim.load(board).source == str(board)
    assert (linksim.load("complete").is_platform, linksim.load("platform-default").is_platform) == (False, True)


# Bad input: the exception says where, and the command refuses it with the same message and status 2.
BAD_INPUT = [
    # (scenario text or name, settings, file, line, key)
    ("[cpu]\napic_id_register = \"four\"\n", {}, "<string>", 2, "cpu.apic_id_register"),
    ("[host_block]\nnoSuchField = 1\n", {}, "<string>", 2, "host_block.noSuchField"),
    ("no-such-board.toml", {}, "no-such-board.toml", None, None),
    ("platform-default", {"noSuchKey": 1}, "scenarios/platform-default.toml", None, "noSuchKey"),
    ("complete", {"platform.hub.revision": 1}, "scenarios/complete.toml", None, "platform.hub.revision"),
]


@pytest.mark.parametrize("scenario, settings, file, line, key", BAD_INPUT)
def test_bad_input_raises_input_error_naming_file_line_and_key(scenario, settings, file, line, key):
    with pytest.raises(linksim.InputError) as caught:
        linksim.boot(scenario, set=settings)
    e = caught.value
    assert (e.file, e.line, e.key) == (file, line, key)
    named = "\n" not in scenario
    args = ["boot", scenario if named else "-"] + [a for k, v in settings.items() for a in ("--set", f"{k}={v}")]
    _, status, stderr = command(*args, stdin=None if named else scenario)
    assert status == 2
    assert str(e).replace("<string>", "<stdin>") in stderr


# What the module refuses before anything runs, with the words that say why.
REFUSED = [
    (lambda: linksim.sweep("platform-default", "requestedSpeed=1..3", seed=3), "--seed 3: a seed draws a --sample"),
    (lambda: linksim.sweep("platform-default", ["requestedSpeed=1", "requestedSpeed=2"]), "is varied twice"),
    (lambda: linksim.sweep("platform-default", "requestedSpeed=all", sample=0), "--sample 0"),
    (lambda: linksim.sweep("complete", "platform.hub.revision=1,2"), "--vary platform.hub.revision=1,2"),
    (lambda: linksim.run("default", engine="emulator"), "no engine named emulator"),
    (lambda: linksim.run("default", engine="image", image="/nonexistent/linkinit.bin"), "linkinit"),
    (lambda: linksim.run("default", image="/nonexistent/linkinit.bin"), "the host engine runs the module's host build"),
    (lambda: linksim.check("[host_block]\nconfigBase = 0xE0000000\n"), "expect"),
]


@pytest.mark.parametrize("call, words", REFUSED, ids=[w for _, w in REFUSED])
def test_what_cannot_run_is_refused_as_input_error(call, words):
    with pytest.raises(linksim.InputError, match=words):
        call()


def test_settings_apply_to_both_sides_of_a_diff():
    assert linksim.diff("platform-default", "platform-default", set={"requestedSpeed": 2}).same
    changed = linksim.load("platform-default").with_settings({"requestedSpeed": 2})
    d = linksim.diff(changed, "platform-default")
    assert not d.same and d.status == 4 and d.first is not None


def test_check_holds_a_scenario_to_its_expect_table():
    lines, status, _ = command("check", "platform-default", "complete")
    results = [linksim.check(s) for s in ("platform-default", "complete")]
    assert [f"{s}: as expected ({r.outcome})" for s, r in zip(("platform-default", "complete"), results)] == lines[:2]
    assert lines[2:] == ["2 scenarios: 2 as expected, 0 differ"]
    assert status == 0 and all(r.passed for r in results)
    changed = linksim.check("platform-default", set={"requestedSpeed": 1})
    assert not changed.passed and changed.differences
