"""GoogleTest binaries run from pytest: the tests a filter selects, listed when the scenarios are
collected, and one bounded run of them all whose JSON report gives each test's outcome."""
import json
import subprocess
from dataclasses import dataclass


def list_tests(binary, test_filter):
    """The full names (Suite.Test) of the tests the filter selects, in the binary's order."""
    listing = subprocess.run([str(binary), "--gtest_list_tests", f"--gtest_filter={test_filter}"],
                             capture_output=True, text=True, timeout=60, check=True).stdout
    names, suite = [], ""
    for line in listing.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split()[0]  # "Suite." possibly followed by a parameter comment
        else:
            names.append(suite + line.split()[0])
    return names


@dataclass
class GtestRun:
    status: int | None  # None: cut off at its bound
    seconds: int
    output: str
    results: dict  # full name -> {"result": ..., "failures": [...]} from the JSON report

    def outcome(self, name):
        """("passed" | "skipped" | "failed", reason) for one test of the run."""
        entry = self.results.get(name)
        if entry is None:
            ended = (f"was cut off after {self.seconds} s" if self.status is None
                     else f"ended with status {self.status}")
            return "failed", f"{name} has no result: the run {ended}\n{self.output[-3000:]}"
        if entry.get("failures"):
            return "failed", "\n".join(f["failure"] for f in entry["failures"])
        if entry.get("result") == "SKIPPED":
            return "skipped", f"{name} skipped itself"
        return "passed", ""


def run_tests(binary, test_filter, report, seconds, env=None):
    """Runs the selected tests once, bounded, with their output kept beside the report."""
    log = report.with_suffix(".log")
    with open(log, "wb") as out:
        process = subprocess.Popen([str(binary), f"--gtest_filter={test_filter}",
                                    f"--gtest_output=json:{report}"],
                                   stdout=out, stderr=subprocess.STDOUT, env=env)
        try:
            status = process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            status = None
    results = {}
    if report.exists():
        for suite in json.loads(report.read_text()).get("testsuites", []):
            for test in suite.get("testsuite", []):
                results[f"{suite['name']}.{test['name']}"] = test
    return GtestRun(status, seconds, log.read_text(errors="replace"), results)
