#!/usr/bin/env bash
# Quillbrook.exe against the stand-in runtime when making the engine fails for a
# while, or the runtime is updated under the running program.
#   check_engine_creation.sh <build> retry|restart <QB_STANDIN_FAIL> <environments> <controllers> <retries> up|fatal
#     the stand-in fails creations as QB_STANDIN_FAIL says, at start-up (retry) or
#     when the engine is started again after the browser process ended (restart); the
#     program makes exactly that many environments and controllers, with that many
#     retries a pause apart, and comes up (the sign-in address, then 0 after
#     close-window), or ends with the fatal start-up report
#   check_engine_creation.sh <build> update
#     a newer runtime is installed beside the old one and the old one's folder removed,
#     as the updater does while the program runs; then the browser process ends: the
#     new environment comes from the newer version
source "$(dirname "$0")/wine-gui.sh"
source "$(dirname "$0")/stand-in.sh"
build=$1 mode=$2
if [ "$mode" = retry ] || [ "$mode" = restart ]; then
  failure=$3 environments=$4 controllers=$5 retries=$6 outcome=$7
  wine_gui_start "$build" "engine-creation-$mode-${failure//[:@]/-}"
else
  wine_gui_start "$build" "engine-creation-$mode"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT
stand_in_install "$build"

log=$work/calls.log
QB_STANDIN_LOG=$(winepath -w "$log")
QB_STANDIN_SCRIPT=$(winepath -w "$work/commands")
export QB_STANDIN_LOG QB_STANDIN_SCRIPT

show() {
  echo "--- calls:" >&2
  cat "$log" >&2 || true
  echo "--- program output:" >&2
  tr -d '\r' <"$work/out" >&2 || true
}
fail() { echo "$1" >&2; show; exit 1; }
count() { grep -c "^$1	" "$log" || true; }

if [ "$mode" = retry ] || [ "$mode" = restart ]; then
  : >"$work/commands"
  [ "$mode" = retry ] || printf 'process-failed\t0\nwait\t4000\n' >"$work/commands"
  printf 'close-window\n' >>"$work/commands"
  export QB_STANDIN_FAIL=$failure
  status=0
  timeout 60 wine "$build/app/Quillbrook.exe" >"$work/out" 2>&1 || status=$?
  grep -q 'Unhandled exception\|page fault' "$work/out" && fail "the program crashed"
  [ "$(count create-environment)" -eq "$environments" ] ||
    fail "$(count create-environment) environments made, not $environments"
  [ "$(count create-controller)" -eq "$controllers" ] ||
    fail "$(count create-controller) controllers asked for, not $controllers"
  # Each retry says why.
  [ "$(grep -c 'the browser engine could not be created; trying again' "$work/out" || true)" -eq \
    "$retries" ] || fail "not $retries retries said on standard error"
  if [ "$outcome" = up ]; then
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ "$(grep -cE '^navigate	https://[^	]*/login$' "$log" || true)" -eq "$([ "$mode" = retry ] && echo 1 || echo 2)" ] ||
      fail "not navigated to the sign-in address (and again after the restart)"
  else
    [ "$status" -ne 0 ] || fail "exit status 0 after a failed start"
    grep -qF "fatal error: Failed to setup app: failed to create webview: " "$work/out" ||
      fail "no fatal start-up error with the engine's text"
    ! grep -q '^navigate' "$log" || fail "navigated although the start failed"
    grep -m1 'fatal error' "$work/out" | tr -d '\r'
  fi
  exit 0
fi

# update: the program is started, and changed under while its commands wait.
new_version=144.0.3719.77
old_folder="$appdata\\Microsoft\\EdgeWebView\\Application\\$stand_in_version"
new_folder="$appdata\\Microsoft\\EdgeWebView\\Application\\$new_version"
updated=$work/updated
printf 'mark\tupdate\nwait-for\t%s\nprocess-failed\t0\nwait\t3000\nmark\tafter\nclose-window\n' \
  "$(winepath -w "$updated")" >"$work/commands"
status=0
timeout 90 wine "$build/app/Quillbrook.exe" >"$work/out" 2>&1 &
program=$!
for _ in $(seq 600); do
  grep -qxF "$(printf 'mark\tupdate')" "$log" 2>/dev/null && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
grep -qxF "$(printf 'mark\tupdate')" "$log" 2>/dev/null || { wait "$program" || true; fail "the program never came up"; }
mkdir -p "$(winepath -u "$new_folder")/EBWebView/x64"
cp "$build/tests/win32/EmbeddedBrowserWebView.dll" "$(winepath -u "$new_folder")/EBWebView/x64/"
wine reg add 'HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
  /v EBWebView /t REG_SZ /d "$new_folder" /f >/dev/null
rm -rf "$(winepath -u "$old_folder")"
touch "$updated"
wait "$program" || status=$?
grep -q 'Unhandled exception\|page fault' "$work/out" && fail "the program crashed"
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qxF "$(printf 'waited-for\t%s\t1' "$(winepath -w "$updated")")" "$log" || fail "the update was not waited for"
[ "$(count create-environment)" -eq 2 ] || fail "not one new environment after the browser ended"
libraries=$(grep '^runtime-library' "$log" | tr '[:upper:]' '[:lower:]')
want_old=$(printf '%s\\EBWebView\\x64\\EmbeddedBrowserWebView.dll' "$old_folder" | tr '[:upper:]' '[:lower:]')
want_new=$(printf '%s\\EBWebView\\x64\\EmbeddedBrowserWebView.dll' "$new_folder" | tr '[:upper:]' '[:lower:]')
[ "$(sed -n 1p <<<"$libraries")" = "$(printf 'runtime-library\t%s' "$want_old")" ] ||
  fail "the first environment is not from the version installed at start-up"
[ "$(sed -n 2p <<<"$libraries")" = "$(printf 'runtime-library\t%s' "$want_new")" ] ||
  fail "the new environment is not from the version installed now"
sed -n "/^mark	update\$/,/^mark	after\$/p" "$log" | grep -qE '^navigate	https://[^	]*/login$' ||
  fail "the new webview did not go back to the sign-in address"
echo "after the update: $(sed -n 2p <<<"$libraries")"
