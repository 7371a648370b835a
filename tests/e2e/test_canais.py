"""Channels and application policies on a real node, driven by two wallets:
the texts are built and co-signed off the ledger with nuv-carteira, then
sent as body fields."""
import json
import time

import pytest

from conftest import carteira
from test_aplicacao import Rede, consulta

SALDO = 1_000_000_000
TAXA = 1000


@pytest.fixture
def duas(tmp_path, nos):
    """A network whose genesis funds two wallets: a (provider) and b (consumer)."""
    r = Rede(tmp_path, nos)
    r.chave_b = tmp_path / "b.chave"
    s = carteira("nova", "--chave", r.chave_b)
    assert s.returncode == 0, s.stderr
    r.b = s.stdout.strip()
    from conftest import executa, ajusta_config, porta_livre
    import shutil
    shutil.rmtree(r.home)
    s = executa("iniciar", "--home", r.home, "--rede", "nuv-e2e-1", "--genese", f"{r.a}={SALDO}",
                "--genese", f"{r.b}={SALDO}")
    assert s.returncode == 0, s.stderr
    ajusta_config(r.home, r.porta, porta_livre())
    r.inicia()
    return r


def enviar_como(rede, chave, *args):
    r = carteira("enviar", "--chave", chave, "--rpc", rede.rpc_url(), *args)
    return r, json.loads(r.stdout) if r.stdout.strip() else None


def estado(rede):
    codigo, log, e = consulta(rede.porta, "estado")
    assert codigo == 0, log
    return e


def escreve(caminho, texto):
    caminho.write_text(texto + "\n")
    return caminho


def test_politica_publicada_atualizada_revogada(duas, tmp_path):
    dominio = estado(duas)["dominio_canais"]
    app = "ab" * 32
    agora = int(time.time())

    def politica(versao, dono, rede="nuv-e2e-1", dom=dominio):
        r = carteira("politica-app", "--rede", rede, "--dominio", dom, "--app", app, "--dono", dono,
                     "--versao", versao, "--manifesto", "11" * 32, "--chave-delegada", "22" * 32,
                     "--inicio", agora - 10, "--expira", agora + 86400)
        assert r.returncode == 0, r.stderr
        return escreve(tmp_path / f"politica-{versao}-{dono[-4:]}-{rede}.txt", r.stdout.strip())

    r, res = enviar_como(duas, duas.chave, "definir_politica_app", f"politica_app=@{politica(1, duas.a)}")
    assert r.returncode == 0, r.stdout + r.stderr
    codigo, log, p = consulta(duas.porta, f"politica_app/{app}")
    assert codigo == 0, log
    assert (p["dono"], p["versao"], p["revogada"]) == (duas.a, "1", False)

    # Another owner, another network: refused with the ledger's code, fee paid.
    antes = duas.conta(duas.b)["saldo"]
    r, res = enviar_como(duas, duas.chave_b, "definir_politica_app", f"politica_app=@{politica(2, duas.b)}")
    assert (res["codigo"], res["log"]) == (64, "dono da aplicação é imutável")
    assert duas.conta(duas.b)["saldo"] == antes - TAXA
    r, res = enviar_como(duas, duas.chave, "definir_politica_app",
                         f"politica_app=@{politica(2, duas.a, rede='nuv-outra-1')}")
    assert (res["codigo"], res["log"]) == (64, "rede/domínio/dono/validade da política inválidos")

    r, res = enviar_como(duas, duas.chave, "definir_politica_app", f"politica_app=@{politica(2, duas.a)}")
    assert r.returncode == 0, r.stdout + r.stderr
    r, res = enviar_como(duas, duas.chave, "revogar_politica_app", f"app_id={app}", "politica_versao=1")
    assert (res["codigo"], res["log"]) == (65, "dono/versão esperada da política não conferem")
    r, res = enviar_como(duas, duas.chave, "revogar_politica_app", f"app_id={app}", "politica_versao=2")
    assert r.returncode == 0, r.stdout + r.stderr
    _, _, p = consulta(duas.porta, f"politica_app/{app}")
    assert (p["versao"], p["revogada"]) == ("2", True) and int(p["revogada_em"]) > 0
    # Revoking again succeeds and keeps the first time; the next version is live again.
    r, res = enviar_como(duas, duas.chave, "revogar_politica_app", f"app_id={app}", "politica_versao=2")
    assert r.returncode == 0, r.stdout + r.stderr
    assert consulta(duas.porta, f"politica_app/{app}")[2] == p
    r, res = enviar_como(duas, duas.chave, "definir_politica_app", f"politica_app=@{politica(3, duas.a)}")
    assert r.returncode == 0, r.stdout + r.stderr
    _, _, p = consulta(duas.porta, f"politica_app/{app}")
    assert (p["versao"], p["revogada"], p["revogada_em"]) == ("3", False, "0")
    e = estado(duas)
    assert e["taxas"] + e["livres"] == e["emissao"] == 2 * SALDO


def test_canal_aberto_liquidado_e_fechado(duas, tmp_path):
    """a registers a resource and publishes its rule; b opens a channel from
    terms both signed, both settle with cumulative receipts, b closes, and the
    rest of the reserve returns after the window. Bad texts on the way are
    refused with their code and message, pay the fee and move no money."""
    canal = "cd" * 32
    r, res = enviar_como(duas, duas.chave, "registrar_recurso", "nome=cpu", "perfil=cpu/1", "unidade=kb",
                         "preco_unidade=5", "visibilidade=publico", "dias=2")
    assert r.returncode == 0, r.stdout + r.stderr
    recurso = next(a["valor"] for a in res["eventos"][0]["atributos"] if a["chave"] == "recurso")
    dominio = estado(duas)["dominio_canais"]

    def regra_para(dom, nome):
        s = carteira("regra-canal", "--rede", "nuv-e2e-1", "--dominio", dom, recurso, 1, 10, 7)
        assert s.returncode == 0, s.stderr
        return escreve(tmp_path / nome, s.stdout.strip())

    regra = regra_para(dominio, "regra.txt")
    r, res = enviar_como(duas, duas.chave, "definir_regra_canal", f"canal_regra=@{regra}")
    assert r.returncode == 0, r.stdout + r.stderr

    inicio = int(time.time()) - 5

    def acordo_de(regra_arq, nome):
        s = carteira("termos-canal", "--regra", regra_arq, "--consumidor", duas.b, "--provedor", duas.a, "--unidade",
                     "kb", "--limite", 35, "--inicio", inicio, "--expira", inicio + 40, "--janela", 60, "--id", canal)
        assert s.returncode == 0, s.stderr
        termos = escreve(tmp_path / f"{nome}.txt", s.stdout.strip())
        s = carteira("assinar-canal", "--chave", duas.chave_b, "--papel", "consumidor", termos)
        assert s.returncode == 0, s.stderr
        meio = escreve(tmp_path / f"{nome}-b.json", s.stdout.strip())
        s = carteira("assinar-canal", "--chave", duas.chave, "--papel", "provedor", meio)
        assert s.returncode == 0, s.stderr
        return termos, escreve(tmp_path / f"{nome}.json", s.stdout.strip())

    def trocado(bundle, nome):
        """The same bundle with the two parties' keys and signatures swapped."""
        b = json.loads(bundle.read_text())
        b["chave_consumidor"], b["chave_provedor"] = b["chave_provedor"], b["chave_consumidor"]
        b["assinatura_consumidor"], b["assinatura_provedor"] = b["assinatura_provedor"], b["assinatura_consumidor"]
        return escreve(tmp_path / nome, json.dumps(b))

    def recusada(chave, pagador, codigo, log, *args):
        """Refused with (codigo, log): the sender pays the fee, nothing else moves."""
        antes = {x: duas.conta(x)["saldo"] for x in (duas.a, duas.b)}
        _, c_antes, canal_antes = consulta(duas.porta, f"canal/{canal}")
        r, res = enviar_como(duas, chave, *args)
        assert (res["codigo"], res["log"]) == (codigo, log), r.stdout + r.stderr
        depois = {x: duas.conta(x)["saldo"] for x in (duas.a, duas.b)}
        assert depois == {x: v - (TAXA if x == pagador else 0) for x, v in antes.items()}
        assert consulta(duas.porta, f"canal/{canal}")[2] == canal_antes

    # Terms made from a rule of another network's domain, terms whose two
    # signatures are swapped, and terms presented by the provider.
    _, alheio = acordo_de(regra_para("ee" * 32, "regra-alheia.txt"), "alheio")
    termos, acordo = acordo_de(regra, "termos")
    recusada(duas.chave_b, duas.b, 61, "termos de outra rede/domínio", "abrir_canal", f"canal_acordo=@{alheio}")
    recusada(duas.chave_b, duas.b, 61, "as duas assinaturas não conferem com os participantes", "abrir_canal",
             f"canal_acordo=@{trocado(acordo, 'acordo-trocado.json')}")
    recusada(duas.chave, duas.a, 61, "o consumidor apresenta a abertura", "abrir_canal", f"canal_acordo=@{acordo}")

    saldo_b = duas.conta(duas.b)["saldo"]
    r, res = enviar_como(duas, duas.chave_b, "abrir_canal", f"canal_acordo=@{acordo}")
    assert r.returncode == 0, r.stdout + r.stderr
    assert {"chave": "canal", "valor": canal} in res["eventos"][0]["atributos"]
    # The reserve is the price of the 35-unit limit: three whole batches of 7.
    assert duas.conta(duas.b)["saldo"] == saldo_b - TAXA - 21

    def recibo(seq, unidades):
        s = carteira("recibo-canal", "--termos", termos, "--seq", seq, "--unidades", unidades,
                     "--emitido", int(time.time()) - 1)
        assert s.returncode == 0, s.stderr
        t = escreve(tmp_path / f"recibo-{seq}-{unidades}.txt", s.stdout.strip())
        s = carteira("assinar-canal", "--chave", duas.chave_b, "--papel", "consumidor", t)
        assert s.returncode == 0, s.stderr
        m = escreve(tmp_path / f"recibo-{seq}-{unidades}-b.json", s.stdout.strip())
        s = carteira("assinar-canal", "--chave", duas.chave, "--papel", "provedor", m)
        assert s.returncode == 0, s.stderr
        return escreve(tmp_path / f"recibo-{seq}-{unidades}.json", s.stdout.strip())

    saldo_a = duas.conta(duas.a)["saldo"]
    r, res = enviar_como(duas, duas.chave, "liquidar_canal", f"canal={canal}", f"canal_recibo=@{recibo(1, 10)}")
    assert r.returncode == 0, r.stdout + r.stderr
    assert duas.conta(duas.a)["saldo"] == saldo_a - TAXA + 7

    # A receipt with one byte changed in its text, one whose signatures are
    # swapped, and one that claims more units than the reserve covers.
    adulterado = json.loads(recibo(2, 25).read_text())
    adulterado["texto"] = adulterado["texto"].replace('"25"', '"24"')
    ruim = escreve(tmp_path / "ruim.json", json.dumps(adulterado))
    recusada(duas.chave, duas.a, 62, "as duas assinaturas não conferem com os participantes", "liquidar_canal",
             f"canal={canal}", f"canal_recibo=@{ruim}")
    recusada(duas.chave_b, duas.b, 62, "as duas assinaturas não conferem com os participantes", "liquidar_canal",
             f"canal={canal}", f"canal_recibo=@{trocado(recibo(2, 25), 'recibo-trocado.json')}")
    recusada(duas.chave, duas.a, 62, "unidades acima do limite acordado", "liquidar_canal", f"canal={canal}",
             f"canal_recibo=@{recibo(2, 40)}")

    saldo_a = duas.conta(duas.a)["saldo"]
    r, res = enviar_como(duas, duas.chave, "liquidar_canal", f"canal={canal}", f"canal_recibo=@{recibo(2, 25)}")
    assert r.returncode == 0, r.stdout + r.stderr
    # Cumulative: 25 units cost 14, 7 of which were paid by the first receipt.
    assert duas.conta(duas.a)["saldo"] == saldo_a - TAXA + 7
    recusada(duas.chave, duas.a, 62, "sequência obsoleta/conflitante ou unidades regressivas", "liquidar_canal",
             f"canal={canal}", f"canal_recibo=@{recibo(1, 10)}")

    r, res = enviar_como(duas, duas.chave_b, "fechar_canal", f"canal={canal}")
    assert r.returncode == 0, r.stdout + r.stderr
    codigo, log, c = consulta(duas.porta, f"canal/{canal}")
    assert codigo == 0, log
    assert (c["estado"], c["pago"], c["deposito"], c["unidades"], c["ultimo_seq"]) == ("fechando", "14", "7", "25", "2")
    saldo_b = duas.conta(duas.b)["saldo"]
    # After the window the rest of the reserve goes back to the consumer.
    limite = time.time() + 120
    while time.time() < limite:
        _, _, c = consulta(duas.porta, f"canal/{canal}")
        if c["estado"] == "fechado":
            break
        time.sleep(1)
    assert (c["estado"], c["devolvido"], c["deposito"]) == ("fechado", "7", "0")
    assert duas.conta(duas.b)["saldo"] == saldo_b + 7
    e = estado(duas)
    assert e["taxas"] + e["livres"] == e["emissao"] == 2 * SALDO
