#!/usr/bin/env bash
# Quillbrook.exe where no WebView2 runtime is installed: the task dialog with the
# exact texts, read back from its own controls; common controls 6 loaded (the
# manifest works); OK ends the program with the fast-fail status; no profile.
source "$(dirname "$0")/wine-gui.sh"
build=$1
wine_gui_start "$build" missing-runtime
out=$(mktemp)
wine "$build/tests/win32/qb_win32_readback.exe" launch "$build/app/Quillbrook.exe" Error 30 >"$out" 2>&1 || {
  cat "$out"
  exit 1
}
url=https://developer.microsoft.com/en-us/microsoft-edge/webview2/
expect "$out" "window-class: #32770"
expect "$out" "title: Error"
expect "$out" "control Static (icon): "
expect "$out" "control SysLink: Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A HREF=\"$url\">$url</A>\n\nYou may have it installed on another user account, but it is not available for this one."
expect "$out" "control Button: OK"
[ "$(grep -c '^control Button' "$out")" -eq 1 ] || { echo "more than one button" >&2; cat "$out" >&2; exit 1; }
grep -qE '^comctl32: .*\\winsxs\\[^\\]*common-controls[^\\]*_6\.0\.' "$out" || {
  echo "common controls 6 not loaded" >&2
  cat "$out" >&2
  exit 1
}
expect "$out" "fatal error: Failed to setup app: Could not find the webview runtime, make sure it is installed"
expect "$out" "exit-status: 0xC0000409"
if find "$WINEPREFIX/drive_c/users" -iname com.quillbrook.app | grep -q .; then
  echo "a profile folder was written" >&2
  exit 1
fi
rm -f "$out"
