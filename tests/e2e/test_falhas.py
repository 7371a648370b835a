"""Faults an operator or a user meets: a node that can no longer make blocks
stops, damaged stores are refused in words, one genesis is read one way, and
the wallet never waits for ever nor reports what the node did not say."""
import base64
import hashlib
import http.server
import json
import os
import pty
import re
import select
import shutil
import socket
import threading
import time
from pathlib import Path

import pytest

from conftest import CARTEIRA, ajusta_config, carteira, endereco_aleatorio, executa, porta_livre, rpc

A = endereco_aleatorio(0xA)
B = endereco_aleatorio(0xB)


def inicia_home(tmp_path):
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--genese", f"{A}=1000000", "--genese", f"{B}=5000")
    assert r.returncode == 0, r.stderr
    porta = porta_livre()
    ajusta_config(home, porta, porta_livre())
    return home, porta


def para_em(no, altura):
    no.espera_altura(altura)
    assert no.para() == 0
    return json.loads((no.home / "app" / "estado.json").read_text())["altura"]


def test_commit_que_nao_grava_para_o_no_e_o_reinicio_retoma(tmp_path, nos):
    home, porta = inicia_home(tmp_path)
    no = nos(home, porta)
    no.espera_altura(2)
    # A directory where the state's temporary file goes: the next commit
    # cannot write, whoever runs the node.
    tmp = home / "app" / "estado.json.tmp"
    tmp.mkdir()
    codigo = no.proc.wait(60)
    erro = no.proc.stderr.read()
    assert codigo == 1, erro
    assert re.fullmatch(r"erro: nó parado: a gravação do bloco confirmado falhou: .*estado\.json\.tmp: is a directory\n",
                        erro), erro
    assert "goroutine" not in erro

    gravado = (home / "app" / "estado.json").read_bytes()
    altura = json.loads(gravado)["altura"]
    assert altura >= 2
    tmp.rmdir()
    segundo = nos(home, porta)
    assert segundo.banner.startswith("zevodo NUV 0.7.0 rodando;"), segundo.proc.stderr.read()
    segundo.espera_altura(altura + 2)
    # The block after the last written state carries that state's hash: the
    # restart replayed from it and reached the same ledger.
    cabecalho = rpc(porta, f"block?height={altura + 1}")["block"]["header"]
    assert cabecalho["app_hash"] == hashlib.sha256(b"nuv-estado-v4:\n" + gravado).hexdigest().upper()
    assert segundo.para() == 0


def move_5(home):
    arq = home / "app" / "estado.json"
    estado = json.loads(arq.read_text())
    estado["contas"][A]["saldo"] -= 5
    estado["contas"][B]["saldo"] += 5
    arq.write_text(json.dumps(estado, separators=(",", ":"), ensure_ascii=False))


@pytest.mark.parametrize("dano,causa", [
    ("estado", "o estado da aplicação (app/estado.json) não corresponde aos blocos gravados pelo motor (motor: "
               "state.AppHash does not match AppHash after replay."),
    ("blockstore.db", "os bancos do motor em data/ estão incompletos ou não correspondem entre si (motor: "),
    ("state.db", "os bancos do motor em data/ estão incompletos ou não correspondem entre si (motor: "
                 "StoreBlockHeight ("),
])
def test_bancos_danificados_recusados_sem_panico(tmp_path, nos, dano, causa):
    home, porta = inicia_home(tmp_path)
    para_em(nos(home, porta), 3)
    if dano == "estado":
        move_5(home)
    else:
        shutil.rmtree(home / "data" / dano)
    r = executa("rodar", "--home", home, timeout=60)
    assert r.returncode == 1, r.stderr
    assert r.stderr.startswith("erro: criar nó: " + causa), r.stderr
    assert r.stderr.count("\n") == 1, r.stderr
    assert "goroutine" not in r.stderr + r.stdout


@pytest.mark.parametrize("membros,erro", [
    # Both readers take the last of the repeated keys.
    ('"protocolo":5,"protocolo":4', None),
    ('"protocolo":5,"Protocolo":4', None),
    ('"protocolo":4,"Protocolo":5',
     "o protocolo 5 requer rede nuv-governanca-piloto-NOME e a mesma versão de app na gênese"),
    # null leaves the value read before it.
    ('"protocolo":4,"protocolo":null', None),
    ('"protocolo":null', "gênese protocolo 0 incompatível; não há migração automática"),
])
def test_protocolo_repetido_lido_como_o_livro_le(tmp_path, nos, membros, erro):
    home, porta = inicia_home(tmp_path)
    arq = home / "config" / "genesis.json"
    texto, n = re.subn(r'"protocolo":\s*4', membros, arq.read_text())
    assert n == 1
    arq.write_text(texto)
    if erro:
        r = executa("rodar", "--home", home)
        assert (r.returncode, r.stderr) == (1, f"erro: {erro}\n")
        assert not (home / "app").exists()
        return
    no = nos(home, porta)
    assert no.banner.startswith("zevodo NUV 0.7.0 rodando;"), no.proc.stderr.read()
    no.espera_altura(1)
    assert rpc(porta, "abci_info")["response"]["app_version"] == "4"
    assert no.para() == 0


def test_diretorio_da_aplicacao_so_do_dono(tmp_path, nos):
    home, porta = inicia_home(tmp_path)
    antes = os.umask(0o022)
    try:
        no = nos(home, porta)
    finally:
        os.umask(antes)
    no.espera_altura(1)
    assert no.para() == 0
    for d in ("app", "app/fotos"):
        assert (home / d).stat().st_mode & 0o777 == 0o700, d


# ---- the wallet against a loopback server ----

class Servidor:
    """A JSON-RPC server on loopback whose answers the test chooses; records
    the methods it was asked."""

    def __init__(self, responde):
        pedidos = self.pedidos = []

        class Rpc(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                pedido = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                pedidos.append(pedido)
                corpo = json.dumps({"jsonrpc": "2.0", "id": 1, **responde(pedido)}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(corpo)))
                self.end_headers()
                self.wfile.write(corpo)

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Rpc)
        self.url = f"http://127.0.0.1:{self.http.server_address[1]}"
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def fecha(self):
        self.http.shutdown()
        self.http.server_close()


def valor(texto):
    return {"result": {"response": {"code": 0, "log": "", "value": base64.b64encode(texto).decode(), "height": "3"}}}


@pytest.fixture
def chave(tmp_path):
    arq = tmp_path / "a.chave"
    r = carteira("nova", "--chave", arq)
    assert r.returncode == 0, r.stderr
    return arq


def test_carteira_desiste_de_no_que_nao_responde(chave):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        s.listen(8)
        url = f"http://127.0.0.1:{s.getsockname()[1]}"
        inicio = time.monotonic()
        r = carteira("consultar", "--rpc", url, "--prazo", "1", "estado", timeout=30)
        assert (r.returncode, r.stdout) == (1, "")
        assert re.fullmatch(r"erro: nó sem resposta em 127\.0\.0\.1:\d+ após 1 s \(receber\)\n", r.stderr), r.stderr
        r = carteira("enviar", "--chave", chave, "--rpc", url, "--prazo", "1", "--rede", "r", "--nonce", "1",
                     "--ate", "100", "transferir", f"para={B}", "valor=1", timeout=30)
        assert r.returncode == 1 and "após 1 s (receber)" in r.stderr, r.stderr
        assert time.monotonic() - inicio < 20
    for ruim in ("0", "-1", "x", "86401"):
        r = carteira("consultar", "--rpc", url, "--prazo", ruim, "estado")
        assert (r.returncode, r.stderr) == (1, f"erro: --prazo espera segundos de 1 a 86400: {ruim}\n")


def test_envio_sem_resultado_do_bloco_nao_e_sucesso(chave):
    srv = Servidor(lambda p: {"result": {"check_tx": {"code": 0}, "hash": "AB", "height": "0"}})
    try:
        r = carteira("enviar", "--chave", chave, "--rpc", srv.url, "--rede", "r", "--nonce", "1", "--ate", "100",
                     "transferir", f"para={B}", "valor=1")
        assert (r.returncode, r.stdout) == (1, "")
        assert r.stderr == ("erro: o nó não informou o resultado do bloco (altura 0); a transação AB pode não ter "
                            "sido aplicada: consulte a conta antes de reenviar\n")
    finally:
        srv.fecha()


def test_nonce_no_limite_nao_da_volta(chave):
    srv = Servidor(lambda p: valor(b'{"nonce":18446744073709551615}'))
    try:
        r = carteira("enviar", "--chave", chave, "--rpc", srv.url, "--rede", "r", "--ate", "100",
                     "transferir", f"para={B}", "valor=1")
        assert (r.returncode, r.stdout) == (1, "")
        assert r.stderr.startswith("erro: a conta nuv1") and r.stderr.endswith(
            " já usou o último nonce (18446744073709551615); não há próximo nonce para assinar\n"), r.stderr
        assert [p["method"] for p in srv.pedidos] == ["abci_query"]
    finally:
        srv.fecha()


def na_tela(args, limite=30):
    """Runs the wallet with its output on a pseudo-terminal; gives the exit
    status and the bytes the terminal received."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(str(CARTEIRA), [str(CARTEIRA), *map(str, args)])
    tela, fim = b"", time.time() + limite
    try:
        while time.time() < fim:
            if select.select([fd], [], [], 0.5)[0]:
                try:
                    pedaco = os.read(fd, 4096)
                except OSError:
                    break
                if not pedaco:
                    break
                tela += pedaco
        _, status = os.waitpid(pid, 0)
    finally:
        os.close(fd)
    return os.waitstatus_to_exitcode(status), tela


def test_consulta_escapa_sequencias_de_terminal(tmp_path):
    hostil = b'{"nota":"\x1b[2J\x1b]0;dono\x07\xc2\x9b31m ok \xc3\xa7"}'
    srv = Servidor(lambda p: valor(hostil) if p["params"]["path"] == "estado" else {
        "result": {"response": {"code": 9, "log": "sumiu\x1b[8m", "value": None, "height": "3"}}})
    try:
        codigo, tela = na_tela(["consultar", "--rpc", srv.url, "estado"])
        assert codigo == 0
        assert tela == '{"nota":"\\x1b[2J\\x1b]0;dono\\x07\\u009b31m ok ç"}\r\n'.encode()
        codigo, tela = na_tela(["consultar", "--rpc", srv.url, "outro"])
        assert codigo == 1 and tela == b"erro: consulta recusada (c\xc3\xb3digo 9): sumiu\\x1b[8m\r\n"
        # Into a pipe or a file the answer goes byte for byte.
        r = carteira("consultar", "--rpc", srv.url, "estado")
        assert r.returncode == 0 and r.stdout.encode() == hostil + b"\n"
    finally:
        srv.fecha()
