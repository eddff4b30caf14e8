#!/usr/bin/env bash
# Builds the setup program from a built tree: stripped programs, the help
# file, the filter lists (the text lists, the list image and the licences
# of the lists it is made from) and the filter library, then the NSIS script.
# Usage: make-dist.sh <build dir> <x64 Quorvane.dll> <x86 Quorvane.dll> [list folder] [list image]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "$1" && pwd)"
lib64=$2
lib32=$3
lists=${4:-$root/src/filter/lists}
image=${5:-$build/lists/lists.img}
version=$(sed -n 's/^#define HALVENOR_VERSION_TEXT "\(.*\)"$/\1/p' "$root/src/res/version.h")
out="$build/dist"
stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage/lists" "$stage/x64" "$stage/x86"

x86_64-w64-mingw32-strip -o "$stage/Mossgrave.exe" "$build/Mossgrave.exe"
x86_64-w64-mingw32-strip -o "$stage/unins000.exe" "$build/unins000.exe"
x86_64-w64-mingw32-strip -o "$stage/MossgraveSvc.exe" "$build/MossgraveSvc.exe"
x86_64-w64-mingw32-strip -o "$stage/MossgraveNotifier.exe" "$build/MossgraveNotifier.exe"
cp "$root/src/res/mossgrave.ico" "$stage/setup.ico"
bash "$here/build-help.sh" "$out/help" "$stage/Telvaris.chm"

defines=(-DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out/Halvenor-setup-$version.exe")
if compgen -G "$lists/*.txt" >/dev/null; then
  cp "$lists"/*.txt "$stage/lists/"
  defines+=(-DHAVE_LISTS)
else
  echo "dist: no filter lists in $lists; the setup installs none" >&2
fi
# The image and the licences of the sources and word lists it is made of.
if [ -f "$image" ]; then
  cp "$image" "$stage/lists/lists.img"
  cp "$root/lists/UT1-LICENSE.txt" "$stage/lists/UT1-LICENSE.txt"
  cp "$root/lists/adult/anti-porn-hosts.LICENSE" "$stage/lists/LICENSE-anti-porn-hosts.txt"
  cp "$root/lists/adult/pornhosts.LICENSE" "$stage/lists/LICENSE-pornhosts.txt"
  cp "$root/lists/words/english/copyright" "$stage/lists/LICENSE-english-words.txt"
  cp "$root/lists/words/spanish/copyright" "$stage/lists/LICENSE-spanish-words.txt"
  defines+=(-DHAVE_LISTS)
else
  echo "dist: no list image at $image; the setup installs none" >&2
fi

kb=0
for entry in "x64:64:$lib64" "x86:32:$lib32"; do
  arch=${entry%%:*}
  rest=${entry#*:}
  bits=${rest%%:*}
  lib=${rest#*:}
  if [ -f "$lib" ]; then
    cp "$lib" "$stage/$arch/Quorvane.dll"
    defines+=("-DHAVE_LIB$bits")
    kb=$((kb + ($(stat -c %s "$lib") + 1023) / 1024))
  else
    echo "dist: no $arch filter library at $lib; the setup installs none" >&2
  fi
done
defines+=(-DLIBRARY_KB=$kb)

makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" "$here/halvenor.nsi"
echo "dist: $out/Halvenor-setup-$version.exe"
