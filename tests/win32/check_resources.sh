#!/usr/bin/env bash
# Reads Quillbrook.exe's resources back and checks what it imports.
set -euo pipefail
build=$1 emulator=$2
exe=$build/app/Quillbrook.exe
out=$(mktemp)
"$emulator" --prefix "$build/wine/prefix" "$build/tests/win32/qb_win32_readback.exe" resources "$exe" | tr -d '\r' >"$out"
expect() {
  tr -d '\r' <"$1" | grep -qxF -- "$2" || { echo "missing line: $2" >&2; cat "$1" >&2; exit 1; }
}
for line in "file-version: 1.0.0.0" "product-version: 1.0.0.0" "file-type: 1" "translation: 0x0000 0x04B0" \
  "CompanyName: quillbrook" "FileDescription: Quillbrook" "FileVersion: 1.0.0" "ProductName: Quillbrook" \
  "ProductVersion: 1.0.0" "icon-group: 32512 images 6"; do
  expect "$out" "$line"
done
# The six images in their order, each a 32-bit PNG of its size.
[ "$(grep '^icon: ' "$out" | tr '\n' ';')" = "icon: 32 bits 32 png 32;icon: 16 bits 32 png 16;icon: 24 bits 32 png 24;icon: 48 bits 32 png 48;icon: 64 bits 32 png 64;icon: 256 bits 32 png 256;" ] || {
  echo "icon group:" >&2
  grep '^icon' "$out" >&2
  exit 1
}
# The manifest asks for common controls 6 and nothing else.
manifest=$(sed -n '/^manifest-begin$/,/^manifest-end$/p' "$out")
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="\*"' <<<"$manifest"
grep -q 'publicKeyToken="6595b64144ccf1df" language="\*"' <<<"$manifest"
[ "$(grep -c '<assemblyIdentity' <<<"$manifest")" -eq 1 ]
if grep -qiE 'dpiAware|requestedExecutionLevel|trustInfo' <<<"$manifest"; then
  echo "the manifest asks for more than common controls 6" >&2
  exit 1
fi
# Only DLLs that ship with Windows, and a size that downloads quickly. Bound at
# start are only those that showing the window needs; the others the program uses
# (ole32, shell32, bcrypt) are delay-loaded (cmake/delay_load) and not listed here.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for dll in $imports; do
  case $dll in
    advapi32.dll | gdi32.dll | kernel32.dll | msvcrt.dll | user32.dll) ;;
    *) echo "unexpected import, bound before the window: $dll" >&2; exit 1 ;;
  esac
done
size=$(stat -c %s "$exe")
[ "$size" -le 1500000 ] || { echo "Quillbrook.exe is $size bytes" >&2; exit 1; }
echo "Quillbrook.exe: $size bytes; imports: $imports"
rm -f "$out"
