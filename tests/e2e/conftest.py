"""Helpers for end-to-end tests: real nodes from the built executable, on free
loopback ports, always stopped at the end."""
import json
import os
import re
import signal
import socket
import subprocess
import time
import urllib.request
from pathlib import Path

import pytest

RAIZ = Path(__file__).resolve().parents[2]
BIN = Path(os.environ.get("NUV_BIN", RAIZ / "build" / "nuv-zevodo"))
CARTEIRA = Path(os.environ.get("NUV_CARTEIRA", RAIZ / "build" / "nuv-carteira"))
SENHA_TESTE = "senha de teste"


def executa(*args, timeout=60, env=None):
    """Runs the node program to completion."""
    return subprocess.run([str(BIN), *map(str, args)], capture_output=True, text=True, timeout=timeout, env=env)


def carteira(*args, senha=SENHA_TESTE, timeout=120):
    """Runs the wallet to completion; senha=None runs it without a passphrase
    in the environment (and without a terminal)."""
    env = {k: v for k, v in os.environ.items() if k != "NUV_CARTEIRA_SENHA"}
    if senha is not None:
        env["NUV_CARTEIRA_SENHA"] = senha
    return subprocess.run([str(CARTEIRA), *map(str, args)], capture_output=True, text=True, timeout=timeout, env=env,
                          stdin=subprocess.DEVNULL, start_new_session=True)


class Carteiras:
    """Named wallets of a test network: keys in tmp_path, transactions sent to
    self.url (set by the subclass once its node answers)."""

    def __init__(self, tmp_path):
        self.chaves = {}
        self.url = None
        self.tmp = tmp_path

    def nova(self, nome):
        arq = self.tmp / f"{nome}.chave"
        r = carteira("nova", "--chave", arq)
        assert r.returncode == 0, r.stderr
        self.chaves[nome] = (arq, r.stdout.strip())

    def end(self, nome):
        return self.chaves[nome][1]

    def enviar(self, nome, *args, ok=True):
        r = carteira("enviar", "--chave", self.chaves[nome][0], "--rpc", self.url, *args)
        if ok:
            assert r.returncode == 0, r.stdout + r.stderr
        return r


def porta_livre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def endereco_aleatorio(n):
    return "nuv1" + f"{n:040x}"


def ajusta_config(home, rpc, p2p, timeout_commit="300ms"):
    """Points the node at loopback ports and shortens the block interval."""
    arq = Path(home) / "config" / "config.toml"
    texto = arq.read_text()
    texto = texto.replace('laddr = "tcp://0.0.0.0:26657"', f'laddr = "tcp://127.0.0.1:{rpc}"')
    texto = texto.replace('laddr = "tcp://0.0.0.0:26656"', f'laddr = "tcp://127.0.0.1:{p2p}"')
    texto = re.sub(r'^timeout_commit = ".*"$', f'timeout_commit = "{timeout_commit}"', texto, flags=re.M)
    arq.write_text(texto)


def rpc(porta, caminho, timeout=5):
    with urllib.request.urlopen(f"http://127.0.0.1:{porta}/{caminho}", timeout=timeout) as r:
        return json.load(r)["result"]


class No:
    """A running `rodar`."""

    def __init__(self, home, porta_rpc):
        self.home = home
        self.porta_rpc = porta_rpc
        self.proc = subprocess.Popen([str(BIN), "rodar", "--home", str(home)], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.banner = self.proc.stdout.readline()

    def altura(self):
        return int(rpc(self.porta_rpc, "status")["sync_info"]["latest_block_height"])

    def espera_altura(self, alvo, limite=60):
        fim = time.time() + limite
        while time.time() < fim:
            try:
                if self.altura() >= alvo:
                    return self.altura()
            except OSError:
                pass
            assert self.proc.poll() is None, self.proc.stderr.read()
            time.sleep(0.2)
        raise AssertionError(f"altura {alvo} não alcançada")

    def para(self, sinal=signal.SIGTERM, limite=30):
        if self.proc.poll() is None:
            self.proc.send_signal(sinal)
        try:
            return self.proc.wait(limite)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture
def nos():
    """Starts nodes; whatever the test leaves running is killed at the end."""
    iniciados = []

    def inicia(home, porta_rpc):
        n = No(home, porta_rpc)
        iniciados.append(n)
        return n

    yield inicia
    for n in iniciados:
        if n.proc.poll() is None:
            n.proc.kill()
            n.proc.wait()
        for f in (n.proc.stdout, n.proc.stderr):
            f.close()
