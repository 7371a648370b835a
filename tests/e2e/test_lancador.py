"""The node's command line: dispatch, version, creating a network, running it."""
import hashlib
import json
import os
import re
import signal
import tomllib
from pathlib import Path

import pytest

from conftest import BIN, No, ajusta_config, endereco_aleatorio, executa, porta_livre, rpc

A = endereco_aleatorio(0xA)
B = endereco_aleatorio(0xB)
USO = "uso: nuv-cadeia iniciar|juntar|rodar|chave-validador|versao --home DIR ...\n"


def test_despacho_uso_e_comando_desconhecido():
    r = executa()
    assert (r.returncode, r.stdout, r.stderr) == (2, "", USO)
    for nome in ["Rodar", "iníciar", "versão", "nada"]:
        r = executa(nome)
        assert (r.returncode, r.stderr) == (1, f"erro: comando desconhecido: {nome}\n")


def test_versao_com_sha256_do_executavel():
    r = executa("versao")
    digest = hashlib.sha256(BIN.read_bytes()).hexdigest()
    assert r.returncode == 0
    assert r.stdout == f"nuv-cadeia 0.7.0 (sha256 do binário {digest})\n"


def test_iniciar_escreve_genese_e_config(tmp_path):
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "-nome", "meu-no", "--genese", f"{A}=5", f"--genese={A}=0007",
                "--genese", f"{B}=1", "--conta-propria", B, "--conta-propria", A, "--votacao", "600", "--atraso=0")
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"nó iniciado em {home} (rede nuv-agentes-lab-1, 2 conta(s) na gênese)\n"

    g = json.loads((home / "config" / "genesis.json").read_text())
    assert g["chain_id"] == "nuv-agentes-lab-1"
    assert g["initial_height"] == "1"
    assert g["app_hash"] == ""
    assert g["consensus_params"] == {
        "block": {"max_bytes": "22020096", "max_gas": "-1"},
        "evidence": {"max_age_num_blocks": "100000", "max_age_duration": "172800000000000", "max_bytes": "1048576"},
        "validator": {"pub_key_types": ["ed25519"]},
        "version": {"app": "4"},
        "abci": {"vote_extensions_enable_height": "0"},
    }
    [v] = g["validators"]
    chave = json.loads((home / "config" / "priv_validator_key.json").read_text())
    assert v["power"] == "10" and v["name"] == "meu-no"
    assert v["pub_key"] == chave["pub_key"] and v["address"] == chave["address"]
    estado = g["app_state"]
    assert list(estado) == sorted(estado)
    assert estado["protocolo"] == 4
    assert estado["contas"] == {A: 12, B: 1}
    assert estado["contas_proprias"] == [B, A]
    assert "economia" not in estado
    params = estado["params"]
    assert params["votacao_seg"] == 600 and params["atraso_seg"] == 0 and params["taxa"] == 1000
    assert (home / "config" / "node_key.json").exists()
    assert (home / "data" / "priv_validator_state.json").exists()

    cfg = tomllib.loads((home / "config" / "config.toml").read_text())
    assert cfg["moniker"] == "meu-no"
    assert cfg["log_level"] == "*:error"
    assert cfg["rpc"]["laddr"] == "tcp://0.0.0.0:26657"
    assert cfg["rpc"]["timeout_broadcast_tx_commit"] == "30s"
    assert cfg["p2p"]["laddr"] == "tcp://0.0.0.0:26656"
    assert cfg["p2p"]["allow_duplicate_ip"] is True
    assert cfg["consensus"]["timeout_commit"] == "10s"
    assert cfg["consensus"]["create_empty_blocks"] is True
    assert cfg["consensus"]["create_empty_blocks_interval"] == "0s"
    assert cfg["mempool"]["size"] == 2000
    assert cfg["tx_index"]["indexer"] == "null"

    r = executa("iniciar", "--home", home, "--genese", f"{A}=1")
    assert (r.returncode, r.stderr) == (1, f"erro: já iniciado em {home}\n")


def test_iniciar_so_contas_proprias(tmp_path):
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--conta-propria", A)
    assert r.returncode == 0, r.stderr
    assert r.stdout.endswith("(rede nuv-agentes-lab-1, 0 conta(s) na gênese)\n")
    estado = json.loads((home / "config" / "genesis.json").read_text())["app_state"]
    assert estado["contas"] == {} and estado["contas_proprias"] == [A]


def escreve(tmp_path, nome, conteudo):
    p = tmp_path / nome
    p.write_bytes(conteudo if isinstance(conteudo, bytes) else conteudo.encode())
    return p


@pytest.mark.parametrize("args,erro", [
    ([], "pelo menos uma --genese ou --conta-propria"),
    (["--governanca-creditos", "--economia-piloto", "x.json"], "escolha o protocolo de crédito ou o piloto econômico"),
    (["--economia-piloto", "{grande}"], "arquivo de economia inválido"),
    (["--economia-piloto", "{dir}"], "arquivo de economia inválido"),
    (["--economia-piloto", "{ausente}"], "arquivo de economia inválido"),
    (["--economia-piloto", "{nulo}"], "economia inválida"),
    (["--economia-piloto", "{lixo}"], "economia inválida"),
    (["--governanca-creditos", "--rede", "nuv-governanca-piloto-x", "--atraso", "0"],
     "o piloto requer atraso positivo de até 30 dias"),
    (["--governanca-creditos", "--rede", "nuv-governanca-piloto-x", "--atraso", "2592001"],
     "o piloto requer atraso positivo de até 30 dias"),
    (["--governanca-creditos", "--genese", f"{A}=1"],
     "o protocolo 5 requer rede nuv-governanca-piloto-NOME e a mesma versão de app na gênese"),
    (["--economia-piloto", "{economia}", "--rede", "nuv-pioneiros-piloto-x", "--genese", f"{A}=1"],
     "o protocolo 6 requer rede nuv-economia-piloto-NOME e a mesma versão de app na gênese"),
    (["--conta-propria", A, "--conta-propria", A], f"--conta-propria inválida ou duplicada: {A}"),
    (["--conta-propria", A.upper().replace("NUV1", "nuv1")], f"--conta-propria inválida ou duplicada: nuv1{'0' * 39}A"),
    (["--genese", f"{A}"], f"--genese inválido: {A}"),
    (["--genese", f"{A}=-1"], f"--genese inválido: {A}=-1"),
    (["--genese", f"{A}=+1"], f"--genese inválido: {A}=+1"),
    (["--genese", f"{A}=18446744073709551616"], f"--genese inválido: {A}=18446744073709551616"),
    (["--genese", f"nuv1{'0' * 39}A=1"], f"--genese inválido: nuv1{'0' * 39}A=1"),
    (["--genese", f"{A}=18446744073709551615", "--genese", f"{A}=1"], "saldo da gênese excede o limite inteiro"),
])
def test_iniciar_recusa_sem_escrever_nada(tmp_path, args, erro):
    arquivos = {
        "grande": escreve(tmp_path, "grande.json", b" " * 65537),
        "dir": tmp_path,
        "ausente": tmp_path / "nao-existe.json",
        "nulo": escreve(tmp_path, "nulo.json", "null"),
        "lixo": escreve(tmp_path, "lixo.json", "{teto"),
        "economia": escreve(tmp_path, "economia.json", '{"teto":1000}'),
    }
    args = [a.format(**arquivos) for a in args]
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, *args)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", f"erro: {erro}\n")
    assert not home.exists()


def test_iniciar_sem_home_e_flags_malformadas(tmp_path):
    r = executa("iniciar")
    assert (r.returncode, r.stderr) == (1, "erro: --home obrigatório\n")
    r = executa("iniciar", "--home", tmp_path / "x", "--votacao", "muito")
    assert r.returncode == 2
    assert r.stderr.startswith('invalid value "muito" for flag -votacao: parse error\nUsage of iniciar:\n')
    assert "  -conta-propria value\n" in r.stderr
    r = executa("iniciar", "-h")
    assert r.returncode == 0 and r.stderr.startswith("Usage of iniciar:\n")
    assert not (tmp_path / "x").exists()


# The pioneer distribution of a ceiling of 100000: 40% sale, 2% free and a
# 4% lock for the founder, a 4% reserve never released, 50% fund.
VENDA, FUNDADOR, RESERVA = (endereco_aleatorio(n) for n in (0xa1, 0xa2, 0xa3))
PIONEIROS = ('{"teto":100000,"pioneiros":{"fundo":50000,"carteira_venda":"%s","conta_fundador":"%s",'
             '"conta_reserva":"%s","grupos":{}},"bloqueios":{"%s":{"total":4000,"inicio":4000000000,'
             '"fim":4094608000},"%s":{"total":4000}}}') % (VENDA, FUNDADOR, RESERVA, FUNDADOR, RESERVA)


@pytest.mark.parametrize("args,rede,protocolo", [
    (["--governanca-creditos", "--atraso", "2592000", "--genese", f"{A}=1000"], "nuv-governanca-piloto-a", 5),
    (["--governanca-creditos", "--atraso", "-1", "--genese", f"{A}=1000"], "nuv-governanca-piloto-a", 5),
    (["--economia-piloto", "{sem_pioneiros}", "--genese", f"{A}=1000"], "nuv-economia-piloto-a", 6),
    (["--economia-piloto", "{com_pioneiros}", "--genese", f"{VENDA}=40000", "--genese", f"{FUNDADOR}=2000"],
     "nuv-pioneiros-piloto-a", 7),
])
def test_protocolo_escolhido_pelas_flags(tmp_path, args, rede, protocolo):
    arquivos = {
        "sem_pioneiros": escreve(tmp_path, "e6.json", '{"teto":1000,"outro":1}'),
        "com_pioneiros": escreve(tmp_path, "e7.json", PIONEIROS),
    }
    args = [a.format(**arquivos) for a in args]
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--rede", rede, *args)
    assert r.returncode == 0, r.stderr
    g = json.loads((home / "config" / "genesis.json").read_text())
    assert g["app_state"]["protocolo"] == protocolo
    assert g["consensus_params"]["version"]["app"] == str(protocolo)
    atraso = g["app_state"]["params"]["atraso_seg"]
    assert atraso == (2592000 if "2592000" in args else 86400)
    if protocolo >= 6:
        assert g["app_state"]["economia"]["teto"] == (100000 if protocolo == 7 else 1000)
        assert ("pioneiros" in g["app_state"]["economia"]) == (protocolo == 7)


def inicia_home(tmp_path, *extra):
    home = tmp_path / "no"
    r = executa("iniciar", "--home", home, "--genese", f"{A}=1000000", *extra)
    assert r.returncode == 0, r.stderr
    porta = porta_livre()
    ajusta_config(home, porta, porta_livre())
    return home, porta


def test_rodar_produz_blocos_para_com_sigterm_e_retoma(tmp_path, nos):
    home, porta = inicia_home(tmp_path)
    no = nos(home, porta)
    m = re.fullmatch(r"zevodo NUV 0\.7\.0 rodando; RPC em tcp://127\.0\.0\.1:(\d+); id do nó ([0-9a-f]{40})\n", no.banner)
    assert m and int(m.group(1)) == porta, no.banner
    altura = no.espera_altura(3)
    info = rpc(porta, "abci_info")["response"]
    assert info["data"] == "nuv" and info["version"] == "0.7.0"
    assert no.para(signal.SIGTERM) == 0

    segundo = nos(home, porta)
    assert segundo.banner.startswith("zevodo NUV 0.7.0 rodando;")
    assert segundo.espera_altura(altura + 1) > altura
    assert segundo.para(signal.SIGINT) == 0


def test_rodar_recusas(tmp_path):
    r = executa("rodar")
    assert (r.returncode, r.stderr) == (1, "erro: --home obrigatório\n")
    vazio = tmp_path / "vazio"
    r = executa("rodar", "--home", vazio)
    assert r.returncode == 1
    assert r.stderr == f"erro: ler config: open {vazio}/config/config.toml: no such file or directory\n"

    home, _ = inicia_home(tmp_path)
    cfg = home / "config" / "config.toml"
    original = cfg.read_text()
    cfg.write_text(original + "\n[[[")
    r = executa("rodar", "--home", home)
    assert r.returncode == 1 and r.stderr.startswith("erro: ler config: ")
    cfg.write_text(original.replace('size = 2000', 'size = "muitos"'))
    r = executa("rodar", "--home", home)
    assert r.returncode == 1 and r.stderr.startswith("erro: config: "), r.stderr
    cfg.write_text(original.replace('size = 2000', 'size = -1'))
    r = executa("rodar", "--home", home)
    assert r.returncode == 1 and r.stderr.startswith("erro: config inválida: "), r.stderr
    cfg.write_text(original)

    genese = home / "config" / "genesis.json"
    g = json.loads(genese.read_text())
    del g["app_state"]["protocolo"]
    genese.write_text(json.dumps(g))
    r = executa("rodar", "--home", home)
    assert (r.returncode, r.stderr) == (1, "erro: gênese protocolo 0 incompatível; não há migração automática\n")
    genese.write_text("{}")
    r = executa("rodar", "--home", home)
    assert r.returncode == 1 and r.stderr.startswith("erro: gênese inválida: "), r.stderr
    assert not (home / "app").exists()


def test_rodar_raiz_segue_home_e_chave_do_no_obrigatoria(tmp_path, nos):
    home, porta = inicia_home(tmp_path)
    cfg = home / "config" / "config.toml"
    cfg.write_text('home = "/nao/existe"\n' + cfg.read_text())
    no = nos(home, porta)
    assert no.banner.startswith("zevodo NUV 0.7.0 rodando;"), no.proc.stderr.read()
    no.espera_altura(1)
    assert no.para() == 0

    (home / "config" / "node_key.json").unlink()
    r = executa("rodar", "--home", home)
    assert r.returncode == 1
    assert r.stderr.startswith("erro: ") and "node_key.json" in r.stderr
    assert not (home / "config" / "node_key.json").exists()
