#!/usr/bin/env bash
# The library built against an installed ROOT, tested with the stand-in ROOT
# of this folder: builds and installs the stand-in, builds and installs the
# library with TESRAK_ROOT=system against it, checks that libtesrak defines
# none of ROOT's classes, and runs a program that uses both, built through
# the CMake package and through pkg-config. Given the build folder of a
# bundled build, also runs that program on the bundled library with the
# stand-in's libraries loaded first, whose classes have the same names.
#   check_system_root.sh SOURCE_DIR WORK_DIR [JOBS [BUNDLED_BUILD_DIR]]
set -euo pipefail
# (Pipes end in grep without -q: with pipefail, grep -q leaving early can kill
# the writer with SIGPIPE and fail a check that matched.)
src=$(cd "$1" && pwd) work=$2 jobs=${3:-2} bundled=${4:-}
here=$src/tests/fake_root
rm -rf "$work" && mkdir -p "$work" && work=$(cd "$work" && pwd)
# ROOT lives outside the source tree, as a real one would (CMake adds only
# folders outside the project to the installed library's RUNPATH).
rootdir=$(mktemp -d "${TMPDIR:-/tmp}/tesrak-standin-root.XXXXXX")
trap 'rm -rf "$rootdir"' EXIT
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; return 1; }; }

echo "-- the stand-in ROOT"
quiet cmake -S "$here" -B "$work/root-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$rootdir"
quiet cmake --build "$work/root-build" -j "$jobs"
quiet cmake --install "$work/root-build"

echo "-- the library with TESRAK_ROOT=system"
quiet cmake -S "$src" -B "$work/tesrak-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESRAK_WERROR=ON \
      -DTESRAK_ROOT=system -DCMAKE_PREFIX_PATH="$rootdir" -DCMAKE_INSTALL_PREFIX="$work/tesrak" \
      -DCMAKE_INSTALL_LIBDIR=lib -DTESRAK_BUILD_TESTS=OFF -DTESRAK_BUILD_EXAMPLES=OFF -DTESRAK_BUILD_PYTHON=OFF
grep -q "ROOT classes: ROOT 6.99.0" "$work/log" || { cat "$work/log"; echo "system ROOT not chosen"; exit 1; }
quiet cmake --build "$work/tesrak-build" -j "$jobs"
quiet cmake --install "$work/tesrak-build"

echo "-- libtesrak defines no ROOT class and installs no layer of its own"
lib=$work/tesrak/lib/libtesrak.so
if nm -D --defined-only "$lib" | c++filt | grep -E '(^| )(TObject|TVector3|TString|TRandom3?)(::|$)|gRandom|tesrak_rootcompat'; then
  echo "libtesrak defines ROOT's names"; exit 1
fi
"$src/tests/symbols/check_exports.sh" "$lib" Tesrak "$src/include"
if ls "$work/tesrak/lib" | grep -q rootcompat || [ -e "$work/tesrak/include/tesrak/root" ]; then
  echo "the ROOT-compatible layer was installed"; exit 1
fi
readelf -d "$lib" | grep 'libPhysics.so' >/dev/null || { echo "libtesrak does not link ROOT's libPhysics"; exit 1; }

echo "-- a program using ROOT and the library (CMake package; ROOT found through it)"
quiet cmake -S "$here/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/tesrak"
quiet cmake --build "$work/consumer"
env -u TESRAK_DATA_DIR "$work/consumer/consumer"

echo "-- the same program through pkg-config"
readelf -d "$lib" | grep "RUNPATH.*$rootdir/lib" >/dev/null || { echo "libtesrak does not find ROOT by its RUNPATH"; exit 1; }
export PKG_CONFIG_PATH=$work/tesrak/lib/pkgconfig
g++ "$here/consumer/consumer.cxx" -o "$work/consumer/consumer_pc" $(pkg-config --cflags --libs tesrak) \
    -Wl,-rpath,"$work/tesrak/lib" -Wl,-rpath,"$rootdir/lib"
env -u TESRAK_DATA_DIR "$work/consumer/consumer_pc" | tail -1

[ -n "$bundled" ] || exit 0
echo "-- the bundled library, with the stand-in's TVector3, TRandom and gRandom loaded first"
g++ -std=c++17 "$here/consumer/consumer.cxx" -o "$work/consumer/consumer_beside" \
    -I"$src/include" -I"$bundled/include" -I"$src/rootcompat/include" \
    -Wl,--no-as-needed -L"$rootdir/lib" -lPhysics -lMathCore -lCore \
    -L"$bundled" -L"$bundled/rootcompat" -ltesrak -ltesrak_rootcompat \
    -Wl,-rpath,"$rootdir/lib:$bundled:$bundled/rootcompat"
ldd "$work/consumer/consumer_beside" | grep libPhysics >/dev/null || { echo "the stand-in is not loaded"; exit 1; }
env -u TESRAK_DATA_DIR "$work/consumer/consumer_beside" | tail -1
