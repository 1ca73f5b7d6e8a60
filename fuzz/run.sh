#!/usr/bin/env bash
# Runs each fuzz target for the given number of seconds, all at once, each with its
# dictionary and a length cap, seeded from fuzz/corpus (which holds the real drop files
# of tests/control/dropfiles behind the target's header bytes). A target that finds a
# fault stops, and this script exits non-zero, naming the input it kept.
#   fuzz/run.sh <builddir> <seconds>
set -euo pipefail
build=${1:?usage: fuzz/run.sh <builddir> <seconds>}
seconds=${2:?usage: fuzz/run.sh <builddir> <seconds>}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
artifacts="$build/fuzz-artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

# target, -max_len
targets=("config 16384" "dropfile 4096" "telnet 4096" "keys 4096" "terminal 4096" "console 4096" "league 8192")

pids=()
for entry in "${targets[@]}"; do
  read -r name max_len <<<"$entry"
  binary="$build/fuzz/fuzz_$name"
  if [ ! -x "$binary" ]; then
    echo "fuzz: $binary is missing; build the fuzz_targets target first" >&2
    exit 1
  fi
  mkdir -p "$work/$name"
  cp "$here/corpus/$name"/* "$work/$name/"
  "$binary" -max_total_time="$seconds" -max_len="$max_len" -dict="$here/$name.dict" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$work/$name" >"$work/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  read -r name _ <<<"${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$' || true)
    cov=$(grep -o 'cov: [0-9]*' "$work/$name.log" | tail -1 || true)
    echo "fuzz_$name: ${runs:-?} runs in ${seconds}s, ${cov:-cov: ?}, no fault"
  else
    failed=1
    echo "fuzz_$name: FAULT" >&2
    tail -n 60 "$work/$name.log" >&2
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: inputs that failed are kept in $artifacts" >&2
  exit 1
fi
