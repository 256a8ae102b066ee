#!/usr/bin/env bash
# Puts the Windows release of one architecture together from its build:
# build-windows-<arch>/release/brelox-windows-<x64|x86>/ and its zip.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../.."
arch=$1
build="build-windows-$arch"
case "$arch" in
  x86_64) name=x64; mex=Bxmex.mexw64 ;;
  i686) name=x86; mex=Bxmex.mexw32 ;;
  *) echo "unknown architecture $arch" >&2; exit 1 ;;
esac
folder="$build/release/brelox-windows-$name"
rm -rf "$folder" "$folder.zip"
mkdir -p "$folder/examples"
cp "$build/brelox.exe" "$build/Brelox.dll" "$build/$mex" "$folder/"
# Every DLL the programs name that is not part of Windows ships beside them.
for dll in $("$arch-w64-mingw32-objdump" -p "$build/brelox.exe" "$build/Brelox.dll" "$build/$mex" |
  awk '/DLL Name:/ { print $3 }' | sort -u); do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ws2_32.dll | shell32.dll | ole32.dll | \
      api-ms-win-* | libmx.dll | libmex.dll | libut.dll) ;;
    *)
      if [ -e "$build/$dll" ]; then
        cp "$build/$dll" "$folder/"
      else
        echo "$dll is needed but was not built" >&2
        exit 1
      fi
      ;;
  esac
done
cp examples/*.txt "$folder/examples/"
sed "s/@ARCH@/$name/g; s/@MEX@/$mex/g" scripts/windows/README-windows.txt | sed 's/$/\r/' > "$folder/README-windows.txt"
(cd "$build/release" && zip -qr "brelox-windows-$name.zip" "brelox-windows-$name")
echo "Windows $arch release: $build/release/brelox-windows-$name.zip"
