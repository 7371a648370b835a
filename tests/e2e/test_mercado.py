"""The marketplace on a running node, driven through nuv-carteira: resources
and groups, a staged agreement with a contest and a missed deadline, a
metered session charged with meter receipts, and demands closed by bidding."""
import json
import os
import subprocess
import time

import pytest

from conftest import CARTEIRA, SENHA_TESTE, Carteiras, ajusta_config, carteira, executa, porta_livre

SALDO = 1_000_000_000
TAXA = 1000
REDE = "nuv-e2e-mercado"
JANELA = 2  # closing window of sessions, seconds


class Mercado(Carteiras):
    """One validator; three funded wallets: provider, buyer and member."""

    def __init__(self, tmp_path, nos):
        super().__init__(tmp_path)
        for nome in ("prov", "comp", "memb"):
            self.nova(nome)
        home = tmp_path / "no"
        r = executa("iniciar", "--home", home, "--rede", REDE,
                    *[a for n in self.chaves for a in ("--genese", f"{self.end(n)}={SALDO}")])
        assert r.returncode == 0, r.stderr
        arq = home / "config" / "genesis.json"
        genese = json.loads(arq.read_text())
        genese["app_state"]["params"]["janela_fechamento_seg"] = JANELA
        arq.write_text(json.dumps(genese))
        self.porta = porta_livre()
        ajusta_config(home, self.porta, porta_livre())
        self.no = nos(home, self.porta)
        self.no.espera_altura(1)
        self.url = f"http://127.0.0.1:{self.porta}"

    def cria(self, nome, *args):
        """Sends a transaction with --id and gives the id it created."""
        return self.enviar(nome, "--id", *args).stdout.strip()

    def consultar(self, caminho):
        r = carteira("consultar", "--rpc", self.url, caminho)
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)

    def saldo(self, nome):
        return self.consultar(f"conta/{self.end(nome)}")["saldo"]

    def espera(self, caminho, condicao, limite=90):
        fim = time.time() + limite
        while time.time() < fim:
            v = self.consultar(caminho)
            if condicao(v):
                return v
            time.sleep(0.5)
        raise AssertionError(f"{caminho}: {v}")


@pytest.fixture
def mercado(tmp_path, nos):
    return Mercado(tmp_path, nos)


def atributos(saida):
    return [(a["chave"], a["valor"]) for ev in json.loads(saida)["eventos"] for a in ev["atributos"]]


def test_recursos_grupos_acordo_e_demandas(mercado):
    m = mercado
    r = m.enviar("prov", "registrar_recurso", "dias=2", "nome=Arquivos do provedor", "perfil=arquivos/1",
                 "unidade=kb", "visibilidade=publico", "preco_unidade=5")
    assert ("recurso", "r1") in atributos(r.stdout)
    rec = m.consultar("recurso/r1")
    assert rec["dono"] == m.end("prov") and rec["preco_unidade"] == 5 and rec["unidade"] == "kb"
    assert m.saldo("prov") == SALDO - TAXA - 2 * 10000

    # A group: created, a member invited, accepted, then removed.
    assert m.cria("prov", "criar_grupo", "nome=Clube") == "g1"
    m.enviar("prov", "convidar", "grupo=g1", f"para={m.end('memb')}")
    m.enviar("memb", "aceitar_convite", "grupo=g1")
    assert m.consultar("grupo/g1")["membros"] == {m.end("prov"): "dono", m.end("memb"): "membro"}
    m.enviar("prov", "remover_membro", "grupo=g1", f"para={m.end('memb')}")
    assert m.consultar("grupo/g1")["membros"] == {m.end("prov"): "dono"}
    r = m.enviar("memb", "sair_grupo", "grupo=g1", ok=False)
    assert r.returncode == 1 and "(código 51): você não é membro" in r.stderr

    # Two demands with a 30 s auction run while the agreement goes on; both
    # close before the agreement's last deadline.
    prov, comp = m.saldo("prov"), m.saldo("comp")
    termos = ["etapas=2", "caucao=10", "leilao_seg=30", "prazo_etapa_seg=600", "janela_seg=600",
              "silencio=paga"]
    assert m.cria("comp", "demandar", "perfil=site/1", "preco_etapa=100", *termos) == "d1"
    assert m.cria("comp", "demandar", "perfil=site/2", "preco_etapa=100", *termos) == "d2"
    m.enviar("prov", "cobrir", "demanda=d1", "preco_etapa=90", "oferta=rápido", "recurso=loja")
    m.enviar("memb", "cobrir", "demanda=d1", "preco_etapa=70", "oferta=barato", "recurso=loja")

    # An agreement: stage 1 accepted, stage 2 contested, stage 3 never
    # delivered, so the provider fails and loses its bond.
    a = m.cria("comp", "abrir_acordo", f"provedor={m.end('prov')}", "etapas=3", "preco_etapa=1000", "caucao=500",
               "aceite_seg=600", "prazo_etapa_seg=30", "janela_seg=600", "silencio=devolve", "recurso=r1",
               "unidade=mês")
    assert a == "a1"
    r = m.enviar("prov", "aceitar_acordo", "acordo=a1")
    assert ("acordo", "a1") in atributos(r.stdout)
    m.enviar("prov", "entregar", "acordo=a1", "etapa=1", "compromisso=sha256:0123")
    m.enviar("comp", "aceitar_etapa", "acordo=a1", "etapa=1")
    m.enviar("prov", "entregar", "acordo=a1", "etapa=2", "compromisso=sha256:4567")
    m.enviar("comp", "contestar", "acordo=a1", "etapa=2")
    r = m.enviar("prov", "entregar", "acordo=a1", "etapa=2", "compromisso=sha256:4567", ok=False)
    assert "(código 12): a próxima etapa a entregar é a 3" in r.stderr
    ac = m.espera("acordo/a1", lambda v: v["estado"] == "encerrado")
    assert [et["estado"] for et in ac["etapas"]] == ["paga", "contestada", "falhou"]
    assert (ac["pago"], ac["devolvido"], ac["multa"]) == (1000, 2000, 500)
    # Fees, the bond, one paid stage; the buyer also has its demand deposits
    # back, but for the winning agreement's 140.
    assert m.saldo("prov") == prov - 5 * TAXA - 500 + 1000
    assert m.saldo("comp") == comp - 5 * TAXA - 400 + 60 + 200 - 3000 + 2000 + 500
    rep = m.consultar(f"conta/{m.end('prov')}")["rep"]
    assert (rep["pagas_prov"], rep["falhas_prov"], rep["contest_prov"]) == (1, 1, 1)

    # The auctions closed: d1 went to the cheaper bid, d2 had none.
    d1 = m.espera("demanda/d1", lambda v: v["estado"] != "aberta")
    assert d1["estado"] == "coberta" and d1["acordo"] == "a2"
    a2 = m.consultar("acordo/a2")
    assert a2["provedor"] == m.end("memb") and a2["estado"] == "ativo" and a2["deposito"] == 140
    assert a2["caucao_presa"] == 10
    d2 = m.espera("demanda/d2", lambda v: v["estado"] != "aberta")
    assert d2["estado"] == "sem_oferta" and d2["deposito"] == 0


def test_sessao_cobrada_com_recibos(mercado):
    m = mercado
    m.enviar("prov", "registrar_recurso", "dias=1", "nome=Consultas", "perfil=api/1", "unidade=consulta",
             "visibilidade=publico", "preco_unidade=5")
    prov, comp = m.saldo("prov"), m.saldo("comp")
    r = m.enviar("comp", "abrir_sessao", "recurso=r1", "valor=100")
    assert ("sessao", "s1") in atributos(r.stdout)

    env = dict(os.environ, NUV_CARTEIRA_SENHA=SENHA_TESTE)

    def cobra(unidades):
        # The meter's receipt goes straight into the provider's charge.
        recibo = subprocess.run([str(CARTEIRA), "recibo", "--chave", str(m.chaves["comp"][0]), "--rede", REDE,
                                 "s1", str(unidades)], capture_output=True, text=True, timeout=60,
                                env=env, stdin=subprocess.DEVNULL)
        assert recibo.returncode == 0, recibo.stderr
        r = subprocess.run([str(CARTEIRA), "enviar", "--chave", str(m.chaves["prov"][0]), "--rpc", m.url,
                            "--corpo", "/dev/stdin", "cobrar", "sessao=s1", f"unidades={unidades}"],
                           input=recibo.stdout, capture_output=True, text=True, timeout=120,
                           env=env)
        return r

    assert cobra(10).returncode == 0
    assert cobra(14).returncode == 0
    r = cobra(14)
    assert r.returncode == 1 and "(código 53): recibo não traz uso novo (já cobradas 14 unidades)" in r.stderr
    s = m.consultar("sessao/s1")
    assert (s["usado"], s["pago"], s["deposito"], s["cobrancas"]) == (14, 70, 30, 2)

    m.enviar("comp", "fechar_sessao", "sessao=s1")
    s = m.espera("sessao/s1", lambda v: v["estado"] == "fechada")
    assert s["deposito"] == 0 and s["fim"] >= s["fecha_em"] > s["aberta_em"]
    assert m.saldo("comp") == comp - 2 * TAXA - 100 + 30
    assert m.saldo("prov") == prov - 3 * TAXA + 70
