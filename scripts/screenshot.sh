#!/usr/bin/env bash
# Starts the real window under Xvfb and takes its pictures:
#   OUTPUT.png          a small fixture tree scanned, with options chosen
#                       (shown in the title)
#   MENU.png            the same with the page's menu open on a file line
#   BASE-scanning.png   a scan of a larger tree in progress: the busy bar
#                       with its count, Start turned Stop
#   BASE-options.png    the options dialog
#   BASE-resized.png    the window enlarged after a Save (the status tells
#                       where the log went), the page moved sideways to the
#                       end of its long lines
#   BASE-dark.png       the window under a dark palette (the Adwaita-Dark
#                       style)
#   BASE-english.png    the window in English (LANG=en_US.UTF-8), menu open
#   BASE-table.png      the table in the page's place, after a scan that
#                       compared contents: filtered, one copy of each copy
#                       class marked by the rule, all by the keyboard
#   BASE-confirm.png    the question before the marked files go to the
#                       trash (Delete), Cancel its default
#   BASE-hidpi.png      the page on a screen of device pixel ratio 2
#                       (QT_SCALE_FACTOR=2), at twice the size
# where BASE is OUTPUT without ".png". Each picture is the window's area of
# the screen (Xvfb runs no window manager, so there is no frame).
# Usage: screenshot.sh [OUTPUT.png [MENU.png]]
#   (defaults: build/screenshot.png, build/screenshot-menu.png)
# VORLEX_BUILD_DIR names the build directory to use (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/screenshot.png}")
menu_out=$(realpath -m "${2:-${out%.png}-menu.png}")
base=${out%.png}
build=$(realpath -m "${VORLEX_BUILD_DIR:-$root/build}")
cd "$root"

bash scripts/install-deps.sh screenshot
if [[ -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -DVORLEX_GUI=ON  # keeps the build's own type and options
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLEX_GUI=ON
fi
cmake --build "$build" -j "$(nproc)" --target vorlex
mkdir -p "$(dirname "$out")" "$(dirname "$menu_out")"

work=$(mktemp -d -t vorlex.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The drive: a few files that share names, one of them Japanese, one name
# long enough to need the sideways scroll bar.
tree=$work/drive
mkdir -p "$tree/Data/Old" "$tree/写真" "$tree/Music" "$tree/Archive/2019"
head -c 2048 /dev/zero >"$tree/readme.txt"
head -c 100 /dev/zero >"$tree/Data/readme.txt"
head -c 5000 /dev/zero >"$tree/Data/Old/readme.txt"
: >"$tree/写真/旅行メモ.txt"
: >"$tree/Data/旅行メモ.txt"
: >"$tree/Music/song.mp3"
: >"$tree/Data/Old/song.mp3"
: >"$tree/unique.dat"
# Two photos whose bytes are the same, and a third that differs: copies.
head -c 30000 /dev/urandom >"$tree/写真/photo.jpg"
cp "$tree/写真/photo.jpg" "$tree/Data/photo.jpg"
head -c 30000 /dev/urandom >"$tree/Data/Old/photo.jpg"
cp "$tree/写真/photo.jpg" "$tree/Archive/photo.jpg"
long="Quarterly report on the migration of the shared project folders to the new file server (final, reviewed).pdf"
: >"$tree/Archive/$long"
: >"$tree/Archive/2019/$long"
# A larger drive for the scan in progress: 1500 folders of four files.
big=$work/large
for d in $(seq 1500); do
  mkdir -p "$big/folder$d"
  : >"$big/folder$d/notes.txt" >"$big/folder$d/photo$((d % 50)).jpg" >"$big/folder$d/a$d" >"$big/folder$d/b$d"
done
# The window remembers its options here, not in the user's settings: ignore
# case and leave .git out, which the title then shows.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/vorlex"
printf '[match]\nignoreCase=true\n[select]\nexclude=.git\n' >"$XDG_CONFIG_HOME/vorlex/vorlex.conf"
# The table's window keeps its own: contents compared, the table shown.
table_config=$work/table-config
mkdir -p "$table_config/vorlex"
printf '[compare]\ncontent=true\n[view]\ntable=true\n' >"$table_config/vorlex/vorlex.conf"

# One X session, never reset between two windows (a reset as the last
# client leaves would refuse the next window's connection). Each picture: start the window (found by its program name,
# its class, which xdotool matches without Unicode trouble), give it the
# keyboard, act with xdotool, grab the screen and cut out the window. The
# window sits at (3, 44); the page at (40, 120) in it, page row r's text
# 10 + 12 r below the page's top.
xvfb-run -a -s "-screen 0 1600x1100x24 -noreset" bash -c '
  set -euo pipefail
  vorlex=$1 tree=$2 big=$3 out=$4 menu_out=$5 base=$6 table_config=$7
  win="" pid=""
  start() {
    "$@" &
    pid=$!
    win=""
    for _ in $(seq 300); do
      win=$(xdotool search --classname vorlex 2>/dev/null | head -n 1 || true)
      [[ -n "$win" ]] && break
      sleep 0.1
    done
    if [[ -z "$win" ]]; then echo "screenshot.sh: the window did not appear" >&2; exit 1; fi
    sleep 1
    # Xvfb runs no window manager: give the window the keyboard directly.
    xdotool windowfocus --sync "$win"
  }
  finish() {
    xdotool windowfocus --sync "$win" key Escape
    wait "$pid" 2>/dev/null || true
  }
  # grab FILE [WIDTH HEIGHT [X Y]]: the window'"'"'s area of the screen, in
  # 256 colours, which keeps the pictures small and looks the same.
  grab() {
    import -window root png:- |
      convert - -crop "${2:-776}x${3:-482}+${4:-3}+${5:-44}" +repage -strip +dither -colors 256 \
        -depth 8 -define png:compression-level=9 "$1"
  }
  scan() {
    xdotool key alt+s
    sleep 2
  }
  right_click_row() {
    xdotool mousemove --window "$win" 120 $((120 + 10 + 12 * $1 + 6))
    sleep 0.3
    xdotool click 3
    sleep 1
  }

  start "$vorlex" "$tree"
  scan
  grab "$out"
  right_click_row 2
  grab "$menu_out"
  xdotool key Escape
  sleep 0.3
  xdotool key ctrl+comma
  sleep 1
  grab "$base-options.png"
  xdotool key Escape
  sleep 0.3
  # Save, which then tells where the log went; a larger window, and the
  # page moved sideways to the end of the long lines.
  xdotool windowfocus --sync "$win" key alt+l
  xdotool windowsize --sync "$win" 1000 640
  sleep 1
  xdotool mousemove --window "$win" 300 300 click 1
  sleep 0.3
  xdotool key --repeat 200 --delay 5 Right
  sleep 0.5
  grab "$base-resized.png" 1000 640
  finish
  # The other pictures show the drive as it was.
  rm -r "$tree/Vorlex"

  # Every listing of a folder takes 5 ms longer, so the walk lasts seconds.
  start strace -f -qq -o /dev/null -e trace=getdents64 -e inject=getdents64:delay_enter=5000 \
    "$vorlex" "$big"
  xdotool key alt+s
  sleep 3
  grab "$base-scanning.png"
  finish

  start "$vorlex" -style Adwaita-Dark "$tree"
  scan
  grab "$base-dark.png"
  finish

  start env LANG=en_US.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES= "$vorlex" "$tree"
  scan
  right_click_row 2
  grab "$base-english.png"
  xdotool key Escape
  sleep 0.3
  finish

  # The table, by keys only: the filter (Ctrl+F), the marks menu (Alt+M)
  # and its fourth rule, one of each copy class kept; then Delete.
  start env XDG_CONFIG_HOME="$table_config" "$vorlex" "$tree"
  scan
  xdotool key ctrl+f
  sleep 0.3
  xdotool type --delay 50 "photo"
  sleep 0.5
  xdotool key alt+m
  sleep 0.5
  xdotool key Down Down Down Down Return
  sleep 0.5
  grab "$base-table.png"
  xdotool key Tab Tab Tab Tab
  sleep 0.3
  xdotool key Delete
  sleep 1
  grab "$base-confirm.png"
  xdotool key Escape
  sleep 0.3
  finish

  # Twice the pixels each way: the window is 1552 x 964 at (6, 88).
  start env QT_SCALE_FACTOR=2 "$vorlex" "$tree"
  scan
  grab "$base-hidpi.png" 1552 964 6 88
  finish
' screenshot "$build/vorlex" "$tree" "$big" "$out" "$menu_out" "$base" "$table_config"

echo "screenshot.sh: wrote $out, $menu_out and $base-{options,resized,scanning,dark,english,table,confirm,hidpi}.png"
