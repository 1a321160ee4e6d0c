#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60),
# starting from its seed corpus in fuzz/corpus/<target>/ (see fuzz/make_corpus.py).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
KIVO_PACKAGES+=(clang libclang-rt-dev)
kivo_install_deps
SECONDS_EACH=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzzers
status=0
for f in build-fuzz/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue  # skip the build system's *_autogen folders
  name=$(basename "$f")
  mkdir -p "build-fuzz/corpus/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name for ${SECONDS_EACH}s"
  "$f" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "build-fuzz/corpus/$name" "${seeds[@]}" || status=1
done
exit $status
