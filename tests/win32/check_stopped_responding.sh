#!/usr/bin/env bash
# Quillbrook.exe against the stand-in runtime, with a page whose renderer keeps
# ending: three reloads, then the shell's own page (the fourth and the fifth
# crash within a minute, the fifth being that page's own renderer), the first
# address tried again by itself once the minute's pause is over, and the shell's
# page again, with the next, longer pause, when that try ends too. The window is
# then closed and the program ends with 0. Takes a little over a minute: the
# Windows program has no switch that shortens its pauses.
#   check_stopped_responding.sh <build>
source "$(dirname "$0")/wine-gui.sh"
source "$(dirname "$0")/stand-in.sh"
build=$1
wine_gui_start "$build" stopped-responding
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT
stand_in_install "$build"

log=$work/calls.log
cp "$(dirname "$0")/stand_in_runtime/stopped_responding.commands" "$work/commands"
QB_STANDIN_LOG=$(winepath -w "$log")
QB_STANDIN_SCRIPT=$(winepath -w "$work/commands")
export QB_STANDIN_LOG QB_STANDIN_SCRIPT
status=0
timeout 120 wine "$build/app/Quillbrook.exe" >"$work/out" 2>&1 || status=$?
tr -d '\r' <"$work/out" >"$work/stderr"

show() {
  echo "--- calls:" >&2
  cat "$log" >&2 || true
  echo "--- program output:" >&2
  cat "$work/stderr" >&2
}
fail() { echo "$1" >&2; show; exit 1; }
section() { sed -n "/^mark	$1\$/,/^mark	$2\$/p" "$log"; }
# The shell's page as the stand-in logged its navigation ('%' written as %25).
own_page() { grep -E '^navigate	data:text/html;charset=utf-8,' || true; }

grep -q 'Unhandled exception\|page fault' "$work/stderr" && fail "the program crashed"
! grep -qE '^(wrong-thread|handler-without-its-id|unexpected-handler)' "$log" ||
  fail "calls the runtime refuses"
[ "$status" -eq 0 ] || fail "exit status $status"
first=$(grep -m1 '^navigate	' "$log" | cut -f2)
[ -n "$first" ] && [[ "$first" != data:* ]] || fail "no first address"

[ "$(section crashes fifth | grep -c '^reload$')" -eq 3 ] || fail "not three reloads before the shell's page"
page=$(section crashes fifth | own_page)
[ "$(grep -c . <<<"$page")" -eq 1 ] || fail "the fourth crash did not show the shell's page (once)"
# Its texts, and "Try again" a plain link to the first address.
encoded_first=$(node -e 'process.stdout.write(encodeURIComponent(process.argv[1]).replace(/[!*()\x27]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase()).replace(/%/g, "%25"))' "$first")
for text in 'Quillbrook%2520stopped%2520responding' 'tried%2520again%2520by%2520itself%2520in%25201%2520minute.' \
  "%253Ca%2520href%253D%2522$encoded_first%2522%253ETry%2520again%253C%252Fa%253E"; do
  grep -qF -- "$text" <<<"$page" || fail "the shell's page lacks $text"
done
# The fifth, the shell's page's own renderer: shown again, with the same try.
[ "$(section fifth pause | own_page | grep -c 'in%25201%2520minute.')" -eq 1 ] ||
  fail "the shell's page was not shown again for its own renderer"
! section crashes not-yet | grep -qxF "$(printf 'navigate\t%s' "$first")" ||
  fail "the first address was tried again before the pause was over"
section not-yet tried | grep -qxF "$(printf 'navigate\t%s' "$first")" ||
  fail "the first address was not tried again by itself after the pause"
grep -qF 'quillbrook: trying the page of main again' "$work/stderr" || fail "the try was not reported"
# That try ended too: the shell's page again, now with a longer pause.
section tried end | own_page | grep -qF 'in%25202%2520minutes.' ||
  fail "a failed try did not bring the shell's page back with the next pause"
! grep -q '^reload$' <(section fifth end) || fail "reloaded past the budget"
echo "shell's page after the fourth crash, retried by itself after the pause"
