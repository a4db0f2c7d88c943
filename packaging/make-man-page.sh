#!/bin/sh
# Writes the manual page of mendora-cli from its own --help texts: the program's, then each
# command's as the program lists them.
#   make-man-page.sh CLI OUT     OUT (roff) and OUT.gz; CLI is the built mendora-cli
set -eu
cli=$1
out=$2
bindir=$(cd "$(dirname "$cli")" && pwd)
# Run by its bare name, so that the usage lines read "mendora-cli ..." and not the build path.
run() { PATH="$bindir:$PATH" "$(basename "$cli")" "$@"; }

# One --help text as man macros: its first line a paragraph, the usage line, each heading
# ("Options:") a paragraph of its own and each entry a tagged paragraph, its name in bold.
# Every word of the text is kept, in order.
to_roff() {
  awk '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      sub(/^[.'\'']/, "\\\\\\&&", s)
      return s
    }
    function tag(name,   word, rest) {
      word = name; rest = ""
      if (match(name, / /)) { word = substr(name, 1, RSTART - 1); rest = substr(name, RSTART) }
      return "\\fB" esc(word) "\\fR" esc(rest)
    }
    NR == 1 { print ".PP"; print esc($0); next }
    /^[ \t]*$/ { next }
    /^Usage: / { sub(/^Usage: /, ""); print ".PP"; print "Usage: \\fB" esc($0) "\\fR"; next }
    /^[^ ]/ { print ".PP"; print "\\fI" esc($0) "\\fR"; next }
    {
      line = $0
      sub(/^ +/, "", line)
      indent = length($0) - length(line)
      if (indent > 4) { print esc(line); next }       # a description under a long name
      if (match(line, /  +/)) {
        name = substr(line, 1, RSTART - 1); text = substr(line, RSTART + RLENGTH)
        print ".TP"; print tag(name); print esc(text)
      } else {
        print ".TP"; print tag(line)
      }
    }'
}

version=$(run --version | awk '{ print $NF }')
summary=$(run --help | sed -n '1s/^mendora-cli: //p')
commands=$(run --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || { echo "make-man-page: $cli lists no commands" >&2; exit 1; }

{
  printf '%s\n' ".TH MENDORA\\-CLI 1 \"\" \"mendora\\-cli $version\" \"User Commands\""
  echo ".nh"
  echo ".ad l"
  echo ".SH NAME"
  printf '%s\n' "mendora\\-cli \\- $(printf '%s\n' "$summary" | sed 's/-/\\-/g')"
  echo ".SH SYNOPSIS"
  printf '%s\n' "\\fBmendora\\-cli\\fR [\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]"
  echo ".SH DESCRIPTION"
  run --help | to_roff
  echo ".SH COMMANDS"
  for command in $commands; do
    printf '%s\n' ".SS $(printf '%s\n' "$command" | sed 's/-/\\-/g')"
    run "$command" --help | to_roff
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
gzip -9nc "$out" >"$out.gz"
