"""The genesis economy of the pilots: the checks `iniciar` runs on an economy
file, and a network whose locked amounts are released block by block."""
import base64
import json
import time
import urllib.request
from datetime import datetime
from pathlib import Path

import pytest

from conftest import Carteiras, ajusta_config, carteira, endereco_aleatorio, executa, porta_livre, rpc

A, B = endereco_aleatorio(0xA), endereco_aleatorio(0xB)
VENDA, FUNDADOR, RESERVA = (endereco_aleatorio(n) for n in (0xa1, 0xa2, 0xa3))
AUD1, AUD2 = endereco_aleatorio(0xd1), endereco_aleatorio(0xd2)
TRES_ANOS = 94608000
FUTURO = 4000000000  # a start far after any genesis these tests write


def pioneiros(**muda):
    """A pioneer economy of ceiling 100000 that `iniciar` accepts, with
    `muda` applied to its pioneer section."""
    p = {"fundo": 50000, "carteira_venda": VENDA, "conta_fundador": FUNDADOR, "conta_reserva": RESERVA,
         "grupos": {}}
    p.update(muda)
    return {"teto": 100000, "pioneiros": p,
            "bloqueios": {FUNDADOR: {"total": 4000, "inicio": FUTURO, "fim": FUTURO + TRES_ANOS},
                          RESERVA: {"total": 4000}}}


GENESE_PIONEIROS = ["--genese", f"{VENDA}=40000", "--genese", f"{FUNDADOR}=2000"]
REDE6, REDE7 = "nuv-economia-piloto-e2e", "nuv-pioneiros-piloto-e2e"


def casos_recusa():
    agora = int(time.time())
    bloqueio = {"total": 500, "inicio": agora + 3600, "fim": agora + 7200}
    return [
        ("teto em texto", '{"teto":"1500"}', REDE6, [f"{A}=1000"], "economia inválida"),
        ("total negativo", {"teto": 1500, "bloqueios": {B: {"total": -500}}}, REDE6, [f"{A}=1000"],
         "economia inválida"),
        ("teto acima de 64 bits", '{"teto":18446744073709551616}', REDE6, [f"{A}=1"], "economia inválida"),
        ("bloqueio estoura a emissão", {"teto": 1, "bloqueios": {B: {"total": 18446744073709551615}}}, REDE6,
         [f"{A}=1"], f"bloqueio de gênese excede orçamento ou já iniciou: {B}"),
        ("bloqueio já começou", {"teto": 1500, "bloqueios": {B: dict(bloqueio, inicio=agora - 3600)}}, REDE6,
         [f"{A}=1000"], f"bloqueio de gênese excede orçamento ou já iniciou: {B}"),
        ("teto não alcançado", {"teto": 1501, "bloqueios": {B: bloqueio}}, REDE6, [f"{A}=1000"],
         "emissão deve equivaler ao teto declarado na gênese"),
        ("teto excedido por um", {"teto": 1499, "bloqueios": {B: bloqueio}}, REDE6, [f"{A}=1000"],
         "emissão deve equivaler ao teto declarado na gênese"),
        ("conta desconhecida no bloqueio", {"teto": 1001, "bloqueios": {"nuv1XYZ": {"total": 1}}}, REDE6,
         [f"{A}=1000"], "bloqueio de gênese inválido: nuv1XYZ"),
        ("prefixo de outro protocolo", {"teto": 1000}, REDE7, [f"{A}=1000"],
         "o protocolo 6 requer rede nuv-economia-piloto-NOME e a mesma versão de app na gênese"),
        ("pioneiros fora do prefixo", pioneiros(), REDE6, None,
         "o protocolo 7 requer rede nuv-pioneiros-piloto-NOME e a mesma versão de app na gênese"),
        ("carteiras repetidas", pioneiros(conta_reserva=VENDA), REDE7, None,
         "as três carteiras da gênese devem ser distintas"),
        ("fundo menor", pioneiros(fundo=49999), REDE7, None,
         "a distribuição inicial deve respeitar 40% de venda, 10% de fundador e 50% de pioneiros"),
        ("conta a mais na gênese", pioneiros(), REDE7, [f"{VENDA}=40000", f"{FUNDADOR}=2000", f"{A}=0"],
         "a distribuição inicial deve respeitar 40% de venda, 10% de fundador e 50% de pioneiros"),
        ("auditores de um grupo só", pioneiros(grupos={AUD1: "alfa", AUD2: "alfa"}, auditores=[AUD1, AUD2]), REDE7,
         None, "disponibilidade precisa de dois grupos de auditores"),
        ("grupo fora do padrão", pioneiros(grupos={AUD1: "Alfa"}), REDE7, None,
         "vínculo inválido no cadastro de pioneiros"),
    ]


@pytest.mark.parametrize("nome,economia,rede,genese,erro", [pytest.param(*c, id=c[0]) for c in casos_recusa()])
def test_iniciar_recusa_economia_invalida_sem_escrever_nada(tmp_path, nome, economia, rede, genese, erro):
    arquivo = tmp_path / "economia.json"
    arquivo.write_text(economia if isinstance(economia, str) else json.dumps(economia))
    args = GENESE_PIONEIROS if genese is None else [x for g in genese for x in ("--genese", g)]
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--rede", rede, "--economia-piloto", arquivo, *args)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", f"erro: {erro}\n"), nome
    assert not home.exists()


def test_iniciar_recusa_atraso_abaixo_do_piso(tmp_path):
    arquivo = tmp_path / "economia.json"
    arquivo.write_text('{"teto":1000}')
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--rede", REDE6, "--economia-piloto", arquivo, "--genese", f"{A}=1000",
                "--atraso", "86399")
    assert (r.returncode, r.stderr) == (1, "erro: atraso de governança abaixo do piso do piloto econômico\n")
    assert not home.exists()


def consulta(porta, caminho):
    dados = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "abci_query", "params": {"path": caminho}}).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{porta}/", data=dados, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        resp = json.load(r)["result"]["response"]
    assert resp.get("code", 0) == 0, resp
    return int(resp["height"]), json.loads(base64.b64decode(resp["value"]))


def tempo_do_bloco(porta, altura):
    t = rpc(porta, f"block?height={altura}")["block"]["header"]["time"]
    return int(datetime.fromisoformat(t[:19] + "+00:00").timestamp())


def vencido(total, inicio, fim, t):
    if fim == 0 or t <= inicio:
        return 0
    if t >= fim:
        return total
    return total * (t - inicio) // (fim - inicio)


def test_protocolo_6_libera_o_bloqueio_bloco_a_bloco(tmp_path, nos):
    agora = int(time.time())
    total, inicio, fim = 600000, agora + 4, agora + 24
    economia = {"teto": 1000000 + total, "bloqueios": {B: {"total": total, "inicio": inicio, "fim": fim}}}
    arquivo = tmp_path / "economia.json"
    arquivo.write_text(json.dumps(economia))
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--rede", REDE6, "--economia-piloto", arquivo, "--genese", f"{A}=1000000")
    assert r.returncode == 0, r.stderr
    g = json.loads((home / "config" / "genesis.json").read_text())
    assert g["app_state"]["protocolo"] == 6 and g["app_state"]["economia"] == economia
    porta = porta_livre()
    ajusta_config(home, porta, porta_livre())
    no = nos(home, porta)
    no.espera_altura(1)

    vistos = {}
    while True:
        altura, conta = consulta(porta, f"conta/{B}")
        vistos[altura] = conta["saldo"]
        if conta["saldo"] == total or time.time() > fim + 30:
            break
        time.sleep(0.5)
    saldos = [vistos[h] for h in sorted(vistos)]
    assert saldos == sorted(saldos), saldos
    assert saldos[-1] == total
    parciais = {s for s in saldos if 0 < s < total}
    assert len(parciais) >= 3, saldos
    # Each balance is the schedule at the time of the block that wrote it.
    for altura, saldo in list(vistos.items())[-6:]:
        assert saldo == vencido(total, inicio, fim, tempo_do_bloco(porta, altura)), altura

    _, estado = consulta(porta, "estado")
    assert estado["emissao"] == economia["teto"] and estado["protocolo"] == 6
    _, eco = consulta(porta, "economia")
    assert eco["bloqueios"][B]["liberado"] == total
    assert no.para() == 0


@pytest.mark.parametrize("exemplo,rede,genese,protocolo", [
    ("economia-piloto.json", REDE6, [f"{A}=500000000000"], 6),
    ("economia-pioneiros.json", REDE7, [f"nuv1{'a1' * 20}=40000000000000", f"nuv1{'a2' * 20}=2000000000000"], 7),
])
def test_exemplos_do_readme_sao_aceitos(tmp_path, exemplo, rede, genese, protocolo):
    arquivo = Path(__file__).resolve().parents[2] / "exemplos" / exemplo
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--rede", rede, "--economia-piloto", arquivo,
                *[x for g in genese for x in ("--genese", g)])
    assert r.returncode == 0, r.stderr
    g = json.loads((home / "config" / "genesis.json").read_text())
    assert g["app_state"]["protocolo"] == protocolo
    assert g["app_state"]["economia"] == json.loads(arquivo.read_text())


# ---- the validators' vote on critical proposals, on four validators ----

JANELA = 2


def _rede_local():
    import sys
    from conftest import BIN, RAIZ
    sys.path.insert(0, str(RAIZ / "scripts"))
    import rede_local
    rede_local.BIN = BIN
    return rede_local


class Quatro(Carteiras):
    """Four validators of power 10 (each a quarter) on loopback, an operator
    wallet bonded to each, and a holder wallet."""

    def __init__(self, tmp_path, protocolo):
        super().__init__(tmp_path)
        for nome in ("titular", "op0", "op1", "op2", "op3"):
            self.nova(nome)
        ops = [self.end(f"op{i}") for i in range(4)]
        if protocolo == 5:
            rede = "nuv-governanca-piloto-e2e"
            extras = ["--governanca-creditos", "--atraso", "1", "--votacao", "20"]
            genese = [f"{self.end('titular')}=1000000000000"] + [f"{o}=1000000000" for o in ops]
        else:
            # The holder is the founder; the sale wallet funds the operators.
            # A provider and a client, pioneers of two groups, trade a session.
            for nome in ("venda", "prov", "cli"):
                self.nova(nome)
            venda, fundador = self.end("venda"), self.end("titular")
            inicio = int(time.time()) + 365 * 86400
            grupos = {self.end("prov"): "alfa", self.end("cli"): "beta"}
            economia = {"teto": 100000000000000,
                        "pioneiros": {"fundo": 50000000000000, "carteira_venda": venda, "conta_fundador": fundador,
                                      "conta_reserva": RESERVA, "grupos": grupos},
                        "bloqueios": {fundador: {"total": 4000000000000, "inicio": inicio, "fim": inicio + TRES_ANOS},
                                      RESERVA: {"total": 4000000000000}}}
            arquivo = tmp_path / "economia.json"
            arquivo.write_text(json.dumps(economia))
            rede = REDE7
            extras = ["--economia-piloto", str(arquivo), "--votacao", "20"]
            genese = [f"{venda}=40000000000000", f"{fundador}=2000000000000"]
        self.rede = _rede_local().criar(tmp_path / "rede", 4, genese, rede=rede, extras=extras)
        # Sessions close two seconds after they are asked to.
        for i in range(4):
            arq = self.rede.home(i) / "config" / "genesis.json"
            g = json.loads(arq.read_text())
            g["app_state"]["params"]["janela_fechamento_seg"] = JANELA
            arq.write_text(json.dumps(g, indent=2))
        self.rede.inicia_todos()
        self.rede.espera_altura(0, 1)
        self.url = self.rede.url(0)
        self.chave_validador = []
        for i in range(4):
            k = json.loads((self.rede.home(i) / "config" / "priv_validator_key.json").read_text())
            self.chave_validador.append(k["pub_key"]["value"])
        if protocolo == 7:
            for o in ops + [self.end("prov"), self.end("cli")]:
                self.enviar("venda", "transferir", f"para={o}", "valor=1000000000")
        vinculos = []
        for i in range(4):
            r = executa("vincular", "--home", self.rede.home(i), ops[i])
            assert r.returncode == 0, r.stderr
            arq = tmp_path / f"vinculo{i}.json"
            arq.write_text(r.stdout)
            vinculos.append((f"op{i}", "--vinculo", str(arq), "vincular_validador"))
        self.em_paralelo(vinculos)

    def em_paralelo(self, envios):
        """Sends from different wallets at once; each wallet's own in order."""
        from concurrent.futures import ThreadPoolExecutor
        por_carteira = {}
        for nome, *args in envios:
            por_carteira.setdefault(nome, []).append(args)
        with ThreadPoolExecutor(len(por_carteira)) as ex:
            for f in [ex.submit(lambda n=n, l=l: [self.enviar(n, *a) for a in l]) for n, l in por_carteira.items()]:
                f.result()

    def consultar(self, i, caminho):
        r = carteira("consultar", "--rpc", self.rede.url(i), caminho)
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)

    def espera(self, caminho, condicao, limite=90):
        fim = time.time() + limite
        while True:
            v = self.consultar(0, caminho)
            if condicao(v) or time.time() > fim:
                assert condicao(v), (caminho, v)
                return v
            time.sleep(0.5)

    def mesmos_hashes(self, ate):
        for h in range(1, ate + 1):
            hashes = {self.rede.app_hash(i, h) for i in range(4)}
            assert len(hashes) == 1, (h, hashes)


@pytest.fixture
def quatro(tmp_path, request):
    q = Quatro(tmp_path, request.param)
    yield q
    q.rede.para_todos()


@pytest.mark.parametrize("quatro", [5, 7], indirect=True, ids=["protocolo-5", "protocolo-7"])
def test_proposta_critica_precisa_dos_validadores(quatro):
    q = quatro
    protocolo = q.consultar(0, "estado")["protocolo"]
    if protocolo == 5:
        # Validator 3 grows from 10 to 11 (still under a third).
        critica = ["tipo_proposta=validador", f"validador={q.chave_validador[3]}", "poder=11"]
        outra = ["tipo_proposta=validador", f"validador={q.chave_validador[2]}", "poder=12"]
    else:
        critica = ["tipo_proposta=pioneiro", f"para={AUD1}", "parametro=auditoria-leste"]
        outra = ["tipo_proposta=pioneiro", f"para={AUD2}", "parametro=auditoria-oeste"]
    p1 = q.enviar("titular", "--id", "propor", "descricao=mudança crítica aprovada", *critica).stdout.strip()
    p2 = q.enviar("titular", "--id", "propor", "descricao=mudança crítica sem os validadores", *outra).stdout.strip()
    assert (p1, p2) == ("p1", "p2")
    aberta = q.consultar(0, f"proposta/{p1}")
    apuracao = aberta["apuracao_creditos"]
    assert aberta["peso_total"] == sum(apuracao["pesos"].values()) > 0
    assert q.end("titular") in apuracao["pesos"]

    # An operator cannot vote with another operator's validator key.
    r = q.enviar("op0", "votar_validador", f"proposta={p1}", f"validador={q.chave_validador[1]}", "voto=sim", ok=False)
    assert r.returncode != 0 and "a carteira não opera a chave validadora indicada" in r.stdout + r.stderr, r

    # Holders approve both; three quarters of the power say "sim" to p1, half to p2.
    votos = [("titular", "votar", f"proposta={p1}", "voto=sim"), ("titular", "votar", f"proposta={p2}", "voto=sim")]
    for i in range(3):
        votos.append((f"op{i}", "votar_validador", f"proposta={p1}", f"validador={q.chave_validador[i]}", "voto=sim"))
    votos.append(("op0", "votar_validador", f"proposta={p2}", f"validador={q.chave_validador[0]}", "voto=sim"))
    votos.append(("op1", "votar_validador", f"proposta={p2}", f"validador={q.chave_validador[1]}", "voto=sim"))
    votos.append(("op2", "votar_validador", f"proposta={p2}", f"validador={q.chave_validador[2]}", "voto=nao"))
    q.em_paralelo(votos)
    votada = q.consultar(0, f"proposta/{p1}")
    assert votada["estado"] == "votacao", votada
    assert set(votada["votos_validadores"]) == set(q.chave_validador[:3])

    final = "aplicada" if protocolo == 5 else "aprovada"
    a = q.espera(f"proposta/{p1}", lambda p: p["estado"] == final)
    b = q.espera(f"proposta/{p2}", lambda p: p["estado"] != "votacao")
    assert (a["sim_validadores"], a["poder_validadores"]) == (30, 40)
    # Under protocol 5 p1 may already have grown validator 3 when p2 is counted.
    assert (b["estado"], b["sim_validadores"]) == ("rejeitada", 20)
    assert b["poder_validadores"] in ({40, 41} if protocolo == 5 else {40}), b
    assert b["motivo"] == "quem usa aprovou, mas os validadores não (precisa de mais de 2/3 do poder deles)"
    assert "pesos" not in a["apuracao_creditos"] and a["apuracao_creditos"]["hash_pesos"] == apuracao["hash_pesos"]
    if protocolo == 7:
        # The application waits for the frozen delay (a day at least under protocol 7).
        assert a["aplicar_em"] - a["fim_votacao"] > a["apuracao_creditos"]["atraso_seg"] >= 86400
        assert AUD1 not in (q.consultar(0, "economia").get("pioneiros", {}).get("grupos") or {})

    # Every node holds the same state at every height, so it applied at the same one.
    q.rede.espera_altura(0, q.rede.altura(0) + 3)
    alvo = q.rede.altura(0)
    for i in range(4):
        q.rede.espera_altura(i, alvo)
    q.mesmos_hashes(alvo - 1)
    for i in range(4):
        assert q.consultar(i, f"proposta/{p1}")["estado"] == final
        if protocolo == 5:
            poderes = {v["pub_key"]["value"]: int(v["voting_power"]) for v in q.rede.rpc(i, "validators")["validators"]}
            assert poderes[q.chave_validador[3]] == 11 and poderes[q.chave_validador[2]] == 10, poderes


@pytest.mark.parametrize("quatro", [7], indirect=True, ids=["protocolo-7"])
def test_sessao_entre_pioneiros_agenda_premio(quatro):
    q = quatro
    q.enviar("prov", "registrar_recurso", "nome=cpu", "perfil=cpu/1", "unidade=minuto", "visibilidade=publico",
             "preco_unidade=100", "dias=30")
    q.enviar("cli", "abrir_sessao", "recurso=r1", "valor=100000")
    # The client is its own meter: its receipt goes into the provider's charge.
    recibo = carteira("recibo", "--chave", q.chaves["cli"][0], "--rede", REDE7, "s1", "60")
    assert recibo.returncode == 0, recibo.stderr
    (q.tmp / "recibo.json").write_text(recibo.stdout)
    q.enviar("prov", "--corpo", str(q.tmp / "recibo.json"), "cobrar", "sessao=s1", "unidades=60")
    fundo = q.consultar(0, "incentivos")
    q.enviar("cli", "fechar_sessao", "sessao=s1")
    s = q.espera("sessao/s1", lambda v: v["estado"] == "fechada")
    assert (s["pago"], s["pioneiro_perfil"]) == (6000, "cpu/1"), s

    premios = q.consultar(0, f"incentivos/{q.end('prov')}")
    assert (premios["endereco"], premios["total"], len(premios["recibos"])) == (q.end("prov"), 0, 1), premios
    p = premios["recibos"][0]
    # 5% of what the session paid, due a day after it closed; the fund is untouched until then.
    assert (p["id"], p["tipo"], p["estado"], p["previsto"]) == ("s1", "uso_pago", "pendente", 300), p
    assert p["disponivel_em"] == s["fim"] + 86400
    assert q.consultar(0, "incentivos")["saldo"] == fundo["saldo"]
    params = q.consultar(0, "parametros")
    custo = 2 * params["taxa"] + 30 * (params.get("aluguel_recurso_dia") or 10000)  # 0 means its default
    assert q.consultar(0, f"conta/{q.end('prov')}")["saldo"] == 1000000000 - custo + 6000

    alvo = q.rede.altura(0)
    for i in range(4):
        q.rede.espera_altura(i, alvo)
        assert q.consultar(i, f"incentivos/{q.end('prov')}") == premios
    q.mesmos_hashes(alvo - 1)
