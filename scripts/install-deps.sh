#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs; does nothing when they
# are all present already.
# Usage: install-deps.sh build|test|bench|screenshot|package|icons...
set -euo pipefail

# gettext: msgfmt compiles vorlex-scan's message catalogues (and xgettext,
# msgcmp check them in the tests). qt6-tools-dev and its tools: lupdate and
# lrelease for the window's translations.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
          fonts-ipafont-gothic libicu-dev libmount-dev libxxhash-dev liburing-dev gettext)
for task in "$@"; do
  case "$task" in
    build) ;;
    # The tests include installing and packaging (tests/packaging), and a
    # vfat image for the log writer where the kernel can mount one; Qt's own
    # catalogues, whose buttons the window's language tests read; trash-cli,
    # whose trash-list and trash-restore read back what the trash action
    # wrote.
    test) packages+=(qt6-translations-l10n libgtest-dev libgmock-dev nlohmann-json3-dev dosfstools tzdata dpkg-dev file
                     desktop-file-utils appstream man-db groff-base bash-completion python3-debian trash-cli) ;;
    # jdupes, rdfind and xxhash (xxhsum): what the content verdicts are
    # measured against; jq picks xxhsum's files out of the JSON report.
    bench) packages+=(libbenchmark-dev hyperfine time bfs fd-find strace jdupes rdfind xxhash jq) ;;
    # strace slows a walk down for the picture of a scan in progress;
    # adwaita-qt6 gives the dark palette; Qt's own catalogues its buttons.
    screenshot) packages+=(qt6-translations-l10n xvfb xauth imagemagick x11-apps xdotool strace adwaita-qt6) ;;
    # cpack -G DEB: dpkg-shlibdeps computes Depends, file finds the binaries.
    package) packages+=(dpkg-dev file) ;;
    # packaging/icons/render.sh only.
    icons) packages+=(librsvg2-bin) ;;
    *) echo "install-deps.sh: unknown task '$task'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
