#!/usr/bin/env python3
"""The standard scenes (../shared/bench-peers/scenes.md) through our engine and beside the
peers, in one run on one machine; one table of medians, the goals with their ratios.

  bench.py --build DIR --peers PEERS_DIR --out OUT_DIR [--quick]

Ours: the C++ driver (DIR/ss_scenes, the host's own cost) and the Lua scenes run by
DIR/spritehost (bench/scenes/scene.lua, the path a user takes), each run REPS times, every
run its own process. The Lua path's frame checksums come from extra runs that write the
frame after frame 5 and after the last frame as PNG files.
Peers: in full mode PEERS_DIR/run.sh (REPS=3, its results.json); in quick mode only the
peers the goals compare against, once each, straight from their programs.
"""
import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# (scene, N, groups, frames); 640 x 480, depth 32.
FULL = [("S1", 100, None, 320), ("S1", 1000, None, 320), ("S1", 5000, None, 320),
        ("S1b", 100, None, 320), ("S1b", 1000, None, 320), ("S1b", 5000, None, 320),
        ("S2", 100, 2, 320), ("S2", 100, 4, 320), ("S2", 1000, 2, 320), ("S2", 1000, 4, 320),
        ("S3", 100, None, 320)]
QUICK = [("S1", 1000, None, 320), ("S1", 5000, None, 320), ("S1b", 100, None, 320),
         ("S1b", 5000, None, 320), ("S2", 1000, 2, 320), ("S2", 1000, 4, 320), ("S3", 100, None, 320)]

REFERENCE = {  # scenes.md: crc5, crc (F = 320), S2: c[1..10], sum40, sumF
    ("S1", 100, None): ("4f209d76", "c04e34a8"), ("S1", 1000, None): ("ffe2871e", "3bad63ac"),
    ("S1", 5000, None): ("1a746164", "e788e2a5"), ("S1b", 100, None): ("4ec563db", "4859d9b5"),
    ("S1b", 1000, None): ("0af2503c", "eef850a0"), ("S1b", 5000, None): ("cfc26ad1", "2425c0a6"),
    ("S3", 100, None): ("82c8ecab", "c04e34a8"),
    ("S2", 100, 2): ("4f209d76", "c04e34a8", [24, 22, 24, 27, 28, 25, 23, 21, 22, 21], 1029, 7860),
    ("S2", 100, 4): ("4f209d76", "c04e34a8", [35, 33, 35, 37, 38, 34, 30, 30, 33, 35], 1537, 11796),
    ("S2", 1000, 2): ("ffe2871e", "3bad63ac", [2275, 2279, 2269, 2308, 2323, 2317, 2347, 2332, 2301, 2319],
                      91119, 734851),
    ("S2", 1000, 4): ("ffe2871e", "3bad63ac", [3380, 3397, 3381, 3404, 3422, 3401, 3449, 3440, 3406, 3448],
                      136973, 1106686),
}


def log(text):
    print(text, file=sys.stderr, flush=True)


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
    """Like run_json, and adds rss_mib where the program reports none: the peak of the
    child's own address space (VmHWM in /proc, sampled while it runs; its rusage would
    also count what this harness had resident when it forked)."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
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
    out, err = p.communicate()
    if p.returncode != 0:
        log("FAILED (%d): %s\n%s" % (p.returncode, " ".join(cmd), err.strip()[-2000:]))
        return None
    lines = [x for x in out.splitlines() if x.startswith("{")]
    if not lines:
        return None
    row = json.loads(lines[-1])
    if row.get("rss_mib") is None:
        row["rss_mib"] = peak_kib / 1024.0
    return row


def png_rgb_crc(path):
    """CRC-32 of the R, G, B bytes of an 8-bit RGB or RGBA PNG, rows top-down."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6), (depth, ctype)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    bpp = 3 if ctype == 2 else 4
    stride = width * bpp
    prev = bytearray(stride)
    crc = 0
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif f == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 0xFF
        elif f == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif f == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 0xFF
        rgb = line if bpp == 3 else bytes(b for i, b in enumerate(line) if i % 4 != 3)
        crc = zlib.crc32(rgb, crc)
        prev = line
    return "%08x" % crc


def median_row(rows):
    rows = [r for r in rows if r]
    if not rows:
        return None
    out = dict(rows[0])
    for f in ("fps", "ms_per_frame", "rss_mib", "move_ms", "update_ms", "present_us"):
        vals = [r[f] for r in rows if r.get(f) is not None]
        if vals:
            out[f] = statistics.median(vals)
    out["fps_all"] = [round(r["fps"], 1) for r in rows]
    return out


def ours(build, scenes, reps, work):
    driver, spritehost = os.path.join(build, "ss_scenes"), os.path.join(build, "spritehost")
    lua = os.path.join(HERE, "scenes", "scene.lua")
    have_lua = os.access(spritehost, os.X_OK)
    if not have_lua:
        log("no %s: the Lua path is left out" % spritehost)
    res = {}
    for scene, n, g, frames in scenes:
        key = (scene, n, g)
        args = ["--scene", scene, "--n", str(n), "--frames", str(frames)] + (["--groups", str(g)] if g else [])
        log("  ours-cpp %s N=%d%s" % (scene, n, " G=%d" % g if g else ""))
        cpp = median_row([run_measured([driver] + args) for _ in range(reps)])
        entry = {"cpp": cpp}
        if have_lua:
            largs = [scene, str(n), str(g or 2), str(frames), "20"]
            log("  ours-lua %s N=%d%s" % (scene, n, " G=%d" % g if g else ""))
            entry["lua"] = median_row([run_measured([spritehost, lua, "--quiet", "--"] + largs)
                                       for _ in range(reps)])
            # Checksums of the Lua path: frame 5 and the last frame, written as PNG files.
            shots = {}
            for tag, f in (("crc5", 5), ("crc", frames)):
                png = os.path.join(work, "%s-%d-%s-%s.png" % (scene, n, g or 0, tag))
                r = run_json([spritehost, lua, "--quiet", "--out", png, "--",
                              scene, str(n), str(g or 2), str(f), "0"])
                shots[tag] = png_rgb_crc(png) if r and os.path.exists(png) else None
                if tag == "crc" and r and scene == "S2":
                    shots["coll"] = (r.get("coll_first10"), r.get("coll_sum40"), r.get("coll_sumF"))
            entry["lua_checks"] = shots
        res[key] = entry
    return res


def peers_full(peers_dir, out):
    env = dict(os.environ, BENCH_OUT=out, REPS="3")
    log("== peers: %s/run.sh (REPS=3)" % peers_dir)
    subprocess.run(["bash", os.path.join(peers_dir, "run.sh")], env=env, check=True, stdout=sys.stderr)
    return json.load(open(os.path.join(out, "results.json")))


def peers_quick(peers_dir, out, scenes):
    """The peers the goals compare with, once each, straight from their programs."""
    os.makedirs(out, exist_ok=True)
    sdl_flags = subprocess.run(["pkg-config", "--cflags", "--libs", "sdl2"], capture_output=True, text=True,
                               check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", os.path.join(out, "sdl2c"), os.path.join(peers_dir, "sdl2c.c")] + sdl_flags,
                   check=True)
    subprocess.run(["cc", "-O3", "-march=native", "-DVARIANT=\"O3native\"", "-o", os.path.join(out, "limit_O3native"),
                    os.path.join(peers_dir, "limit.c")], check=True)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", PYGAME_HIDE_SUPPORT_PROMPT="1")
    py = "/usr/bin/python3"
    rows = []
    slow = ["--frames", "40", "--warmup", "5"]
    for scene, n, g, frames in scenes:
        base = ["--scene", scene, "--n", str(n)] + (["--groups", str(g)] if g else [])
        cmds = [[os.path.join(out, "sdl2c"), "--peer", "full"] + base]
        if scene == "S1b":
            cmds.append([os.path.join(out, "sdl2c"), "--peer", "dirty"] + base)
        if scene == "S2":
            cmds.append([py, os.path.join(peers_dir, "pg_peer.py"), "--peer", "overlap"] + base)
        else:
            cmds.append([py, os.path.join(peers_dir, "pg_peer.py"), "--peer", "full"] + base)
            if scene == "S1b" and n <= 100:
                cmds.append([py, os.path.join(peers_dir, "pg_peer.py"), "--peer", "ldirty"] + base)
        for c in cmds:
            log("  peer " + " ".join(os.path.basename(x) if i == 0 else x for i, x in enumerate(c)))
            r = run_json(c, env=env)
            if r:
                r["reps"] = 1
                rows.append(r)
    limits = []
    p = subprocess.run([os.path.join(out, "limit_O3native")], capture_output=True, text=True, check=True)
    for line in p.stdout.splitlines():
        if line.startswith("{"):
            limits.append(json.loads(line))
    return {"rows": rows, "limits": limits}


def peer_rows(peers, scene, n, g):
    return [r for r in peers["rows"] if r["scene"] == scene and r["n"] == n and r.get("groups") == g
            and r["w"] == 640 and r["h"] == 480 and r["depth"] == 32]


def fmt(v, digits=1):
    return "-" if v is None else ("%.*f" % (digits, v))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--peers", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--quick", action="store_true")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    start = time.time()
    scenes = QUICK if a.quick else FULL
    reps = 1 if a.quick else 3
    work = tempfile.mkdtemp(prefix="shots-", dir=a.out)

    log("== ours (%d run%s each, each its own process)" % (reps, "s" if reps > 1 else ""))
    mine = ours(a.build, scenes, reps, work)
    limits_ours = []
    p = subprocess.run([os.path.join(a.build, "ss_scenes"), "--limits"], capture_output=True, text=True)
    for line in p.stdout.splitlines():
        if line.startswith("{"):
            limits_ours.append(json.loads(line))
    if a.quick:
        log("== peers (quick: once each, only those the goals compare with)")
        peers = peers_quick(a.peers, os.path.join(a.out, "peers"), scenes)
    else:
        peers = peers_full(a.peers, os.path.join(a.out, "peers"))

    # ---- the table
    problems = []
    lines = ["| scene | N | G | ours Lua fps | ours C++ fps | best pygame (fps) | C full fps | C dirty fps "
             "| ours/best peer (C++) | ours/best peer (Lua) | limit fps | RSS MiB Lua / C++ / pygame | checks |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    limit_fps = {d.get("n"): d.get("frame_fps") for d in peers["limits"]
                 if d["peer"] == "limit-andor-O3native" and d["w"] == 640 and d["depth"] == 32}
    summary = {}
    for scene, n, g, frames in scenes:
        key = (scene, n, g)
        e = mine[key]
        cpp, lua = e.get("cpp"), e.get("lua")
        pr = peer_rows(peers, scene, n, g)
        pg = [r for r in pr if r["peer"].startswith("pygame")]
        c_full = next((r for r in pr if r["peer"] == "sdl2c-full"), None)
        c_dirty = next((r for r in pr if r["peer"] == "sdl2c-dirty"), None)
        best_pg = max(pg, key=lambda r: r["fps"]) if pg else None
        best = max(pr, key=lambda r: r["fps"]) if pr else None
        ref = REFERENCE.get(key)
        checks = []
        if ref and cpp:
            ok = cpp.get("crc5") == ref[0] and cpp.get("crc") == ref[1]
            if scene == "S2":
                ok = ok and cpp.get("coll_first10") == ref[2] and cpp.get("coll_sum40") == ref[3] \
                    and cpp.get("coll_sumF") == ref[4]
            checks.append("C++ " + ("ok" if ok else "WRONG"))
            if not ok:
                problems.append("C++ checksums differ for %s" % (key,))
        lc = e.get("lua_checks")
        if ref and lc:
            ok = lc.get("crc5") == ref[0] and lc.get("crc") == ref[1]
            if scene == "S2":
                ok = ok and lc.get("coll") == (ref[2], ref[3], ref[4])
            checks.append("Lua " + ("ok" if ok else "WRONG"))
            if not ok:
                problems.append("Lua checksums differ for %s: %s" % (key, lc))
        ratio_cpp = cpp["fps"] / best["fps"] if cpp and best else None
        ratio_lua = lua["fps"] / best["fps"] if lua and best else None
        rss = "%s / %s / %s" % (fmt(lua and lua.get("rss_mib")), fmt(cpp and cpp.get("rss_mib")),
                                fmt(best_pg and best_pg.get("rss_mib")))
        lines.append("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            scene, n, g or "-", fmt(lua and lua["fps"]), fmt(cpp and cpp["fps"]),
            "%s (%s)" % (best_pg["peer"].replace("pygame-", ""), fmt(best_pg["fps"])) if best_pg else "-",
            fmt(c_full and c_full["fps"]), fmt(c_dirty and c_dirty["fps"]),
            fmt(ratio_cpp, 2), fmt(ratio_lua, 2), fmt(limit_fps.get(n), 0), rss, ", ".join(checks) or "-"))
        summary[key] = {"cpp": cpp, "lua": lua, "pygame": best_pg, "c_full": c_full, "c_dirty": c_dirty}
    print("\n".join(lines))

    # ---- what our engine pays that the headless peers do not
    print()
    present = [e["cpp"].get("present_us") for e in mine.values() if e.get("cpp")]
    if present:
        pu = statistics.median(present)
        print("Copy of dirty cells to the window (the peers' dummy screens cost nothing): a whole 640x480 frame "
              "(24-bit frame buffer to the 32-bit window) takes %.0f us; every all-moving scene with N >= 1000 "
              "presents the whole frame each update." % pu)
        for key in (("S1", 1000, None), ("S1", 5000, None), ("S1b", 100, None)):
            s = summary.get(key)
            if s and s["cpp"]:
                print("  %s N=%d: %.3f ms per frame, of which at most %.3f ms presenting (%.0f %%)" % (
                    key[0], key[1], s["cpp"]["ms_per_frame"], pu / 1000, 100 * pu / 1000 / s["cpp"]["ms_per_frame"]))

    # ---- goals
    print()
    print("Goals (ratio = ours / target; 1.00 or more meets it):")

    def goal(text, key, target_row, factor=1.0, path="cpp"):
        s = summary.get(key)
        if not s or not s.get(path) or not s.get(target_row):
            print("  %-70s  not measured" % text)
            return
        r = s[path]["fps"] / (factor * s[target_row]["fps"])
        print("  %-70s  %6.2f  %s" % (text, r, "met" if r >= 1 else "NOT met"))

    for path in ("cpp", "lua"):
        tag = "C++" if path == "cpp" else "Lua"
        goal("S1 N=1000 >= 2x best pygame (%s)" % tag, ("S1", 1000, None), "pygame", 2.0, path)
        goal("S1 N=1000 >= C full redraw (%s)" % tag, ("S1", 1000, None), "c_full", 1.0, path)
        goal("S1 N=5000 >= C full redraw (%s)" % tag, ("S1", 5000, None), "c_full", 1.0, path)
        goal("S1b N=5000 >= 2x C full redraw (%s)" % tag, ("S1b", 5000, None), "c_full", 2.0, path)
        goal("S1b N=100 >= C dirty rectangles (%s)" % tag, ("S1b", 100, None), "c_dirty", 1.0, path)
        goal("S2 N=1000 G=2 >= C bitmask peer (%s)" % tag, ("S2", 1000, 2), "c_full", 1.0, path)
        goal("S2 N=1000 G=4 >= C bitmask peer (%s)" % tag, ("S2", 1000, 4), "c_full", 1.0, path)
        goal("S2 N=1000 G=2 >= 10x fastest pygame (%s)" % tag, ("S2", 1000, 2), "pygame", 10.0, path)
        goal("S2 N=1000 G=4 >= 10x fastest pygame (%s)" % tag, ("S2", 1000, 4), "pygame", 10.0, path)
        goal("S3 N=100 >= C full redraw (%s)" % tag, ("S3", 100, None), "c_full", 1.0, path)
    lim = {d["peer"]: d for d in limits_ours}
    andor = next((d for d in peers["limits"] if d["peer"] == "limit-andor-O3native" and d["w"] == 640
                  and d["depth"] == 32 and d.get("n") == 5000), None)
    if andor and "ours-maskedblit-platform" in lim:
        for name in ("ours-maskedblit-platform", "ours-maskedblit-module"):
            r = lim[name]["best_us"] / andor["best_us"]
            print("  %-70s  %6.2f  %s" % ("masked blit of 5000 32x32 (%s) within 1.5x AND+OR limit: time ratio"
                                          % name.split("-")[-1], r, "met" if r <= 1.5 else "NOT met"))
    if "ours-present-24to32" in lim and "ours-memcpy" in lim:
        r = lim["ours-present-24to32"]["best_us"] / lim["ours-memcpy"]["best_us"]
        print("  %-70s  %6.2f  %s" % ("full-frame copy (24-bit frame to 32-bit window) within 1.5x memcpy: time "
                                      "ratio", r, "met" if r <= 1.5 else "NOT met"))
    s = summary.get(("S1", 5000, None))
    if s and s.get("lua") and s.get("pygame"):
        r = s["lua"]["rss_mib"] / s["pygame"]["rss_mib"]
        print("  %-70s  %6.2f  %s" % ("peak RSS of spritehost on S1 N=5000 below pygame's: RSS ratio", r,
                                      "met" if r < 1 else "NOT met"))
    print()
    print("figures: medians of %d run(s), each its own process; limits: ours %s; peers' limit: %s" % (
        reps, ", ".join("%s %.0f us" % (d["peer"], d["best_us"]) for d in limits_ours),
        "%.0f us (limit-andor-O3native, 5000 sprites)" % andor["best_us"] if andor else "-"))
    print("wall time: %.0f s; results: %s" % (time.time() - start, a.out))
    if problems:
        print("VALIDATION: %d PROBLEM(S)" % len(problems))
        for p in problems:
            print("  " + p)
    else:
        print("VALIDATION: OK - our frame CRCs and S2 counts equal the reference values of scenes.md")
    with open(os.path.join(a.out, "ours.json"), "w") as fh:
        json.dump({"ours": {"%s/%s/%s" % k: v for k, v in mine.items()}, "limits": limits_ours}, fh, indent=1)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
