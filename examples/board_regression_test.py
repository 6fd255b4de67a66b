"""Regression tests of one board, written with pytest against the linksim module.

The board is board.toml beside this file. Run them after scripts/test (which
runs them too) with:

    PYTHONPATH=build/python python3 -m pytest examples/
"""

from pathlib import Path

import pytest

import linksim

BOARD = linksim.load(Path(__file__).with_name("board.toml"))


def test_the_board_boots_to_a_complete_run_with_every_link_ready_at_speed_3():
    log = linksim.boot(BOARD)
    assert log.outcome == "complete", log.summary
    assert [(link.state, link.speed) for link in log.links] == [("ready", 3)] * 3


def test_each_reset_is_the_one_the_bring_up_needs():
    log = linksim.boot(BOARD)
    assert [b.outcome for b in log.boots] == ["warm reset", "speed change", "platform reset", "complete"]
    assert [r.meaning for r in log.boots[1].requests] == ["link speed change"]


def test_the_hub_link_calibrates_inside_its_window():
    socket0_hub = linksim.boot(BOARD).links[0]
    assert (socket0_hub.a, socket0_hub.b) == ("socket0 port 0", "hub port 0")
    assert 0x90 <= socket0_hub.calibration <= 0xB0


@pytest.mark.parametrize("speed, boots", [(1, 3), (2, 4), (3, 4)])
def test_a_requested_speed_is_the_speed_the_links_end_at(speed, boots):
    log = linksim.boot(BOARD, set={"requestedSpeed": speed})
    assert (log.outcome, len(log.boots), log.last.final_speed) == ("complete", boots, speed)


def test_without_socket1_the_remaining_link_still_comes_up():
    log = linksim.boot(BOARD, set={"platform.socket1.present": False})
    assert log.outcome == "complete", log.summary
    assert [(link.a, link.b, link.state) for link in log.links] == [("socket0 port 0", "hub port 0", "ready")]


def test_no_requested_speed_and_strap_speed_leave_the_board_short_of_a_complete_run():
    rows = linksim.sweep(BOARD, {"requestedSpeed": "0..3", "platform.hub.strap_speed": "1..3"})
    assert {row.outcome for row in rows} == {"complete"}


def test_the_image_boots_the_board_as_the_host_build_does():
    assert linksim.boot(BOARD, engine="image").lines() == linksim.boot(BOARD).lines()
