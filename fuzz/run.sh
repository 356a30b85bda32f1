#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds on its working corpus (seeded from the committed and
# the generated seeds). Usage: fuzz/run.sh BUILD_DIR TARGET SECONDS [libFuzzer options...]
# Exits non-zero when the target finds something (a crash, a broken check, a leak); the input is kept
# in BUILD_DIR/findings/TARGET.
set -euo pipefail
build=$(cd "$1" && pwd) target=$2 seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$work" "$findings"
# The text target's seeds are texts of real length as well: the examples, and the measurement
# sentences and prose cut on line ends into pieces that fit its largest input.
text_max_len=4096
if [ "$target" = text ]; then
  rm -rf "$build/seeds/text" && mkdir -p "$build/seeds/text"
  cp "$here"/../examples/*.txt "$build/seeds/text/"
  for file in "$here"/../tools/measure/*.txt; do
    split -C "$text_max_len" "$file" "$build/seeds/text/$(basename "$file" .txt)-"
  done
fi
seeds=()
for dir in "$here/seeds/$target" "$build/seeds/$target"; do
  [ -d "$dir" ] && seeds+=("$dir")
done
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -close_fd_mask=3
         -print_final_stats=1 -artifact_prefix="$findings/")
case $target in
  database) options+=(-max_len=8192) ;;
  phonetic) options+=(-max_len=4096 -dict="$here/phonetic.dict") ;;
  init) options+=(-max_len=4096 -dict="$here/init.dict") ;;
  program) options+=(-max_len=8192 -dict="$here/phonetic.dict") ;;
  group_file) options+=(-max_len=4096 -dict="$here/group_file.dict") ;;
  # Mutations reach the largest length at once, not after a slow climb from the seeds' sizes.
  text) options+=(-max_len="$text_max_len" -len_control=0) ;;
esac
if [ "$target" = text ] && [ ! -x "$build/text_fuzz" ]; then
  echo "text_fuzz skipped: libflite not found (apt-get install flite1-dev)"; echo "Done 0 runs"; exit 0
fi
exec "$build/${target}_fuzz" "${options[@]}" "$@" "$work" "${seeds[@]}"
