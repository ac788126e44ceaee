#!/usr/bin/env python3
"""What the platform's worker threads cost and give: every standard scene through the C++
driver with SS_THREADS=1 and with the default threads (SS_THREADS unset) or the counts
given, runs interleaved, each its own process; medians of wall and processor time per
measured frame (user + system, every thread), and the ratios of each count to one thread.

  threads_cpu.py --build DIR [--reps R] [--frames F] [--threads T ...]
"""
import argparse
import json
import os
import statistics
import subprocess

SCENES = [("S1", 1000, None), ("S1", 5000, None), ("S1b", 100, None), ("S1b", 5000, None),
          ("S2", 1000, 2), ("S2", 1000, 4), ("S3", 100, None)]


def run(driver, scene, n, g, frames, threads):
    env = dict(os.environ)
    env.pop("SS_THREADS", None)
    if threads != "default":
        env["SS_THREADS"] = str(threads)
    cmd = [driver, "--scene", scene, "--n", str(n), "--frames", str(frames)] + (["--groups", str(g)] if g else [])
    out = subprocess.run(cmd, capture_output=True, text=True, env=env, check=True).stdout
    return json.loads([x for x in out.splitlines() if x.startswith("{")][-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--frames", type=int, default=1020)
    ap.add_argument("--threads", nargs="*", default=["default"])
    a = ap.parse_args()
    driver = os.path.join(a.build, "ss_scenes")
    counts = [1] + [t if t == "default" else int(t) for t in a.threads]
    print("cores: %d (usable: %d); %d runs each, interleaved; %d frames, the last %d measured" % (
        os.cpu_count(), len(os.sched_getaffinity(0)), a.reps, a.frames, a.frames - 20))
    print("| scene | threads | wall ms/frame | cpu ms/frame | wall vs 1 thr | cpu vs 1 thr |")
    print("|---|---|---|---|---|---|")
    for scene, n, g in SCENES:
        rows = {t: [] for t in counts}
        for _ in range(a.reps):
            for t in counts:
                rows[t].append(run(driver, scene, n, g, a.frames, t))
        med = {t: (statistics.median(r["ms_per_frame"] for r in rs), statistics.median(r["cpu_ms_per_frame"] for r in rs))
               for t, rs in rows.items()}
        name = "%s N=%d%s" % (scene, n, " G=%d" % g if g else "")
        for t in counts:
            w, c = med[t]
            print("| %s | %s | %.4f | %.4f | %.2f | %.2f |" % (name, t, w, c, w / med[1][0], c / med[1][1]))


if __name__ == "__main__":
    main()
