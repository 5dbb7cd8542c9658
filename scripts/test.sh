#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds NUV and runs every test (with the format check and the Debian package's contents), then
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer. Passes with or
# without a session bus: the end-to-end test starts one of its own, and runs once with none.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The benchmarks measure nothing useful with sanitizers on, and would only lengthen the build.
cmake -S . -B build-sanitize -DNUV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DNUV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/sanitizers/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# Feed fuzzer smoke test: about a minute of libFuzzer over the XML adapter and the feed walk,
# when clang is installed. It works on a copy of the seed corpus; the repository's stays as it is.
# install-deps.sh installs the release's clang: 14 on Debian 12, 19 on Debian 13.
clang=$(command -v clang++-14 clang++-19 | head -n 1 || true)
if [ -n "$clang" ]; then
  cmake -S . -B build-fuzz -DNUV_FUZZ=ON -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j"$jobs" --target feed_fuzzer
  fuzz_corpus=$(mktemp -d)
  cp tests/fuzz/corpus/* "$fuzz_corpus"/
  build-fuzz/tests/fuzz/feed_fuzzer -max_total_time=60 -print_final_stats=1 -dict=tests/fuzz/xml.dict \
    -artifact_prefix=build-fuzz/ "$fuzz_corpus"
  rm -rf "$fuzz_corpus"
else
  echo "neither clang++-14 nor clang++-19 found: feed fuzzer skipped"
fi

echo "All tests passed in ${SECONDS}s."
