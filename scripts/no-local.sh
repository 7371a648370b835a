#!/usr/bin/env bash
# Builds the node and runs a local single-validator network. On first use it
# creates the home (demo/no) and a demo wallet funded in the genesis.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/dependencias.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${NUV_JOBS:-2}" --target nuv-zevodo

HOME_NO="${NUV_HOME_NO:-demo/no}"
if [ ! -f "$HOME_NO/config/genesis.json" ]; then
  mkdir -p demo
  CHAVE=demo/carteira.pem
  if [ ! -f "$CHAVE" ]; then
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$CHAVE")
  fi
  # The address is "nuv1" and the first 20 bytes of the SHA-256 of the public key.
  PUB=$(openssl pkey -in "$CHAVE" -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n')
  ENDERECO=$(python3 -c 'import hashlib,sys; print("nuv1" + hashlib.sha256(bytes.fromhex(sys.argv[1])).hexdigest()[:40])' "$PUB")
  build/nuv-zevodo iniciar --home "$HOME_NO" --genese "$ENDERECO=1000000000000"
  # A demo node answers on this machine only.
  sed -i 's#laddr = "tcp://0.0.0.0:26657"#laddr = "tcp://127.0.0.1:26657"#' "$HOME_NO/config/config.toml"
  echo "carteira de demonstração: $ENDERECO (chave em $CHAVE)"
fi
exec build/nuv-zevodo rodar --home "$HOME_NO"
