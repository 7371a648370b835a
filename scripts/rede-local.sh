#!/usr/bin/env bash
# Runs a network of N validators on this machine (default 4): builds the node
# and the wallet, creates the homes under demo/rede-N on first use with one
# genesis listing every validator and funding a demo wallet, prints each
# node's RPC address and stops them all on Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
N="${1:-4}"
case "$N" in ''|*[!0-9]*) echo "uso: scripts/rede-local.sh [N]" >&2; exit 2 ;; esac
./scripts/dependencias.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${NUV_JOBS:-2}" --target nuv-zevodo nuv-carteira

DIR="${NUV_REDE_LOCAL:-demo/rede-$N}"
CHAVE="$DIR/carteira.chave"
# The demo wallet's passphrase: yours from NUV_CARTEIRA_SENHA, or a default
# that only this local demo uses. It protects nothing of value.
export NUV_CARTEIRA_SENHA="${NUV_CARTEIRA_SENHA:-demo-nuv-local}"
if [ ! -f "$DIR/rede.json" ]; then
  mkdir -p "$DIR"
  [ -f "$CHAVE" ] || build/nuv-carteira nova --chave "$CHAVE" >/dev/null
  ENDERECO=$(build/nuv-carteira endereco --chave "$CHAVE")
  python3 scripts/rede_local.py criar "$DIR" "$N" --genese "$ENDERECO=1000000000000"
fi
ENDERECO=$(build/nuv-carteira endereco --chave "$CHAVE")
RPC0=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["nos"][0]["rpc"])' "$DIR/rede.json")
cat <<FIM
carteira de demonstração: $ENDERECO (chave em $CHAVE)
primeira transferência, com a rede rodando:
  build/nuv-carteira enviar --rpc http://127.0.0.1:$RPC0 --chave $CHAVE transferir para=nuv10000000000000000000000000000000000000001 valor=1000
FIM
exec python3 scripts/rede_local.py rodar "$DIR"
