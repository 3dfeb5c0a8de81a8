#!/usr/bin/env bash
# Every unrecoverable ending of the Windows program is the same one: the report on
# standard error, then the fast-fail status (0xC0000409), with no box shown.
source "$(dirname "$0")/wine-gui.sh"
build=$1
wine_gui_start "$build" fatal-endings
out=$(mktemp)
trap 'rm -f "$out"; wine_gui_stop' EXIT
for case in "noexcept|fatal error: terminate called after an exception: a price list could not be read" \
  "abort|fatal error: abort called"; do
  wine "$build/tests/win32/qb_win32_readback.exe" run "$build/tests/win32/qb_win32_fatal_probe.exe" \
    "${case%%|*}" 20 >"$out" 2>&1
  expect "$out" "${case#*|}"
  # Relative to the repository: no path of the machine that built it.
  tr -d '\r' <"$out" | grep -qE '^  at app/fatal_windows\.cpp:[0-9]+$' ||
    { echo "${case%%|*}: no source position relative to the repository in the report" >&2; cat "$out" >&2; exit 1; }
  expect "$out" "windows-shown: 0"
  expect "$out" "exit-status: 0xC0000409"
done
