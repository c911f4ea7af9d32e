"""Shared by every scenario file: the build folder to test (--build-dir), and each test's
outcome added to the layer's result file (BRINDLEMOOR_RESULTS, see tests/support/integration.sh)
so that the layer's script prints the closing line scripts/test.sh reads. A failure is also
listed at the end as "FAIL: <test>" with its reason on "  | " lines, the form the test summary
picks out of a layer's log."""
import os
from pathlib import Path

import pytest


def pytest_addoption(parser):
    parser.addoption("--build-dir", required=True, help="the folder holding the built program")


@pytest.fixture(scope="session")
def build_dir(pytestconfig):
    return Path(pytestconfig.getoption("--build-dir")).resolve()


@pytest.fixture(scope="session")
def binary(build_dir):
    path = build_dir / "brindlemoor"
    assert os.access(path, os.X_OK), f"{path} is not built"
    return path


def _outcome(report):
    if report.failed:
        return "fail"
    if report.skipped:
        return "skip"
    # A test passes by its call; its setup and teardown count only when they fail.
    return "pass" if report.when == "call" else None


def pytest_runtest_logreport(report):
    outcome = _outcome(report)
    results = os.environ.get("BRINDLEMOOR_RESULTS")
    if outcome and results:
        with open(results, "a") as file:
            file.write(f"{outcome} 1 {report.nodeid}\n")


def pytest_terminal_summary(terminalreporter):
    for report in terminalreporter.stats.get("failed", []) + terminalreporter.stats.get("error", []):
        terminalreporter.write_line(f"FAIL: {report.nodeid} ({report.when})")
        crash = getattr(report.longrepr, "reprcrash", None)
        reason = crash.message if crash else str(report.longrepr)
        for line in reason.splitlines()[:12]:
            terminalreporter.write_line(f"  | {line}")
