#!/usr/bin/env bash
# A window at once, on Windows (window.mjs): gives the benchmark a Wine prefix of its
# own with the stand-in runtime installed, a display of its own, and a wineserver
# that is started before the first run and stays up through the last, so neither
# side pays for Wine's own start. Prints window.mjs's JSON lines.
#   window.sh <windows build dir> [runs]
source "$(dirname "$0")/../../tests/win32/wine-gui.sh"
source "$(dirname "$0")/../../tests/win32/stand-in.sh"
build=$(cd "$1" && pwd) runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
for f in "$build/app/Quillbrook.exe" "$build/bench/windows/qb_bench_bare_window.exe"; do
  [ -f "$f" ] || { echo "window.sh: no $f (windows preset not built?)" >&2; exit 1; }
done
# The prefix template is made by the Windows checks' first run; made here when no
# check has run yet.
if [ ! -f "$build/wine/template/system.reg" ]; then
  "$here/../../cmake/wine-prefix.sh" setup "$build/wine/template" "$build/wine/bench-setup"
  WINEPREFIX=$build/wine/bench-setup wineserver -k 2>/dev/null || true
  rm -rf "$build/wine/bench-setup"
fi
wine_gui_start "$build" bench-window
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT
wineserver -p
stand_in_install "$build"
# Wine's own services, started once here rather than in the first measured run.
wine cmd /c exit >/dev/null 2>&1
stamp=$work/stamp
QB_STANDIN_STAMP=$(winepath -w "$stamp")
QB_BENCH_STAMP=$QB_STANDIN_STAMP
export QB_STANDIN_STAMP QB_BENCH_STAMP
cd "$work"
node "$here/window.mjs" "$build/app/Quillbrook.exe" "$build/bench/windows/qb_bench_bare_window.exe" "$stamp" "$runs"
