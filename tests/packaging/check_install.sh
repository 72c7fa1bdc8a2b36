#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and packages it with cpack, then
# checks what a user would get: the exact tree of files, the desktop entry,
# the AppStream metadata, the manual pages, the license, the shell completion,
# the version and the Debian package's contents and control fields.
# Usage: check_install.sh [BUILD_DIR]   (default: build; a Release build)
# Everything it makes is in one temporary directory, removed at exit. CMake
# writes install_manifest.txt into the build directory on every install; the
# one found there is put back as it was.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)

tmp=$(mktemp -d)
manifest="$build/install_manifest.txt"
manifest_saved=false
if [[ -e "$manifest" ]]; then
  cp -p "$manifest" "$tmp/install_manifest.txt"
  manifest_saved=true
fi
cleanup() {
  if $manifest_saved; then cp -p "$tmp/install_manifest.txt" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
# The tools below keep caches and settings under HOME: keep them in here too.
export HOME="$tmp/home" XDG_CACHE_HOME="$tmp/home/.cache" LC_ALL=C.UTF-8
mkdir -p "$HOME"

passed=0
failed=0
# check NAME COMMAND...: runs COMMAND; its output is shown only when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$tmp/check.out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name" >&2
    sed 's/^/  /' "$tmp/check.out" >&2
  fi
}
# Succeeds when the file named by $1 is empty, else shows it.
empty() { [[ ! -s "$1" ]] || { cat "$1"; false; }; }
# Succeeds when $1 and $2 are equal, else shows both.
same() { [[ "$1" == "$2" ]] || { printf 'expected:\n%s\ngot:\n%s\n' "$1" "$2"; false; }; }

id=org.vorlex.Vorlex
version=$(sed -n 's/^project(Vorlex VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[[ -n "$version" ]] || { echo "check_install.sh: no version in project()" >&2; exit 1; }
release_date=$(sed -n 's/^set(VORLEX_RELEASE_DATE \([0-9-]*\))$/\1/p' "$source_dir/packaging/packaging.cmake")
[[ -n "$release_date" ]] || { echo "check_install.sh: no VORLEX_RELEASE_DATE in packaging.cmake" >&2; exit 1; }

# --- cmake --install into a DESTDIR ---------------------------------------
root="$tmp/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$tmp/install.log"
usr="$root/usr"

expected_files="usr/bin/vorlex
usr/bin/vorlex-scan
usr/share/applications/$id.desktop
usr/share/bash-completion/completions/vorlex-scan
usr/share/doc/vorlex/copyright
usr/share/icons/hicolor/128x128/apps/$id.png
usr/share/icons/hicolor/16x16/apps/$id.png
usr/share/icons/hicolor/256x256/apps/$id.png
usr/share/icons/hicolor/32x32/apps/$id.png
usr/share/icons/hicolor/48x48/apps/$id.png
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/locale/en/LC_MESSAGES/vorlex-scan.mo
usr/share/man/man1/vorlex-scan.1.gz
usr/share/man/man1/vorlex.1.gz
usr/share/metainfo/$id.metainfo.xml"
# Every file but these, and no other (no tests, benchmarks or libraries).
check "installed tree" same "$expected_files" \
  "$(cd "$root" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)"
check "no empty directories" same "" "$(find "$root" -type d -empty)"
check "programs are 755, data files 644" same "" \
  "$(find "$usr/bin" -type f ! -perm 0755; find "$usr/share" -type f ! -perm 0644)"
check "programs are ELF executables" bash -c \
  'for p in "$@"; do file -b "$p" | grep -q "^ELF 64-bit LSB pie executable" || { file "$p"; exit 1; }; done' \
  - "$usr/bin/vorlex" "$usr/bin/vorlex-scan"
check_icon() {
  local size=$1
  file -b "$usr/share/icons/hicolor/${size}x${size}/apps/$id.png" |
    grep "^PNG image data, $size x $size,"
}
for size in 16 32 48 128 256; do check "icon ${size}x${size}" check_icon "$size"; done
check "scalable icon" grep -q "<svg" "$usr/share/icons/hicolor/scalable/apps/$id.svg"

# --- the version, in one place --------------------------------------------
check "vorlex-scan --version" same "vorlex-scan $version" "$("$usr/bin/vorlex-scan" --version)"
help=$("$usr/bin/vorlex-scan" --help)
check "--help lists --version" grep -q -- "--version" <<<"$help"
# The options the program lists: the manual page and the completion must
# know each of them, and each short form ("  -d, --depth=N" in --help).
mapfile -t options < <(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
mapfile -t short_forms < <(sed -n 's/^  \(-[0-9A-Za-z]\), \(--[a-z0-9-]*\).*/\1, \2/p' <<<"$help")
check "--help lists short forms" test "${#short_forms[@]}" -ge 10

# --- the messages' languages ----------------------------------------------
# The installed program finds its English catalogue from its own directory,
# under any locale but C, POSIX and Japanese ones, installed or not.
usage_ja="使い方: vorlex-scan [オプション]... [ROOT]..."
usage_en="Usage: vorlex-scan [OPTION]... [ROOT]..."
check "--help in Japanese under C.UTF-8" same "$usage_ja" "$(head -1 <<<"$help")"
check "--help in English under LANGUAGE=en" same "$usage_en" \
  "$(LANGUAGE=en "$usr/bin/vorlex-scan" --help | head -1)"
check "--help in English under de_DE" same "$usage_en" \
  "$(LC_ALL=de_DE.UTF-8 "$usr/bin/vorlex-scan" --help | head -1)"
check "--help in Japanese under ja_JP" same "$usage_ja" \
  "$(LC_ALL=ja_JP.UTF-8 "$usr/bin/vorlex-scan" --help | head -1)"
check "a usage error in English" same \
  $'vorlex-scan: unknown option \'--frobnicate\'\nTry \'vorlex-scan --help\' for more information.' \
  "$(LANGUAGE=en "$usr/bin/vorlex-scan" --frobnicate 2>&1)"

# The window's --help and --version need no display.
check "vorlex --version without a display" same "vorlex $version" \
  "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/vorlex" --version)"
check "vorlex --help without a display names DIR" bash -c \
  'env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" --help | grep -q -- "\[DIR\]"' - "$usr/bin/vorlex"

# --- the desktop entry ----------------------------------------------------
desktop="$usr/share/applications/$id.desktop"
check "desktop-file-validate" desktop-file-validate "$desktop"
for line in 'Exec=vorlex %f' "Icon=$id" 'Categories=Utility;FileTools;' 'Terminal=false'; do
  check "desktop entry has $line" grep -qx -- "$line" "$desktop"
done
# Claiming folders would make Vorlex the folder opener where no file
# manager is installed, and its Open Folder would start another Vorlex.
check "desktop entry claims no folders" bash -c '! grep -q "^MimeType=.*inode/directory" "$1"' - "$desktop"
for key in Name Comment Keywords 'Name\[ja\]' 'Comment\[ja\]' 'Keywords\[ja\]'; do
  check "desktop entry has ${key//\\/}" grep -qE "^$key=.+" "$desktop"
done

# --- the AppStream metadata -----------------------------------------------
metainfo="$usr/share/metainfo/$id.metainfo.xml"
# validate-tree also checks that the launchable desktop entry is there.
check "appstreamcli validate-tree" appstreamcli validate-tree --no-net --pedantic "$root"
check "metainfo id" grep -q "<id>$id</id>" "$metainfo"
# validate-tree fails on releases out of order; the newest, first, must be
# the project's version on the date packaging.cmake gives.
check "metainfo's newest release is the project's version" \
  same "<release version=\"$version\" date=\"$release_date\">" \
  "$(grep -m1 -o '<release [^>]*>' "$metainfo")"
check "metainfo's project_license" grep -qx '  <project_license>GPL-3.0-or-later</project_license>' "$metainfo"
# A screenshot or link must be a real page at a stable address, not a
# placeholder such as https://vorlex.example.org/.
check "metainfo links to no example domain" \
  bash -c '! grep -nE "[a-z]+://([^/<\"]*\.)?example\.(org|com|net)\b" "$1"' - "$metainfo"

# --- the manual pages -----------------------------------------------------
# gzip -9n: the first ten bytes are the magic, deflate, no flags (so no file
# name), a zero time, "max compression" and Unix; the same bytes every build.
gzip_9n() {
  local header
  header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
  same 1f8b0800000000000203 "$header"
}
for page in vorlex-scan vorlex; do
  file="$usr/share/man/man1/$page.1.gz"
  check "$page.1.gz is gzip -9n" gzip_9n "$file"
  check "$page.1.gz holds packaging/man/$page.1" \
    bash -c 'gzip -dc "$1" | cmp - "$2"' - "$file" "$source_dir/packaging/man/$page.1"
  check "groff -ww: $page.1 has no warnings" \
    bash -c 'gzip -dc "$1" | groff -ww -z -man 2>&1 | { ! grep .; }' - "$file"
  # What mandb puts in the whatis index.
  check "lexgrog $page.1.gz" grep -q "^$file: \"$page - find the files" <<<"$(lexgrog "$file")"
  MANWIDTH=80 man -l "$file" >"$tmp/$page.txt" 2>"$tmp/$page.err" || true
  check "man -l $page.1.gz renders without errors" empty "$tmp/$page.err"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' FILES EXAMPLES; do
    check "$page(1) has $section" grep -qx "$section" "$tmp/$page.txt"
  done
done
for option in "${options[@]}" "${short_forms[@]}"; do
  check "vorlex-scan(1) documents $option" grep -q -- "$option" "$tmp/vorlex-scan.txt"
done
check "vorlex(1) documents --drive" grep -q -- "--drive DIR" "$tmp/vorlex.txt"
check "vorlex-scan(1) names the log file" grep -q "ROOT/Vorlex/VXyymmddHmmss.log" "$tmp/vorlex-scan.txt"

# --- the license ----------------------------------------------------------
# COPYING is the GPL version 3 word for word; the package says so in a
# machine-readable copyright file, parsed strictly by python3-debian.
check "COPYING is the GPL-3" cmp "$source_dir/COPYING" /usr/share/common-licenses/GPL-3
check "copyright file is DEP-5 and names GPL-3.0-or-later" /usr/bin/python3 - "$usr/share/doc/vorlex/copyright" <<'EOF'
import sys
from debian.copyright import Copyright
with open(sys.argv[1], encoding="utf-8") as f:
    c = Copyright(f, strict=True)
assert c.header.format == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", c.header.format
files = c.find_files_paragraph("usr/bin/vorlex")
assert files is not None and files.files == ("*",), files
assert files.copyright == "2026 Vorlex developers", files.copyright
assert files.license.synopsis == "GPL-3.0-or-later", files.license
texts = [files.license.text] + [p.license.text for p in c.all_license_paragraphs()
                                if p.license.synopsis == "GPL-3.0-or-later"]
assert any("/usr/share/common-licenses/GPL-3" in t for t in texts), texts
EOF

# --- bash completion ------------------------------------------------------
# complete WORDS...: the completions of the last word, one a line, sorted,
# run in a directory with two subdirectories and a file.
mkdir -p "$tmp/cwd/My Pictures" "$tmp/cwd/music"
: >"$tmp/cwd/notes.txt"
complete_words() {
  (cd "$tmp/cwd" && bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
    _vorlex_scan vorlex-scan "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' \
    "$usr/share/bash-completion/completions/vorlex-scan" vorlex-scan "$@")
}
check "completion: --sa" same $'--same-size\n--save' "$(complete_words --sa)"
check "completion: ROOT is a directory" same $'My Pictures\nmusic' "$(complete_words "")"
check "completion: after -- only directories" same "music" "$(complete_words -- m)"
check "completion: several ROOTs" same $'My Pictures\nmusic' "$(complete_words music "")"
check "completion: a format's values" same $'csv\njson\ntext' "$(complete_words --format=)"
check "completion: a format's values after a space" same $'csv\njson\ntext' \
  "$(complete_words --format "")"
check "completion: --keep's rules" same $'first\nnewest\noldest' "$(complete_words --keep=)"
check "completion: --keep's rules after a space" same "newest" "$(complete_words --keep n)"
check "completion: directories for --keep-under=" same $'My Pictures\nmusic' \
  "$(complete_words --keep-under=)"
check "completion: no directories for -d's value" same "" "$(complete_words -d "")"
check "completion: no directories for --exclude's value" same "" "$(complete_words --exclude "")"
check "completion: files for -o's value" same $'My Pictures\nmusic\nnotes.txt' \
  "$(complete_words -o "")"
check "completion: files for --output=" same $'My Pictures\nmusic\nnotes.txt' \
  "$(complete_words --output=)"
check "completion: nothing after --version" same "" "$(complete_words --version "")"
check "completion: nothing after -V" same "" "$(complete_words -V "")"
# An option that takes a value completes with its "=" (--threads=); short
# forms too.
check "completion: every option" \
  same "$(printf '%s\n' "${options[@]}" "${short_forms[@]%%,*}" | LC_ALL=C sort)" \
  "$(complete_words music - | grep -vx -- '--' | sed 's/=$//' | LC_ALL=C sort)"

# --- the Debian package ---------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; exit 1; }
deb="$tmp/cpack/vorlex_${version}_amd64.deb"
check "cpack made vorlex_${version}_amd64.deb" test -f "$deb"
if [[ -f "$deb" ]]; then
  field() { dpkg-deb --field "$deb" "$1"; }
  check "Package" same vorlex "$(field Package)"
  check "Version" same "$version" "$(field Version)"
  check "Architecture" same amd64 "$(field Architecture)"
  check "Section" same utils "$(field Section)"
  check "Maintainer" grep -qE '^.+ <.+@.+>$' <<<"$(field Maintainer)"
  check "Description has a summary and a long text" \
    test "$(field Description | grep -c .)" -ge 3
  depends=$(field Depends)
  for needed in libqt6widgets6 libqt6dbus6 libc6; do
    check "Depends mentions $needed" grep -q "\b$needed (>= " <<<"$depends"
  done
  check "Recommends xdg-utils" grep -q "\bxdg-utils\b" <<<"$(field Recommends)"
  # The package holds exactly what the install put in the DESTDIR, owned by
  # root, with the programs stripped; and no maintainer scripts.
  check "package files" same "$expected_files" \
    "$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)"
  check "package files owned by root" same "" \
    "$(dpkg-deb --contents "$deb" | awk '$2 != "root/root"')"
  dpkg-deb --extract "$deb" "$tmp/deb"
  # Manual pages, copyright, metadata: the package's data are the install's.
  check "package data files are the installed ones" diff -r "$usr/share" "$tmp/deb/usr/share"
  check "programs in the package are stripped" bash -c \
    'for p in "$@"; do file -b "$p" | grep -q ", stripped" || { file "$p"; exit 1; }; done' \
    - "$tmp/deb/usr/bin/vorlex" "$tmp/deb/usr/bin/vorlex-scan"
  check "programs in the package have no .comment or .note section" bash -c \
    'for p in "$@"; do ! readelf -SW "$p" | grep -E " \.(comment|note) " || exit 1; done' \
    - "$tmp/deb/usr/bin/vorlex" "$tmp/deb/usr/bin/vorlex-scan"
  dpkg-deb --control "$deb" "$tmp/control"
  check "no maintainer scripts" same $'control\nmd5sums' "$(ls "$tmp/control")"
fi

echo "check_install: $passed passed, $failed failed"
((failed == 0))
