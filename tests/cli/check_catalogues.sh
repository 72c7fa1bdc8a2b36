#!/usr/bin/env bash
# Every text vorlex-scan marks for translation (Tr, TrN, N_) is translated in
# each catalogue of cli/po, and no catalogue holds a text the code no longer
# has. Usage: check_catalogues.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# xgettext warns of every source text that is not ASCII: they are Japanese
# by design.
LC_ALL=C.UTF-8 xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=TrN:1,2 \
  --keyword=N_ --no-location --output="$tmp/vorlex-scan.pot" "$source_dir"/cli/*.cpp 2>/dev/null
status=0
for po in "$source_dir"/cli/po/*.po; do
  # Untranslated or fuzzy entries count as missing.
  LC_ALL=C.UTF-8 msgcmp "$po" "$tmp/vorlex-scan.pot" || status=1
  stale=$(LC_ALL=C.UTF-8 msgmerge --quiet --no-fuzzy-matching --output-file=- "$po" "$tmp/vorlex-scan.pot" |
          grep -c '^#~ msgid' || true)
  if [[ $stale != 0 ]]; then
    echo "$po: $stale texts the code no longer has" >&2
    status=1
  fi
done
exit $status
