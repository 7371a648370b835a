"""Joining a network: the canonical genesis hash, `juntar` and its refusals,
`entrar` through the bridge program to a running network, and bridges that
misbehave."""
import hashlib
import http.server
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import BIN, ajusta_config, endereco_aleatorio, executa, porta_livre, rpc

A = endereco_aleatorio(0xA)
PONTE = Path(os.environ.get("NUV_PONTE", BIN.parent / "nuv-ponte"))


def canonico(valor):
    """The canonical form computed independently of the node: sorted members,
    compact, the ledger's escapes of <, > and &."""
    texto = json.dumps(valor, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    texto = texto.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    return texto.replace("\u2028", "\\u2028").replace("\u2029", "\\u2029")


def hash_independente(caminho):
    return hashlib.sha256(canonico(json.loads(Path(caminho).read_text())).encode()).hexdigest()


@pytest.fixture
def rede(tmp_path):
    home = tmp_path / "rede"
    r = executa("iniciar", "--home", home, "--genese", f"{A}=1000000", "--nome", "origem")
    assert r.returncode == 0, r.stderr
    porta_rpc, porta_p2p = porta_livre(), porta_livre()
    ajusta_config(home, porta_rpc, porta_p2p)
    return {"home": home, "genese": home / "config" / "genesis.json", "rpc": porta_rpc, "p2p": porta_p2p}


def test_genese_hash_igual_ao_calculo_independente(rede, tmp_path):
    r = executa("genese-hash", "--arquivo", rede["genese"])
    esperado = hash_independente(rede["genese"])
    assert (r.returncode, r.stdout, r.stderr) == (0, esperado + "\n", "")

    # Re-indented with its members reordered: the same hash.
    g = json.loads(rede["genese"].read_text())
    outra = tmp_path / "reordenada.json"
    outra.write_text(json.dumps(dict(reversed(list(g.items()))), indent=7))
    assert executa("genese-hash", "--arquivo", outra).stdout == esperado + "\n"
    # Any value changes it.
    g["app_state"]["contas"][A] = 1000001
    outra.write_text(json.dumps(g))
    assert executa("genese-hash", "--arquivo", outra).stdout.strip() not in ("", esperado)

    dupla = tmp_path / "dupla.json"
    dupla.write_text(rede["genese"].read_text() + "\n{}\n")
    r = executa("genese-hash", "--arquivo", dupla)
    assert (r.returncode, r.stderr) == (1, "erro: conteúdo após a gênese\n")
    r = executa("genese-hash")
    assert (r.returncode, r.stderr) == (1, "erro: --arquivo obrigatório\n")
    r = executa("genese-hash", "--arquivo", tmp_path / "nada.json")
    assert (r.returncode, r.stderr) == (1, f"erro: open {tmp_path}/nada.json: no such file or directory\n")
    r = executa("genese-hash", "--arquivo", outra, "--nada")
    assert r.returncode == 1 and r.stderr.startswith("flag provided but not defined: -nada\nUsage of genese-hash:\n")
    assert r.stderr.endswith("erro: flag provided but not defined: -nada\n")


ID = "0123456789abcdef0123456789abcdef01234567"
HASH = "ab" * 32


@pytest.mark.parametrize("muda,erro", [
    ({"--confiar-altura": "0"}, "todos os parâmetros são obrigatórios"),
    ({"--pares": ""}, "todos os parâmetros são obrigatórios"),
    ({"--rpc": "http://a:26657"}, "state sync exige pelo menos dois RPCs de operadores independentes"),
    ({"--rpc": "http://a:80,http://a"}, "RPCs repetidos no mesmo host/porta: a"),
    ({"--rpc": "https://A:443,https://a/"}, "RPCs repetidos no mesmo host/porta: a"),
    ({"--rpc": "http://u:p@a,http://b"}, "RPC inválido: use http(s) sem credenciais, consulta ou fragmento"),
    ({"--confiar-hash": "ab" * 31 + "a"}, "--confiar-hash deve ter 64 caracteres hexadecimais"),
    ({"--confiar-hash": "zz" * 32}, "--confiar-hash deve ter 64 caracteres hexadecimais"),
    ({"--genese-arquivo": "{lixo}"}, "gênese inválida: "),
])
def test_juntar_recusa_sem_tocar_na_home(rede, tmp_path, muda, erro):
    lixo = tmp_path / "lixo.json"
    lixo.write_text("{}")
    args = {"--home": tmp_path / "novo", "--genese-arquivo": rede["genese"], "--pares": f"{ID}@127.0.0.1:1",
            "--rpc": "http://a:26657,http://b:26657", "--confiar-altura": "5", "--confiar-hash": HASH}
    args.update({k: v.format(lixo=lixo) for k, v in muda.items()})
    r = executa("juntar", *[x for par in args.items() for x in par])
    assert r.returncode == 1 and r.stderr.startswith(f"erro: {erro}"), r.stderr
    assert r.stdout == ""
    assert not (tmp_path / "novo").exists()


def test_juntar_prepara_a_home_e_recusa_a_segunda_vez(rede, tmp_path):
    home = tmp_path / "novo"
    args = ["juntar", "--home", home, "--genese-arquivo", rede["genese"], "--pares", f"{ID}@127.0.0.1:1",
            "--rpc", " HTTP://Um.Exemplo:80/ ,https://dois.exemplo:8443/rpc", "--confiar-altura", "5",
            "--confiar-hash", HASH, "--nome", "meu", "--porta", "1111", "--porta-rpc", "2222"]
    r = executa(*args)
    assert (r.returncode, r.stderr) == (0, "")
    assert r.stdout == f"nó preparado em {home}; rode: nuv-cadeia rodar --home {home}\n"
    assert (home / "config" / "genesis.json").read_bytes() == rede["genese"].read_bytes()
    assert (home / "config" / "genesis.json").stat().st_mode & 0o777 == 0o644
    import tomllib
    cfg = tomllib.loads((home / "config" / "config.toml").read_text())
    assert cfg["moniker"] == "meu"
    assert cfg["p2p"]["laddr"] == "tcp://0.0.0.0:1111" and cfg["rpc"]["laddr"] == "tcp://0.0.0.0:2222"
    assert cfg["p2p"]["persistent_peers"] == f"{ID}@127.0.0.1:1"
    s = cfg["statesync"]
    assert s["enable"] is True and s["rpc_servers"] == "http://um.exemplo,https://dois.exemplo:8443/rpc"
    assert s["trust_height"] == 5 and s["trust_hash"] == HASH.upper() and s["trust_period"] == "168h0m0s"
    assert (home / "config" / "priv_validator_key.json").exists() and (home / "config" / "node_key.json").exists()

    r = executa(*args)
    assert (r.returncode, r.stderr) == (1, f"erro: destino já iniciado ou inacessível: {home}\n")


# ---- the bridge ----

class PonteFalsa:
    """A bridge whose answers the test writes: `responde(metodo)` gives
    (status, body bytes) or None to close the connection without answering."""

    def __init__(self, responde):
        self.metodos = []
        metodos = self.metodos

        class H(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                pedido = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                assert self.path == "/rede/rpc"
                assert list(pedido) == ["id", "jsonrpc", "method", "params"] and pedido["params"] == {}
                metodos.append(pedido["method"])
                r = responde(pedido["method"])
                if r is None:
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                status, corpo = r
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(corpo)))
                self.end_headers()
                self.wfile.write(corpo)

            def log_message(self, *a):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
        self.url = f"http://127.0.0.1:{self.http.server_address[1]}"
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def fecha(self):
        self.http.shutdown()
        self.http.server_close()


def resposta(resultado):
    return 200, json.dumps({"jsonrpc": "2.0", "id": 1, "result": resultado}).encode()


def status(rede="nuv-agentes-lab-1", inicial="1", atual="9"):
    return {"node_info": {"id": ID, "network": rede},
            "sync_info": {"latest_block_height": atual, "earliest_block_height": inicial}}


def entra(home, ponte, *extra):
    return executa("entrar", "--home", home, "--ponte", ponte, "--porta-passagem", porta_livre(), *extra, timeout=90)


def test_entrar_recusas_sem_escrever_nada(rede, tmp_path):
    genese = json.loads(rede["genese"].read_text())
    certo = hash_independente(rede["genese"])
    casos = [
        # (bridge answers, flags, error)
        ({}, [], "primeiro ingresso exige --genese-arquivo confiável ou --genese-sha256 obtido fora da ponte "
                 "(use genese-hash)"),
        ({"genesis": resposta({"genesis": genese})}, ["--genese-sha256", "ab" * 32],
         "gênese não corresponde ao hash externo confiável"),
        ({"genesis": (200, b"lixo")}, ["--genese-sha256", certo], "resposta inválida de genesis (200)"),
        ({"genesis": (500, b"<html>")}, ["--genese-sha256", certo], "resposta inválida de genesis (500)"),
        ({"genesis": (500, json.dumps({"error": {"message": "sem", "data": "gênese"}}).encode())},
         ["--genese-sha256", certo], "genesis: sem gênese"),
        ({"genesis": (200, json.dumps({"error": {"message": "m", "data": 5}}).encode())},
         ["--genese-sha256", certo], "resposta inválida de genesis (200)"),
        ({"genesis": None}, ["--genese-sha256", certo], None),
        ({"genesis": (200, b'{"result":{"genesis":' + rede["genese"].read_bytes()[:200])},
         ["--genese-sha256", certo], None),
        ({"status": resposta(status(rede="outra"))}, ["--genese-arquivo", rede["genese"]],
         "ponte serve outra rede: outra"),
        ({"status": resposta(status(inicial="0"))}, ["--genese-arquivo", rede["genese"]],
         "altura inicial inválida na ponte"),
        ({"status": resposta(status(inicial="3", atual="2"))}, ["--genese-arquivo", rede["genese"]],
         "altura atual inválida na ponte"),
        ({"status": resposta(status(inicial="5"))}, ["--genese-arquivo", rede["genese"]],
         "state sync exige checkpoint externo: --confiar-altura e --confiar-hash; não serão aprendidos da ponte"),
        ({"status": resposta(status())}, ["--genese-arquivo", rede["genese"], "--confiar-altura", "10",
                                          "--confiar-hash", HASH, "--rpc", "http://a,http://b"],
         "state sync exige checkpoint externo: --confiar-altura e --confiar-hash; não serão aprendidos da ponte"),
        ({"status": resposta(status())}, ["--genese-arquivo", rede["genese"], "--confiar-altura", "9",
                                          "--confiar-hash", HASH, "--rpc", "http://a"],
         "state sync exige pelo menos dois RPCs de operadores independentes"),
    ]
    for respostas, flags, erro in casos:
        ponte = PonteFalsa(lambda m: respostas.get(m))
        try:
            home = tmp_path / "novo"
            r = entra(home, ponte.url, *flags)
            assert r.returncode == 1, (flags, r.stdout, r.stderr)
            if erro is None:
                assert r.stderr.startswith("erro: ") and r.stderr.count("\n") == 1, r.stderr
            else:
                assert r.stderr == f"erro: {erro}\n", (flags, r.stderr)
            assert r.stdout in ("", f"preparando o nó em {home}\n"), r.stdout
            assert not home.exists(), flags
            if not flags:
                assert ponte.metodos == []
        finally:
            ponte.fecha()


def test_entrar_pela_ponte_segue_a_rede(rede, tmp_path, nos):
    origem = nos(rede["home"], rede["rpc"])
    assert origem.banner.startswith("zevodo NUV"), origem.proc.stderr.read()
    origem.espera_altura(3)
    porta_ponte = porta_livre()
    ponte = subprocess.Popen([str(PONTE), "--escuta", f"127.0.0.1:{porta_ponte}", "--rpc",
                              f"127.0.0.1:{rede['rpc']}", "--p2p", f"127.0.0.1:{rede['p2p']}"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    home = tmp_path / "entrou"
    rpc_local, passagem = porta_livre(), porta_livre()
    no = None
    try:
        assert ponte.stdout.readline() == (f"ponte em http://127.0.0.1:{porta_ponte} (RPC do nó "
                                           f"127.0.0.1:{rede['rpc']}, P2P do nó 127.0.0.1:{rede['p2p']})\n")
        certo = hash_independente(rede["genese"]).upper()
        no = subprocess.Popen([str(BIN), "entrar", "--home", home, "--ponte", f"http://127.0.0.1:{porta_ponte}/",
                               "--genese-sha256", certo, "--porta-passagem", str(passagem),
                               "--porta-p2p", str(porta_livre()), "--porta-rpc", str(rpc_local), "--nome", "novo"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The engine's own error log may come between the node's start and
        # its banner: the six lines before it are the command's.
        linhas = [no.stdout.readline() for _ in range(6)]
        for _ in range(50):
            linhas.append(no.stdout.readline())
            if linhas[-1].startswith("zevodo NUV") or not linhas[-1]:
                break
        id_origem = rpc(rede["rpc"], "status")["node_info"]["id"]
        assert linhas[0] == f"preparando o nó em {home}\n"
        assert linhas[1] == "conferindo cada bloco desde a gênese externa confiável\n"
        assert linhas[2] == f"rede nuv-agentes-lab-1 · par {id_origem} via ws://127.0.0.1:{porta_ponte}/rede/p2p\n"
        assert linhas[3].startswith("validador (ed25519, base64): ") and linhas[4].startswith("id do nó: ")
        assert linhas[5].startswith("para virar validador, peça à comunidade uma proposta \"validador\"")
        assert linhas[-1].startswith(f"zevodo NUV 0.7.0 rodando; RPC em tcp://127.0.0.1:{rpc_local};"), linhas
        # The genesis the bridge served, written as it came, hashes as the one trusted.
        assert hash_independente(home / "config" / "genesis.json").upper() == certo

        alvo = origem.altura() + 2
        fim = time.time() + 90
        while time.time() < fim:
            try:
                if int(rpc(rpc_local, "status")["sync_info"]["latest_block_height"]) >= alvo:
                    break
            except OSError:
                pass
            assert no.poll() is None, no.stderr.read()
            time.sleep(0.5)
        else:
            raise AssertionError("o nó que entrou não alcançou a rede")
        for h in (1, alvo):
            a = rpc(rede["rpc"], f"block?height={h}")["block"]["header"]["app_hash"]
            b = rpc(rpc_local, f"block?height={h}")["block"]["header"]["app_hash"]
            assert a == b, h
        no.send_signal(signal.SIGTERM)
        assert no.wait(30) == 0

        # A prepared home: no question to the bridge, the relay and the node.
        no = subprocess.Popen([str(BIN), "entrar", "--home", home, "--ponte", f"http://127.0.0.1:{porta_ponte}",
                               "--porta-passagem", str(passagem)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
        primeira = no.stdout.readline()
        assert primeira.startswith("validador (ed25519, base64): "), primeira + no.stderr.read()
        # Stopped once it runs (its banner), not while it starts.
        for _ in range(50):
            linha = no.stdout.readline()
            if linha.startswith("zevodo NUV") or not linha:
                break
        assert linha.startswith(f"zevodo NUV 0.7.0 rodando; RPC em tcp://127.0.0.1:{rpc_local};"), linha
        no.send_signal(signal.SIGTERM)
        assert no.wait(30) == 0
    finally:
        for p in (no, ponte):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        assert origem.para() == 0


def test_passagem_em_porta_ocupada(rede, tmp_path):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        porta = s.getsockname()[1]
        r = executa("entrar", "--home", rede["home"], "--ponte", "http://127.0.0.1:1", "--porta-passagem", porta)
        assert r.returncode == 1
        assert r.stderr == f"erro: porta local {porta} ocupada: Address already in use\n"


def test_juntar_sincroniza_por_foto_e_segue_a_rede(tmp_path, nos, monkeypatch):
    """A home prepared by `juntar` starts from a snapshot of the running
    network at the external checkpoint and then follows its blocks."""
    from test_aplicacao import Rede
    monkeypatch.setenv("NUV_INTERVALO_FOTO", "10")
    origem = Rede(tmp_path, nos)
    arq = origem.home / "config" / "config.toml"
    config = re.sub(r'^timeout_commit = ".*"$', 'timeout_commit = "1s"', arq.read_text(), flags=re.M)
    arq.write_text(config)
    p2p = re.search(r'^\[p2p\][^\[]*?^laddr = "tcp://127.0.0.1:(\d+)"', config, flags=re.M | re.S).group(1)
    origem.inicia()
    origem.no.espera_altura(22)
    monkeypatch.delenv("NUV_INTERVALO_FOTO")

    home = tmp_path / "juntou"
    altura = origem.no.altura() - 1
    hash_bloco = rpc(origem.porta, f"block?height={altura}")["block_id"]["hash"].lower()
    id_origem = rpc(origem.porta, "status")["node_info"]["id"]
    porta_rpc, porta_p2p = porta_livre(), porta_livre()
    r = executa("juntar", "--home", home, "--genese-arquivo", origem.home / "config" / "genesis.json",
                "--pares", f"{id_origem}@127.0.0.1:{p2p}",
                "--rpc", f"http://127.0.0.1:{origem.porta},http://localhost:{origem.porta}",
                "--confiar-altura", altura, "--confiar-hash", hash_bloco,
                "--porta", porta_p2p, "--porta-rpc", porta_rpc)
    assert r.returncode == 0, r.stderr
    cfg = home / "config" / "config.toml"
    # Loopback only, and a short wait for snapshots on this test machine.
    texto = cfg.read_text().replace("tcp://0.0.0.0:", "tcp://127.0.0.1:")
    texto = re.sub(r'^discovery_time = .*$', 'discovery_time = "5s"', texto, flags=re.M)
    texto = re.sub(r'^addr_book_strict = .*$', 'addr_book_strict = false', texto, flags=re.M)
    cfg.write_text(texto)
    novo = nos(home, porta_rpc)
    assert novo.banner.startswith("zevodo NUV"), novo.proc.stderr.read()
    novo.espera_altura(altura + 2, limite=120)
    primeira = int(rpc(porta_rpc, "status")["sync_info"]["earliest_block_height"])
    assert primeira > 1, primeira
    alvo = novo.altura()
    origem.no.espera_altura(alvo)
    for h in (primeira + 1, alvo):
        assert (rpc(porta_rpc, f"block?height={h}")["block"]["header"]["app_hash"] ==
                rpc(origem.porta, f"block?height={h}")["block"]["header"]["app_hash"]), h
