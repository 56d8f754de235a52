#!/usr/bin/env bash
# The Windows installer: the zip's folder (packaging/windows/zip.sh) as a per-user MSI made
# with wixl (msitools), beside the zip:
#   build-windows/retrosig-VERSION-windows-x64.msi
#   packaging/windows/msi.sh STAGE_FOLDER [VERSION]
# VERSION (default: the project's) lets a test make a newer build of the same files. The
# MSI's path is printed on the last line.
set -euo pipefail
stage=$(realpath "$1")
cd "$(dirname "$0")/../.."
tree=$PWD
say() { echo "[msi-windows] $*" >&2; }
version=${2:-$(sed -n 's/^project(retrosig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
for tool in wixl wixl-heat msiinfo; do
  command -v "$tool" >/dev/null || { say "Il manque $tool : lancez tools/packages.sh windows"; exit 1; }
done
[[ -f $stage/retrosig.exe ]] || { say "$stage ne contient pas retrosig.exe"; exit 1; }

out=$(dirname "$stage")
msi=$out/retrosig-$version-windows-x64.msi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One component per file, under the program's folder; every folder of it removed with it.
find "$stage" -type f | sort |
  wixl-heat --prefix "$stage/" --directory-ref INSTALLDIR --component-group ProgramFiles \
    --var var.SourceDir --win64 >"$work/files.wxs"
# The subfolders heat declares are in the user's profile: each is removed on uninstall.
python3 - "$work/files.wxs" <<'PYTHON'
import re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
# Files at the top are put in a folder named "." by heat: they belong to the program's folder.
text = re.sub(r'<Directory Id="[^"]+" Name="\.">(.*?)</Directory>', r'\1', text, flags=re.S)
def add_removal(match):
    directory = match.group(0)
    ident = re.search(r'Id="([^"]+)"', directory).group(1)
    return directory + f'<Component Id="Remove{ident}" Guid="*" Win64="yes"><RemoveFolder Id="RF{ident}" On="uninstall"/><RegistryValue Root="HKCU" Key="Software\\retrosig\\folders" Name="{ident}" Type="integer" Value="1" KeyPath="yes"/></Component>'
text, count = re.subn(r'<Directory Id="[^"]+" Name="[^"]+">', add_removal, text)
refs = "".join(f'<ComponentRef Id="Remove{ident}"/>' for ident in re.findall(r'<Directory Id="([^"]+)" Name=', text))
text = text.replace('<ComponentGroup Id="ProgramFiles">', '<ComponentGroup Id="ProgramFiles">' + refs)
open(path, "w", encoding="utf-8").write(text)
PYTHON
# wixl takes the files' paths as relative ones, from where it runs.
if ! (cd "$out" && wixl --arch x64 -D Win64=yes -D Version="$version" \
  -D SourceDir="$(basename "$stage")" -o "$msi" "$tree/packaging/windows/retrosig.wxs" \
  "$work/files.wxs") 2>"$work/wixl.log"; then
  cat "$work/wixl.log" >&2
  say "wixl a échoué (ci-dessus)"
  exit 1
fi
files=$(msiinfo export "$msi" File | tail -n +4 | wc -l)
say "$(basename "$msi") : $(($(stat -c %s "$msi") / 1024)) Kio, $files fichiers"
echo "$msi"
