#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACOTES=(
  build-essential cmake ninja-build pkg-config git openssl
  libsodium-dev libssl-dev
  rapidjson-dev libsimdjson-dev libfmt-dev libre2-dev libtomlplusplus-dev
  libboost-dev libprotobuf-dev protobuf-compiler
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
)

faltam=()
for p in "${PACOTES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltam+=("$p")
done
if [ ${#faltam[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${faltam[@]}"
fi

if ! command -v go >/dev/null 2>&1; then
  echo "erro: Go não encontrado no PATH" >&2
  exit 1
fi
(cd motor && go mod download)

python3 -m pip install -q --disable-pip-version-check -r tests/e2e/requirements.txt
