#!/usr/bin/env python3
"""A network of N validators on this machine's loopback: one genesis that
lists every validator, ports side by side, every node a persistent peer of
the others. Used by scripts/rede-local.sh, the fault tests and the traffic
report.

    rede_local.py criar DIR N [--genese conta=saldo ...] [--rede R] [--iniciar=--BANDEIRA=VALOR ...]
    rede_local.py rodar DIR        (runs every node; Ctrl-C stops them all)
"""
import argparse
import base64
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

RAIZ = Path(__file__).resolve().parents[1]
BIN = Path(os.environ.get("NUV_BIN", RAIZ / "build" / "nuv-zevodo"))
REDE = "nuv-rede-local-1"


def _define(texto, secao, chave, valor):
    """Sets `chave = valor` inside [secao] of a TOML text."""
    inicio = texto.index(f"[{secao}]")
    fim = texto.find("\n[", inicio + 1)
    fim = len(texto) if fim < 0 else fim
    parte = re.sub(rf"^{chave} = .*$", f"{chave} = {valor}", texto[inicio:fim], count=1, flags=re.M)
    return texto[:inicio] + parte + texto[fim:]


def id_do_no(home):
    chave = json.loads((Path(home) / "config" / "node_key.json").read_text())["priv_key"]["value"]
    publica = base64.b64decode(chave)[32:]
    return hashlib.sha256(publica).digest()[:20].hex()


class Rede:
    """The homes of a local network and, once started, its processes."""

    def __init__(self, dir):
        self.dir = Path(dir)
        self.info = json.loads((self.dir / "rede.json").read_text())
        self.procs = {}

    @property
    def n(self):
        return len(self.info["nos"])

    def home(self, i):
        return self.dir / f"no{i}"

    def porta_rpc(self, i):
        return self.info["nos"][i]["rpc"]

    def url(self, i):
        return f"http://127.0.0.1:{self.porta_rpc(i)}"

    def inicia(self, i, env=None):
        log = open(self.home(i) / "no.log", "ab")
        p = subprocess.Popen([str(BIN), "rodar", "--home", str(self.home(i))], stdout=log, stderr=subprocess.STDOUT,
                             env=env)
        self.procs[i] = (p, log)
        return p

    def inicia_todos(self):
        for i in range(self.n):
            self.inicia(i)

    def vivo(self, i):
        return i in self.procs and self.procs[i][0].poll() is None

    def para(self, i, sinal=signal.SIGTERM, limite=30):
        p, log = self.procs.pop(i)
        if p.poll() is None:
            p.send_signal(sinal)
            try:
                p.wait(limite)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        log.close()
        return p.returncode

    def para_todos(self):
        for i in list(self.procs):
            self.para(i)

    def rpc(self, i, caminho, timeout=3):
        with urllib.request.urlopen(f"{self.url(i)}/{caminho}", timeout=timeout) as r:
            return json.load(r)["result"]

    def altura(self, i):
        return int(self.rpc(i, "status")["sync_info"]["latest_block_height"])

    def espera_altura(self, i, alvo, limite=60):
        fim = time.time() + limite
        while time.time() < fim:
            try:
                if self.altura(i) >= alvo:
                    return
            except OSError:
                pass
            if i in self.procs and self.procs[i][0].poll() is not None:
                raise AssertionError(f"nó {i} saiu com {self.procs[i][0].returncode}: {self.log(i)[-2000:]}")
            time.sleep(0.2)
        raise AssertionError(f"nó {i} não alcançou a altura {alvo}")

    def app_hash(self, i, altura):
        """The app hash a node reports for the state after block `altura`."""
        return self.rpc(i, f"block?height={altura + 1}")["block"]["header"]["app_hash"]

    def log(self, i):
        return (self.home(i) / "no.log").read_text(errors="replace")


def criar(dir, n, genese=(), timeout_commit="500ms", base=None, rede=REDE, extras=()):
    """Creates N validator homes under dir with one shared genesis; `extras`
    are more flags for every `iniciar` (a pilot protocol, an economy file)."""
    dir = Path(dir)
    dir.mkdir(parents=True, exist_ok=True)
    base = base or _portas_livres(2 * n)
    # The genesis needs at least one funded account.
    genese = list(genese) or [f"nuv1{1:040x}=1"]
    nos = []
    for i in range(n):
        home = dir / f"no{i}"
        args = [str(BIN), "iniciar", "--home", str(home), "--rede", rede, "--nome", f"validador-{i}", *extras]
        for g in genese:
            args += ["--genese", g]
        r = subprocess.run(args, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"iniciar no{i}: {r.stderr.strip()}")
        nos.append({"rpc": base[2 * i], "p2p": base[2 * i + 1], "id": id_do_no(home)})

    genesis = json.loads((dir / "no0" / "config" / "genesis.json").read_text())
    genesis["validators"] = []
    for i in range(n):
        chave = json.loads((dir / f"no{i}" / "config" / "priv_validator_key.json").read_text())
        genesis["validators"].append({"address": chave["address"], "pub_key": chave["pub_key"], "power": "10",
                                      "name": f"validador-{i}"})
    texto_genesis = json.dumps(genesis, indent=2)
    for i, no in enumerate(nos):
        home = dir / f"no{i}"
        (home / "config" / "genesis.json").write_text(texto_genesis)
        arq = home / "config" / "config.toml"
        t = arq.read_text()
        t = _define(t, "rpc", "laddr", f'"tcp://127.0.0.1:{no["rpc"]}"')
        t = _define(t, "p2p", "laddr", f'"tcp://127.0.0.1:{no["p2p"]}"')
        pares = ",".join(f'{o["id"]}@127.0.0.1:{o["p2p"]}' for j, o in enumerate(nos) if j != i)
        t = _define(t, "p2p", "persistent_peers", f'"{pares}"')
        t = _define(t, "p2p", "addr_book_strict", "false")
        t = _define(t, "p2p", "allow_duplicate_ip", "true")
        t = _define(t, "consensus", "timeout_commit", f'"{timeout_commit}"')
        arq.write_text(t)
    (dir / "rede.json").write_text(json.dumps({"rede": rede, "nos": nos}, indent=2))
    return Rede(dir)


def _portas_livres(k):
    import socket
    socks, portas = [], []
    for _ in range(k):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        portas.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return portas


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("criar")
    c.add_argument("dir")
    c.add_argument("n", type=int)
    c.add_argument("--genese", action="append", default=[], help="conta=saldo (repetível)")
    c.add_argument("--timeout-commit", default="1s")
    c.add_argument("--porta-base", type=int, default=0, help="primeira porta (RPC do nó 0); 0 escolhe portas livres")
    c.add_argument("--rede", default=REDE, help="chain-id da rede")
    c.add_argument("--iniciar", action="append", default=[], metavar="BANDEIRA",
                   help="bandeira a mais para cada iniciar, ex.: --iniciar=--economia-piloto=ARQ (repetível)")
    r = sub.add_parser("rodar")
    r.add_argument("dir")
    a = p.parse_args()
    if a.cmd == "criar":
        if a.n < 1:
            sys.exit("erro: N deve ser ao menos 1")
        base = list(range(a.porta_base, a.porta_base + 2 * a.n)) if a.porta_base else None
        rede = criar(a.dir, a.n, a.genese, a.timeout_commit, base, a.rede, a.iniciar)
        for i in range(rede.n):
            print(f"no{i}: rpc {rede.url(i)}  home {rede.home(i)}")
        return
    rede = Rede(a.dir)
    rede.inicia_todos()
    for i in range(rede.n):
        print(f"no{i}: rpc {rede.url(i)}  log {rede.home(i) / 'no.log'}", flush=True)
    print("Ctrl-C para parar todos", flush=True)
    parar = []
    signal.signal(signal.SIGINT, lambda *_: parar.append(1))
    signal.signal(signal.SIGTERM, lambda *_: parar.append(1))
    try:
        while not parar:
            for i in range(rede.n):
                if not rede.vivo(i):
                    print(f"no{i} parou (status {rede.procs[i][0].returncode}); veja {rede.home(i) / 'no.log'}",
                          flush=True)
                    parar.append(1)
                    break
            time.sleep(0.5)
    finally:
        rede.para_todos()
        print("rede parada", flush=True)


if __name__ == "__main__":
    main()
