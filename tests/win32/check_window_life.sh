#!/usr/bin/env bash
# Quillbrook.exe against the stand-in runtime (see check_webview2.sh) in what the
# user does to its window while the engine works:
#   check_window_life.sh <build> modal <move|menu>
#     requests and native messages in bursts while the window is in the system's move
#     loop (started from the keyboard) or its system menu is held open: every answer
#     comes while the loop still runs, not once the user lets go
#   check_window_life.sh <build> closing <environment|controller|script:<n>|restart:script:<n>>
#     the user closes the window while that step of its webview's set-up waits for
#     the engine (with restart:, of its set-up again after the browser process
#     ended): the program ends with 0, nothing crashes, nothing is called on a
#     controller that was closed (or whose window went)
#   check_window_life.sh <build> minimise
#     minimised, the page is hidden from the engine and keeps its size; restored or
#     maximised, it is shown again at the new size
source "$(dirname "$0")/wine-gui.sh"
source "$(dirname "$0")/stand-in.sh"
build=$1 mode=$2 variant=${3:-}
wine_gui_start "$build" "life-$mode-${variant//[:]/-}"
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT
stand_in_install "$build"

site=https://erp.quillbrook.app
refusal='Command plugin:window|set_title not allowed by ACL'
headers="Content-Type: application/json%0AKavri-Invoke-Key: @KEY@%0AOrigin: $site%0AKavri-Callback: 1%0AKavri-Error: 2%0A"
count=200
case $mode in
  modal)
    [ "$variant" = move ] || [ "$variant" = menu ] || { echo "modal: move or menu, not $variant" >&2; exit 2; }
    # Inside the loop: the bursts, each waited for (at most 10 s) before the next.
    printf '%s\n' "modal	$variant" \
      "burst	ipc	$count	$headers	$refusal" 'burst-wait	10000' \
      "burst	message	$count	$site/login	$refusal" 'burst-wait	10000' \
      'modal-end' 'mark	after' 'wait	300' 'close-window' >"$work/commands"
    ;;
  closing)
    export QB_STANDIN_CLOSE_AT=$variant
    if [[ $variant == restart:* ]]; then
      printf 'process-failed\t0\n' >"$work/commands"
    else
      : >"$work/commands"
    fi
    ;;
  minimise)
    printf '%s\n' 'mark	minimise' 'window-state	minimize' 'wait	300' \
      'mark	restore' 'window-state	restore' 'wait	300' \
      'mark	maximise' 'window-state	maximize' 'wait	300' \
      'mark	minimise-maximised' 'window-state	minimize' 'wait	300' \
      'mark	restore-maximised' 'window-state	restore' 'wait	300' \
      'mark	end' 'close-window' >"$work/commands"
    ;;
  *) echo "modal, closing or minimise, not $mode" >&2; exit 2 ;;
esac

log=$work/calls.log
QB_STANDIN_LOG=$(winepath -w "$log")
QB_STANDIN_SCRIPT=$(winepath -w "$work/commands")
export QB_STANDIN_LOG QB_STANDIN_SCRIPT
status=0
timeout 90 wine "$build/app/Quillbrook.exe" >"$work/out" 2>&1 || status=$?
tr -d '\r' <"$work/out" >"$work/stderr"

show() {
  echo "--- calls:" >&2
  grep -v '^\(option\|setting\|add\|script\)	' "$log" >&2 || true
  echo "--- program output:" >&2
  cat "$work/stderr" >&2
}
fail() { echo "$1" >&2; show; exit 1; }
! grep -qE '^(wrong-thread|handler-without-its-id|unexpected-handler)' "$log" 2>/dev/null ||
  fail "calls the runtime refuses"
grep -q 'Unhandled exception\|page fault' "$work/stderr" && fail "the program crashed"
[ "$status" -eq 0 ] || fail "exit status $status"
# section <from> <to>: the log from the first line matching one pattern to the next
# line matching the other.
section() { sed -n "/$1/,/$2/p" "$log"; }

case $mode in
  modal)
    inside=$(section '^modal-start' '^modal-ended')
    grep -q '^modal-ended' <<<"$inside" || fail "the $variant loop never ended"
    for kind in ipc message; do
      line=$(grep "^burst	$kind	" <<<"$inside") || fail "no $kind burst inside the $variant loop"
      IFS=$'\t' read -r _ _ n answered wrong twice _ <<<"$line"
      [ "$answered" = "$n" ] && [ "$wrong" = 0 ] && [ "$twice" = 0 ] ||
        fail "inside the $variant loop, $kind: $answered of $n answered ($wrong wrong, $twice twice)"
    done
    grep -m1 "^burst" <<<"$inside" >&2
    ;;
  closing)
    grep -qxF "$(printf 'held\t%s\t1' "$variant")" "$log" || fail "the set-up never reached $variant"
    if [ "$variant" = controller ]; then
      grep -qxF 'controller-aborted' "$log" || fail "the creation was not ended by the window's going"
    fi
    ! grep -q '^closed-call' "$log" || fail "a call reached a closed controller or its webview"
    [ "$(grep -c '^navigate' "$log")" -eq "$([[ $variant == restart:* ]] && echo 1 || echo 0)" ] ||
      fail "navigated although the window was closed"
    ! grep -q 'fatal error' "$work/stderr" || fail "a fatal error for a window the user closed"
    ;;
  minimise)
    # What the controller was told between two marks.
    told() { section "^mark	$1\$" "^mark	$2\$" | grep -E '^controller	(IsVisible|Bounds)' || true; }
    bounds() { grep '^controller	Bounds' | cut -f3- | tr '\t' ' '; }
    first=$(sed -n '/^mark	minimise$/q;/^controller	Bounds/p' "$log" | tail -n 1 | cut -f3- | tr '\t' ' ')
    [ -n "$first" ] || fail "no bounds before the window was minimised"
    [ "$(told minimise restore)" = "$(printf 'controller\tIsVisible\t0')" ] ||
      fail "minimised: not hidden with the bounds left alone"
    restored=$(told restore maximise)
    grep -qxF "$(printf 'controller\tIsVisible\t1')" <<<"$restored" || fail "restored: not shown again"
    [ "$(bounds <<<"$restored" | tail -n 1)" = "$first" ] || fail "restored: not at its size again"
    maximised=$(told maximise minimise-maximised)
    ! grep -q 'IsVisible' <<<"$maximised" || fail "maximised: visibility changed"
    big=$(bounds <<<"$maximised" | tail -n 1)
    [ -n "$big" ] && [ "$big" != "$first" ] || fail "maximised: no new bounds"
    [ "$(told minimise-maximised restore-maximised)" = "$(printf 'controller\tIsVisible\t0')" ] ||
      fail "minimised from maximised: not hidden with the bounds left alone"
    back=$(told restore-maximised end)
    grep -qxF "$(printf 'controller\tIsVisible\t1')" <<<"$back" || fail "back to maximised: not shown again"
    [ "$(bounds <<<"$back" | tail -n 1)" = "$big" ] || fail "back to maximised: not at the maximised size"
    ;;
esac
exit 0
