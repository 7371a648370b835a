"""Four validators on loopback under random traffic, with faults: a validator
killed and restarted again and again, half the network stopped, a node whose
state directory refuses the commit. Every node must agree on every block."""
import json
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import BIN, RAIZ

sys.path.insert(0, str(RAIZ / "scripts"))
import rede_local  # noqa: E402

TRAFEGO = Path(os.environ.get("NUV_TRAFEGO", BIN.parent / "nuv-trafego"))
LONGO = os.environ.get("NUV_TESTES_LONGOS") == "1"
CARTEIRAS = 12


@pytest.fixture
def rede(tmp_path):
    rede_local.BIN = BIN
    enderecos = subprocess.run([str(TRAFEGO), "--enderecos", "--carteiras", str(CARTEIRAS)], capture_output=True,
                               text=True, check=True).stdout.split()
    r = rede_local.criar(tmp_path / "rede", 4, [f"{e}=1000000000000" for e in enderecos], timeout_commit="500ms")
    r.inicia_todos()
    yield r
    r.para_todos()


def trafego(rede, segundos, taxa=20, semente=1):
    urls = ",".join(rede.url(i) for i in range(rede.n))
    return subprocess.Popen([str(TRAFEGO), "--rpc", urls, "--carteiras", str(CARTEIRAS), "--taxa", str(taxa),
                             "--duracao", str(segundos), "--semente", str(semente)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def mesmos_hashes(rede, ate, nos=None):
    """Every node reports the same app hash at every height up to `ate`."""
    nos = range(rede.n) if nos is None else nos
    for h in range(1, ate + 1):
        hashes = {i: rede.app_hash(i, h) for i in nos}
        assert len(set(hashes.values())) == 1, (h, hashes)


def test_validador_morto_cinco_vezes_alcanca_os_outros(rede):
    rede.espera_altura(0, 2)
    t = trafego(rede, 60 if LONGO else 25)
    sorte = random.Random(17)
    for _ in range(5):
        time.sleep(sorte.uniform(0.5, 3.0))
        rede.para(3, signal.SIGKILL)
        antes = rede.altura(0)
        # Three of four still hold more than two thirds of the power.
        rede.espera_altura(0, antes + 2, limite=30)
        rede.inicia(3)
    saida, erro = t.communicate(timeout=120)
    assert t.returncode == 0, erro
    confirmadas = int(saida.split("confirmadas ")[1].split()[0])
    assert confirmadas > 0, saida
    alvo = rede.altura(0)
    rede.espera_altura(3, alvo, limite=90)
    mesmos_hashes(rede, alvo - 1)


def test_dois_de_quatro_parados_nao_produzem_bloco(rede):
    rede.espera_altura(0, 3)
    rede.para(2)
    rede.para(3)
    time.sleep(2)  # a block already in its commit round may still land
    parada = rede.altura(0)
    time.sleep(5)
    assert rede.altura(0) == parada
    assert rede.altura(1) == parada
    rede.inicia(2)
    rede.inicia(3)
    for i in range(rede.n):
        rede.espera_altura(i, parada + 3, limite=60)
    mesmos_hashes(rede, parada + 2)


def test_commit_que_nao_grava_para_o_no_e_ele_retoma(rede):
    rede.espera_altura(3, 3)
    app = rede.home(3) / "app"
    # A directory where the commit writes its temporary file: the write fails
    # (as root, permissions alone would not stop it).
    (app / "estado.json.tmp").mkdir()
    p, _ = rede.procs[3]
    p.wait(60)
    assert p.returncode == 1
    log = rede.log(3)
    assert "erro:" in log and "gravar estado" in log, log[-3000:]
    estado = json.loads((app / "estado.json").read_text())
    assert estado["altura"] >= 3
    rede.para(3)
    # The other three go on without it.
    h = rede.altura(0)
    rede.espera_altura(0, h + 2, limite=30)
    (app / "estado.json.tmp").rmdir()
    rede.inicia(3)
    alvo = rede.altura(0) + 1
    rede.espera_altura(3, alvo, limite=60)
    mesmos_hashes(rede, alvo - 1)
