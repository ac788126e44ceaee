#!/usr/bin/env python3
"""The standard scenes (../shared/bench-peers/scenes.md) through our engine and beside the
peers, in one run on one machine; one table of medians, the goals with their ratios, and
the table as a chart (chart.png in OUT_DIR).

  bench.py --build DIR --peers PEERS_DIR --out OUT_DIR [--quick] [--win32 DIR --wine-prefixes DIR]

Ours: the C++ driver (DIR/ss_scenes, the host's own cost) and the Lua scenes run by
DIR/spritehost (bench/scenes/scene.lua, the path a user takes), each run REPS times, every
run its own process, once with the platform's threads (SS_THREADS as set, else one per
core this process may run on, at most 2) and once with SS_THREADS=1; every run of ours is
given SS_THREADS explicitly, so the count in the table is the one that ran. The Lua path is
timed by the wall clock between the two marks the scene prints; its frame checksums come from
extra runs that write the frame after frame 5 and after the last frame as PNG files.
Every run of ours is checked against the reference checksums and S2 counts of scenes.md;
a wrong one (or a run that fails) marks its row and makes the exit status 1.
With --win32 (a Windows build holding ss_scenes.exe, SpriteSurface.dll and win32_plain.exe)
a Windows row follows: S1 drawn by the DLL under Wine beside a plain Win32 program, with
Wine's X11 driver and its null driver (wine_bench.py; the prefixes in --wine-prefixes).
Peers: every peer program of PEERS_DIR at 640 x 480 x 32 (REPS=3); in quick mode only the
peers the goals compare against, once each.

A fair clock: every measured interval, ours and the peers', lasts at least MIN_INTERVAL
seconds. Each program runs first with its standard frame count (320, or a slow peer's 40);
when its measured frames took less, it runs again, its own process, with as many frames
more as make the interval long enough (the warm-up stays), and those runs are the figures.
The frame CRC after the last frame and the S2 total depend on the frame count, so they are
checked on the standard runs; a longer run is checked on everything that does not
(crc5, the first S2 counts, sum40).
S3 runs in two orders: the row S3 sets the view first and then moves the sprites by ScreenX
and ScreenY, as scenes.md describes it and users write it; the row S3xy moves them by X and
Y to where the view will be and then sets it. The two give the same frames, and the C++
driver has one S3 (X and Y, then the view), run on both rows; the peers are S3's.
"""
import math
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import chart
import wine_bench
from png_crc import png_rgb_crc

HERE = os.path.dirname(os.path.abspath(__file__))

# (scene, N, groups, frames); 640 x 480, depth 32.
FULL = [("S1", 100, None, 320), ("S1", 1000, None, 320), ("S1", 5000, None, 320),
        ("S1b", 100, None, 320), ("S1b", 1000, None, 320), ("S1b", 5000, None, 320),
        ("S2", 100, 2, 320), ("S2", 100, 4, 320), ("S2", 1000, 2, 320), ("S2", 1000, 4, 320),
        ("S3", 100, None, 320), ("S3xy", 100, None, 320)]
QUICK = [("S1", 1000, None, 320), ("S1", 5000, None, 320), ("S1b", 100, None, 320),
         ("S1b", 5000, None, 320), ("S2", 1000, 2, 320), ("S2", 1000, 4, 320), ("S3", 100, None, 320),
         ("S3xy", 100, None, 320)]
# A scene that is another order of a standard one: its frames, its peers and its C++ driver
# scene are the standard one's.
ORDER_OF = {"S3xy": "S3"}


def standard(scene):
    return ORDER_OF.get(scene, scene)


REFERENCE = {  # scenes.md: crc5, crc (F = 320), S2: c[1..10], sum40, sumF
    ("S1", 100, None): ("4f209d76", "c04e34a8"), ("S1", 1000, None): ("ffe2871e", "3bad63ac"),
    ("S1", 5000, None): ("1a746164", "e788e2a5"), ("S1b", 100, None): ("4ec563db", "4859d9b5"),
    ("S1b", 1000, None): ("0af2503c", "eef850a0"), ("S1b", 5000, None): ("cfc26ad1", "2425c0a6"),
    ("S3", 100, None): ("82c8ecab", "c04e34a8"), ("S3xy", 100, None): ("82c8ecab", "c04e34a8"),
    ("S2", 100, 2): ("4f209d76", "c04e34a8", [24, 22, 24, 27, 28, 25, 23, 21, 22, 21], 1029, 7860),
    ("S2", 100, 4): ("4f209d76", "c04e34a8", [35, 33, 35, 37, 38, 34, 30, 30, 33, 35], 1537, 11796),
    ("S2", 1000, 2): ("ffe2871e", "3bad63ac", [2275, 2279, 2269, 2308, 2323, 2317, 2347, 2332, 2301, 2319],
                      91119, 734851),
    ("S2", 1000, 4): ("ffe2871e", "3bad63ac", [3380, 3397, 3381, 3404, 3422, 3401, 3449, 3440, 3406, 3448],
                      136973, 1106686),
}

# Goals, each (text, scene key, the peer it is measured against, the factor needed: one
# for both paths, or one per path as {"cpp": ..., "lua": ...}).
# Those of the first list hold on a machine of 8 cores or more, with the platform's threads.
MULTI_CORE_GOALS = [
    ("S1 N=1000 >= C full redraw", ("S1", 1000, None), "c_full", 1.0),
    ("S1 N=1000 >= 2x best pygame", ("S1", 1000, None), "pygame", 2.0),
    ("S1 N=5000 >= C full redraw", ("S1", 5000, None), "c_full", 1.0),
    ("S1b N=5000 >= 2x C full redraw", ("S1b", 5000, None), "c_full", 2.0),
    ("S1b N=100 >= C dirty rectangles", ("S1b", 100, None), "c_dirty", 1.0),
    ("S2 N=1000 G=2 >= C bitmask peer (Lua 0.8x)", ("S2", 1000, 2), "c_full", {"cpp": 1.0, "lua": 0.8}),
    ("S2 N=1000 G=4 >= C bitmask peer (Lua 0.8x)", ("S2", 1000, 4), "c_full", {"cpp": 1.0, "lua": 0.8}),
    ("S3 N=100 >= C full redraw", ("S3", 100, None), "c_full", 1.0),
]
MULTI_CORE_MIN = 8
ONE_THREAD_GOALS = [
    ("S1 N=1000 >= 1.25x best pygame", ("S1", 1000, None), "pygame", 1.25),
    ("S1 N=1000 >= 0.8x C full redraw", ("S1", 1000, None), "c_full", 0.8),
]
STANDING_GOALS = [  # earlier goals, on every machine, with the platform's threads
    ("S2 N=1000 G=2 >= 10x fastest pygame", ("S2", 1000, 2), "pygame", 10.0),
    ("S2 N=1000 G=4 >= 10x fastest pygame", ("S2", 1000, 4), "pygame", 10.0),
]
MOST_DEFAULT_THREADS = 2  # the platform's cap on its default thread count
MIN_INTERVAL = 0.5  # seconds: the shortest measured interval a figure may come from
FAIR_MARGIN = 1.3   # frames asked for beyond what the first run's rate needs
MASKED_BLIT_WITHIN = 1.5  # times the AND+OR limit's time, 5000 sprites


def log(text):
    print(text, file=sys.stderr, flush=True)


def machine():
    """(threads, cores, affinity): the thread count the platform runs with unless told
    otherwise (SS_THREADS if set, else one per core this process may run on, at most
    MOST_DEFAULT_THREADS), the cores of the machine, and those this process may run on."""
    cores = os.cpu_count() or 1
    try:
        affinity = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        affinity = cores
    threads = min(affinity, MOST_DEFAULT_THREADS)
    given = os.environ.get("SS_THREADS", "").strip()
    if given:
        try:
            threads = int(given)
        except ValueError:
            sys.exit("bench.py: SS_THREADS=%r is not a thread count" % given)
        if threads < 1:
            sys.exit("bench.py: SS_THREADS=%r is not a thread count" % given)
    return threads, cores, affinity


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "-"


def with_threads(threads):
    return dict(os.environ, SS_THREADS=str(threads))


def run_json(cmd, env=None):
    """Runs cmd in its own process; its last JSON line."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    out, err = p.communicate()
    if p.returncode != 0:
        log("FAILED (%d): %s\n%s" % (p.returncode, " ".join(cmd), err.strip()[-2000:]))
        return None
    lines = [x for x in out.splitlines() if x.startswith("{")]
    return json.loads(lines[-1]) if lines else None


def run_measured(cmd, env=None):
    """Like run_json, and
    - adds rss_mib where the program reports none: the peak of the child's own address
      space (VmHWM in /proc, sampled while it runs; its rusage would also count what this
      harness had resident when it forked);
    - where the program prints two lines "@mark" (the Lua scenes), its fps and ms_per_frame
      are the wall clock between them, as each line arrives."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    out, err = [], []

    def read_out():
        for line in p.stdout:
            out.append((time.monotonic(), line.rstrip("\n")))

    readers = [threading.Thread(target=read_out), threading.Thread(target=lambda: err.append(p.stderr.read()))]
    for t in readers:
        t.start()
    peak_kib = 0
    while p.poll() is None:
        try:
            with open("/proc/%d/status" % p.pid) as fh:
                for line in fh:
                    if line.startswith("VmHWM:"):
                        peak_kib = max(peak_kib, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.005)
    for t in readers:
        t.join()
    if p.returncode != 0:
        log("FAILED (%d): %s\n%s" % (p.returncode, " ".join(cmd), "".join(err).strip()[-2000:]))
        return None
    rows = [x for _, x in out if x.startswith("{")]
    if not rows:
        log("FAILED (no JSON line): %s" % " ".join(cmd))
        return None
    row = json.loads(rows[-1])
    if row.get("rss_mib") is None:
        row["rss_mib"] = peak_kib / 1024.0
    marks = [t for t, x in out if x == "@mark"]
    if row.get("fps") is None:
        if len(marks) != 2 or marks[1] <= marks[0]:
            log("FAILED (%d timing marks, 2 expected): %s" % (len(marks), " ".join(cmd)))
            return None
        row["fps"] = row["measured"] / (marks[1] - marks[0])
        row["ms_per_frame"] = 1000.0 * (marks[1] - marks[0]) / row["measured"]
    return row


def median_row(rows):
    """The medians of the runs that gave a row; None when none did."""
    rows = [r for r in rows if r]
    if not rows:
        return None
    out = dict(rows[0])
    for f in ("fps", "ms_per_frame", "rss_mib", "move_ms", "update_ms", "present_us", "cpu_ms_per_frame"):
        vals = [r[f] for r in rows if r.get(f) is not None]
        if vals:
            out[f] = statistics.median(vals)
    out["fps_all"] = [round(r["fps"], 1) for r in rows]
    spans = [interval(r) for r in rows if interval(r) is not None]
    if spans:
        out["interval_min_s"] = min(spans)
    return out


def mismatches(run, ref, scene, frames=True, standard=True):
    """What one run of ours gives that differs from the reference values of scenes.md
    (frames=False: the S2 counts only; standard=False: a run of another frame count than
    the reference's, whose last frame's CRC and S2 total are not compared)."""
    fields = [("crc5", ref[0])] if frames else []
    if frames and standard:
        fields.append(("crc", ref[1]))
    if scene == "S2":
        fields += [("coll_first10", ref[2]), ("coll_sum40", ref[3])]
        if standard:
            fields.append(("coll_sumF", ref[4]))
    return ["%s %s (scenes.md: %s)" % (f, json.dumps(run.get(f)), json.dumps(want))
            for f, want in fields if run.get(f) != want]


def interval(row):
    """The measured interval of one run, in seconds."""
    return row["measured"] / row["fps"] if row and row.get("fps") else None


def fair_frames(row, warmup):
    """The frame count whose measured interval lasts MIN_INTERVAL at the rate of row (a
    run of the standard count); None when that run's interval already did."""
    took = interval(row)
    if took is None or took >= MIN_INTERVAL:
        return None
    per_frame = took / row["measured"]
    return warmup + int(math.ceil(FAIR_MARGIN * MIN_INTERVAL / per_frame / 100.0)) * 100


def fair_runs(run, frames, warmup, reps, check=None):
    """reps runs of run(frames), each its own process, every measured interval at least
    MIN_INTERVAL long: the first run at the standard frame count; while a run is too short,
    one more at the count its rate asks for (fair_frames), and once one lasted, reps runs at
    that count, the one that lasted among them. check(row, standard) sees every run of the
    figures and the standard one. Returns the rows of the figures (None for a failed run)."""
    first = run(frames)
    if check:
        check(first, True)
    count, last = frames, first
    for _ in range(4):  # a first rate seldom misleads more than twice
        longer = fair_frames(last, warmup) if last else None
        if longer is None:
            break
        count, last = longer, run(longer)
    rows = [last] + [run(count) for _ in range(reps - 1)]
    if check:
        for r in rows[1:] if count == frames else rows:
            check(r, count == frames)
    return rows


def ours(build, scenes, settings, reps, work):
    """Every scene with each thread count of settings; {(scene, n, g): {threads: entry}}.
    An entry holds the medians of each path ("cpp", "lua") and "problems": what failed or
    differed from scenes.md, in any run of that thread count."""
    driver, spritehost = os.path.join(build, "ss_scenes"), os.path.join(build, "spritehost")
    lua = os.path.join(HERE, "scenes", "scene.lua")
    have_lua = os.access(spritehost, os.X_OK)
    if not have_lua:
        log("no %s: the Lua path is left out" % spritehost)
    res = {}
    for scene, n, g, frames in scenes:
        key = (scene, n, g)
        ref = REFERENCE.get(key)
        name = "%s N=%d%s" % (scene, n, " G=%d" % g if g else "")
        res[key] = {}
        for threads in settings:
            env = with_threads(threads)
            problems = []

            def timed(path, make_cmd, frames_checked):
                log("  ours-%s %s, %d thread%s" % (path, name, threads, "s" if threads > 1 else ""))
                failed = []

                def check(r, standard):
                    if r is None:
                        failed.append(1)
                    elif ref:
                        problems.extend("%s: %s" % (path, m)
                                        for m in mismatches(r, ref, scene, frames_checked, standard))

                runs = fair_runs(lambda f: run_measured(make_cmd(f), env), frames, 20, reps, check)
                if failed:
                    problems.append("%s: %d run(s) failed" % (path, len(failed)))
                return median_row(runs)

            def args(f):
                return ["--scene", standard(scene), "--n", str(n), "--frames", str(f)] + (["--groups", str(g)] if g else [])

            entry = {"cpp": timed("C++", lambda f: [driver] + args(f), True), "problems": problems}
            if have_lua:
                # --frames 0: the scene's own count ends it (a headless run stops at 3,600 frames
                # unless told).
                entry["lua"] = timed("Lua", lambda f: [spritehost, lua, "--quiet", "--frames", "0", "--", scene, str(n),
                                                        str(g or 2), str(f), "20"], False)
                # The Lua path's frames: after frame 5 and after the last, written as PNG files.
                shot = {}
                for tag, f in (("crc5", 5), ("crc", frames)):
                    png = os.path.join(work, "%s-%d-%s-%s-t%d.png" % (scene, n, g or 0, tag, threads))
                    r = run_json([spritehost, lua, "--quiet", "--out", png, "--",
                                  scene, str(n), str(g or 2), str(f), "0"], env)
                    shot[tag] = png_rgb_crc(png) if r and os.path.exists(png) else None
                    if tag == "crc" and r:
                        shot.update({k: r.get(k) for k in ("coll_first10", "coll_sum40", "coll_sumF")})
                if ref:
                    problems.extend("Lua frames: %s" % m for m in mismatches(shot, ref, scene))
                entry["lua_frames"] = shot
            res[key][threads] = entry
    return res


def limits_ours(build, settings, reps):
    """The driver's limit figures (masked blit, frame copy) for each thread count: the
    median over reps runs of each one's best time; {threads: {name: row}}."""
    out = {}
    for threads in settings:
        log("  ours limits, %d thread%s" % (threads, "s" if threads > 1 else ""))
        runs = {}
        for _ in range(reps):
            p = subprocess.run([os.path.join(build, "ss_scenes"), "--limits"], capture_output=True, text=True,
                               env=with_threads(threads))
            if p.returncode != 0:
                log("FAILED (%d): ss_scenes --limits\n%s" % (p.returncode, p.stderr.strip()[-2000:]))
            for line in p.stdout.splitlines():
                if line.startswith("{"):
                    d = json.loads(line)
                    runs.setdefault(d["peer"], []).append(d)
        out[threads] = {}
        for name, ds in runs.items():
            d = dict(ds[0], best_us=statistics.median(x["best_us"] for x in ds), reps=len(ds), threads=threads)
            out[threads][name] = d
    return out


def build_peers(peers_dir, out):
    """The peers' C programs, built as their run.sh builds them."""
    os.makedirs(out, exist_ok=True)
    sdl_flags = subprocess.run(["pkg-config", "--cflags", "--libs", "sdl2"], capture_output=True, text=True,
                               check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-Wall", "-o", os.path.join(out, "sdl2c"), os.path.join(peers_dir, "sdl2c.c")]
                   + sdl_flags, check=True)
    for variant, flags in (("O2", ["-O2"]), ("O3native", ["-O3", "-march=native"])):
        subprocess.run(["cc"] + flags + ["-Wall", "-DVARIANT=\"%s\"" % variant, "-o",
                                         os.path.join(out, "limit_" + variant), os.path.join(peers_dir, "limit.c")],
                       check=True)


# Very slow peer configurations run 40 frames, 5 of them warm-up, at the standard count.
SLOW = {("sdl2c", "dirty", "S1", 5000), ("pg_peer", "gc_mask", "S2", 1000)}


def peer_configs(peers_dir, out, scene, n, g, quick):
    """The peers of one scene at 640 x 480 x 32: (label, base command, standard frames,
    warm-up); all of run.sh's, or in quick mode those the goals compare with."""
    c, pg = [os.path.join(out, "sdl2c")], ["/usr/bin/python3", os.path.join(peers_dir, "pg_peer.py")]
    base = ["--scene", scene, "--n", str(n)] + (["--groups", str(g)] if g else [])
    if scene == "S2":
        pgs = ["overlap"] if quick else ["gc_mask", "sc_rect_mask", "overlap"]
        cs = ["full"]
    elif scene == "S3":
        pgs = ["full"] if quick else ["full", "scroll"]
        cs = ["full"]
    else:
        pgs = (["full"] + (["ldirty"] if scene == "S1b" and n <= 100 else [])) if quick else ["full", "lupdates",
                                                                                             "ldirty"]
        cs = ["full", "dirty"] if scene == "S1b" or not quick else ["full"]
    configs = []
    for kind, prog, peers in (("sdl2c", c, cs), ("pg_peer", pg, pgs)):
        for p in peers:
            slow = (kind, p, scene, n) in SLOW
            configs.append(("%s %s" % (kind, p), prog + ["--peer", p] + base, 40 if slow else 320, 5 if slow else 20))
    return configs


def peers_fair(peers_dir, out, scenes, reps, quick):
    """Every peer configuration of the scenes, reps runs each with a fair clock; the
    medians as rows, and the memory limits (reps runs of each limit program)."""
    build_peers(peers_dir, out)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", PYGAME_HIDE_SUPPORT_PROMPT="1")
    rows = []
    for scene, n, g, _ in scenes:
        if scene in ORDER_OF:
            continue  # the standard scene's peers stand for it
        for label, cmd, frames, warmup in peer_configs(peers_dir, out, scene, n, g, quick):
            log("  peer %s %s N=%d%s" % (label, scene, n, " G=%d" % g if g else ""))
            runs = fair_runs(lambda f: run_json(cmd + ["--frames", str(f), "--warmup", str(warmup)], env=env),
                             frames, warmup, reps)
            row = median_row(runs)
            if row:
                row["reps"] = len([r for r in runs if r])
                rows.append(row)
    limits = []
    for _ in range(reps):
        for variant in (["O3native"] if quick else ["O2", "O3native"]):
            p = subprocess.run([os.path.join(out, "limit_" + variant)], capture_output=True, text=True, check=True)
            limits.extend(json.loads(x) for x in p.stdout.splitlines() if x.startswith("{"))
    merged = {}
    for d in limits:
        merged.setdefault((d["peer"], d.get("w"), d.get("h"), d.get("depth"), d.get("n")), []).append(d)
    limits = [dict(ds[0], best_us=statistics.median(x["best_us"] for x in ds)) for ds in merged.values()]
    return {"rows": rows, "limits": limits}


def peer_rows(peers, scene, n, g):
    return [r for r in peers["rows"] if r["scene"] == standard(scene) and r["n"] == n and r.get("groups") == g
            and r["w"] == 640 and r["h"] == 480 and r["depth"] == 32]


def fmt(v, digits=1):
    return "-" if v is None else ("%.*f" % (digits, v))


def thr(t):
    return "%d thr" % t


def compare(mine, peers, scenes):
    """Per scene key: ours (per thread count) and the peers the table and goals name."""
    summary = {}
    for scene, n, g, _ in scenes:
        pr = peer_rows(peers, scene, n, g)
        pg = [r for r in pr if r["peer"].startswith("pygame")]
        summary[(scene, n, g)] = {
            "ours": mine[(scene, n, g)],
            "pygame": max(pg, key=lambda r: r["fps"]) if pg else None,
            "c_full": next((r for r in pr if r["peer"] == "sdl2c-full"), None),
            "c_dirty": next((r for r in pr if r["peer"] == "sdl2c-dirty"), None),
            "best": max(pr, key=lambda r: r["fps"]) if pr else None,
        }
    return summary


def fps_of(row):
    return row["fps"] if row else None


def checks_text(entry):
    """ok / WRONG for each path of one thread count, from its problems."""
    paths = ["C++"] + (["Lua"] if "lua" in entry else [])
    return ", ".join("%s %s" % (p, "WRONG" if any(x.startswith(p) for x in entry["problems"]) else "ok")
                     for p in paths)


def table(summary, scenes, settings, limit_fps):
    cols = []
    for t in settings:
        cols += ["ours Lua %s" % thr(t), "ours C++ %s" % thr(t)]
    per = " / ".join(thr(t) for t in settings)
    lines = ["| scene | N | G | " + " | ".join(cols) + " | best pygame (fps) | C full | C dirty "
             "| C++ / best peer (%s) | Lua / best peer (%s) | limit fps | RSS MiB Lua / C++ / pygame | checks |"
             % (per, per)]
    lines.append("|" + "---|" * (3 + len(cols) + 8))
    for scene, n, g, _ in scenes:
        s = summary[(scene, n, g)]
        cells = []
        for t in settings:
            e = s["ours"][t]
            cells += [fmt(fps_of(e.get("lua"))), fmt(fps_of(e.get("cpp")))]
        best = fps_of(s["best"])

        def ratios(path):
            return " / ".join(fmt(fps_of(s["ours"][t].get(path)) / best, 2)
                              if best and s["ours"][t].get(path) else "-" for t in settings)

        top = s["ours"][settings[0]]
        pg = s["pygame"]
        rss = "%s / %s / %s" % (fmt(top.get("lua") and top["lua"].get("rss_mib")),
                                fmt(top.get("cpp") and top["cpp"].get("rss_mib")), fmt(pg and pg.get("rss_mib")))
        checks = "; ".join("%s: %s" % (thr(t), checks_text(s["ours"][t])) for t in settings)
        lines.append("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            scene, n, g or "-", " | ".join(cells),
            "%s (%s)" % (pg["peer"].replace("pygame-", ""), fmt(pg["fps"])) if pg else "-",
            fmt(fps_of(s["c_full"])), fmt(fps_of(s["c_dirty"])), ratios("cpp"), ratios("lua"),
            fmt(limit_fps.get(n), 0), rss, checks))
    return lines


def verdict(ratio, needed, at_most=False):
    if at_most:
        return "met" if ratio <= needed else "NOT met: %.0f %% over" % (100 * (ratio / needed - 1))
    return "met" if ratio >= needed else "NOT met: %.0f %% short" % (100 * (1 - ratio / needed))


def goals(summary, settings, cores, ours_limits, peers):
    """The goals as a table: each with its ratio in this run, met or not."""
    threads = settings[0]
    lines = ["| goal | path | threads | ratio | needed | verdict |", "|---|---|---|---|---|---|"]

    def scene_goal(text, key, target, factor, t, applicable=None):
        s = summary.get(key)
        for path, tag in (("cpp", "C++"), ("lua", "Lua")):
            needed = factor[path] if isinstance(factor, dict) else factor
            e = s and s["ours"].get(t)
            if e is not None and path == "lua" and "lua" not in e:
                continue
            mine, peer = e and e.get(path), s and s.get(target)
            if not mine or not peer:
                lines.append("| %s | %s | %d | - | %.2f | not measured |" % (text, tag, t, needed))
                continue
            r = mine["fps"] / peer["fps"]
            if any(x.startswith(tag) for x in e["problems"]):
                judged = "NOT valid: this row's checks failed"
            else:
                judged = "n/a: %s" % applicable if applicable else verdict(r, needed)
            lines.append("| %s | %s | %d | %.2f | %.2f | %s |" % (text, tag, t, r, needed, judged))

    # The machine decides whether these goals apply; the platform's threads (its default
    # is at most a few, whatever the cores) are what ran, and the table says how many.
    if cores < MULTI_CORE_MIN:
        multi_na = "the machine has %d cores, these goals need %d or more" % (cores, MULTI_CORE_MIN)
    else:
        multi_na = None
    for text, key, target, factor in MULTI_CORE_GOALS:
        scene_goal(text, key, target, factor, threads, multi_na)
    for text, key, target, factor in ONE_THREAD_GOALS:
        scene_goal(text, key, target, factor, 1)
    andor = next((d for d in peers["limits"] if d["peer"] == "limit-andor-O3native" and d["w"] == 640
                  and d["depth"] == 32 and d.get("n") == 5000), None)
    for t in settings:
        lim = ours_limits.get(t, {}).get("ours-maskedblit-platform")
        text = "masked blit of 5000 sprites in the platform, time within %.1fx the AND+OR limit" % MASKED_BLIT_WITHIN
        if lim and andor:
            r = lim["best_us"] / andor["best_us"]
            lines.append("| %s | platform | %d | %.2f | <= %.2f | %s |" % (
                text, t, r, MASKED_BLIT_WITHIN, verdict(r, MASKED_BLIT_WITHIN, at_most=True)))
        else:
            lines.append("| %s | platform | %d | - | <= %.2f | not measured |" % (text, t, MASKED_BLIT_WITHIN))
    # Standing goals of earlier work, with the platform's threads.
    for text, key, target, factor in STANDING_GOALS:
        scene_goal(text, key, target, factor, threads)
    lim = ours_limits.get(threads, {})
    if "ours-present" in lim and "ours-memcpy" in lim:
        r = lim["ours-present"]["best_us"] / lim["ours-memcpy"]["best_us"]
        lines.append("| full-frame copy (32-bit frame to 32-bit window), time within 1.5x memcpy | platform | %d "
                     "| %.2f | <= 1.50 | %s |" % (threads, r, verdict(r, 1.5, at_most=True)))
    # S3 in the order users write it (the view, then ScreenX and ScreenY) against the other
    # order (X and Y, then the view), on the Lua path, with each thread count.
    natural, other = summary.get(("S3", 100, None)), summary.get(("S3xy", 100, None))
    for t in settings:
        a = natural and natural["ours"].get(t, {}).get("lua")
        b = other and other["ours"].get(t, {}).get("lua")
        text = "S3 N=100, view then ScreenX/ScreenY, within 10% of X/Y then view"
        if a and b:
            r = a["fps"] / b["fps"]
            lines.append("| %s | Lua | %d | %.2f | >= 0.90 | %s |" % (text, t, r, verdict(r, 0.9)))
        else:
            lines.append("| %s | Lua | %d | - | >= 0.90 | not measured |" % (text, t))
    s = summary.get(("S1", 5000, None))
    e = s and s["ours"][threads]
    if e and e.get("lua") and s.get("pygame"):
        r = e["lua"]["rss_mib"] / s["pygame"]["rss_mib"]
        lines.append("| peak RSS of spritehost on S1 N=5000 below pygame's | Lua | %d | %.2f | < 1.00 | %s |" % (
            threads, r, "met" if r < 1 else "NOT met: %.0f %% over" % (100 * (r - 1))))
    return lines


def draw_chart(path, summary, scenes, settings, cores):
    """The table's fps as grouped bars per scene: ours beside the peers."""
    series = []
    for p, tag in (("cpp", "C++"), ("lua", "Lua")):
        for t in settings:
            vals = [fps_of(summary[(sc, n, g)]["ours"][t].get(p)) for sc, n, g, _ in scenes]
            if any(v is not None for v in vals):
                series.append(("ours %s, %s" % (tag, "1 thread" if t == 1 else "%d threads" % t), vals, "ours"))
    for target, label in (("pygame", "best pygame"), ("c_full", "C full redraw"), ("c_dirty", "C dirty rectangles")):
        vals = [fps_of(summary[(sc, n, g)][target]) for sc, n, g, _ in scenes]
        if any(v is not None for v in vals):
            series.append((label, vals, "peer"))
    labels = ["%s N=%d%s" % (sc, n, " G=%d" % g if g else "") for sc, n, g, _ in scenes]
    title = "Standard scenes, 640x480x32: fps (log scale). Ours with %s; machine: %d cores" % (
        " and with ".join("1 thread" if t == 1 else "%d threads" % t for t in settings), cores)
    return chart.write(path, title, labels, series)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--peers", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--win32", help="a Windows build: the DLL and the plain Win32 program under Wine")
    ap.add_argument("--wine-prefixes", help="where the Wine prefixes of the Windows row live")
    a = ap.parse_args()
    if a.win32 and not a.wine_prefixes:
        ap.error("--win32 needs --wine-prefixes")
    os.makedirs(a.out, exist_ok=True)
    start = time.time()
    scenes = QUICK if a.quick else FULL
    reps = 1 if a.quick else 3
    threads, cores, affinity = machine()
    settings = [threads] if threads == 1 else [threads, 1]
    work = tempfile.mkdtemp(prefix="shots-", dir=a.out)

    log("== ours (%d run%s each, each its own process; SS_THREADS=%s)" % (
        reps, "s" if reps > 1 else "", " and ".join(map(str, settings))))
    mine = ours(a.build, scenes, settings, reps, work)
    lims = limits_ours(a.build, settings, reps)
    log("== peers (%s; every measured interval at least %.1f s)" % (
        "quick: once each, only those the goals compare with" if a.quick else "%d runs each" % reps, MIN_INTERVAL))
    peers = peers_fair(a.peers, os.path.join(a.out, "peers"), scenes, reps, a.quick)
    summary = compare(mine, peers, scenes)
    windows = None
    if a.win32:
        log("== Windows: the DLL and the plain Win32 program under Wine (%d run%s each)" % (
            reps, "s" if reps > 1 else ""))
        windows = wine_bench.measure(os.path.abspath(a.win32), os.path.abspath(a.win32),
                                     os.path.abspath(a.wine_prefixes), reps)

    print("Ours ran with %s, each run given SS_THREADS; the machine has %d cores (%d usable by this run); "
          "cpu: %s." % (" and with ".join("%d thread%s (SS_THREADS=%d)" % (t, "s" if t > 1 else "", t)
                                            for t in settings), cores, affinity, cpu_model()))
    print()
    limit_fps = {d.get("n"): d.get("frame_fps") for d in peers["limits"]
                 if d["peer"] == "limit-andor-O3native" and d["w"] == 640 and d["depth"] == 32}
    print("\n".join(table(summary, scenes, settings, limit_fps)))

    # ---- what our engine pays that the headless peers do not
    print()
    present = [e[threads]["cpp"].get("present_us") for e in mine.values() if e[threads].get("cpp")]
    if present:
        pu = statistics.median(present)
        print("Copy of dirty cells to the window (the peers' dummy screens cost nothing): a whole 640x480 frame "
              "(32-bit frame buffer to the 32-bit window) takes %.0f us with %s; every all-moving scene with "
              "N >= 1000 presents the whole frame each update." % (pu, thr(threads)))
        for key in (("S1", 1000, None), ("S1", 5000, None), ("S1b", 100, None)):
            s = summary.get(key)
            cpp = s and s["ours"][threads].get("cpp")
            if cpp:
                print("  %s N=%d: %.3f ms per frame, of which at most %.3f ms presenting (%.0f %%)" % (
                    key[0], key[1], cpp["ms_per_frame"], pu / 1000, 100 * pu / 1000 / cpp["ms_per_frame"]))

    print()
    print("Goals (ratio = our fps / the peer's; for the masked blit and the frame copy, our time / the limit's):")
    print()
    print("\n".join(goals(summary, settings, min(cores, affinity), lims, peers)))
    print()
    andor = next((d for d in peers["limits"] if d["peer"] == "limit-andor-O3native" and d["w"] == 640
                  and d["depth"] == 32 and d.get("n") == 5000), None)
    print("figures: medians of %d run(s), each its own process; limits: ours %s; peers' limit: %s" % (
        reps, "; ".join("%s: %s" % (thr(t), ", ".join("%s %.0f us" % (k, d["best_us"]) for k, d in lims[t].items()))
                        for t in settings),
        "%.0f us (limit-andor-O3native, 5000 sprites)" % andor["best_us"] if andor else "-"))
    ours_spans = [r["interval_min_s"] for by in mine.values() for e in by.values()
                  for r in (e.get("cpp"), e.get("lua")) if r and r.get("interval_min_s") is not None]
    peer_spans = [r["interval_min_s"] for r in peers["rows"] if r.get("interval_min_s") is not None]
    print("shortest measured interval: ours %s s, the peers %s s (each at least %.1f s: a run shorter than that "
          "at the standard 320 frames runs again with more)" % (
              fmt(min(ours_spans) if ours_spans else None, 2), fmt(min(peer_spans) if peer_spans else None, 2),
              MIN_INTERVAL))
    windows_problems = []
    if windows is not None:
        print()
        print("Windows: the module's DLL on the real GDI (Wine) beside a plain Win32 program of the same scene:")
        print()
        lines, windows_problems = wine_bench.table(windows, reps)
        print("\n".join(lines))
        for p in windows_problems:
            print("  PROBLEM: " + p)
    png = os.path.join(a.out, "chart.png")
    wrote = draw_chart(png, summary, scenes, settings, cores)
    print("chart: %s" % (png if wrote else "not written (%s)" % chart.MISSING))
    print("wall time: %.0f s; results: %s" % (time.time() - start, a.out))
    problems = ["%s N=%d%s, %s: %s" % (k[0], k[1], " G=%d" % k[2] if k[2] else "", thr(t), p)
                for k, by in mine.items() for t, e in by.items() for p in e["problems"]]
    if problems:
        print("VALIDATION: %d PROBLEM(S)" % len(problems))
        for p in problems:
            print("  " + p)
    else:
        print("VALIDATION: OK - every run of ours, with %s, gives the frame CRCs and S2 counts of scenes.md" %
              " and with ".join(thr(t) for t in settings))
    with open(os.path.join(a.out, "ours.json"), "w") as fh:
        json.dump({"threads": settings, "cores": cores, "affinity": affinity,
                   "ours": {"%s/%s/%s/t%d" % (k + (t,)): e for k, by in mine.items() for t, e in by.items()},
                   "limits": {str(t): d for t, d in lims.items()}}, fh, indent=1)
    return 1 if problems or windows_problems else 0


if __name__ == "__main__":
    sys.exit(main())
