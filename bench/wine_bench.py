#!/usr/bin/env python3
"""The module on the real GDI: S1 (N = 100 and 1000, 640 x 480 x 32) drawn by the DLL
through our host (ss_scenes.exe loading SpriteSurface.dll) beside the plain Win32 program
of the same scene (win32_plain.exe), both under Wine, alternating run by run, each run its
own process, timed by the wall clock over frames 21..320 as every peer is. Twice: with
Wine's X11 driver on an Xvfb display, and with its null driver (no display; Wine 8 makes a
window headless only when the prefix's HKCU\\Software\\Wine\\Drivers value Graphics is
"null"). Each driver has a prefix of its own: PREFIXES/wineprefix-x11, -null. Both
programs' frame checksums are checked against scenes.md.

  wine_bench.py --dll-build DIR [--plain-build DIR] --prefixes DIR [--reps R]

DIR holds ss_scenes.exe with its SpriteSurface.dll (and win32_plain.exe unless
--plain-build names another build). Prints a markdown table; exit status 1 when a
checksum is wrong or a run fails.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

SCENES = [100, 1000]
REFERENCE = {100: ("4f209d76", "c04e34a8"), 1000: ("ffe2871e", "3bad63ac")}  # S1: crc5, crc
DRIVERS = ["x11", "null"]


def log(text):
    print(text, file=sys.stderr, flush=True)


def wine_env(prefix):
    env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=prefix, WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    return env


def prepare_prefix(prefix, driver):
    """Makes the prefix if it is not there; the null driver's prefix gets Graphics=null."""
    env = wine_env(prefix)
    os.makedirs(prefix, exist_ok=True)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL)
    if driver == "null":
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null",
                        "/f"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["wineserver", "-w"], env=env)  # the registry is written when the server ends


class Xvfb:
    """An Xvfb display of its own for the X11 driver's runs."""

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten",
                                      "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


def run(cmd, env):
    # Into files, not pipes: Wine's own processes (services, devices) outlive the program
    # and would hold a pipe open.
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        code = subprocess.run(cmd, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env, timeout=900).returncode
        out.seek(0)
        err.seek(0)
        rows = [x for x in out.read().splitlines() if x.startswith("{")]
        if code != 0 or not rows:
            log("FAILED (%d): %s\n%s" % (code, " ".join(cmd), err.read().strip()[-2000:]))
            return None
    return json.loads(rows[-1])


def measure(dll_build, plain_build, prefixes, reps):
    """{(driver, n): {"dll": [rows], "plain": [rows]}}"""
    out = {}
    for driver in DRIVERS:
        prefix = os.path.join(prefixes, "wineprefix-" + driver)
        prepare_prefix(prefix, driver)
        env = wine_env(prefix)
        xvfb = Xvfb() if driver == "x11" else None
        if xvfb:
            xvfb.__enter__()
            env["DISPLAY"] = xvfb.display
        try:
            # One server for all the runs, so that none of them pays for starting Wine's.
            subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            for n in SCENES:
                runs = {"dll": [], "plain": []}
                programs = {
                    "dll": ["wine", os.path.join(dll_build, "ss_scenes.exe"), "--scene", "S1", "--n", str(n)],
                    "plain": ["wine", os.path.join(plain_build, "win32_plain.exe"), "--n", str(n)],
                }
                for rep in range(reps):
                    for who in (("dll", "plain") if rep % 2 == 0 else ("plain", "dll")):
                        log("   wine %s: %s N=%d, run %d" % (driver, who, n, rep + 1))
                        runs[who].append(run(programs[who], env))
                out[(driver, n)] = runs
        finally:
            subprocess.run(["wineserver", "-k"], env=env)
            if xvfb:
                xvfb.__exit__()
    return out


def problems_of(rows, n):
    crc5, crc = REFERENCE[n]
    if not rows or any(r is None for r in rows):
        return ["a run failed"]
    wrong = []
    for r in rows:
        if r.get("crc5") != crc5 or r.get("crc") != crc:
            wrong.append("crc5 %s crc %s (want %s, %s)" % (r.get("crc5"), r.get("crc"), crc5, crc))
    return wrong


GOAL = 1.0  # the DLL at least as fast as the plain program, every driver and N


def table(results, reps):
    """The table and the goal's verdict per row, and the problems found."""
    lines = ["| Wine driver | N | DLL through our host (fps) | plain Win32 program (fps) | DLL / plain | goal >= %.1fx "
             "| CRCs |" % GOAL, "|---|---|---|---|---|---|---|"]
    problems = []
    for (driver, n), runs in results.items():
        bad = {who: problems_of(rows, n) for who, rows in runs.items()}
        fps = {who: statistics.median(r["fps"] for r in rows) if not bad[who] else None
               for who, rows in runs.items()}
        r = fps["dll"] / fps["plain"] if fps["dll"] and fps["plain"] else None
        ratio = "%.2f" % r if r is not None else "-"
        goal = "-" if r is None else "met" if r >= GOAL else "NOT met: %.0f %% short" % (100 * (1 - r / GOAL))
        checks = "exact, both" if not bad["dll"] and not bad["plain"] else "; ".join(
            "%s: %s" % (who, ", ".join(p)) for who, p in bad.items() if p)
        problems += ["%s N=%d %s: %s" % (driver, n, who, p) for who, ps in bad.items() for p in ps]
        lines.append("| %s | %d | %s | %s | %s | %s | %s |" % (
            driver, n, "%.0f" % fps["dll"] if fps["dll"] else "-", "%.0f" % fps["plain"] if fps["plain"] else "-",
            ratio, goal, checks))
    lines.append("")
    lines.append("S1 at 640x480x32 under Wine (%s), medians of %d run(s) each, the two programs alternating; "
                 "the DLL presents into our host's window (a 32-bit DIB), the plain program into a real window." %
                 (subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip(), reps))
    return lines, problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dll-build", required=True)
    ap.add_argument("--plain-build")
    ap.add_argument("--prefixes", required=True)
    ap.add_argument("--reps", type=int, default=3)
    a = ap.parse_args()
    results = measure(os.path.abspath(a.dll_build), os.path.abspath(a.plain_build or a.dll_build),
                      os.path.abspath(a.prefixes), a.reps)
    lines, problems = table(results, a.reps)
    print("\n".join(lines))
    for p in problems:
        print("  PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
