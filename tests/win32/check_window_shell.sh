#!/usr/bin/env bash
# The main window of the Windows shell at one scale:
#   check_window_shell.sh <build-dir> <logpixels> <client WxH> <minimum client WxH>
source "$(dirname "$0")/wine-gui.sh"
build=$1 dpi=$2 client=$3 minimum=$4
wine_gui_start "$build" "shell-$dpi" "$dpi"
out=$(mktemp)
wine "$build/tests/win32/qb_win32_shell_probe.exe" check >"$out" 2>&1 || { cat "$out"; exit 1; }
expect "$out" "dpi: $dpi"
expect "$out" "client: $client"
expect "$out" "client-after-shrink: $minimum"
expect "$out" "container-fills-client: yes"
expect "$out" "icons: big small"
expect "$out" "class: QuillbrookWindow"
expect "$out" "cross-thread-reply: on the loop thread"
expect "$out" "window-after-close: gone"
expect "$out" "call-after-end: the event loop has been closed"
expect "$out" "exit-code: 0"
rm -f "$out"
