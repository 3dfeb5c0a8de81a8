# Sourced after wine-gui.sh by the checks that run the real Quillbrook.exe with a
# window: puts the stand-in runtime (EmbeddedBrowserWebView.dll, built beside the
# checks) where the program's loader looks for an installed WebView2 runtime, per
# user, in the prefix that wine_gui_start made.
#   stand_in_install <build-dir> [library]   (the stand-in unless another is named)
# Leaves for the caller:
#   appdata        the user's LOCALAPPDATA as Windows writes it
#   appdata_unix   the same folder as a path on this machine
# The program also wants QB_STANDIN_LOG and QB_STANDIN_SCRIPT (Windows paths) in
# its environment when it starts; those are the caller's, as each check runs its
# own script.

# The version folder the updater would have written; the loader reads the version
# from its name.
stand_in_version=143.0.3650.58

stand_in_install() {
  local build=$1 version_folder engine_folder
  local library=${2:-$build/tests/win32/EmbeddedBrowserWebView.dll}
  [ -f "$library" ] || { echo "stand_in_install: no $library (not built?)" >&2; return 1; }
  # Wine's own errors stay visible: they are all there is to go on when a step fails.
  appdata=$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
  [ -n "$appdata" ] || { echo "stand_in_install: Wine printed no LOCALAPPDATA" >&2; return 1; }
  appdata_unix=$(winepath -u "$appdata")
  [ -d "$appdata_unix" ] || { echo "stand_in_install: no folder $appdata_unix for $appdata" >&2; return 1; }
  version_folder="$appdata\\Microsoft\\EdgeWebView\\Application\\$stand_in_version"
  engine_folder=$(winepath -u "$version_folder")/EBWebView/x64
  mkdir -p "$engine_folder"
  cp "$library" "$engine_folder/"
  wine reg add 'HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
    /v EBWebView /t REG_SZ /d "$version_folder" /f >/dev/null ||
    { echo "stand_in_install: could not record the runtime in the registry" >&2; return 1; }
}
