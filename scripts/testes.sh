#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each fuzzer,
# and the end-to-end tests against real nodes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/dependencias.sh

JOBS="${NUV_JOBS:-2}"
FUZZ_RUNS="${NUV_FUZZ_RUNS:-20000}"

echo "== build =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"

echo "== unit tests =="
ctest --test-dir build --output-on-failure -j"$JOBS"

echo "== unit tests (ASan + UBSan) =="
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUV_SANITIZE=ON -DNUV_MOTOR=OFF -DNUV_BENCH=OFF >/dev/null
cmake --build build-san -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure -j"$JOBS"

echo "== fuzz (${FUZZ_RUNS} runs per target) =="
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNUV_FUZZ=ON -DNUV_MOTOR=OFF -DNUV_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$JOBS"
for alvo in build-fuzz/fuzz/fuzz_*; do
  [ -x "$alvo" ] || continue
  nome=$(basename "$alvo")
  corpus="fuzz/corpus/${nome#fuzz_}"
  mkdir -p "build-fuzz/corpus/$nome"
  echo "-- $nome"
  "$alvo" -runs="$FUZZ_RUNS" -seed=1 "build-fuzz/corpus/$nome" $( [ -d "$corpus" ] && echo "$corpus" ) 2>&1 | tail -n 2
done

echo "== determinism simulation (g++, clang, restarted midway) =="
SIM_BLOCOS="${NUV_SIM_BLOCOS:-200}"
sim=$(mktemp -d)
trap 'rm -rf "$sim"' EXIT
for p in 4 5; do
  rede=nuv-simulacao-1
  [ "$p" = 5 ] && rede=nuv-governanca-piloto-sim
  args=(--protocolo "$p" --rede "$rede" --blocos "$SIM_BLOCOS")
  build/nuv-simulacao --dir "$sim/gcc$p" "${args[@]}" > "$sim/gcc$p.txt"
  build-fuzz/nuv-simulacao --dir "$sim/clang$p" "${args[@]}" > "$sim/clang$p.txt"
  build/nuv-simulacao --dir "$sim/retomada$p" "${args[@]:0:4}" --blocos $((SIM_BLOCOS / 2)) > "$sim/retomada$p.txt"
  build/nuv-simulacao --dir "$sim/retomada$p" "${args[@]}" >> "$sim/retomada$p.txt"
  cmp "$sim/gcc$p.txt" "$sim/clang$p.txt"
  cmp "$sim/gcc$p.txt" "$sim/retomada$p.txt"
  echo "protocolo $p: $(wc -l < "$sim/gcc$p.txt") blocos, mesmo hash nos três; último: $(tail -n 1 "$sim/gcc$p.txt")"
done

echo "== end-to-end tests =="
python3 -m pytest -q tests/e2e
