#!/usr/bin/env bash
# Fuzzes the parsing core. First the fuzz targets, built with g++ against the
# corpus-replay main, replay the seed corpus (so they keep compiling with the
# project's own compiler); then each libFuzzer target, built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs for a bounded time
# from the seed corpus. Any finding fails the check and prints its input.
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${QUILLFORM_FUZZ_SECONDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q --no-compile cmake ninja
export PATH="$work/venv/bin:$PATH"

cmake -S . -B "$work/replay" -G Ninja -DQUILLFORM_BUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-Werror >/dev/null
ninja -C "$work/replay" >"$work/replay.log" || { cat "$work/replay.log"; exit 1; }
ctest --test-dir "$work/replay" --output-on-failure

cmake -S . -B "$work/fuzz" -G Ninja -DQUILLFORM_BUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$work/fuzz" >"$work/fuzz.log" || { cat "$work/fuzz.log"; exit 1; }

status=0
for target in "$work"/fuzz/fuzz/*_fuzzer; do
  name=$(basename "$target" _fuzzer)
  mkdir -p "$work/corpus/$name" "$work/findings/$name"
  echo "--- fuzzing $name for ${seconds}s"
  if "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/findings/$name/" "$work/corpus/$name" "fuzz/corpus/$name" \
      >"$work/$name.log" 2>&1; then
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$work/$name.log" || true
  else
    status=1
    tail -n 60 "$work/$name.log"
    for finding in "$work/findings/$name"/*; do
      [ -e "$finding" ] || continue
      echo "finding $(basename "$finding"):"
      od -An -c "$finding" | head -n 20
    done
  fi
done
[ "$status" -eq 0 ] && echo "fuzzing: no finding"
exit "$status"
