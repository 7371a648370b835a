"""The wallet: keys, offline signing and receipts, and sending and querying
through a real node's JSON-RPC."""
import base64
import json
import os
import pty
import select
import signal
import stat
import time
import urllib.request

import pytest

from conftest import CARTEIRA, SENHA_TESTE, ajusta_config, carteira, endereco_aleatorio, executa, porta_livre

SALDO_INICIAL = 1_000_000_000
B = endereco_aleatorio(0xB)


def nova(arq):
    r = carteira("nova", "--chave", arq)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


def saida_json(r):
    return json.loads(r.stdout)


# ---- keys and offline commands ----

def test_nova_e_endereco(tmp_path):
    arq = tmp_path / "a.chave"
    endereco = nova(arq)
    assert len(endereco) == 44 and endereco.startswith("nuv1")
    assert stat.S_IMODE(arq.stat().st_mode) == 0o600
    assert SENHA_TESTE not in arq.read_text()

    r = carteira("endereco", "--chave", arq, senha=None)
    assert (r.returncode, r.stdout) == (0, endereco + "\n")

    # Never replaced, whatever the passphrase.
    antes = arq.read_bytes()
    r = carteira("nova", "--chave", arq, senha="outra")
    assert r.returncode == 1
    assert r.stderr == f"erro: arquivo de chave {arq}: já existe (não será substituído)\n"
    assert arq.read_bytes() == antes


def no_terminal(args, respostas, limite=60):
    """Runs the wallet on a pseudo-terminal without NUV_CARTEIRA_SENHA,
    answering each passphrase question in turn; gives the exit status and
    everything the terminal showed."""
    env = {k: v for k, v in os.environ.items() if k != "NUV_CARTEIRA_SENHA"}
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(str(CARTEIRA), [str(CARTEIRA), *map(str, args)], env)
    tela, respostas, fim, respondidas = b"", list(respostas), time.time() + limite, 0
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
                perguntas = tela.count(b"senha da carteira: ") + tela.count(b"repita a senha: ")
                if respostas and perguntas > respondidas:
                    respondidas += 1
                    os.write(fd, respostas.pop(0).encode() + b"\n")
        terminou, status = 0, 0
        while not terminou and time.time() < fim + 5:
            terminou, status = os.waitpid(pid, os.WNOHANG)
            time.sleep(0.05)
        if not terminou:
            os.kill(pid, signal.SIGKILL)
            _, status = os.waitpid(pid, 0)
    finally:
        os.close(fd)
    return os.waitstatus_to_exitcode(status), tela.decode()


def test_senha_perguntada_no_terminal_sem_eco(tmp_path):
    arq = tmp_path / "t.chave"
    codigo, tela = no_terminal(["nova", "--chave", arq], ["primeira-frase", "outra-frase"])
    assert codigo == 1 and "erro: as senhas não conferem" in tela
    assert "primeira-frase" not in tela and "outra-frase" not in tela
    assert not arq.exists()

    codigo, tela = no_terminal(["nova", "--chave", arq], ["frase-do-terminal", "frase-do-terminal"])
    assert codigo == 0, tela
    assert "senha da carteira:" in tela and "repita a senha:" in tela
    assert "frase-do-terminal" not in tela
    endereco = tela.strip().splitlines()[-1].strip()
    assert endereco == carteira("endereco", "--chave", arq).stdout.strip()

    codigo, tela = no_terminal(["recibo", "--chave", arq, "--rede", "r", "s1", "1"], ["frase-do-terminal"])
    assert codigo == 0 and '"recibo_chave"' in tela and "frase-do-terminal" not in tela
    codigo, tela = no_terminal(["recibo", "--chave", arq, "--rede", "r", "s1", "1"], ["errada"])
    assert codigo == 1 and f"erro: senha incorreta para a chave {arq}" in tela


def test_chave_com_permissoes_abertas_senha_errada_ou_ausente(tmp_path):
    arq = tmp_path / "a.chave"
    nova(arq)
    args = ["--chave", arq, "--rede", "r", "--nonce", "1", "--ate", "10", "transferir", f"para={B}", "valor=1"]

    r = carteira("assinar", *args, senha="errada")
    assert (r.returncode, r.stdout, r.stderr) == (1, "", f"erro: senha incorreta para a chave {arq}\n")

    r = carteira("assinar", *args, senha=None)
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr == "erro: sem senha: defina NUV_CARTEIRA_SENHA ou rode num terminal\n"

    os.chmod(arq, 0o644)
    for cmd in (["endereco", "--chave", arq], ["assinar", *args], ["recibo", "--chave", arq, "--rede", "r", "s1", "1"]):
        r = carteira(*cmd)
        assert (r.returncode, r.stdout) == (1, ""), cmd
        assert r.stderr == f"erro: arquivo de chave {arq}: permissões 0644 abertas demais (use chmod 600 {arq})\n"

    r = carteira("endereco", "--chave", tmp_path / "nada")
    assert (r.returncode, r.stderr) == (1, f"erro: arquivo de chave {tmp_path / 'nada'}: No such file or directory\n")


def test_assinar_tipa_campos_pela_tabela_do_corpo(tmp_path):
    arq = tmp_path / "a.chave"
    endereco = nova(arq)
    extra = tmp_path / "corpo.json"
    extra.write_text(json.dumps({"memo": "do arquivo", "valor": 1, "canal_recibo": {"texto": "t"}}))
    r = carteira("assinar", "--chave", arq, "--rede", "nuv-x", "--nonce", "7", "--ate", "1800000000",
                 "--corpo", extra, "transferir", f"para={B}", "valor=250", "perpetuo=true", "etapas=-2",
                 "preco_grupo=0")
    assert r.returncode == 0, r.stderr
    env = saida_json(r)
    assert set(env) == {"corpo", "chave", "assinatura"}
    assert len(env["chave"]) == 64 and len(env["assinatura"]) == 128
    corpo = json.loads(env["corpo"])
    assert corpo == {
        "canal_recibo": {"texto": "t", "chave_consumidor": "", "assinatura_consumidor": "", "chave_provedor": "",
                         "assinatura_provedor": ""},
        "tipo": "transferir", "rede": "nuv-x", "de": endereco, "nonce": 7, "ate": 1800000000, "para": B,
        "valor": 250, "etapas": -2, "memo": "do arquivo", "perpetuo": True, "preco_grupo": 0,
    }

    for campo, erro in [("nada=1", "campo desconhecido no corpo: nada"),
                        ("valor=-1", "o campo valor espera um inteiro sem sinal: -1"),
                        ("perpetuo=sim", "o campo perpetuo espera true ou false: sim"),
                        ("nonce=3", "o campo nonce não se passa como campo=valor (use o TIPO, --rede, --nonce ou "
                                    "--ate; de vem da chave)")]:
        r = carteira("assinar", "--chave", arq, "--rede", "r", "--nonce", "1", "--ate", "1", "transferir", campo)
        assert (r.returncode, r.stdout, r.stderr) == (1, "", f"erro: {erro}\n"), campo

    r = carteira("assinar", "--chave", arq, "--rede", "r", "--nonce", "um", "--ate", "1", "transferir")
    assert (r.returncode, r.stderr) == (1, "erro: --nonce espera um inteiro sem sinal: um\n")
    r = carteira("assinar", "--chave", arq, "--rede", "r", "--nonce", "1", "--ate", "1", "--bandeira", "x")
    assert r.returncode == 1 and r.stderr.startswith("erro: ") and r.stderr.count("\n") == 1


def test_recibo_do_medidor(tmp_path):
    arq = tmp_path / "medidor.chave"
    nova(arq)
    chave = json.loads(arq.read_text())["chave"]
    r = carteira("recibo", "--chave", arq, "--rede", "nuv-x", "s4", "120")
    assert r.returncode == 0, r.stderr
    recibo = saida_json(r)
    assert list(recibo) == ["recibo_chave", "recibo"]
    assert recibo["recibo_chave"] == chave
    assert len(recibo["recibo"]) == 128 and int(recibo["recibo"], 16) >= 0
    # Deterministic signatures: the same receipt twice is the same text, and
    # other units give another signature.
    assert saida_json(carteira("recibo", "--chave", arq, "--rede", "nuv-x", "s4", "120")) == recibo
    assert saida_json(carteira("recibo", "--chave", arq, "--rede", "nuv-x", "s4", "121"))["recibo"] != recibo["recibo"]

    r = carteira("recibo", "--chave", arq, "--rede", "nuv-x", "s4", "-1")
    assert (r.returncode, r.stderr) == (1, "erro: UNIDADES espera um inteiro sem sinal: -1\n")


def test_uso_e_comando_desconhecido():
    r = carteira()
    assert r.returncode == 2 and r.stderr.startswith("uso: nuv-carteira nova|endereco|assinar|enviar|consultar|recibo")
    r = carteira("transferir")
    assert (r.returncode, r.stderr) == (1, "erro: comando desconhecido: transferir\n")


def test_no_inacessivel(tmp_path):
    arq = tmp_path / "a.chave"
    nova(arq)
    porta = porta_livre()
    url = f"http://127.0.0.1:{porta}"
    r = carteira("consultar", "--rpc", url, "estado")
    assert r.returncode == 1 and r.stdout == ""
    assert r.stderr.startswith(f"erro: nó inacessível em 127.0.0.1:{porta}") and r.stderr.count("\n") == 1
    r = carteira("enviar", "--chave", arq, "--rpc", url, "transferir", f"para={B}", "valor=1")
    assert r.returncode == 1 and r.stderr.startswith("erro: nó inacessível em ")
    r = carteira("consultar", "--rpc", "127.0.0.1:26657", "estado")
    assert (r.returncode, r.stderr) == (1, "erro: endereço RPC inválido (use http:// ou https://): 127.0.0.1:26657\n")


# ---- against a running node ----

@pytest.fixture
def rede(tmp_path, nos):
    """A one-validator network whose genesis funds a new wallet."""
    arq = tmp_path / "a.chave"
    endereco = nova(arq)
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--genese", f"{endereco}={SALDO_INICIAL}")
    assert r.returncode == 0, r.stderr
    porta = porta_livre()
    ajusta_config(home, porta, porta_livre())
    no = nos(home, porta)
    no.espera_altura(2)
    return {"chave": arq, "endereco": endereco, "rpc": f"http://127.0.0.1:{porta}", "porta": porta}


def consulta(rede, caminho):
    r = carteira("consultar", "--rpc", rede["rpc"], caminho)
    assert r.returncode == 0, r.stderr
    return saida_json(r)


def envia(rede, *args):
    return carteira("enviar", "--chave", rede["chave"], "--rpc", rede["rpc"], *args)


def test_transferencia_enviada_e_saldo_consultado(rede):
    taxa = consulta(rede, "estado")["taxa_por_transacao"]
    assert taxa > 0

    r = envia(rede, "transferir", f"para={B}", "valor=12345")
    assert r.returncode == 0, r.stdout + r.stderr
    res = saida_json(r)
    assert list(res) == ["hash", "altura", "codigo", "log", "eventos"]
    assert res["codigo"] == 0 and res["log"] == "" and res["altura"] > 0
    assert len(res["hash"]) == 64
    [ev] = [e for e in res["eventos"] if e["tipo"] == "nuv"]
    assert ev["atributos"] == [{"chave": "tipo", "valor": "transferir"}, {"chave": "de", "valor": rede["endereco"]}]

    destino = consulta(rede, f"conta/{B}")
    assert destino["endereco"] == B and destino["saldo"] == 12345 and destino["nonce"] == 0
    origem = consulta(rede, f"conta/{rede['endereco']}")
    assert origem["nonce"] == 1
    assert origem["saldo"] == SALDO_INICIAL - 12345 - taxa

    # The wallet finds the next nonce by itself.
    r = envia(rede, "transferir", f"para={B}", "valor=5")
    assert r.returncode == 0, r.stdout + r.stderr
    assert consulta(rede, f"conta/{B}")["saldo"] == 12350
    assert consulta(rede, f"conta/{rede['endereco']}")["nonce"] == 2


def test_recusa_no_bloco_sai_com_1_e_o_proximo_nonce_e_achado(rede):
    taxa = consulta(rede, "estado")["taxa_por_transacao"]

    r = envia(rede, "transferir", "para=nuv1naoehendereco", "valor=10")
    assert r.returncode == 1
    res = saida_json(r)
    assert (res["codigo"], res["log"]) == (7, "destino inválido")
    assert res["altura"] > 0 and res["eventos"] == []
    assert r.stderr == "erro: transação recusada (código 7): destino inválido\n"

    # The refused transaction paid its fee and used its nonce.
    conta = consulta(rede, f"conta/{rede['endereco']}")
    assert (conta["nonce"], conta["saldo"]) == (1, SALDO_INICIAL - taxa)

    r = envia(rede, "transferir", f"para={B}", "valor=0")
    assert r.returncode == 1
    assert (saida_json(r)["codigo"], saida_json(r)["log"]) == (7, "valor inválido")

    r = envia(rede, "transferir", f"para={B}", "valor=40")
    assert r.returncode == 0, r.stdout + r.stderr
    conta = consulta(rede, f"conta/{rede['endereco']}")
    assert (conta["nonce"], conta["saldo"]) == (3, SALDO_INICIAL - 3 * taxa - 40)


def test_recusa_na_admissao(rede):
    assert envia(rede, "transferir", f"para={B}", "valor=1").returncode == 0

    # A nonce already used is refused before any block, and costs nothing.
    # (Another amount: the very same bytes would only hit the engine's cache.)
    r = envia(rede, "--nonce", "1", "transferir", f"para={B}", "valor=2")
    assert r.returncode == 1
    res = saida_json(r)
    assert (res["codigo"], res["log"], res["altura"]) == (5, "nonce repetido (esperado > 1)", 0)
    assert r.stderr == "erro: transação recusada (código 5): nonce repetido (esperado > 1)\n"

    r = envia(rede, "--rede", "outra-rede", "transferir", f"para={B}", "valor=1")
    assert r.returncode == 1
    assert (saida_json(r)["codigo"], saida_json(r)["log"]) == (3, 'rede errada: "outra-rede"')

    r = envia(rede, "--ate", "1", "transferir", f"para={B}", "valor=1")
    assert r.returncode == 1
    assert saida_json(r)["codigo"] == 14

    assert consulta(rede, f"conta/{B}")["saldo"] == 1


def test_assinado_offline_enviado_por_json_rpc(rede):
    st = consulta(rede, "estado")
    r = carteira("assinar", "--chave", rede["chave"], "--rede", st["rede"], "--nonce", "1",
                 "--ate", str(st["tempo"] + 600), "transferir", f"para={B}", "valor=77")
    assert r.returncode == 0, r.stderr
    tx = base64.b64encode(r.stdout.strip().encode()).decode()
    pedido = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "broadcast_tx_commit", "params": {"tx": tx}})
    req = urllib.request.Request(rede["rpc"], data=pedido.encode(), headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as resp:
        res = json.load(resp)["result"]
    assert res["check_tx"]["code"] == 0 and res["tx_result"]["code"] == 0, res
    assert consulta(rede, f"conta/{B}")["saldo"] == 77


def test_registro_gravado_e_consultado(rede):
    r = envia(rede, "gravar", "chave=notas", "dados=olá <mundo>", "perpetuo=true")
    assert r.returncode == 0, r.stdout + r.stderr
    reg = consulta(rede, f"registro/{rede['endereco']}/notas")
    assert (reg["dono"], reg["chave"], reg["dados"], reg["expira"]) == (rede["endereco"], "notas", "olá <mundo>", 0)

    r = envia(rede, "gravar", "chave=Maiúscula", "dados=x", "dias=1")
    assert r.returncode == 1
    assert saida_json(r)["codigo"] == 30


def test_consultas_recusadas(rede):
    r = carteira("consultar", "--rpc", rede["rpc"], "nada/disso")
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr == "erro: consulta recusada (código 404): consulta desconhecida\n"
    r = carteira("consultar", "--rpc", rede["rpc"], f"registro/{rede['endereco']}/notas")
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr == "erro: consulta recusada (código 9): registro não existe (ou venceu)\n"

    nunca = consulta(rede, f"conta/{endereco_aleatorio(0xC)}")
    assert (nunca["saldo"], nunca["nonce"], nunca["rep"]) == (0, 0, None)


def test_rpc_por_https_verifica_o_certificado(tmp_path):
    """A node behind HTTPS: the wallet answers only when the certificate is
    trusted and names the host it dialled."""
    import http.server
    import ssl
    import subprocess
    import threading

    cert, chave = tmp_path / "cert.pem", tmp_path / "chave.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-days", "1", "-subj", "/CN=no-teste",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", chave, "-out", cert],
                   check=True, capture_output=True)
    valor = base64.b64encode(b'{"rede":"nuv-https"}').decode()

    class Rpc(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            pedido = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
            assert pedido["method"] == "abci_query" and pedido["params"] == {"path": "estado"}
            corpo = json.dumps({"jsonrpc": "2.0", "id": 1, "result": {"response": {
                "code": 0, "log": "", "value": valor, "height": "3"}}}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(corpo)))
            self.end_headers()
            self.wfile.write(corpo)

        def log_message(self, *args):
            pass

    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Rpc)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, chave)
    servidor.socket = ctx.wrap_socket(servidor.socket, server_side=True)
    fio = threading.Thread(target=servidor.serve_forever, daemon=True)
    fio.start()
    try:
        porta = servidor.server_address[1]
        r = carteira("consultar", "--rpc", f"https://127.0.0.1:{porta}", "estado")
        assert r.returncode == 1 and r.stdout == ""
        assert r.stderr.startswith(f"erro: nó inacessível em 127.0.0.1:{porta} (TLS: ")

        antes = os.environ.get("SSL_CERT_FILE")
        os.environ["SSL_CERT_FILE"] = str(cert)
        try:
            r = carteira("consultar", "--rpc", f"https://127.0.0.1:{porta}/", "estado")
            assert (r.returncode, r.stdout) == (0, '{"rede":"nuv-https"}\n'), r.stderr
            # The certificate names 127.0.0.1, not localhost.
            r = carteira("consultar", "--rpc", f"https://localhost:{porta}", "estado")
            assert r.returncode == 1 and "TLS: " in r.stderr
        finally:
            if antes is None:
                del os.environ["SSL_CERT_FILE"]
            else:
                os.environ["SSL_CERT_FILE"] = antes
    finally:
        servidor.shutdown()
        servidor.server_close()
