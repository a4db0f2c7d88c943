#!/bin/sh
# Builds the Debian package mendora_VERSION_ARCH.deb: a Release build installed under /usr, put
# together by CPack, its dependencies computed by dpkg-shlibdeps. Writes the package into the
# build folder (build-package/, or $MENDORA_PACKAGE_DIR) and prints its path.
#   package.sh [CMAKE_OPTION...]    extra options go to CMake's configure step
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MENDORA_PACKAGE_DIR:-$top/build-package}
"$top/scripts/install-deps.sh" --package
# Debian's compiler and linker flags (hardening: stack protector, fortified functions, full
# RELRO with immediate binding), as a package built by the Debian tools gets them.
DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
export DEB_BUILD_MAINT_OPTIONS
cxxflags="$(cd "$top" && dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
gen=""
command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ] && gen="-G Ninja"
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" $gen -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DMENDORA_BUILD_TESTS=OFF -DMENDORA_BUILD_BENCH=OFF "$@"
cmake --build "$build" --parallel "${MENDORA_JOBS:-2}"
rm -f "$build"/mendora_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/mendora_*.deb
