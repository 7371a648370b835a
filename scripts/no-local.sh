#!/usr/bin/env bash
# Builds the node and the wallet and runs a local single-validator network.
# On first use it creates the home (demo/no) and a demo wallet funded in the
# genesis, and shows how to send a first transfer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/dependencias.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${NUV_JOBS:-2}" --target nuv-zevodo nuv-carteira

HOME_NO="${NUV_HOME_NO:-demo/no}"
CHAVE="${NUV_CHAVE_DEMO:-demo/carteira.chave}"
# The demo wallet's passphrase: yours from NUV_CARTEIRA_SENHA, or a default
# that only this local demo uses and that is printed below. It protects
# nothing; never use it for a wallet that holds real value.
SENHA_PADRAO="demo-nuv-local"
if [ -z "${NUV_CARTEIRA_SENHA:-}" ]; then
  export NUV_CARTEIRA_SENHA="$SENHA_PADRAO"
  SENHA_DITA="a senha de demonstração \"$SENHA_PADRAO\" (defina NUV_CARTEIRA_SENHA para escolher outra)"
  PREFIXO="NUV_CARTEIRA_SENHA='$SENHA_PADRAO' "
else
  SENHA_DITA="a senha de NUV_CARTEIRA_SENHA"
  PREFIXO=""
fi

if [ ! -f "$HOME_NO/config/genesis.json" ]; then
  mkdir -p "$(dirname "$CHAVE")"
  if [ ! -f "$CHAVE" ]; then
    build/nuv-carteira nova --chave "$CHAVE" >/dev/null
  fi
  ENDERECO=$(build/nuv-carteira endereco --chave "$CHAVE")
  build/nuv-zevodo iniciar --home "$HOME_NO" --genese "$ENDERECO=1000000000000"
  # A demo node answers on this machine only.
  sed -i 's#laddr = "tcp://0.0.0.0:26657"#laddr = "tcp://127.0.0.1:26657"#' "$HOME_NO/config/config.toml"
fi

if [ -f "$CHAVE" ]; then
  ENDERECO=$(build/nuv-carteira endereco --chave "$CHAVE")
  cat <<EOF
carteira de demonstração: $ENDERECO
  chave em $CHAVE, protegida por $SENHA_DITA
primeira transferência (com o nó rodando):
  ${PREFIXO}build/nuv-carteira enviar --chave $CHAVE transferir para=nuv10000000000000000000000000000000000000001 valor=1000
saldo:
  build/nuv-carteira consultar conta/$ENDERECO
EOF
fi
exec build/nuv-zevodo rodar --home "$HOME_NO"
