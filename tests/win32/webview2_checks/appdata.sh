# Sourced by check_webview2.sh.
# LOCALAPPDATA dropped or pointing elsewhere: the profile stays where the system
# keeps the user's local application data, and the program starts as usual.
#   check_webview2.sh <build> appdata <unset|elsewhere>
variant=${1:-}
case $variant in
  unset) value= ;;
  elsewhere) value='C:\elsewhere' ;;
  *) echo "appdata: unset or elsewhere, not $variant" >&2; exit 2 ;;
esac
mode_commands() { printf 'close-window\n'; }
mode_run() {
  local exe
  exe=$(winepath -w "$build/app/Quillbrook.exe")
  timeout 60 wine cmd /c "set LOCALAPPDATA=$value&& $exe"
}

mode_verify() {
  has "$(printf 'create-environment\t1\t0\t%s\\com.quillbrook.app' "$appdata")"
  [ ! -e "$WINEPREFIX/drive_c/elsewhere" ] || fail "a profile was made where LOCALAPPDATA pointed"
}
