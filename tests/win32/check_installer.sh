#!/usr/bin/env bash
# Quillbrook-Setup.exe in a fresh prefix: a silent per-user install puts the exe
# (byte for byte the built one), the Start-menu shortcut and the installed-programs
# entry in place; the silent uninstall takes them away and keeps the profile.
source "$(dirname "$0")/wine-gui.sh"
build=$1
wine_gui_start "$build" installer
setup=$build/installer/Quillbrook-Setup.exe
out=$(mktemp)

wine "$build/tests/win32/qb_win32_readback.exe" resources "$setup" >"$out"
expect "$out" "ProductName: Quillbrook"
expect "$out" "ProductVersion: 1.0.0"
tr -d '\r' <"$out" | grep -q '^icon: 256 bits 32 png 256$' || { echo "the installer lacks the product icon" >&2; exit 1; }

wine "$setup" /S
wineserver -w
users=$WINEPREFIX/drive_c/users/$(id -un)
local_data=$users/AppData/Local
installed=$local_data/Programs/Quillbrook
shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quillbrook.lnk"
cmp "$build/app/Quillbrook.exe" "$installed/Quillbrook.exe"
[ -f "$installed/uninstall.exe" ] || { echo "no uninstaller" >&2; exit 1; }
[ -f "$shortcut" ] || { echo "no Start-menu shortcut" >&2; exit 1; }
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillbrook'
wine reg query "$key" >"$out" 2>&1 || { echo "no uninstall entry" >&2; exit 1; }
for value in 'DisplayName    REG_SZ    Quillbrook' 'DisplayVersion    REG_SZ    1.0.0' \
  'DisplayIcon    REG_SZ    C:\users\'"$(id -un)"'\AppData\Local\Programs\Quillbrook\Quillbrook.exe,0'; do
  tr -d '\r' <"$out" | grep -qF -- "$value" || { echo "uninstall entry lacks: $value" >&2; cat "$out" >&2; exit 1; }
done

# The user's profile, as the program would have made it.
mkdir -p "$local_data/com.quillbrook.app/EBWebView"
echo cookie >"$local_data/com.quillbrook.app/EBWebView/Cookies"

wine "$installed/uninstall.exe" /S
wineserver -w
[ ! -e "$installed" ] || { echo "left behind: $(ls -A "$installed")" >&2; exit 1; }
[ ! -e "$shortcut" ] || { echo "the shortcut is still there" >&2; exit 1; }
if wine reg query "$key" >/dev/null 2>&1; then echo "the uninstall entry is still there" >&2; exit 1; fi
[ -f "$local_data/com.quillbrook.app/EBWebView/Cookies" ] || { echo "the profile was removed" >&2; exit 1; }
rm -f "$out"
