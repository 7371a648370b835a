"""The ledger inside a running node: transfers, data records, queries, the
state file and its hash, restarts and a crash."""
import base64
import hashlib
import json
import signal
import threading
import time
import urllib.request

import pytest

from conftest import ajusta_config, carteira, endereco_aleatorio, executa, porta_livre, rpc

SALDO = 1_000_000_000
TAXA = 1000
B = endereco_aleatorio(0xB)


def post(porta, metodo, **params):
    dados = json.dumps({"jsonrpc": "2.0", "id": 1, "method": metodo, "params": params}).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{porta}/", data=dados, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=40) as r:
        return json.load(r)


def consulta(porta, caminho):
    r = post(porta, "abci_query", path=caminho)["result"]["response"]
    valor = base64.b64decode(r.get("value") or "")
    return r.get("code", 0), r.get("log", ""), json.loads(valor) if valor else None


class Rede:
    """A one-validator network whose genesis funds a wallet."""

    def __init__(self, tmp_path, nos):
        self.chave = tmp_path / "a.chave"
        r = carteira("nova", "--chave", self.chave)
        assert r.returncode == 0, r.stderr
        self.a = r.stdout.strip()
        self.home = tmp_path / "no"
        r = executa("iniciar", "--home", self.home, "--rede", "nuv-e2e-1", "--genese", f"{self.a}={SALDO}")
        assert r.returncode == 0, r.stderr
        self.porta = porta_livre()
        ajusta_config(self.home, self.porta, porta_livre())
        self.nos = nos
        self.no = None

    def inicia(self):
        self.no = self.nos(self.home, self.porta)
        assert self.no.banner.startswith("zevodo NUV"), self.no.proc.stderr.read()
        self.no.espera_altura(1)
        return self.no

    def rpc_url(self):
        return f"http://127.0.0.1:{self.porta}"

    def enviar(self, *args):
        return carteira("enviar", "--chave", self.chave, "--rpc", self.rpc_url(), *args)

    def assinar(self, nonce, *args, ate=None):
        ate = ate if ate is not None else int(time.time()) + 1800
        r = carteira("assinar", "--chave", self.chave, "--rede", "nuv-e2e-1", "--nonce", nonce, "--ate", ate, *args)
        assert r.returncode == 0, r.stderr
        return r.stdout.strip()

    def conta(self, endereco):
        codigo, log, valor = consulta(self.porta, f"conta/{endereco}")
        assert codigo == 0, log
        return valor


@pytest.fixture
def rede(tmp_path, nos):
    r = Rede(tmp_path, nos)
    r.inicia()
    return r


def test_transferencias_registros_e_consultas(rede):
    r = rede.enviar("transferir", f"para={B}", "valor=500")
    assert r.returncode == 0, r.stderr
    saida = json.loads(r.stdout)
    assert saida["codigo"] == 0 and saida["log"] == ""
    [evento] = saida["eventos"]
    assert evento == {"tipo": "nuv", "atributos": [{"chave": "tipo", "valor": "transferir"},
                                                   {"chave": "de", "valor": rede.a}]}

    a = rede.conta(rede.a)
    assert (a["saldo"], a["nonce"]) == (SALDO - 500 - TAXA, 1)
    assert rede.conta(B)["saldo"] == 500

    # A refused transfer still pays its fee and uses its nonce.
    r = rede.enviar("transferir", f"para={B}", f"valor={SALDO}")
    assert r.returncode == 1
    assert "saldo insuficiente" in r.stdout + r.stderr
    a = rede.conta(rede.a)
    assert (a["saldo"], a["nonce"]) == (SALDO - 500 - 2 * TAXA, 2)

    # A nonce already used is refused at admission.
    tx = rede.assinar(2, "transferir", f"para={B}", "valor=1")
    res = post(rede.porta, "broadcast_tx_sync", tx=base64.b64encode(tx.encode()).decode())["result"]
    assert (res["code"], res["log"]) == (5, "nonce repetido (esperado > 2)")

    # A data record written and read back.
    r = rede.enviar("gravar", "chave=notas.1", "dados=olá <mundo>", "dias=2")
    assert r.returncode == 0, r.stdout + r.stderr
    codigo, log, registro = consulta(rede.porta, f"registro/{rede.a}/notas.1")
    assert codigo == 0, log
    assert (registro["dono"], registro["chave"], registro["dados"]) == (rede.a, "notas.1", "olá <mundo>")
    preco = len("olá <mundo>".encode()) * 10 * 2
    assert registro["pago"] == preco
    assert registro["expira"] == registro["criado"] + 2 * 86400
    codigo, log, _ = consulta(rede.porta, f"registro/{rede.a}/nada")
    assert (codigo, log) == (9, "registro não existe (ou venceu)")
    codigo, _, lista = consulta(rede.porta, f"registros/{rede.a}")
    assert [x["chave"] for x in lista] == ["notas.1"]
    codigo, log, _ = consulta(rede.porta, "///")
    assert (codigo, log) == (404, "consulta desconhecida")

    codigo, _, estado = consulta(rede.porta, "estado")
    assert estado["rede"] == "nuv-e2e-1" and estado["registros"] == 1
    assert estado["taxas"] + estado["livres"] == estado["emissao"] == SALDO


def test_arquivo_de_estado_e_hash_no_bloco_seguinte(rede):
    assert rede.enviar("transferir", f"para={B}", "valor=7").returncode == 0
    arquivo = rede.home / "app" / "estado.json"
    texto = arquivo.read_bytes()
    estado = json.loads(texto)
    altura = estado["altura"]
    assert texto == json.dumps(estado, separators=(",", ":"), ensure_ascii=False).encode()
    assert estado["contas"][B]["saldo"] == 7
    rede.no.espera_altura(altura + 1)
    cabecalho = rpc(rede.porta, f"block?height={altura + 1}")["block"]["header"]
    assert cabecalho["app_hash"] == hashlib.sha256(b"nuv-estado-v4:\n" + texto).hexdigest().upper()


def test_reinicio_retoma_o_mesmo_estado(rede):
    assert rede.enviar("transferir", f"para={B}", "valor=9").returncode == 0
    assert rede.no.para() == 0
    antes = json.loads((rede.home / "app" / "estado.json").read_bytes())
    no = rede.inicia()
    assert no.espera_altura(antes["altura"] + 1) > antes["altura"]
    a = rede.conta(rede.a)
    assert (a["saldo"], a["nonce"]) == (antes["contas"][rede.a]["saldo"], antes["contas"][rede.a]["nonce"])
    assert rede.enviar("transferir", f"para={B}", "valor=1").returncode == 0
    assert rede.conta(B)["saldo"] == 10


def test_queda_com_sigkill_durante_transacoes(rede):
    txs = [rede.assinar(n, "transferir", f"para={B}", "valor=1") for n in range(1, 13)]
    confirmadas = []
    hashes = {}

    def envia():
        for tx in txs:
            try:
                res = post(rede.porta, "broadcast_tx_commit", tx=base64.b64encode(tx.encode()).decode())
            except OSError:
                return
            if "result" not in res:
                return
            if res["result"]["tx_result"].get("code", 0) == 0:
                confirmadas.append(int(res["result"]["height"]))

    fio = threading.Thread(target=envia)
    fio.start()
    limite = time.time() + 60
    while len(confirmadas) < 5 and time.time() < limite:
        time.sleep(0.05)
    assert len(confirmadas) >= 5
    topo = rede.no.altura()
    for h in range(1, topo + 1):
        hashes[h] = rpc(rede.porta, f"block?height={h}")["block"]["header"]["app_hash"]
    rede.no.para(signal.SIGKILL)
    fio.join()

    no = rede.inicia()
    no.espera_altura(topo + 2)
    for h, esperado in hashes.items():
        assert rpc(rede.porta, f"block?height={h}")["block"]["header"]["app_hash"] == esperado, h
    # Every transfer the engine reported committed is in the state.
    assert rede.conta(rede.a)["nonce"] >= len(confirmadas)
    assert rede.conta(B)["saldo"] == rede.conta(rede.a)["nonce"]
