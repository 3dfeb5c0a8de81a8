#!/usr/bin/env bash
# A Wine prefix of its own for one end-to-end start of Quillbrook.exe, with the
# live runtime installed where the program's loader looks for WebView2 (per user,
# as the stand-in is). Prints the user's LOCALAPPDATA as a path on this machine.
#   live-prefix.sh <windows build dir> <prefix>
set -euo pipefail
build=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$build/wine/template/system.reg" ] || { echo "live-prefix: no Wine template in $build/wine" >&2; exit 1; }
"$here/../../cmake/wine-prefix.sh" copy "$build/wine/template" "$WINEPREFIX"
# shellcheck source=stand-in.sh
source "$here/stand-in.sh"
stand_in_install "$build" "$build/tests/win32/live_runtime/EmbeddedBrowserWebView.dll" </dev/null >&2
# The user's folders lead into the start's own HOME, as Wine links them for the
# user whose prefix it is (the template's lead to whoever made it).
user_folders=$(dirname "$appdata_unix")/..
for link in "$user_folders"/*; do
  if [ -L "$link" ]; then
    rm "$link"
    ln -s "$HOME" "$link"
  fi
done
mkdir -p "$HOME/Downloads"
rm "$user_folders/Downloads"
ln -s "$HOME/Downloads" "$user_folders/Downloads"
echo "$appdata_unix"
