#!/bin/sh
# Checks a rendered manual page of mendora-cli against the program's --help texts: the page
# holds the program's text and, under each command's heading, that command's text, word for
# word in the same order (line breaks and indentation aside).
#   man-page-matches-help.sh PAGE_TEXT CLI...   CLI... runs mendora-cli by its bare name
set -eu
page_text=$1
shift
words() { tr -s ' \t\n' '   ' | sed 's/^ //; s/ $//'; }
page=$(words <"$page_text")
fail=0
check() {  # check WHAT WORDS
  case " $page " in
    *" $2 "*) ;;
    *) echo "man page: $1 is not in the page as --help prints it:" >&2
       printf '%s\n' "$2" >&2
       fail=1 ;;
  esac
}
top=$("$@" --help | words)
check "the program's --help" "$top"
commands=$("$@" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || { echo "man page: $* --help lists no commands" >&2; exit 1; }
for command in $commands; do
  check "$command --help" "$command $("$@" "$command" --help | words)"
done
exit $fail
