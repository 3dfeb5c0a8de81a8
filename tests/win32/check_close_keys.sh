#!/usr/bin/env bash
# Alt+F4 on the main window ends the program, through its own start-up, with 0.
source "$(dirname "$0")/wine-gui.sh"
build=$1
wine_gui_start "$build" close-keys
wine "$build/tests/win32/qb_win32_shell_probe.exe" wait &
program=$!
for _ in $(seq 100); do
  window=$(xdotool search --name '^Quillbrook$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "${window:-}" ] || { echo "the window never appeared" >&2; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --window "$window" alt+F4
status=0
timeout 20 tail --pid=$program -f /dev/null || { echo "still running after Alt+F4" >&2; exit 1; }
wait $program || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
