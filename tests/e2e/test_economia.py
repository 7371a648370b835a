"""The genesis economy of the pilots: the checks `iniciar` runs on an economy
file, and a network whose locked amounts are released block by block."""
import base64
import json
import time
import urllib.request
from datetime import datetime
from pathlib import Path

import pytest

from conftest import ajusta_config, endereco_aleatorio, executa, porta_livre, rpc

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
