#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds NUV and runs every test (with the format check and the Debian package's contents), then
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer, then a minute of the
# feed fuzzer. Passes with or without a session bus: the end-to-end test starts one of its own,
# and runs once with none. Every stage runs even when an earlier one failed; the script ends
# non-zero, naming the stages that failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
failed=()

# Runs the stage named by $1 (the rest is its command), recording a failure instead of stopping.
stage() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED" >&2
    failed+=("$name")
  fi
}

# The options are given whole, so a folder configured otherwise before (by hand, say) still
# builds every test; ctest fails when it finds none rather than passing on nothing.
normal_build() {
  cmake -S . -B build -DNUV_BUILD_TESTS=ON -DNUV_BUILD_BENCHMARKS=ON -DNUV_SANITIZE=OFF >/dev/null &&
    cmake --build build -j"$jobs" &&
    ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"
}

# The benchmarks measure nothing useful with sanitizers on, and would only lengthen the build.
sanitizer_build() {
  cmake -S . -B build-sanitize -DNUV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DNUV_BUILD_TESTS=ON \
    -DNUV_BUILD_BENCHMARKS=OFF >/dev/null &&
    cmake --build build-sanitize -j"$jobs" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      LSAN_OPTIONS=suppressions="$PWD/tests/sanitizers/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j"$jobs"
}

# About a minute of libFuzzer over the XML adapter and the feed walk. It works on a copy of the
# seed corpus; the repository's stays as it is.
feed_fuzzer() {
  local clang="" version fuzz_corpus status=0
  # The release's clang, which install-deps.sh installs with its libFuzzer runtime.
  for version in 19 18 17 16 15 14; do
    command -v "clang++-$version" >/dev/null && { clang=clang++-$version; break; }
  done
  [ -n "$clang" ] || { echo "no clang++ found: feed fuzzer skipped"; return 0; }
  cmake -S . -B build-fuzz -DNUV_FUZZ=ON -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build-fuzz -j"$jobs" --target feed_fuzzer || return 1
  fuzz_corpus=$(mktemp -d) || return 1
  cp tests/fuzz/corpus/* "$fuzz_corpus"/ || { rm -rf "$fuzz_corpus"; return 1; }
  build-fuzz/tests/fuzz/feed_fuzzer -max_total_time=60 -print_final_stats=1 -dict=tests/fuzz/xml.dict \
    -artifact_prefix=build-fuzz/ "$fuzz_corpus" || status=1
  rm -rf "$fuzz_corpus"
  return $status
}

stage "normal build and tests" normal_build
stage "sanitizer build and tests" sanitizer_build
stage "feed fuzzer" feed_fuzzer

if ((${#failed[@]})); then
  printf 'Failed after %ss:' "$SECONDS" >&2
  printf ' %s;' "${failed[@]}" >&2
  echo >&2
  exit 1
fi
echo "All tests passed in ${SECONDS}s."
