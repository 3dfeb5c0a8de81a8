#!/usr/bin/env bash
# Quillbrook.exe against the stand-in runtime: what the engine side does with
# requests that come odd, with a runtime older than request source kinds, and with
# files dropped where the shell's own drop target could not be put.
#   check_engine_requests.sh <build> body
#     POSTs that come without a content stream are read as empty and said on standard
#     error once per page: twice on one page is one line, a new page says it again;
#     a POST with its body says nothing
#   check_engine_requests.sh <build> old-runtime
#     without source kinds the filters are the old ones, and every script the shell
#     gives a document (the message port, the bridge's) runs only in the top-level
#     document and frames of its origin, which are the ones whose requests such a
#     runtime passes to the shell; with source kinds they run everywhere
#   check_engine_requests.sh <build> drop
#     the engine is told to take no external drop, so a file dropped on one of its
#     windows that the shell's target could not take over never reaches the page
source "$(dirname "$0")/wine-gui.sh"
source "$(dirname "$0")/stand-in.sh"
build=$1 mode=$2
wine_gui_start "$build" "engine-requests-$mode"
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT
stand_in_install "$build"

log=$work/calls.log
QB_STANDIN_LOG=$(winepath -w "$log")
QB_STANDIN_SCRIPT=$(winepath -w "$work/commands")
export QB_STANDIN_LOG QB_STANDIN_SCRIPT
headers='Content-Type: application/json%0AKavri-Invoke-Key: @KEY@%0AOrigin: https://erp.quillbrook.app%0AKavri-Callback: 1%0AKavri-Error: 2%0A'
case $mode in
  body)
    printf 'request\tPOST\thttp://ipc.localhost/plugin%%3Aapp%%7Cversion\t%s\t\n' "$headers" >"$work/commands"
    printf 'request\tPOST\thttp://ipc.localhost/plugin%%3Aapp%%7Cname\t%s\t\n' "$headers" >>"$work/commands"
    printf 'request\tPOST\thttp://ipc.localhost/plugin%%3Awindow%%7Cset_title\t%s\t{}\n' "$headers" >>"$work/commands"
    printf 'navigation-starting\nrequest\tPOST\thttp://ipc.localhost/plugin%%3Aapp%%7Cversion\t%s\t\n' "$headers" >>"$work/commands"
    printf 'settle\t5000\nclose-window\n' >>"$work/commands"
    ;;
  old-runtime)
    export QB_STANDIN_NO_SOURCE_KINDS=1
    printf 'close-window\n' >"$work/commands"
    ;;
  drop)
    printf 'drop-file\nclose-window\n' >"$work/commands"
    ;;
  *) echo "body, old-runtime or drop, not $mode" >&2; exit 2 ;;
esac
status=0
timeout 60 wine "$build/app/Quillbrook.exe" >"$work/out" 2>&1 || status=$?
tr -d '\r' <"$work/out" >"$work/stderr"

show() {
  echo "--- calls:" >&2
  cat "$log" >&2 || true
  echo "--- program output:" >&2
  cat "$work/stderr" >&2
}
has() { grep -qxF -- "$1" "$log" || { echo "missing call: $1" >&2; show; exit 1; }; }
fail() { echo "$1" >&2; show; exit 1; }
grep -q 'Unhandled exception\|page fault' "$work/stderr" && fail "the program crashed"
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qE '^navigate	https://[^	]*/login$' "$log" || fail "not navigated to the sign-in address"
# The bridge's scripts carry the guard only where the runtime needs it.
scripts=$(grep -c '^script' "$log" || true)
guarded=$(grep '^script' "$log" | grep -cF 'window.top === window || window.top.origin === window.origin' || true)

if [ "$mode" = body ]; then
  said='quillbrook: a POST came without its body (the engine gave no content stream); read as empty: '
  [ "$(grep -cF "$said" "$work/stderr" || true)" -eq 2 ] ||
    fail "a POST without its body stream not said exactly once for each of the two pages"
  grep -qxF "${said}http://ipc.localhost/plugin:app|version" "$work/stderr" || fail "not said with its address"
  # Read as empty, it is answered as an empty body is: the JSON parser's failure.
  for id in 1 2 4; do
    grep -qE "^response	$id	500	" "$log" || fail "request $id, without its body stream, not answered as an empty body"
  done
  grep -qE '^response	3	200	' "$log" || fail "the POST with its body not answered as usual"
  [ "$guarded" -eq 0 ] || fail "scripts guarded on a runtime with source kinds"
  exit 0
fi
if [ "$mode" = old-runtime ]; then
  ! grep -q '^filter-with-kinds' "$log" || fail "source kinds asked of a runtime without them"
  has "$(printf 'filter\thttp://kavri.*\t0\t0')"
  has "$(printf 'filter\thttp://ipc.*\t0\t0')"
  [ "$scripts" -ge 2 ] && [ "$guarded" -eq "$scripts" ] ||
    fail "$guarded of $scripts scripts kept from the frames the filters cannot see"
  grep -m1 '^script' "$log" | grep -qF 'window.chrome' || fail "the message port is not the first script"
  exit 0
fi
has "$(printf 'controller\tAllowExternalDrop\t0')"
has "$(printf 'dropped-file-reaches-page\t0')"
