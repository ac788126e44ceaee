#!/usr/bin/env bash
# The installed tree, as `cmake --install` lays it out and as the Debian package carries it,
# each unpacked into a fresh root: every example plays there headless for a few frames,
# from a folder outside the source and build trees, in an empty environment.
#   installed_examples.sh BUILD_DIR CMAKE CPACK GIF_CHECK EXAMPLES_SOURCE_DIR
set -euo pipefail
build=$1 cmake=$2 cpack=$3 gif_check=$4 examples_src=$5
work=$(mktemp -d /tmp/spritehost-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
frames=5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Plays every example of the tree under PREFIX (bin/, lib/, share/).
play_examples() {  # PREFIX LABEL
    local prefix=$1 label=$2
    local examples=$prefix/share/spritehost/examples
    if ! diff <(cd "$examples_src" && find . -type f | sort) <(cd "$examples" && find . -type f | sort); then
        fail "$label: the installed examples are not the source folder's"
    fi
    [ -f "$prefix/share/doc/spritehost/README.md" ] || fail "$label: no share/doc/spritehost/README.md"

    # The platform library comes from the tree itself, whatever the build folder holds.
    local soft
    soft=$(env -i PATH=/usr/bin:/bin ldd "$prefix/bin/spritehost" | awk '$1 == "libwin32soft.so" {print $3}')
    if [ "$(realpath -m "$soft")" != "$(realpath "$prefix")/lib/spritehost/libwin32soft.so" ]; then
        fail "$label: libwin32soft.so resolves to '$soft'"
    fi

    local run=$work/$label-run scene name said read
    mkdir -p "$run"
    while IFS= read -r scene; do
        name=$(basename "$scene" .lua)
        if ! said=$(cd "$run" && env -i PATH=/usr/bin:/bin HOME="$run" \
                    "$prefix/bin/spritehost" "$scene" --frames $frames --out "$name.gif" 2>&1); then
            fail "$label: $scene failed: $said"
            continue
        fi
        if ! read=$("$gif_check" "$run/$name.gif" 2>&1); then
            fail "$label: $name.gif: $read"
            continue
        fi
        # What the file holds is what spritehost reported writing, and no more frames than asked.
        grep -qF "wrote $name.gif $read" <<<"$said" || fail "$label: $name.gif holds $read; spritehost said: $said"
        [[ $read =~ ^\(([0-9]+)\ frames ]] && [ "${BASH_REMATCH[1]}" -le $frames ] ||
            fail "$label: $name.gif holds $read, more than $frames frames"
        echo "$label: $name.gif $read"
    done < <(find "$examples" -name '*.lua' | sort)
}

DESTDIR="$work/installed" "$cmake" --install "$build" --prefix /usr >/dev/null
play_examples "$work/installed/usr" install

if ! packed=$(cd "$build" && "$cpack" -G DEB -B "$work/package" 2>&1); then
    echo "$packed"
    fail "package: cpack failed"
fi
debs=("$work"/package/spritehost_*_"$(dpkg --print-architecture)".deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "package: expected one spritehost_<version>_<arch>.deb, found: $(ls "$work/package")"
else
    dpkg-deb -x "${debs[0]}" "$work/unpacked"
    play_examples "$work/unpacked/usr" package
fi

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
