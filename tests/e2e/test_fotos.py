"""State sync between two real nodes: the first takes snapshots at a short
interval, the second joins from one of them instead of replaying blocks."""
import json
import re
import shutil
import time

from conftest import ajusta_config, carteira, executa, porta_livre, rpc
from test_aplicacao import Rede, consulta


def configura_sync(home, rpc_origem, altura, hash_bloco, par):
    arq = home / "config" / "config.toml"
    texto = arq.read_text()
    secao = texto.index("[statesync]")
    antes, depois = texto[:secao], texto[secao:]
    depois = re.sub(r'^enable = .*$', 'enable = true', depois, count=1, flags=re.M)
    depois = re.sub(r'^rpc_servers = .*$', f'rpc_servers = "{rpc_origem},{rpc_origem}"', depois, count=1, flags=re.M)
    depois = re.sub(r'^trust_height = .*$', f'trust_height = {altura}', depois, count=1, flags=re.M)
    depois = re.sub(r'^trust_hash = .*$', f'trust_hash = "{hash_bloco}"', depois, count=1, flags=re.M)
    depois = re.sub(r'^discovery_time = .*$', 'discovery_time = "5s"', depois, count=1, flags=re.M)
    texto = antes + depois
    texto = re.sub(r'^persistent_peers = .*$', f'persistent_peers = "{par}"', texto, count=1, flags=re.M)
    texto = re.sub(r'^addr_book_strict = .*$', 'addr_book_strict = false', texto, count=1, flags=re.M)
    texto = re.sub(r'^allow_duplicate_ip = .*$', 'allow_duplicate_ip = true', texto, count=1, flags=re.M)
    arq.write_text(texto)


def app_hash(porta, altura):
    return rpc(porta, f"block?height={altura}")["block"]["header"]["app_hash"]


def test_no_novo_restaura_foto_e_segue_a_rede(tmp_path, nos, monkeypatch):
    # A snapshot lives until two newer ones exist: about 20 s here, time for
    # the joining node's discovery and its chunk requests.
    monkeypatch.setenv("NUV_INTERVALO_FOTO", "10")
    rede = Rede(tmp_path, nos)
    arq = rede.home / "config" / "config.toml"
    config = re.sub(r'^timeout_commit = ".*"$', 'timeout_commit = "1s"', arq.read_text(), flags=re.M)
    arq.write_text(config)
    p2p_origem = re.search(r'^\[p2p\][^\[]*?^laddr = "tcp://127.0.0.1:(\d+)"', config, flags=re.M | re.S).group(1)
    rede.inicia()
    destinos = []
    for i in range(4):
        destino = f"nuv1{i + 1:040x}"
        r = rede.enviar("transferir", f"para={destino}", f"valor={1000 + i}")
        assert r.returncode == 0, r.stderr
        destinos.append(destino)
    rede.no.espera_altura(22)
    fotos = sorted(p.name for p in (rede.home / "app" / "fotos").iterdir())
    assert len([f for f in fotos if f.endswith(".meta")]) == 2, fotos

    # The joining node: same genesis, state sync trusting a block of the first.
    home2 = tmp_path / "novo"
    r = executa("iniciar", "--home", home2, "--rede", "nuv-e2e-1", "--genese", f"{rede.a}=1")
    assert r.returncode == 0, r.stderr
    shutil.copy(rede.home / "config" / "genesis.json", home2 / "config" / "genesis.json")
    porta2 = porta_livre()
    ajusta_config(home2, porta2, porta_livre())
    confianca = rede.no.altura() - 1
    id_origem = rpc(rede.porta, "status")["node_info"]["id"]
    configura_sync(home2, f"127.0.0.1:{rede.porta}", confianca,
                   rpc(rede.porta, f"block?height={confianca}")["block_id"]["hash"],
                   f"{id_origem}@127.0.0.1:{p2p_origem}")
    monkeypatch.delenv("NUV_INTERVALO_FOTO")
    novo = nos(home2, porta2)
    assert novo.banner.startswith("zevodo NUV"), novo.proc.stderr.read()

    # It starts from a snapshot height, not from genesis.
    try:
        novo.espera_altura(1, limite=90)
    except AssertionError:
        novo.proc.kill()
        print(novo.proc.stdout.read()[-8000:], novo.proc.stderr.read()[-3000:])
        raise
    primeira = int(rpc(porta2, "status")["sync_info"]["earliest_block_height"])
    assert primeira > 1 and primeira % 10 == 1, primeira
    assert (home2 / "app" / "estado.json").exists()

    # It follows new blocks to the same hashes and answers the same queries.
    r = rede.enviar("transferir", f"para={destinos[0]}", "valor=7")
    assert r.returncode == 0, r.stderr
    alvo = json.loads(r.stdout)["altura"] + 1
    rede.no.espera_altura(alvo)
    novo.espera_altura(alvo, limite=60)
    for h in range(primeira + 1, alvo + 1):
        assert app_hash(porta2, h) == app_hash(rede.porta, h), h
    for caminho in [f"conta/{d}" for d in destinos] + ["parametros", "validadores"]:
        assert consulta(porta2, caminho) == consulta(rede.porta, caminho), caminho
