#!/usr/bin/env python3
"""A seeded random sample of mutants over the sources, each built and run against the
native test suites: which ones the tests kill, which survive.

  mutants.py [--count N] [--seed S] [--paths DIR ...] [--jobs J] [--workers W] [--asan] [--keep DIR]

Each mutant changes one place of one source file: a comparison flipped (< to <=, == to
!=, ...), + and - swapped, && and || swapped, an integer constant moved by one, a
condition inverted, a boolean result inverted, or a statement deleted. Sites are drawn
uniformly over all places of all files under --paths (comments, preprocessor lines and
static_asserts are never mutated). The sources are those of git HEAD, copied to a
scratch folder, so the working tree is never touched.

Per mutant: the build fails (stillborn, not counted), a suite fails or times out
(killed, with the failing tests named), or every suite passes (survived: a gap in the
tests, or an equivalent mutant that no test can tell apart, which is for a reader to
judge). The score is killed / (killed + survived). With --asan, a mutant that every native
suite lets through is built and run on the ASan+UBSan suites too, as ./run test does. With
--workers W, W mutants are judged at once, each in a scratch copy with builds of its own, the
--jobs shared among them.
"""
import argparse
import concurrent.futures
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PATHS = ["module/surface", "module/collision", "module/bitmap", "module/sprite", "platform/soft", "runner"]

RELOPS = {"<=": "<", ">=": ">", "==": "!=", "!=": "==", "<": "<=", ">": ">="}
BINARY = re.compile(r"(?<=\s)(<=|>=|==|!=|<|>|\+|-|&&|\|\|)(?=\s)")
INTEGER = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
IF_COND = re.compile(r"\b(if|while) \(")
BOOL_RETURN = re.compile(r"\breturn (true|false);")


def code_lines(text):
    """(line index, line) of the lines that hold code, with // comments cut off."""
    out = []
    in_block = False
    for i, line in enumerate(text.split("\n")):
        s = line
        if in_block:
            end = s.find("*/")
            if end < 0:
                continue
            s = " " * (end + 2) + s[end + 2:]
            in_block = False
        start = s.find("/*")
        if start >= 0 and s.find("*/", start) < 0:
            s = s[:start]
            in_block = True
        cut = s.find("//")
        if cut >= 0:
            s = s[:cut]
        stripped = s.strip()
        if not stripped or stripped.startswith("#") or "static_assert" in s or '"' in s:
            continue
        out.append((i, s))
    return out


def matching_paren(s, open_at):
    depth = 0
    for k in range(open_at, len(s)):
        if s[k] == "(":
            depth += 1
        elif s[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def sites_of(text, deletions=True):
    """Every mutation site: (line index, start, end, replacement, description). Statement
    deletions only where asked (in function bodies of .cpp files: an indented line)."""
    sites = []
    for i, s in code_lines(text):
        for m in BINARY.finditer(s):
            op = m.group(1)
            if op in RELOPS:
                rep = RELOPS[op]
            elif op == "+":
                rep = "-"
            elif op == "-":
                rep = "+"
            elif op == "&&":
                rep = "||"
            else:
                rep = "&&"
            sites.append((i, m.start(1), m.end(1), rep, "%s -> %s" % (op, rep)))
        for m in INTEGER.finditer(s):
            n = int(m.group(1))
            for rep in (n + 1, n - 1):
                if rep >= 0:
                    sites.append((i, m.start(1), m.end(1), str(rep), "%d -> %d" % (n, rep)))
        for m in IF_COND.finditer(s):
            open_at = m.end() - 1
            close = matching_paren(s, open_at)
            if close > open_at:
                cond = s[open_at + 1:close]
                sites.append((i, open_at + 1, close, "!(%s)" % cond, "%s condition inverted" % m.group(1)))
        for m in BOOL_RETURN.finditer(s):
            rep = "false" if m.group(1) == "true" else "true"
            sites.append((i, m.start(1), m.end(1), rep, "return %s -> %s" % (m.group(1), rep)))
        st = s.strip()
        if deletions and s.startswith(" ") and st.endswith(";") and \
                not st.startswith(("return", "case", "default", "break", "continue")) and \
                "{" not in st and "}" not in st:
            sites.append((i, 0, len(s), "", "statement deleted"))
    return sites


def apply(text, site):
    lines = text.split("\n")
    i, start, end, rep, _ = site
    if rep == "" and start == 0:
        lines[i] = ""  # the whole statement goes; a cut comment is lost with it
    else:
        lines[i] = lines[i][:start] + rep + lines[i][end:]
    return "\n".join(lines)


def run(cmd, cwd, timeout=None, env=None):
    full_env = dict(os.environ, **env) if env else None
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout,
                           env=full_env)
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired as e:
        return -1, (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")


def failing_tests(ctest_output):
    names = re.findall(r"^\s*\d+ - (\S+) \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)", ctest_output,
                       re.M)
    return sorted({n for n, _ in names})


class Copy:
    """One scratch copy of the sources with its own builds; a worker mutates only its own."""

    def __init__(self, folder, asan):
        self.src = os.path.join(folder, "src")
        self.native = os.path.join(self.src, "build", "native")
        self.asan = os.path.join(self.src, "build", "asan") if asan else None


def make_copy(scratch, k, asan):
    copy = Copy(os.path.join(scratch, "copy-%d" % k), asan)
    if not os.path.isdir(copy.src):
        os.makedirs(copy.src)
        archive = subprocess.run(["git", "archive", "HEAD"], cwd=ROOT, stdout=subprocess.PIPE, check=True).stdout
        subprocess.run(["tar", "-x", "-C", copy.src], input=archive, check=True)
    shared = os.path.join(os.path.dirname(ROOT), "shared")
    link = os.path.join(os.path.dirname(copy.src), "shared")
    if os.path.isdir(shared) and not os.path.exists(link):
        os.symlink(shared, link)
    return copy


# The sanitizers' settings of ./run test.
SANITIZER_ENV = {
    "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0",
    "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % os.path.join(ROOT, "tests", "sanitizer", "lsan.supp"),
    "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
    "SDL_RENDER_DRIVER": "software",
    "SDL_FRAMEBUFFER_ACCELERATION": "0",
}


def build_and_test(src, build, jobs, timeout, env=None):
    """(code, output, stage): stage is "build" when the build failed, else "test"."""
    code, out = run(["cmake", "--build", build, "-j", str(jobs)], src)
    if code != 0:
        return code, out, "build"
    code, out = run(["ctest", "-j", str(jobs), "--timeout", str(timeout)], build, timeout=timeout * 4, env=env)
    return code, out, "test"


def prepare(copy, jobs, timeout):
    """Configures and builds a copy and runs its unmutated suites; an error text or None."""
    presets = [("native", copy.native, None, ["-DSS_BUILD_BENCH=OFF"])]
    if copy.asan:
        presets.append(("asan", copy.asan, SANITIZER_ENV, []))
    for preset, build, env, extra in presets:
        code, out = run(["cmake", "--preset", preset] + extra, copy.src)
        if code != 0:
            return "configure %s failed:\n%s" % (preset, out[-3000:])
        code, out, stage = build_and_test(copy.src, build, jobs, timeout, env)
        if code != 0:
            return "the unmutated sources %s (%s):\n%s" % (
                "do not build" if stage == "build" else "fail their tests", preset, out[-3000:])
    return None


def judge(copy, f, text, site, jobs, timeout):
    """Builds and tests one mutant in a copy; the copy's file is restored afterwards."""
    with open(f, "w") as fh:
        fh.write(apply(text, site))
    try:
        code, out, stage = build_and_test(copy.src, copy.native, jobs, timeout)
        if stage == "build":
            return "stillborn", "stillborn"
        suite = "native"
        if code == 0 and copy.asan:
            code, out, stage = build_and_test(copy.src, copy.asan, jobs, timeout, SANITIZER_ENV)
            if stage == "build":
                return "stillborn", "stillborn"
            suite = "asan"
        if code == 0:
            return "survived", "SURVIVED"
        names = failing_tests(out) if code > 0 else ["(timeout of the whole run)"]
        return "killed", "killed (%s) by %s" % (suite, ", ".join(names[:4]) + (" ..." if len(names) > 4 else ""))
    finally:
        with open(f, "w") as fh:
            fh.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, default=45)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--paths", nargs="+", default=DEFAULT_PATHS)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="build and test jobs in all")
    ap.add_argument("--workers", type=int, default=1, help="mutants judged at once, each in a copy of its own")
    ap.add_argument("--asan", action="store_true",
                    help="a mutant the native suites let through is tried on the ASan+UBSan suites too")
    ap.add_argument("--timeout", type=int, default=300, help="seconds per mutant's test run")
    ap.add_argument("--keep", help="scratch folder to use and keep (default: a temporary one, removed)")
    args = ap.parse_args()

    scratch = args.keep or tempfile.mkdtemp(prefix="ss-mutants-")
    workers = max(1, args.workers)
    jobs = max(1, args.jobs // workers)
    copies = [make_copy(scratch, k, args.asan) for k in range(workers)]

    # The sites, read from the first copy; every copy holds the same files.
    base = copies[0].src
    files = []
    for p in args.paths:
        for dirpath, _, names in os.walk(os.path.join(base, p)):
            for n in sorted(names):
                if n.endswith((".cpp", ".h")):
                    files.append(os.path.relpath(os.path.join(dirpath, n), base))
    files.sort()
    all_sites = []
    texts = {}
    for f in files:
        with open(os.path.join(base, f)) as fh:
            texts[f] = fh.read()
        all_sites += [(f, s) for s in sites_of(texts[f], f.endswith(".cpp"))]
    rng = random.Random(args.seed)
    picks = rng.sample(all_sites, min(args.count, len(all_sites)))
    print("mutants: %d of %d sites in %d files, seed %d, %d workers of %d jobs%s" % (
        len(picks), len(all_sites), len(files), args.seed, workers, jobs, ", ASan too" if args.asan else ""),
        flush=True)

    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for error in pool.map(lambda c: prepare(c, jobs, args.timeout), copies):
            if error:
                sys.exit(error)

    free = queue.Queue()
    for c in copies:
        free.put(c)
    lock = threading.Lock()
    tally = {"killed": 0, "survived": 0, "stillborn": 0}
    done = [0]

    def one(k, pick):
        rel, site = pick
        copy = free.get()
        try:
            outcome, verdict = judge(copy, os.path.join(copy.src, rel), texts[rel], site, jobs, args.timeout)
        finally:
            free.put(copy)
        original = texts[rel].split("\n")[site[0]].strip()
        with lock:
            tally[outcome] += 1
            done[0] += 1
            print("%3d  %-40s %-28s %s\n       %s" % (k, "%s:%d" % (rel, site[0] + 1), site[4], verdict,
                                                    original[:110]), flush=True)

    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        list(pool.map(lambda a: one(*a), enumerate(picks, 1)))

    killed, survived, stillborn = tally["killed"], tally["survived"], tally["stillborn"]
    live = killed + survived
    print("\nkilled %d, survived %d, stillborn %d: score %d of %d (%.0f%%)" %
          (killed, survived, stillborn, killed, live, 100.0 * killed / live if live else 100.0))
    if not args.keep:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
