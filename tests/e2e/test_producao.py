"""The production genesis ceremony among seven operators in temporary homes:
identities, one manifest, the same genesis bytes everywhere, installation
with its refusals, and a production network that makes blocks."""
import base64
import hashlib
import json
import re
import subprocess
from pathlib import Path

import pytest

from conftest import BIN, endereco_aleatorio, executa, porta_livre, rpc

OPERADORES = 7
# All seven operators run their node (five of seven would already be more
# than two thirds of the power).
RODANDO = 7
VENDA, FUNDADOR, RESERVA, USUARIO = (endereco_aleatorio(n) for n in (0x51, 0x52, 0x53, 0x54))


GENESE = 1714564800  # 2024-05-01T12:00:00Z


def manifesto(identidades, **muda):
    # The pioneer distribution of a ceiling of 100000: 40% sale, 2% free and
    # a 4% three-year lock for the founder, a 4% reserve, 50% fund.
    m = {
        "genesis_time": "2024-05-01T12:00:00Z",
        "contas": {VENDA: 40000, FUNDADOR: 2000},
        "economia": {"teto": 100000, "pioneiros": {
            "fundo": 50000, "carteira_venda": VENDA, "conta_fundador": FUNDADOR, "conta_reserva": RESERVA,
            "grupos": {}}, "bloqueios": {FUNDADOR: {"total": 4000, "inicio": GENESE, "fim": GENESE + 94608000},
                                         RESERVA: {"total": 4000}}},
        "validadores": [{"operador": i["operador"], "chave_publica": i["chave_publica"]} for i in identidades],
    }
    m.update(muda)
    return m


@pytest.fixture(scope="module")
def cerimonia(tmp_path_factory):
    raiz = tmp_path_factory.mktemp("cerimonia")
    homes, identidades = [], []
    for i in range(OPERADORES + 1):  # the last one is left out of the manifest
        home = raiz / f"op{i}"
        r = executa("preparar-validador-producao", "--home", home, "--nome", f"operador {i} <&>")
        assert r.returncode == 0, r.stderr
        linha = json.loads(r.stdout)
        assert list(linha) == ["chave_publica", "id_no", "operador"]
        assert r.stdout == json.dumps(linha, separators=(",", ":"), ensure_ascii=False).replace(
            "<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026") + "\n"
        chave = json.loads((home / "config" / "priv_validator_key.json").read_text())["pub_key"]["value"]
        assert linha["chave_publica"] == chave and linha["operador"] == f"operador {i} <&>"
        assert re.fullmatch(r"[0-9a-f]{40}", linha["id_no"])
        assert home.stat().st_mode & 0o777 == 0o700
        assert 'laddr = "tcp://127.0.0.1:26657"' in (home / "config" / "config.toml").read_text()
        assert not (home / "config" / "genesis.json").exists()
        homes.append(home)
        identidades.append(linha)
    arq = raiz / "manifesto.json"
    arq.write_text(json.dumps(manifesto(identidades[:OPERADORES]), indent=2))
    return {"raiz": raiz, "homes": homes, "identidades": identidades, "manifesto": arq}


def test_preparar_recusas(cerimonia, tmp_path):
    r = executa("preparar-validador-producao", "--home", cerimonia["homes"][0], "--nome", "x")
    assert (r.returncode, r.stderr) == (1, f"erro: mkdir {cerimonia['homes'][0]}: file exists\n")
    for args in (["--nome", "x"], ["--home", tmp_path / "novo"]):
        r = executa("preparar-validador-producao", *args)
        assert (r.returncode, r.stderr) == (1, "erro: --home novo e --nome são obrigatórios\n")
    assert not (tmp_path / "novo").exists()


def gera(manifesto_arq):
    return executa("genese-producao", "--manifesto", manifesto_arq)


def test_cada_operador_obtem_os_mesmos_bytes(cerimonia):
    saidas = [gera(cerimonia["manifesto"]) for _ in range(OPERADORES)]
    for r in saidas:
        assert (r.returncode, r.stderr) == (0, "")
    assert len({r.stdout for r in saidas}) == 1
    g = json.loads(saidas[0].stdout)
    assert g["chain_id"] == "nuv-mainnet-1" and g["genesis_time"] == "2024-05-01T12:00:00Z"
    assert g["consensus_params"]["version"]["app"] == "8"
    assert [v["name"] for v in g["validators"]] == [f"operador {i} <&>" for i in range(OPERADORES)]
    assert {v["power"] for v in g["validators"]} == {"1"}
    app = g["app_state"]
    assert list(app) == ["contas", "economia", "params", "protocolo"] and app["protocolo"] == 8
    assert app["params"]["quorum_bp"] == 0
    assert saidas[0].stdout.startswith('{\n  "genesis_time": ') and saidas[0].stdout.endswith("}\n")

    # The same instant given with a zone offset gives the same document.
    outro = cerimonia["raiz"] / "fuso.json"
    outro.write_text(json.dumps(manifesto(cerimonia["identidades"][:OPERADORES],
                                          genesis_time="2024-05-01T09:00:00-03:00")))
    assert gera(outro).stdout == saidas[0].stdout


@pytest.mark.parametrize("muda,erro", [
    ({"extra": 1}, "manifesto público inválido"),
    ({"economia": {"teto": 1, "pioneiros": {"fundo": 1, "desconhecido": 2}}}, "manifesto público inválido"),
    ({"genesis_time": "2024-05-01T12:00:00.5Z"},
     "a gênese exige horário UTC em segundos, fundo separado e recompensas ainda bloqueadas"),
    ({"economia": {"teto": 1000}},
     "a gênese exige horário UTC em segundos, fundo separado e recompensas ainda bloqueadas"),
    ({"economia": {"teto": 1000, "pioneiros": {"auditores": [USUARIO]}}},
     "a gênese exige horário UTC em segundos, fundo separado e recompensas ainda bloqueadas"),
    ("seis", "forneça as chaves públicas de pelo menos 7 operadores"),
    ("nome repetido", "identificação ou chave pública de validador inválida ou repetida"),
    ("sem preenchimento", "identificação ou chave pública de validador inválida ou repetida"),
])
def test_manifesto_recusado(cerimonia, tmp_path, muda, erro):
    ids = [dict(i) for i in cerimonia["identidades"][:OPERADORES]]
    if muda == "seis":
        m = manifesto(ids[:6])
    elif muda == "nome repetido":
        ids[1]["operador"] = ids[0]["operador"]
        m = manifesto(ids)
    elif muda == "sem preenchimento":
        ids[2]["chave_publica"] = ids[2]["chave_publica"].rstrip("=")
        m = manifesto(ids)
    else:
        m = manifesto(ids, **muda)
    arq = tmp_path / "m.json"
    arq.write_text(json.dumps(m))
    r = gera(arq)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", f"erro: {erro}\n")


def test_manifesto_ilegivel_ou_grande(cerimonia, tmp_path):
    arq = tmp_path / "m.json"
    arq.write_text(cerimonia["manifesto"].read_text() + "{}")
    assert gera(arq).stderr == "erro: manifesto público inválido\n"
    arq.write_text(" " * 524289)
    assert gera(arq).stderr == "erro: manifesto público inválido ou acima do limite\n"
    r = gera(tmp_path / "nada.json")
    assert r.stderr == f"erro: open {tmp_path}/nada.json: no such file or directory\n"
    r = executa("genese-producao")
    assert r.stderr == "erro: open : no such file or directory\n"


def pares_de(cerimonia, portas, quantos):
    return ",".join(f"{cerimonia['identidades'][i]['id_no']}@127.0.0.1:{portas[i][1]}" for i in range(quantos))


def test_instalar_e_produzir_blocos(cerimonia, tmp_path, nos):
    genese = tmp_path / "genesis.json"
    genese.write_text(gera(cerimonia["manifesto"]).stdout)
    sha = hashlib.sha256(genese.read_bytes()).hexdigest()
    portas = [(porta_livre(), porta_livre()) for _ in range(OPERADORES)]
    pares = pares_de(cerimonia, portas, OPERADORES)

    def instala(home, arquivo=genese, hash_=sha, p=pares):
        return executa("instalar-genese-producao", "--home", home, "--genese-arquivo", arquivo,
                       "--genese-sha256", hash_, "--pares", p)

    home0 = cerimonia["homes"][0]
    # Refusals, each leaving the home without a genesis.
    reindentada = tmp_path / "reindentada.json"
    reindentada.write_text(json.dumps(json.loads(genese.read_text()), indent=4))
    piloto = tmp_path / "piloto"
    assert executa("iniciar", "--home", piloto, "--genese", f"{USUARIO}=1").returncode == 0
    arq_piloto = piloto / "config" / "genesis.json"
    casos = [
        (dict(arquivo=reindentada), "hash da gênese difere do aprovado"),
        (dict(hash_=hashlib.sha256(reindentada.read_bytes()).hexdigest()), "hash da gênese difere do aprovado"),
        (dict(hash_=""), "hash da gênese difere do aprovado"),
        (dict(arquivo=arq_piloto, hash_=hashlib.sha256(arq_piloto.read_bytes()).hexdigest()),
         "gênese ou protocolo incorretos para produção"),
        (dict(p=""), "--home, --genese-arquivo, --genese-sha256 e --pares são obrigatórios"),
        (dict(p=pares + "," + pares.split(",")[0]), "--home, --genese-arquivo, --genese-sha256 e --pares são obrigatórios"),
        (dict(p="abc@127.0.0.1:1"), "--home, --genese-arquivo, --genese-sha256 e --pares são obrigatórios"),
    ]
    for muda, erro in casos:
        r = instala(home0, **muda)
        assert (r.returncode, r.stderr) == (1, f"erro: {erro}\n"), muda
        assert not (home0 / "config" / "genesis.json").exists()
    r = instala(cerimonia["homes"][OPERADORES])
    assert (r.returncode, r.stderr) == (1, "erro: a chave deste operador não está na gênese aprovada\n")
    r = instala(tmp_path / "vazia")
    assert (r.returncode, r.stderr) == (1, "erro: diretório de validador ainda não preparado\n")

    for i, home in enumerate(cerimonia["homes"][:OPERADORES]):
        r = instala(home, hash_=sha.upper() if i % 2 else sha)
        assert r.returncode == 0, r.stderr
        arquivo = home / "config" / "genesis.json"
        assert r.stdout == (f"Gênese fixada em {arquivo}. Configure persistent_peers = \"{pares}\" antes de "
                            f"iniciar o nó.\n")
        assert arquivo.read_bytes() == genese.read_bytes()
    r = instala(home0)
    assert (r.returncode, r.stderr) == (1, "erro: gênese existente ou diretório inacessível\n")

    # The operators set their peers and ports and start.
    rodando = []
    for i in range(RODANDO):
        home = cerimonia["homes"][i]
        cfg = home / "config" / "config.toml"
        texto = cfg.read_text()
        texto = texto.replace('laddr = "tcp://127.0.0.1:26657"', f'laddr = "tcp://127.0.0.1:{portas[i][0]}"')
        texto = texto.replace('laddr = "tcp://0.0.0.0:26656"', f'laddr = "tcp://127.0.0.1:{portas[i][1]}"')
        texto = re.sub(r'^persistent_peers = ".*"$', f'persistent_peers = "{pares}"', texto, flags=re.M)
        texto = re.sub(r'^timeout_commit = ".*"$', 'timeout_commit = "500ms"', texto, flags=re.M)
        texto = re.sub(r'^allow_duplicate_ip = .*$', "allow_duplicate_ip = true", texto, flags=re.M)
        # Loopback peers are not routable addresses to a strict address book.
        texto = re.sub(r'^addr_book_strict = .*$', "addr_book_strict = false", texto, flags=re.M)
        cfg.write_text(texto)
        rodando.append(nos(home, portas[i][0]))
    for n in rodando:
        assert n.banner.startswith("zevodo NUV 0.7.0 rodando;"), n.banner
    for n in rodando:
        n.espera_altura(3, limite=120)
    info = rpc(portas[0][0], "abci_info")["response"]
    assert info["app_version"] == "8"
    hashes = {rpc(p, "block?height=3")["block"]["header"]["app_hash"] for p, _ in portas[:RODANDO]}
    assert len(hashes) == 1
    for n in rodando:
        assert n.para() == 0
