"""A real four-validator network on loopback: operators bound with the
validator commands, a parameter and a validator-power proposal applied on
every node at the same height, the fee pool shared, a stopped validator
counted absent and penalised, and the version floor stopping a node."""
import json
import re
import sys
import time

import pytest

from conftest import BIN, RAIZ, ajusta_config, carteira, executa, porta_livre
from test_aplicacao import consulta

sys.path.insert(0, str(RAIZ / "scripts"))
import rede_local  # noqa: E402

SALDO = 1_000_000_000
CAUCAO = 50_000_000  # the default bond
AUSENCIAS = 20  # a test network may set this at genesis below the governable minimum


class Operador:
    """The wallet that operates validator i, sending through node i."""

    def __init__(self, raiz, i):
        self.i = i
        self.chave = raiz / f"op{i}.chave"
        r = carteira("nova", "--chave", self.chave)
        assert r.returncode == 0, r.stderr
        self.carteira = r.stdout.strip()

    def enviar(self, rede, *args):
        r = carteira("enviar", "--chave", self.chave, "--rpc", rede.url(self.i), *args)
        return r, json.loads(r.stdout) if r.stdout.strip() else None


def estado(rede, i):
    return json.loads((rede.home(i) / "app" / "estado.json").read_bytes())


def espera(condicao, limite=90, passo=0.3):
    fim = time.time() + limite
    while time.time() < fim:
        try:
            v = condicao()
            if v:
                return v
        except OSError:
            pass
        time.sleep(passo)
    raise AssertionError("condição não alcançada")


@pytest.fixture
def rede4(tmp_path):
    rede_local.BIN = BIN
    ops = [Operador(tmp_path, i) for i in range(4)]
    rede = rede_local.criar(tmp_path / "rede", 4, [f"{o.carteira}={SALDO}" for o in ops], timeout_commit="300ms",
                            extras=["--votacao", "20", "--atraso", "0"], params={"max_ausencias": AUSENCIAS})
    # The key governance names each validator by, as its operator reads it.
    for o in ops:
        r = executa("chave-validador", "--home", rede.home(o.i))
        assert r.returncode == 0, r.stderr
        m = re.fullmatch(r"validador \(ed25519, base64\): (\S+)\nid do nó: ([0-9a-f]{40})\n", r.stdout)
        chave = json.loads((rede.home(o.i) / "config" / "priv_validator_key.json").read_text())
        assert m and m.group(1) == chave["pub_key"]["value"], r.stdout
        assert m.group(2) == rede.info["nos"][o.i]["id"]
        o.base64 = m.group(1)
    rede.inicia_todos()
    try:
        for i in range(4):
            rede.espera_altura(i, 2, limite=90)
        yield rede, ops
    finally:
        rede.para_todos()


def vincula(rede, o, tmp_path, home=None):
    r = executa("vincular", "--home", home or rede.home(o.i), o.carteira)
    assert r.returncode == 0, r.stderr
    arq = tmp_path / f"vinculo-{o.i}.json"
    arq.write_text(r.stdout)
    return json.loads(r.stdout), arq


def test_quatro_validadores_governam_e_punem(rede4, tmp_path):
    rede, ops = rede4
    for o in ops:
        saida, arq = vincula(rede, o, tmp_path)
        assert list(saida) == ["assinatura_validador", "carteira", "rede", "validador"]
        assert (saida["carteira"], saida["rede"], saida["validador"]) == (o.carteira, rede_local.REDE, o.base64)
        r, res = o.enviar(rede, "--vinculo", arq, "vincular_validador")
        assert r.returncode == 0, r.stdout + r.stderr
    antes = ops[0].enviar(rede, "--vinculo", tmp_path / "vinculo-0.json", "vincular_validador")[1]
    assert (antes["codigo"], antes["log"]) == (22, "este validador já está vinculado a você")
    # Validator 1's key signed a binding for wallet 0; presented as validator 2's, it does not verify.
    outro, arq = vincula(rede, ops[0], tmp_path, home=rede.home(1))
    outro["validador"] = ops[2].base64
    arq.write_text(json.dumps(outro))
    r, res = ops[0].enviar(rede, "--vinculo", arq, "vincular_validador")
    assert res["codigo"] == 22 and res["log"].startswith("a assinatura da chave do validador não confere"), res
    e = estado(rede, 0)
    assert {k: (v["endereco"], v["caucao"]) for k, v in e["operadores"].items()} == {
        o.base64: (o.carteira, CAUCAO) for o in ops}

    # Two proposals at once: a parameter, and less power for validator 3 (a
    # critical one: the operators' votes carry their validators' power).
    r, res = ops[0].enviar(rede, "propor", "tipo_proposta=parametro", "descricao=taxa mais alta para testar",
                           "parametro=taxa", "novo_valor=1500")
    assert r.returncode == 0, r.stdout + r.stderr
    r, res = ops[1].enviar(rede, "propor", "tipo_proposta=validador", "descricao=menos poder para o quarto",
                           f"validador={ops[3].base64}", "poder=5")
    assert r.returncode == 0, r.stdout + r.stderr
    for o in ops:
        for p in ("p1", "p2"):
            r, res = o.enviar(rede, "votar", f"proposta={p}", "voto=sim")
            assert r.returncode == 0, r.stdout + r.stderr
    r, res = ops[0].enviar(rede, "votar", "proposta=p9", "voto=sim")
    assert (res["codigo"], res["log"]) == (21, "proposta não está em votação")

    e = espera(lambda: (x := estado(rede, 0))["propostas"]["p2"]["estado"] == "aplicada" and x, limite=120)
    assert e["propostas"]["p1"]["estado"] == "aplicada" and e["params"]["taxa"] == 1500
    assert e["validadores"][ops[3].base64] == 5
    assert (e["propostas"]["p2"]["sim_validadores"], e["propostas"]["p2"]["poder_validadores"]) == (40, 40)
    # The block that applied them: the same app hash on all four, and the
    # parameter in force everywhere.
    h = e["altura"]
    for i in range(4):
        rede.espera_altura(i, h + 1)
    assert len({rede.app_hash(i, h) for i in range(4)}) == 1
    assert len({rede.app_hash(i, h - 1) for i in range(4)}) == 1
    for i in range(4):
        codigo, log, p = consulta(rede.porta_rpc(i), "parametros")
        assert codigo == 0 and p["taxa"] == 1500, log
    # The engine's own answer follows the ledger.
    espera(lambda: {v["pub_key"]["value"]: v["voting_power"] for v in rede.rpc(0, "validators")["validators"]}
           == {**{o.base64: "10" for o in ops[:3]}, ops[3].base64: "5"})
    # Blocks with transactions paid the fee pool to the operators of the signers.
    e = estado(rede, 0)
    assert all(e["operadores"][o.base64].get("recebido", 0) > 0 for o in ops), e["operadores"]

    # Validator 3 stops: it is counted absent, then fined and taken out of the set.
    assert rede.para(3) == 0
    vistos = set()

    def punido():
        x = estado(rede, 0)
        vistos.add(x.get("ausencias", {}).get(ops[3].base64, 0))
        return x["operadores"][ops[3].base64].get("afastado") and x
    e = espera(punido, limite=120, passo=0.1)
    assert max(vistos) > 0, vistos
    op = e["operadores"][ops[3].base64]
    assert (op["motivo"], op["caucao"]) == ("ficou fora do ar por muito tempo", CAUCAO - CAUCAO // 10)
    assert ops[3].base64 not in e["validadores"] and ops[3].base64 not in e.get("ausencias", {})
    espera(lambda: ops[3].base64 not in {v["pub_key"]["value"] for v in rede.rpc(0, "validators")["validators"]})

    # Restarted, it catches up with the others as a plain node.
    rede.inicia(3)
    alvo = rede.altura(0)
    rede.espera_altura(3, alvo + 1, limite=120)
    assert rede.app_hash(3, alvo) == rede.app_hash(0, alvo)


def test_piso_de_versao_para_o_no(tmp_path, nos):
    o = Operador(tmp_path, 0)
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--rede", "nuv-e2e-piso-1", "--votacao", 2, "--atraso", 0,
                "--genese", f"{o.carteira}={SALDO}")
    assert r.returncode == 0, r.stderr
    porta = porta_livre()
    ajusta_config(home, porta, porta_livre(), timeout_commit="300ms")
    no = nos(home, porta)
    no.espera_altura(1)

    def enviar(*args):
        r = carteira("enviar", "--chave", o.chave, "--rpc", f"http://127.0.0.1:{porta}", *args)
        assert r.returncode == 0, r.stdout + r.stderr

    r = executa("vincular", "--home", home, o.carteira)
    assert r.returncode == 0, r.stderr
    (tmp_path / "vinculo.json").write_text(r.stdout)
    enviar("--vinculo", tmp_path / "vinculo.json", "vincular_validador")
    ativar = int(time.time()) + 15
    enviar("propor", "tipo_proposta=versao", "descricao=exige a versao nova", "versao=0.8.0",
           f"sha256={'ab' * 32}", f"ativar_em={ativar}")
    enviar("votar", "proposta=p1", "voto=sim")
    # From ativar_em on, the node refuses to go on and stops with the reason.
    codigo = no.proc.wait(timeout=120)
    erro = no.proc.stderr.read()
    assert codigo == 1, erro
    assert (f"a rede aprovou a versão 0.8.0 (sha256 {'ab' * 32}) a partir de {ativar}; este nó roda 0.7.0: "
            "atualize o programa") in erro, erro
    e = json.loads((home / "app" / "estado.json").read_bytes())
    assert (e["versao_minima"], e["versao_em"]) == ("0.8.0", ativar)
    assert e["propostas"]["p1"]["estado"] == "aplicada"
