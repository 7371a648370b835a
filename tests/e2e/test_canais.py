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
    e = estado(duas)
    assert e["taxas"] + e["livres"] == e["emissao"] == 2 * SALDO


def test_canal_aberto_liquidado_e_fechado(duas, tmp_path):
    """a registers a resource and publishes its rule; b opens a channel from
    terms both signed, both settle with cumulative receipts, b closes, and the
    rest of the reserve returns after the window."""
    r, res = enviar_como(duas, duas.chave, "registrar_recurso", "nome=cpu", "perfil=cpu/1", "unidade=kb",
                         "preco_unidade=5", "visibilidade=publico", "dias=2")
    if res and res["codigo"] == 6:
        pytest.skip("registrar_recurso ainda não existe nesta versão")
    assert r.returncode == 0, r.stdout + r.stderr
    recurso = next(a["valor"] for a in res["eventos"][0]["atributos"] if a["chave"] == "recurso")
    dominio = estado(duas)["dominio_canais"]

    s = carteira("regra-canal", "--rede", "nuv-e2e-1", "--dominio", dominio, recurso, 1, 10, 7)
    assert s.returncode == 0, s.stderr
    regra = escreve(tmp_path / "regra.txt", s.stdout.strip())
    r, res = enviar_como(duas, duas.chave, "definir_regra_canal", f"canal_regra=@{regra}")
    assert r.returncode == 0, r.stdout + r.stderr

    inicio = int(time.time()) - 5
    s = carteira("termos-canal", "--regra", regra, "--consumidor", duas.b, "--provedor", duas.a, "--unidade", "kb",
                 "--limite", 35, "--inicio", inicio, "--expira", inicio + 40, "--janela", 60, "--id", "cd" * 32)
    assert s.returncode == 0, s.stderr
    termos = escreve(tmp_path / "termos.txt", s.stdout.strip())
    s = carteira("assinar-canal", "--chave", duas.chave_b, "--papel", "consumidor", termos)
    assert s.returncode == 0, s.stderr
    meio = escreve(tmp_path / "termos-b.json", s.stdout.strip())
    s = carteira("assinar-canal", "--chave", duas.chave, "--papel", "provedor", meio)
    assert s.returncode == 0, s.stderr
    acordo = escreve(tmp_path / "acordo.json", s.stdout.strip())

    saldo_b = duas.conta(duas.b)["saldo"]
    r, res = enviar_como(duas, duas.chave_b, "abrir_canal", f"canal_acordo=@{acordo}")
    assert r.returncode == 0, r.stdout + r.stderr
    assert {"chave": "canal", "valor": "cd" * 32} in res["eventos"][0]["atributos"]
    assert duas.conta(duas.b)["saldo"] == saldo_b - TAXA - 21

    def recibo(seq, unidades):
        s = carteira("recibo-canal", "--termos", termos, "--seq", seq, "--unidades", unidades,
                     "--emitido", int(time.time()) - 1)
        assert s.returncode == 0, s.stderr
        t = escreve(tmp_path / f"recibo-{seq}.txt", s.stdout.strip())
        s = carteira("assinar-canal", "--chave", duas.chave_b, "--papel", "consumidor", t)
        assert s.returncode == 0, s.stderr
        m = escreve(tmp_path / f"recibo-{seq}-b.json", s.stdout.strip())
        s = carteira("assinar-canal", "--chave", duas.chave, "--papel", "provedor", m)
        assert s.returncode == 0, s.stderr
        return escreve(tmp_path / f"recibo-{seq}.json", s.stdout.strip())

    saldo_a = duas.conta(duas.a)["saldo"]
    r, res = enviar_como(duas, duas.chave, "liquidar_canal", f"canal={'cd' * 32}", f"canal_recibo=@{recibo(1, 10)}")
    assert r.returncode == 0, r.stdout + r.stderr
    assert duas.conta(duas.a)["saldo"] == saldo_a - TAXA + 7
    # A receipt with one byte changed in its text is refused, fee paid.
    adulterado = json.loads(recibo(2, 25).read_text())
    adulterado["texto"] = adulterado["texto"].replace('"25"', '"24"')
    ruim = escreve(tmp_path / "ruim.json", json.dumps(adulterado))
    r, res = enviar_como(duas, duas.chave, "liquidar_canal", f"canal={'cd' * 32}", f"canal_recibo=@{ruim}")
    assert res["codigo"] == 62
    r, res = enviar_como(duas, duas.chave, "liquidar_canal", f"canal={'cd' * 32}", f"canal_recibo=@{recibo(2, 25)}")
    assert r.returncode == 0, r.stdout + r.stderr
    assert duas.conta(duas.a)["saldo"] == saldo_a - 3 * TAXA + 14

    r, res = enviar_como(duas, duas.chave_b, "fechar_canal", f"canal={'cd' * 32}")
    assert r.returncode == 0, r.stdout + r.stderr
    codigo, log, canal = consulta(duas.porta, f"canal/{'cd' * 32}")
    assert codigo == 0, log
    assert (canal["estado"], canal["pago"], canal["deposito"]) == ("fechando", "14", "7")
    saldo_b = duas.conta(duas.b)["saldo"]
    # After the window the rest of the reserve goes back to the consumer.
    limite = time.time() + 120
    while time.time() < limite:
        _, _, canal = consulta(duas.porta, f"canal/{'cd' * 32}")
        if canal["estado"] == "fechado":
            break
        time.sleep(1)
    assert (canal["estado"], canal["devolvido"], canal["deposito"]) == ("fechado", "7", "0")
    assert duas.conta(duas.b)["saldo"] == saldo_b + 7
    e = estado(duas)
    assert e["taxas"] + e["livres"] == e["emissao"] == 2 * SALDO
