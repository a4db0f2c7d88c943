#!/bin/sh
# cmake --install of the build tree into a scratch prefix: the programs alone in bin/, their
# data files where the installed programs find them, valid desktop entries whose programs and
# icons are installed, mendora-cli --version, a manual page for each program and that of
# mendora-cli word for word as the installed program's --help texts.
#   install-test.sh BUILD_DIR VERSION GUI(ON|OFF)
set -eu
build=$1
version=$2
gui=$3
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install-test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

programs="mendora-cli"
[ "$gui" = ON ] && programs="mendora Quillet mendora-cli"
listed=$(ls "$prefix/bin" | sort | tr '\n' ' ')
expected=$(printf '%s\n' $programs | sort | tr '\n' ' ')
[ "$listed" = "$expected" ] || fail "bin/ holds '$listed', not the programs '$expected'"
for program in $programs; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

if [ "$gui" = ON ]; then
  # The files the desktop programs read at run time, in the data folder and only there.
  for name in MendoraMz.lang MendoraMf.lang MendoraMe.lang MendoraBusy.gif mendora-help.html; do
    [ -s "$prefix/share/mendora/$name" ] || fail "share/mendora/$name is missing"
  done
  for entry in "$prefix"/share/applications/*.desktop; do
    [ -f "$entry" ] || fail "no desktop entry in share/applications"
    desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$prefix/bin/$program" ] || fail "$entry starts $program, which is not installed"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for size in 16 32 48 256; do
      png="$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png"
      file -b "$png" | grep -q "^PNG image data, $size x $size," ||
        fail "$png is not a $size x $size PNG: $(file -b "$png")"
    done
  done
  [ "$(ls "$prefix"/share/applications | wc -l)" -eq 2 ] || fail "not two desktop entries"
  # Started from the prefix, with nothing beside them, the programs find their data files:
  # still running after some seconds rather than ended for want of a language pack.
  for program in mendora Quillet; do
    status=0
    QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/$program" >"$prefix/$program.log" 2>&1 ||
      status=$?
    [ "$status" -eq 124 ] || fail "bin/$program ended with status $status: $(cat "$prefix/$program.log")"
  done
fi

out=$("$prefix/bin/mendora-cli" --version) || fail "mendora-cli --version failed"
[ "$out" = "mendora-cli $version" ] || fail "mendora-cli --version printed '$out'"

# A manual page for every program, shown by man without a warning.
for program in $programs; do
  page="$prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "the manual page of $program is not installed as $page"
  LC_ALL=C MANWIDTH=80 man -l "$page" >"$prefix/$program.txt" 2>"$prefix/man.err" ||
    fail "man cannot show $page: $(cat "$prefix/man.err")"
  [ ! -s "$prefix/man.err" ] || fail "man warns about $page: $(cat "$prefix/man.err")"
done
env PATH="$prefix/bin:$PATH" "$here/man-page-matches-help.sh" "$prefix/mendora-cli.txt" mendora-cli
