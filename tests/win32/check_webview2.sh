#!/usr/bin/env bash
# Quillbrook.exe against the stand-in runtime, installed per user where the program's
# loader looks for it, in one of the checks of webview2_checks/ (each says what it
# checks and what it takes):
#   check_webview2.sh <build> <check> [its arguments]
# This runner installs the runtime, gives the program the check's commands (its own
# mode_commands, else stand_in_runtime/<check>.commands, else none) and its failure
# (QB_STANDIN_FAIL), runs it (the check's mode_run, else the program itself), wants
# what every run wants (no call the runtime refuses, no crash, exit status 0 unless
# the check says otherwise) and then the check's mode_verify.
source "$(dirname "$0")/wine-gui.sh"
source "$(dirname "$0")/stand-in.sh"
checks=$(dirname "$0")
build=$1 mode=$2
shift 2
[ -f "$checks/webview2_checks/$mode.sh" ] || { echo "no check $mode in $checks/webview2_checks" >&2; exit 2; }
failure= variant= expect_status=0 timeout_seconds=60
unset -f mode_commands mode_run
source "$checks/webview2_checks/$mode.sh"

wine_gui_start "$build" "webview2-$mode-${variant:-${failure//[:]/-}}"
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT

stand_in_install "$build"
[ ! -e "$appdata_unix/com.quillbrook.app" ] || { echo "a profile exists before the first start" >&2; exit 1; }

log=$work/calls.log
if declare -F mode_commands >/dev/null; then
  mode_commands >"$work/commands"
else
  cp "$checks/stand_in_runtime/${mode}.commands" "$work/commands" 2>/dev/null || : >"$work/commands"
fi
# Assigned before the export, which would hide a failure of winepath.
QB_STANDIN_LOG=$(winepath -w "$log")
QB_STANDIN_SCRIPT=$(winepath -w "$work/commands")
export QB_STANDIN_LOG QB_STANDIN_SCRIPT
export QB_STANDIN_FAIL=$failure
status=0
if declare -F mode_run >/dev/null; then
  mode_run >"$work/out" 2>&1 || status=$?
else
  timeout "$timeout_seconds" wine "$build/app/Quillbrook.exe" >"$work/out" 2>&1 || status=$?
fi
tr -d '\r' <"$work/out" >"$work/stderr"

show() {
  echo "--- calls:" >&2
  cat "$log" >&2 || true
  echo "--- program output:" >&2
  cat "$work/stderr" >&2
}
has() { grep -qxF -- "$1" "$log" || { echo "missing call: $1" >&2; show; exit 1; }; }
fail() { echo "$1" >&2; show; exit 1; }

# Nothing is ever called from another thread, and every handler answers for its id.
! grep -qE '^(wrong-thread|handler-without-its-id|unexpected-handler)' "$log" 2>/dev/null ||
  fail "calls the runtime refuses"
grep -q 'Unhandled exception\|page fault' "$work/stderr" && fail "the program crashed"
case $expect_status in
  nonzero) ;;  # the check looks at it
  *) [ "$status" -eq "$expect_status" ] || fail "exit status $status, not $expect_status" ;;
esac

mode_verify
