"""A real four-validator network on loopback: operators bound with the
validator commands, a parameter and a validator-power proposal applied on
every node at the same height, the fee pool shared, a node stopped and
counted absent, and the version floor stopping a node."""
import base64
import json
import re
import time
from pathlib import Path

import pytest

from conftest import ajusta_config, carteira, executa, porta_livre, rpc
from test_aplicacao import consulta

SALDO = 1_000_000_000
TAXA = 1000
REDE = "nuv-e2e-val-1"


class Validador:
    def __init__(self, raiz, i):
        self.home = raiz / f"v{i}"
        self.chave = raiz / f"op{i}.chave"
        r = carteira("nova", "--chave", self.chave)
        assert r.returncode == 0, r.stderr
        self.carteira = r.stdout.strip()
        self.rpc = porta_livre()
        self.p2p = porta_livre()
        self.no = None

    def rpc_url(self):
        return f"http://127.0.0.1:{self.rpc}"

    def enviar(self, *args):
        r = carteira("enviar", "--chave", self.chave, "--rpc", self.rpc_url(), *args)
        return r, json.loads(r.stdout) if r.stdout.strip() else None

    def estado(self):
        return json.loads((self.home / "app" / "estado.json").read_bytes())

    def altura(self):
        return int(rpc(self.rpc, "status")["sync_info"]["latest_block_height"])


def espera(condicao, limite=90, passo=0.5):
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
def rede4(tmp_path, nos):
    vs = [Validador(tmp_path, i) for i in range(4)]
    genese = [f"{v.carteira}={SALDO}" for v in vs]
    for v in vs:
        args = ["iniciar", "--home", v.home, "--rede", REDE, "--nome", f"v{vs.index(v)}", "--votacao", 20, "--atraso", 0]
        for g in genese:
            args += ["--genese", g]
        r = executa(*args)
        assert r.returncode == 0, r.stderr
    # One genesis listing the four keys, as the ceremony would write it.
    g = json.loads((vs[0].home / "config" / "genesis.json").read_text())
    g["validators"] = []
    for i, v in enumerate(vs):
        k = json.loads((v.home / "config" / "priv_validator_key.json").read_text())
        g["validators"].append({"address": k["address"], "pub_key": k["pub_key"], "power": "10", "name": f"v{i}"})
        r = executa("chave-validador", "--home", v.home)
        assert r.returncode == 0, r.stderr
        m = re.fullmatch(r"validador \(ed25519, base64\): (\S+)\nid do nó: (\S+)\n", r.stdout)
        assert m and m.group(1) == k["pub_key"]["value"], r.stdout
        v.base64, v.id = m.group(1), m.group(2)
    for v in vs:
        (v.home / "config" / "genesis.json").write_text(json.dumps(g, indent=2))
        ajusta_config(v.home, v.rpc, v.p2p, timeout_commit="500ms")
        cfg = v.home / "config" / "config.toml"
        pares = ",".join(f"{w.id}@127.0.0.1:{w.p2p}" for w in vs if w is not v)
        cfg.write_text(re.sub(r'^persistent_peers = ".*"$', f'persistent_peers = "{pares}"', cfg.read_text(),
                              flags=re.M))
    for v in vs:
        v.no = nos(v.home, v.rpc)
        assert v.no.banner.startswith("zevodo NUV"), v.no.proc.stderr.read()
    for v in vs:
        v.no.espera_altura(2, limite=90)
    return vs


def vincula(v, tmp_path):
    r = executa("vincular", "--home", v.home, v.carteira)
    assert r.returncode == 0, r.stderr
    saida = json.loads(r.stdout)
    assert list(saida) == ["assinatura_validador", "carteira", "rede", "validador"]
    assert (saida["carteira"], saida["rede"], saida["validador"]) == (v.carteira, REDE, v.base64)
    arq = tmp_path / f"vinculo-{v.carteira}.json"
    arq.write_text(r.stdout)
    return v.enviar("vincular_validador", "--vinculo", arq)


def test_quatro_validadores_governam_e_punem(rede4, tmp_path):
    vs = rede4
    # Bindings: each validator key authorises its operator wallet.
    for v in vs:
        r, res = vincula(v, tmp_path)
        assert r.returncode == 0, r.stdout + r.stderr
    r, res = vincula(vs[0], tmp_path)
    assert (res["codigo"], res["log"]) == (22, "este validador já está vinculado a você")
    # A binding signed by another validator's key is refused.
    r = executa("vincular", "--home", vs[1].home, vs[0].carteira)
    outro = json.loads(r.stdout)
    outro["validador"] = vs[2].base64
    arq = tmp_path / "trocado.json"
    arq.write_text(json.dumps(outro))
    r, res = vs[0].enviar("vincular_validador", "--vinculo", arq)
    assert res["codigo"] == 22 and res["log"].startswith("a assinatura da chave do validador não confere")

    estado = vs[0].estado()
    assert all(estado["operadores"][v.base64]["endereco"] == v.carteira for v in vs)
    # Blocks with transactions pay the fee pool to the operators of the signers.
    assert sum(estado["operadores"][v.base64].get("recebido", 0) for v in vs) > 0

    # A parameter proposal, voted by the operators (they paid fees, so they weigh).
    r, res = vs[0].enviar("propor", "tipo_proposta=parametro", "descricao=taxa mais alta para testar",
                          "parametro=taxa", "novo_valor=1500")
    assert r.returncode == 0, r.stdout + r.stderr
    for v in vs:
        r, res = v.enviar("votar", "proposta=p1", "voto=sim")
        assert r.returncode == 0, r.stdout + r.stderr
    r, res = vs[0].enviar("votar", "proposta=p9", "voto=sim")
    assert (res["codigo"], res["log"]) == (21, "proposta não está em votação")

    def aplicada():
        e = vs[0].estado()
        return e if e["propostas"]["p1"]["estado"] == "aplicada" else None
    e = espera(aplicada, limite=120)
    assert e["params"]["taxa"] == 1500
    altura = e["altura"]
    # Every node took the change at the same height with the same hash.
    for v in vs:
        espera(lambda: v.altura() >= altura + 1)
    hashes = {rpc(v.rpc, f"block?height={altura + 1}")["block"]["header"]["app_hash"] for v in vs}
    assert len(hashes) == 1
    for v in vs:
        codigo, log, p = consulta(v.rpc, "parametros")
        assert codigo == 0 and p["taxa"] == 1500, log

    # A validator-power proposal: the engine's own answer changes.
    r, res = vs[1].enviar("propor", "tipo_proposta=validador", "descricao=menos poder para o terceiro",
                          f"validador={vs[3].base64}", "poder=5")
    assert r.returncode == 0, r.stdout + r.stderr
    for v in vs:
        r, res = v.enviar("votar", "proposta=p2", "voto=sim")
        assert r.returncode == 0, r.stdout + r.stderr

    def poder_novo():
        vals = rpc(vs[0].rpc, "validators")["validators"]
        return {x["pub_key"]["value"]: x["voting_power"] for x in vals}.get(vs[3].base64) == "5"
    espera(poder_novo, limite=120)
    assert vs[0].estado()["validadores"][vs[3].base64] == 5

    # One node stopped for a while is counted absent, and catches up.
    parado = vs[3]
    assert parado.no.para() == 0
    topo = vs[0].altura()
    espera(lambda: vs[0].altura() >= topo + 5)
    assert vs[0].estado()["ausencias"][parado.base64] >= 3
    from conftest import No
    parado.no = No(parado.home, parado.rpc)
    alvo = vs[0].altura()
    espera(lambda: parado.altura() >= alvo, limite=120)
    h = alvo
    assert (rpc(parado.rpc, f"block?height={h}")["block"]["header"]["app_hash"] ==
            rpc(vs[0].rpc, f"block?height={h}")["block"]["header"]["app_hash"])
    espera(lambda: parado.base64 not in vs[0].estado().get("ausencias", {}), limite=60)
    parado.no.para()


def test_piso_de_versao_para_o_no(tmp_path, nos):
    v = Validador(tmp_path, 0)
    r = executa("iniciar", "--home", v.home, "--rede", REDE, "--votacao", 2, "--atraso", 0,
                "--genese", f"{v.carteira}={SALDO}")
    assert r.returncode == 0, r.stderr
    ajusta_config(v.home, v.rpc, v.p2p, timeout_commit="300ms")
    v.no = nos(v.home, v.rpc)
    v.no.espera_altura(1)
    r = executa("chave-validador", "--home", v.home)
    v.base64 = r.stdout.split("\n")[0].split(": ")[1]
    r, res = vincula(v, tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    ativar = int(time.time()) + 25
    r, res = v.enviar("propor", "tipo_proposta=versao", "descricao=exige a versao nova",
                      "versao=0.8.0", f"sha256={'ab' * 32}", f"ativar_em={ativar}")
    assert r.returncode == 0, r.stdout + r.stderr
    r, res = v.enviar("votar", "proposta=p1", "voto=sim")
    assert r.returncode == 0, r.stdout + r.stderr
    # From ativar_em on the node refuses to go on and stops.
    codigo = v.no.proc.wait(timeout=120)
    erro = v.no.proc.stderr.read()
    assert "a rede aprovou a versão 0.8.0" in erro and "atualize o programa" in erro, erro
    assert v.estado()["versao_minima"] == "0.8.0"
