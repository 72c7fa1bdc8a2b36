#!/usr/bin/env bash
# Benchmarks (not part of the tests). On trees shaped like real drives, each
# scan against
#   find TREE -xdev -maxdepth 10 -printf '%f\t%s\t%T@\t%p\n'
# (which reads every entry's facts, as a report of every file would), with
# bfs and fd (names only) beside it:
#  1. the analysis alone on a million synthetic files, and local time of a
#     million file times (Google Benchmark); the window's table model over
#     120,000 groups (giving it the report, a filter, an order, a mark rule);
#  2. vorlex-scan on a 300k-file tree (8% of the files grouped), on one of
#     the same size with a third grouped, and on a 1M-file tree, warm cache:
#     median wall time and its ratio to find's, with one thread too, and
#     peak memory per recorded file; the commands compared run in turn, a
#     round at a time, here and in 6, 7 and 9 (alternate);
#  3. the system calls of one scan (strace -f -c): how many stat calls
#     against the grouped files and the entries (as root, the walk's watch
#     of moved directories spares each kept directory's check; as another
#     user each is checked, a stat call more per directory);
#  4. cold cache (as root: the page cache dropped before every run);
#  5. memory of many small roots (2000 roots of one file each);
#  6. the formats and matching modes against the plain scan, whole runs,
#     and each format's writing alone on the tree with a third grouped;
#  7. vorlex-scan on /usr;
#  8. the window (offscreen) scanning the 300k tree, from its Start to its
#     report, against vorlex-scan; its table over 240,000 files in 120,000
#     groups (bench/window_table_bench.cpp): the switch from the page, the
#     first filter keystroke, an order by size, and peak memory against the
#     page's;
#  9. content verdicts on a tree of about 1 GB of real contents
#     (bench/make_content_tree.cpp): vorlex-scan --content against jdupes,
#     rdfind, and the plain scan followed by xxhsum over the namesakes that
#     share a size; on a tree where no namesakes share a size, --content
#     against the plain scan; peak memory; cold cache as in 4.
# 10. the scan's system calls one by one against batched through io_uring
#     (bench/uring_calls_bench.cpp) on the tree with a third grouped: the
#     namesakes' statx, reopening their directories, the walk's opens and
#     closes; calls per second, wall and CPU time; cold as in 4.
# `bench.sh content` runs section 9 alone, `bench.sh calls` section 10.
# BENCH_DIR chooses where the trees are made (kept between runs; default
# /tmp/vorlex-bench). BENCH_QUICK=1 skips the 1M tree and the cold runs.
# RUNS sets the runs per figure (default 10).
set -euo pipefail
# vorlex-scan's file total and summary are read from its stderr in their
# source (Japanese) texts, which C.UTF-8 shows when LANGUAGE asks for no
# other; it keeps awk's numbers plain too.
export LC_ALL=C.UTF-8
unset LANGUAGE
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
only=${1:-}
if [[ $# -gt 1 || (-n $only && $only != content && $only != calls) ]]; then
  echo "usage: bench.sh [content|calls]" >&2
  exit 2
fi

bash scripts/install-deps.sh bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLEX_BENCH=ON \
  -DVORLEX_GUI=ON -DVORLEX_TESTS=OFF >/dev/null
if [[ $only == content ]]; then
  cmake --build build-bench -j "$(nproc)" --target vorlex-scan make_content_tree
elif [[ $only == calls ]]; then
  cmake --build build-bench -j "$(nproc)" --target make_tree uring_calls_bench
else
  cmake --build build-bench -j "$(nproc)"
fi
scan="$root/build-bench/vorlex-scan"
trees=${BENCH_DIR:-/tmp/vorlex-bench}
mkdir -p "$trees"

# make TREE FILES GROUPED_PERCENT
make() {
  if [[ ! -f "$trees/$1/.complete" ]]; then
    rm -rf "${trees:?}/$1"
    build-bench/make_tree "$trees/$1" "$2" 1 "$3"
    touch "$trees/$1/.complete"
  fi
}

# What find and bfs are asked: every entry's facts, as a report of every
# file would read them (no word holds a blank, so it is one string too).
walk_args=(-xdev -maxdepth 10 -printf '%f\t%s\t%T@\t%p\n')
find_cmd() { echo "find $1 ${walk_args[*]}"; }
bfs_cmd() { echo "bfs $1 ${walk_args[*]}"; }

# Peak memory of a scan per recorded file: peak ARGS...
peak() {
  local out kb files
  out=$( { /usr/bin/time -f 'PEAK %M' "$scan" "$@" >/dev/null; } 2>&1 )
  kb=$(awk '/^PEAK/ { print $2 }' <<<"$out")
  files=$(grep -o '総ファイル数＝[0-9]*' <<<"$out" | grep -o '[0-9]*$')
  awk -v kb="$kb" -v n="$files" 'BEGIN { printf "%d files, peak %.1f MiB, %.0f bytes per file", n, kb / 1024, kb * 1024 / n }'
}

# The commands the whole-scan figures alternate, on the tree $bench_tree.
run_scan() { "$scan" "$bench_tree" >/dev/null 2>&1; }
run_scan_one() { "$scan" --threads=1 "$bench_tree" >/dev/null 2>&1; }
run_find() { find "$bench_tree" "${walk_args[@]}" >/dev/null; }
run_bfs() { bfs "$bench_tree" "${walk_args[@]}" >/dev/null; }
run_fd() { fdfind -uu --one-file-system --max-depth 10 . "$bench_tree" >/dev/null; }

# scan_vs_find NAME TREE: one line of figures, from runs that alternate
# (the machine's pace drifts over minutes; runs of one command in a row
# would each see another pace)
scan_vs_find() {
  local s f one b d
  bench_tree=$2
  { read -r s; read -r f; read -r one; read -r b; read -r d; } < <(
    alternate run_scan run_find run_scan_one run_bfs run_fd)
  awk -v n="$1" -v s="$s" -v f="$f" -v o="$one" -v b="$b" -v d="$d" 'BEGIN {
    printf "%-22s vorlex-scan %.3f s, find %.3f s: ratio %.2f (target <= 0.25); one thread %.3f s: ratio %.2f (target <= 0.40)\n",
           n, s, f, s / f, o, o / f
    printf "%-22s beside it: bfs %.3f s (%.2f of find), fd names only %.3f s (%.2f of find)\n", "", b, b / f, d, d / f }'
  echo "$(printf '%-22s' '') $(peak "$2") (target < 56)"
}

# The median of one command's runs with the page cache dropped before each:
# cold CMD...
cold() {
  local csv
  csv=$(mktemp)
  hyperfine --runs "${COLD_RUNS:-5}" -N --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' \
    --export-csv "$csv" --output=null "$*" >/dev/null 2>&1 ||
    hyperfine --runs "${COLD_RUNS:-5}" --prepare 'sh -c "sync; echo 3 > /proc/sys/vm/drop_caches"' \
      --export-csv "$csv" --output=null "$*" >/dev/null
  awk -F, 'NR == 2 { print $4 }' "$csv"
  rm -f "$csv"
}
can_drop_caches() { [[ -z "${BENCH_QUICK:-}" && $(id -u) -eq 0 && -w /proc/sys/vm/drop_caches ]]; }

# alternate FUNCTION...: the functions run in turn, a round at a time (one
# warm-up round, then RUNS), so that each sees the machine as the others do;
# hyperfine would run one command's runs in a row. Prints each function's
# median wall time in seconds, a line each, in the order given.
alternate() {
  local round f start times
  times=$(mktemp)
  for round in $(seq 0 "${RUNS:-10}"); do
    for f in "$@"; do
      start=$EPOCHREALTIME
      "$f"
      ((round == 0)) || echo "$f $start $EPOCHREALTIME" >>"$times"
    done
  done
  for f in "$@"; do
    awk -v f="$f" '$1 == f { print $3 - $2 }' "$times" | sort -n |
      awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
  done
  rm -f "$times"
}

# Peak memory of a command in KB: peak_kb CMD...
peak_kb() { { /usr/bin/time -f 'PEAK %M' "$@" >/dev/null; } 2>&1 | awk '/^PEAK/ { print $2 }'; }

# make_content TREE [--same-size-free]: the content tree and TREE.truth
# beside it, made once.
make_content() {
  if [[ ! -f "$trees/$1/.complete" ]]; then
    rm -rf "${trees:?}/$1" "$trees/$1.truth"
    build-bench/make_content_tree "$trees/$1" 1 "${@:2}"
    touch "$trees/$1/.complete"
  fi
}

# content_truth TREE WORK: the copy classes of vorlex-scan --content on TREE
# against the generator's TREE.truth, as one line per member of a class:
# its path and the least path of its class.
content_truth() {
  local tree=$1 work=$2
  "$scan" --content -q --format=json "$tree" |
    jq -r --arg top "$tree/" '.files | map(select(.copy != null)) | group_by(.copy)[] |
      (map(.path) | min | ltrimstr($top)) as $least | .[] | "\(.path | ltrimstr($top))\t\($least)"' |
    LC_ALL=C sort >"$work/classes"
  LC_ALL=C awk -F'\t' '$2 != 0 {
      key = $1 SUBSEP $2; path[NR] = $3; class[NR] = key
      if (!(key in least) || $3 < least[key]) least[key] = $3
    } END { for (i in path) print path[i] "\t" least[class[i]] }' "$tree.truth" |
    LC_ALL=C sort >"$work/truth"
  if cmp -s "$work/classes" "$work/truth"; then
    echo "copy classes: the same as the generator's truth ($(wc -l <"$work/truth") members of a class)"
  else
    echo "copy classes: DIFFER from the generator's truth:"
    diff "$work/truth" "$work/classes" | head -20
  fi
}

# bytes_read TREE WORK: what one --content scan read of the files' bytes
# (its pread64 calls, under strace: a call another thread cut ends on
# its "resumed" line), against what a verdict cannot do
# without (every byte of each member of a class) and what hashing every
# same-size namesake whole reads.
bytes_read() {
  local tree=$1 work=$2
  strace -f -e trace=pread64 -o "$work/preads" "$scan" --content -q "$tree" >/dev/null
  awk -v r="$(awk '/pread64/ && / = [0-9]+$/ { n += $NF } END { print n + 0 }' "$work/preads")" \
    -v c="$("$scan" --content -q --format=json "$tree" |
      jq -s '[.[].files[] | select(.copy != null) | .size] | add // 0')" \
    -v s="$(xargs -0 stat -c %s <"$work/same-size" | awk '{ n += $1 } END { print n + 0 }')" 'BEGIN {
      printf "bytes read: %.1f MB; members of a class (must be read whole) %.1f MB; every same-size namesake %.1f MB\n",
        r / 1e6, c / 1e6, s / 1e6 }'
}

# Which namesakes are byte-identical copies, on real contents: see 9. above.
content_verdicts() {
  local tree="$trees/content" free="$trees/content-free" work has_content="" times
  local -a m
  make_content content
  make_content content-free --same-size-free
  work=$(mktemp -d)
  # --content is new; until vorlex-scan has it, the other figures still run.
  [[ $("$scan" --help 2>&1) == *--content* ]] && has_content=1
  # Every namesake with a namesake of its size: what a verdict has to read
  # when it hashes whole files.
  "$scan" -q --format=json "$tree" |
    jq -j '[.files[]] | group_by(.size)[] | select(length > 1)[] | .path + "\u0000"' >"$work/same-size"

  run_content() { "$scan" --content -q "$tree" >/dev/null; }
  run_jdupes() { jdupes -r -q "$tree" >/dev/null; }
  # -q: no progress line on stderr.
  run_xxhsum() { "$scan" -q "$tree" >/dev/null && xargs -0 xxhsum -q -H2 <"$work/same-size" >/dev/null; }
  # rdfind writes its results file into the working directory too.
  run_rdfind() { (cd "$work" && rdfind -dryrun true -outputname /dev/null "$tree" >/dev/null); }
  run_free_content() { "$scan" --content -q "$free" >/dev/null; }
  run_free_plain() { "$scan" -q "$free" >/dev/null; }

  echo "== content verdicts, warm cache: medians of ${RUNS:-10} alternating runs"
  awk -v b="$(du -sb "$tree" | cut -f1)" -v n="$(wc -l <"$tree.truth")" \
    -v s="$(tr -cd '\0' <"$work/same-size" | wc -c)" \
    'BEGIN { printf "content tree: %.2f GB, %d namesakes, %d of them sharing a size with one\n", b / 1e9, n, s }'
  if [[ -n $has_content ]]; then
    times=$(alternate run_content run_jdupes run_xxhsum run_rdfind)
    mapfile -t m <<<"$times"
    printf '  %-42s %.3f s\n' "vorlex-scan --content" "${m[0]}"
  else
    times=$(alternate run_jdupes run_xxhsum run_rdfind)
    mapfile -t -O 1 m <<<"$times"
  fi
  printf '  %-42s %.3f s\n' "jdupes -r" "${m[1]}" "vorlex-scan, then xxhsum -H2 (one thread)" "${m[2]}" \
    "rdfind (dry run)" "${m[3]}"
  if [[ -z $has_content ]]; then
    echo "vorlex-scan has no --content yet: the rest of this section is skipped"
    rm -rf "$work"
    return
  fi
  content_truth "$tree" "$work"
  bytes_read "$tree" "$work"
  times=$(alternate run_free_content run_free_plain)
  mapfile -t -O 4 m <<<"$times"
  printf 'no namesakes sharing a size: vorlex-scan --content %.3f s, vorlex-scan %.3f s\n' "${m[4]}" "${m[5]}"
  awk -v c="$(peak_kb "$scan" --content -q "$tree")" -v p="$(peak_kb "$scan" -q "$tree")" \
    'BEGIN { printf "peak memory: vorlex-scan --content %.1f MiB, vorlex-scan %.1f MiB\n", c / 1024, p / 1024 }'
  awk -v c="${m[0]}" -v j="${m[1]}" -v x="${m[2]}" -v r="${m[3]}" -v f="${m[4]}" -v p="${m[5]}" 'BEGIN {
    print "ratios:"
    printf "  %-42s %.2f\n", "--content / jdupes", c / j
    printf "  %-42s %.2f\n", "--content / scan, then xxhsum", c / x
    printf "  %-42s %.2f\n", "--content / rdfind", c / r
    printf "  %-42s %.2f\n", "no shared sizes: --content / plain", f / p }'
  if can_drop_caches; then
    awk -v c="$(cold "$scan" --content -q "$tree")" -v j="$(cold jdupes -r -q "$tree")" 'BEGIN {
      printf "cold (page cache dropped before every run): vorlex-scan --content %.3f s, jdupes %.3f s: ratio %.2f\n", c, j, c / j }'
  else
    echo "cold cache: skipped (needs root and BENCH_QUICK unset)"
  fi
  rm -rf "$work"
}

# The scan's system calls, one by one and batched: see 10. above.
system_calls() {
  make t300k-third 300000 33
  echo "== the scan's system calls, one by one and batched through io_uring, 300k with a third grouped"
  build-bench/uring_calls_bench "$trees/t300k-third" "${RUNS:-10}"
  if can_drop_caches; then
    echo "== the same, cold (page cache dropped before every run)"
    build-bench/uring_calls_bench "$trees/t300k-third" "${COLD_RUNS:-5}" cold
  else
    echo "== cold cache: skipped (needs root and BENCH_QUICK unset)"
  fi
}

if [[ $only == content ]]; then
  content_verdicts
  exit 0
fi
if [[ $only == calls ]]; then
  system_calls
  exit 0
fi

echo "== the analysis alone"
build-bench/bench/analysis_bench --benchmark_min_time=1
echo "== local time of a million file times, LocalZone against localtime_r"
build-bench/bench/clock_bench --benchmark_min_time=1
echo "== the window's table model over 120,000 groups (each <= 0.2 s)"
build-bench/table_model_bench

make t300k 300000 8
make t300k-third 300000 33
echo "== whole scans, warm cache: medians of ${RUNS:-10} runs, each command in turn"
scan_vs_find "300k, 8% grouped" "$trees/t300k"
scan_vs_find "300k, a third grouped" "$trees/t300k-third"
if [[ -z "${BENCH_QUICK:-}" ]]; then
  make t1m 1000000 8
  scan_vs_find "1M, 8% grouped" "$trees/t1m"
  run_300k() { "$scan" "$trees/t300k" >/dev/null 2>&1; }
  run_1m() { "$scan" "$trees/t1m" >/dev/null 2>&1; }
  { read -r a; read -r b; } < <(alternate run_300k run_1m)
  awk -v a="$a" -v b="$b" \
    'BEGIN { printf "1M against 300k: %.2fx the time (%.3f s against %.3f s; target <= 3.5)\n", b / a, b, a }'
fi

echo "== system calls of one scan (strace -f -c), a third grouped"
[[ $(id -u) -eq 0 ]] || echo "(not root: no watch of moved directories, every kept directory checked)"
for tree in t300k t300k-third; do
  calls=$(mktemp)
  strace -f -c -o "$calls" "$scan" "$trees/$tree" >/dev/null 2>"$calls.err"
  grouped=$(grep -o 'そのファイル数＝[0-9]*' "$calls.err" | grep -o '[0-9]*$')
  files=$(grep -o '総ファイル数＝[0-9]*' "$calls.err" | grep -o '[0-9]*$')
  entries=$(find "$trees/$tree" -xdev -mindepth 1 -maxdepth 10 | wc -l)
  awk -v g="$grouped" -v f="$files" -v e="$entries" -v t="$tree" '
    $NF ~ /^(statx|newfstatat|fstatat64|lstat|stat|fstat)$/ { stats += $4 }
    $NF == "getdents64" { dents = $4 }
    $NF == "openat2" || $NF == "openat" { opens += $4 }
    $NF == "total" { total = $4 }
    END { printf "%-12s %d entries, %d files, %d grouped: stat calls %d (target <= %d), getdents64 %d, opens %d, all calls %d\n",
                 t, e, f, g, stats, g + e / 100, dents, opens, total }' "$calls"
  rm -f "$calls" "$calls.err"
done

if can_drop_caches; then
  echo "== cold cache on the 300k tree (page cache dropped before every run)"
  s=$(cold "$scan" "$trees/t300k")
  f=$(cold "$(find_cmd "$trees/t300k")")
  b=$(cold "$(bfs_cmd "$trees/t300k")")
  awk -v s="$s" -v f="$f" -v b="$b" 'BEGIN {
    printf "cold: vorlex-scan %.3f s, find %.3f s: ratio %.2f (target <= 0.40); bfs %.3f s\n", s, f, s / f, b }'
else
  echo "== cold cache: skipped (needs root and BENCH_QUICK unset)"
fi

echo "== many small roots: 2000 roots of one file each"
small="$trees/small-roots"
if [[ ! -f "$small/.complete" ]]; then
  rm -rf "$small"
  for i in $(seq 2000); do mkdir -p "$small/r$i" && : >"$small/r$i/f"; done
  touch "$small/.complete"
fi
mapfile -t roots < <(printf '%s\n' "$small"/r*)
out=$( { /usr/bin/time -f 'PEAK %M' "$scan" "${roots[@]}" >/dev/null; } 2>&1 )
awk '/^PEAK/ { printf "2000 roots: peak %.1f MiB (was 789 MB)\n", $2 / 1024 }' <<<"$out"

echo "== formats and matching modes on the 300k tree, against the plain scan"
bench_tree="$trees/t300k"
run_json() { "$scan" --format=json "$bench_tree" >/dev/null 2>&1; }
run_csv() { "$scan" --format=csv "$bench_tree" >/dev/null 2>&1; }
run_loose() { "$scan" --ignore-case --normalize "$bench_tree" >/dev/null 2>&1; }
run_same_size() { "$scan" --same-size "$bench_tree" >/dev/null 2>&1; }
mapfile -t m < <(alternate run_scan run_json run_csv run_loose run_same_size)
options=("--format=json" "--format=csv" "--ignore-case --normalize" "--same-size")
for i in 0 1 2 3; do
  awk -v n="${options[i]}" -v t="${m[i + 1]}" -v p="${m[0]}" \
    'BEGIN { printf "%-26s %.3f s, plain %.3f s: %.2fx (target <= 1.15)\n", n, t, p, t / p }'
done

echo "== writing the report's formats, 300k with a third grouped"
build-bench/report_formats_bench "$trees/t300k-third" "${RUNS:-10}"

echo "== /usr"
bench_tree=/usr
{ read -r s; read -r f; } < <(alternate run_scan run_find)
awk -v s="$s" -v f="$f" 'BEGIN { printf "/usr: vorlex-scan %.3f s, find %.3f s: ratio %.2f\n", s, f, s / f }'

if [[ -x build-bench/window_scan ]]; then
  echo "== the window (offscreen) against vorlex-scan on the 300k tree"
  # The window's own figure: from the click on Start to the report on the
  # page, without Qt's start-up. Runs alternate with vorlex-scan's, so both
  # medians see the machine alike.
  middle() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  pairs=$(mktemp)
  for _ in $(seq "${RUNS:-10}"); do
    window=$(QT_QPA_PLATFORM=offscreen build-bench/window_scan "$trees/t300k")
    start=$(date +%s.%N)
    "$scan" "$trees/t300k" >/dev/null 2>&1
    echo "$window $(date +%s.%N) $start" >>"$pairs"
  done
  w=$(awk '{ print $1 }' "$pairs" | middle)
  s=$(awk '{ print $2 - $3 }' "$pairs" | middle)
  rm -f "$pairs"
  awk -v w="$w" -v s="$s" 'BEGIN { printf "window %.3f s, vorlex-scan %.3f s: %.2fx (target <= 1.1)\n", w, s, w / s }'

  echo "== the window's table: 240,000 files in 120,000 groups (each <= 0.2 s, memory <= 1.3x the page's)"
  # Runs alternate between the two views; medians of each figure.
  views=$(mktemp)
  for _ in $(seq "${RUNS:-10}"); do
    for view in page table; do
      QT_QPA_PLATFORM=offscreen build-bench/window_table_bench "$trees/pairs120k" "$view" 2>/dev/null |
        sed "s/^/$view /" >>"$views"
    done
  done
  for figure in "table switch" "table filter" "table sort"; do
    v=$(grep "^$figure " "$views" | awk '{ print $3 }' | middle)
    echo "$figure: ${v} s"
  done
  p=$(grep '^page peak_kib ' "$views" | awk '{ print $3 }' | middle)
  t=$(grep '^table peak_kib ' "$views" | awk '{ print $3 }' | middle)
  awk -v p="$p" -v t="$t" 'BEGIN { printf "peak memory: page %.1f MiB, table %.1f MiB: %.2fx\n", p / 1024, t / 1024, t / p }'
  rm -f "$views"
fi

content_verdicts
system_calls
