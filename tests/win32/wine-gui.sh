# Sourced by the checks that show windows: each gets a Wine prefix of its own
# (hard-linked from the run's template) on a virtual display of its own, so the
# checks can run side by side and a scale set for one reaches no other.
#   wine_gui_start <build-dir> <name> [logpixels]
#   wine <args...>          runs in that prefix, on that display
# Everything is stopped when the sourcing script exits.
set -Eeuo pipefail
# A check that stops on a failed command names it: a bare exit status from a
# step that printed nothing leaves nothing to go on when a run fails once. Only
# the script's own shell reports; a subshell's failure is named by the command
# that holds it.
trap 'qb_status=$?; [ "$BASH_SUBSHELL" -gt 0 ] ||
  echo "${BASH_SOURCE[0]##*/}:$LINENO: exit status $qb_status from: $BASH_COMMAND" >&2' ERR
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
_qb_src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

wine_gui_start() {
  local build=$1 name=$2 dpi=${3:-96}
  export WINEPREFIX=$build/wine/gui-$name
  "$_qb_src/cmake/wine-prefix.sh" copy "$build/wine/template" "$WINEPREFIX"
  # A display big enough that no window is clipped to it. The server picks a free
  # display number itself and writes it once it accepts connections: checks started
  # side by side that each looked for a free number could both pick the same one, and
  # the first to end would take the other's display with it.
  local n number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 3200x2000x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  _qb_xvfb=$!
  # Set before the wait, so a server that is slow to start is still stopped.
  trap wine_gui_stop EXIT
  for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    kill -0 "$_qb_xvfb" 2>/dev/null || break
    sleep 0.1
  done
  n=$(head -n 1 "$number_file")
  rm -f "$number_file"
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$n
  if [ "$dpi" != 96 ]; then
    command wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    command wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  fi
}

wine_gui_stop() {
  wineserver -k 2>/dev/null || true
  kill "$_qb_xvfb" 2>/dev/null || true
  wait "$_qb_xvfb" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}

# expect <file> <line>: the program printed exactly this line.
expect() {
  # Windows programs end their lines with CR LF.
  if ! tr -d '\r' <"$1" | grep -qxF -- "$2"; then
    echo "missing line: $2" >&2
    echo "--- what was printed:" >&2
    cat "$1" >&2
    exit 1
  fi
}
