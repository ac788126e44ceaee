#!/bin/sh
# Runs one Windows program under Wine for ctest: quiet, in the given prefix, with the Wine
# session begun on no output.
#   sh cmake/wine-test.sh PREFIX PROGRAM.exe [ARGS...]
#
# The first program of a Wine session starts the server and the services that outlive it,
# and they keep the output they were given. ctest waits until a test's output closes, so
# the test that began a session would last until the session ends (a parallel run: one
# slot held to the end; a serial one: a new session and three seconds more per test).
# Beginning the session here, once, under a lock and on /dev/null, leaves every test its
# own time; the session lives ten seconds past its last program.
set -e
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift
mkdir -p "$WINEPREFIX"
(
    flock 9
    # The session must not inherit the lock either.
    if wineserver -p10 </dev/null >/dev/null 2>&1 9>&-; then
        wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX/.session-lock"
exec wine "$@"
