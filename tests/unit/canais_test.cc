/*
 * Exercises the life of a payment channel: the provider defines a price rule, the consumer opens a
 * channel under terms signed by both, receipts settle it, and closing returns what is left.
 * Helpers in the Canais fixture build a body and call the handler directly on the shared state
 * `e`, passing the current time as an argument. Steps depend on each other through hashes: terms
 * name the rule's hash and receipts name the hash of the terms. Refusals are compared by code and
 * exact message, often together with a check that the state did not change, and conserva()
 * verifies that money still adds up.
 */
#include "app/canais/canais.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/regras/manutencao.h"
#include "app/regras/tipos.h"
#include "tests/unit/canais_fixture.h"

namespace nuv {
namespace {

using teste::kT0;

// Joins code and message, as in "61 id de canal já utilizado", so one comparison checks both; an
// empty result means the handler accepted.
std::string msg(const std::optional<ErroTx>& r) { return r ? std::to_string(r->Codigo) + " " + r->Msg : "ok"; }

// GoogleTest builds a new fixture object for each test, so the state and the wallets start over
// every time. A null `de` in the helpers selects the usual sender: the consumer for opening and
// closing, the provider for settling.
struct Canais : ::testing::Test, teste::CanalTeste {
  std::optional<ErroTx> defineRegra(const std::string& texto, const teste::Assinante& de) {
    Corpo c = corpo(de, "definir_regra_canal");
    c.CanalRegra = texto;
    // The rule handler gets the state's own time, while the helpers below take `agora` from the
    // test and leave e.Tempo as it is.
    return definirRegraCanal(e, c, e.Tempo);
  }
  std::optional<ErroTx> abre(const BundleCanal& b, int64_t agora, const teste::Assinante* de = nullptr) {
    Corpo c = corpo(de ? *de : consumidor, "abrir_canal");
    c.CanalAcordo = b;
    return abrirCanal(e, c, agora);
  }
  std::optional<ErroTx> liquida(const BundleCanal& b, int64_t agora, const teste::Assinante* de = nullptr) {
    Corpo c = corpo(de ? *de : provedor, "liquidar_canal");
    c.Canal = id;
    c.CanalRecibo = b;
    return liquidarCanal(e, c, agora);
  }
  std::optional<ErroTx> fecha(int64_t agora, const teste::Assinante* de = nullptr) {
    Corpo c = corpo(de ? *de : consumidor, "fechar_canal");
    c.Canal = id;
    return fecharCanal(e, c, agora);
  }
  // Rule version 1 (batch 10, value 7) and the hash the terms name.
  std::string regraPadrao() {
    std::string r = regra(1);
    EXPECT_EQ(msg(defineRegra(r, provedor)), "ok");
    return hashTextoCanal(r);
  }
  // A channel with limit 25 (reserve 14) opened at kT0, its terms hash.
  std::string abrePadrao() {
    std::string rh = regraPadrao();
    // The terms hash returned below is what each receipt must carry as its fifth element.
    BundleCanal b = acordo(termos(rh));
    EXPECT_EQ(msg(abre(b, kT0)), "ok");
    return hashTextoCanal(b.Texto);
  }
  // Dereferences the lookup without a check, so call it just while the channel is in the state.
  const Canal& canal() { return *busca(e.Canais, id); }
  void conserva() {
    auto s = confere();
    EXPECT_TRUE(s) << s.erro().texto;
  }
};

TEST_F(Canais, RegraVersoesEDono) {
  EXPECT_EQ(msg(defineRegra(regra(1), provedor)), "ok");
  const RegraCanal& r = *busca(e.RegrasCanais, "r1");
  EXPECT_EQ(r.Formato, "v1");
  EXPECT_EQ(r.Versao, 1u);
  EXPECT_EQ(r.Unidade, "kb");
  EXPECT_EQ(r.Dono, provedor.endereco);
  EXPECT_EQ(r.Hash, hashTextoCanal(regra(1)));
  conserva();

  struct Caso {
    std::string texto;
    const teste::Assinante* de;
    const char* esperado;
  };
  // Each variant uses the version that would be accepted next (2 for r1, 1 for r9, which has no
  // rule yet), so the refusal comes from the element under test and not from the version.
  std::string outraRede = montaArrayCanal({"nuv-regra-v1", "nuv-outra-1", teste::kDominio, "r1", "2", "10", "7"});
  std::string outroDominio =
      montaArrayCanal({"nuv-regra-v1", "nuv-teste-1", std::string(64, 'c'), "r1", "2", "10", "7"});
  std::string semRecurso = montaArrayCanal({"nuv-regra-v1", "nuv-teste-1", teste::kDominio, "r9", "1", "10", "7"});
  // Version 1 is already stored, so repeating it and skipping to 3 are both refused. The trailing
  // space shows that the text must be canonical byte for byte, not merely equivalent JSON.
  const Caso casos[] = {
      {regra(1), &provedor, "60 versão da regra precisa ser exatamente 2"},
      {regra(3), &provedor, "60 versão da regra precisa ser exatamente 2"},
      {regra(2), &consumidor, "60 só o dono de um recurso vigente define a regra"},
      {semRecurso, &provedor, "60 só o dono de um recurso vigente define a regra"},
      {outraRede, &provedor, "60 regra de outra rede/domínio"},
      {outroDominio, &provedor, "60 regra de outra rede/domínio"},
      {regra(2) + " ", &provedor, "60 regra: JSON de canal não canônico"},
      {"", &provedor, "60 regra: texto de canal fora do limite"},
  };
  for (const auto& c : casos) EXPECT_EQ(msg(defineRegra(c.texto, *c.de)), c.esperado) << c.texto;
  // None of the refusals above may have moved the stored version.
  EXPECT_EQ(busca(e.RegrasCanais, "r1")->Versao, 1u);

  // A new version may change the format as well as the batch and the value.
  EXPECT_EQ(msg(defineRegra(regra(2, 5, 3, "nuv-regra-v2"), provedor)), "ok");
  EXPECT_EQ(busca(e.RegrasCanais, "r1")->Formato, "v2");
  EXPECT_EQ(busca(e.RegrasCanais, "r1")->LoteUnidades, 5u);

  // An expired resource takes no new rule.
  e.Recursos.altera("r1")->Expira = e.Tempo - 1;
  // Version 3 is the right next number, which leaves the expired resource as the reason for the
  // refusal.
  EXPECT_EQ(msg(defineRegra(regra(3), provedor)), "60 só o dono de um recurso vigente define a regra");
}

TEST_F(Canais, AberturaReservaEConserva) {
  abrePadrao();
  const Canal& k = canal();
  EXPECT_EQ(k.Estado, "aberto");
  // 25 units hold 2 whole batches of 10, and 2 * 7 = 14; the 5 units left over add nothing. The
  // same 14 leaves the consumer's balance and becomes the deposit.
  EXPECT_EQ(k.ReservaInicial, 14u);
  EXPECT_EQ(k.Deposito, 14u);
  EXPECT_EQ(k.AbertoEm, kT0);
  EXPECT_FALSE(k.Interno);
  EXPECT_EQ(k.Isencao, "");
  EXPECT_EQ(e.Saldo(consumidor.endereco), 1000000u - 14);
  conserva();
  EXPECT_TRUE(confereProvasCanais(e));
  // The same id cannot be opened again, in any state.
  EXPECT_EQ(msg(abre(acordo(termos(canal().RegraHash)), kT0)), "61 id de canal já utilizado");
}

TEST_F(Canais, AberturaPrazos) {
  std::string rh = regraPadrao();
  struct Caso {
    int64_t inicio, expira, janela, agora;
    bool aceita;
  };
  // The limits are inclusive: opening up to 600 s after the start, a settlement window from 60 to
  // 86400 s, and a term of up to 2592000 s (30 days). In the last row the opening is within 600 s
  // but falls exactly on the expiry, and that is refused.
  const Caso casos[] = {
      {kT0, kT0 + 3600, 600, kT0 + 600, true},   // the last second to open
      {kT0, kT0 + 3600, 600, kT0 + 601, false},  // one second late
      {kT0, kT0 + 3600, 600, kT0 - 1, false},    // before the start
      {kT0, kT0 + 3600, 59, kT0, false},
      {kT0, kT0 + 3600, 60, kT0, true},
      {kT0, kT0 + 3600, 86400, kT0, true},
      {kT0, kT0 + 3600, 86401, kT0, false},
      {kT0, kT0 + 2592000, 600, kT0, true},
      {kT0, kT0 + 2592001, 600, kT0, false},
      {kT0, kT0 + 10, 600, kT0 + 10, false},  // at the end of use
  };
  for (const auto& c : casos) {
    // An id can be used once, so the channel of an earlier accepted row has to go. Its deposit of
    // 14 vanishes with it, which is why this test makes no conservation check.
    e.Canais.clear();
    // Copied after the clearing, so that the comparison below covers just the attempt to open.
    Estado antes = Copia(e);
    auto r = abre(acordo(termos(rh, 25, c.inicio, c.expira, c.janela)), c.agora);
    if (c.aceita) {
      EXPECT_EQ(msg(r), "ok") << c.expira - c.inicio << "/" << c.janela << "@" << c.agora - c.inicio;
    } else {
      EXPECT_EQ(msg(r), "61 abertura/prazos fora dos limites do canal")
          << c.expira - c.inicio << "/" << c.janela << "@" << c.agora - c.inicio;
      EXPECT_TRUE(antes == e);
    }
  }
}

TEST_F(Canais, AberturaRecusas) {
  std::string rh = regraPadrao();
  // Changes one element and then signs, so both signatures are valid over the altered text and the
  // refusal has to come from the content.
  auto com = [&](size_t i, std::string v) {
    auto t = termos(rh);
    t[i] = std::move(v);
    return acordo(t);
  };
  BundleCanal semAssinatura = acordo(termos(rh));
  semAssinatura.AssinaturaProvedor = "";
  BundleCanal falsa = acordo(termos(rh));
  // The provider's key stays in place while a third wallet signs, so the signature does not match
  // the key beside it.
  falsa.AssinaturaProvedor = teste::assinaTexto(outro, kPrefixoAcordo, falsa.Texto);
  // Here the signature matches its key, but the key belongs to a wallet other than the consumer
  // named in the terms.
  BundleCanal outroConsumidor = teste::bundle(montaArrayCanal(termos(rh)), kPrefixoAcordo, outro, provedor);
  struct Caso {
    const char* nome;
    BundleCanal b;
    const teste::Assinante* de;
    const char* esperado;
  };
  // The "termos" row asks for a reserve of 15 where the formula gives 14; a reserve above the
  // maximum is refused like any other mismatch.
  const Caso casos[] = {
      {"rede", com(1, "nuv-outra-1"), &consumidor, "61 termos de outra rede/domínio"},
      {"domínio", com(2, std::string(64, 'c')), &consumidor, "61 termos de outra rede/domínio"},
      {"provedor apresenta", acordo(termos(rh)), &provedor, "61 o consumidor apresenta a abertura"},
      {"sem assinatura", semAssinatura, &consumidor, "61 bundle exige duas chaves e assinaturas Ed25519"},
      {"assinatura de terceiro", falsa, &consumidor, "61 as duas assinaturas não conferem com os participantes"},
      {"chave de outro consumidor", outroConsumidor, &consumidor,
       "61 as duas assinaturas não conferem com os participantes"},
      {"recurso", com(6, "r2"), &consumidor, "61 recurso/provedor/unidade não correspondem a um registro vigente"},
      {"unidade", com(7, "byte"), &consumidor, "61 recurso/provedor/unidade não correspondem a um registro vigente"},
      {"hash da regra", com(8, std::string(64, 'b')), &consumidor, "61 regra vigente não corresponde ao acordo"},
      {"termos", com(12, "15"), &consumidor,
       "61 termos: reserva precisa ser exatamente o valor máximo da fórmula sob o limite"},
  };
  for (const auto& c : casos) {
    // A refused opening must leave the whole state equal, not just the balances.
    Estado antes = Copia(e);
    EXPECT_EQ(msg(abre(c.b, kT0, c.de)), c.esperado) << c.nome;
    EXPECT_TRUE(antes == e) << c.nome;
  }
  Corpo vazio = corpo(consumidor, "abrir_canal");
  EXPECT_EQ(msg(abrirCanal(e, vazio, kT0)), "61 acordo bilateral obrigatório");

  // Batch and value must match the rule; the reserve must be affordable.
  auto loteErrado = termos(rh, 25, kT0, kT0 + 3600, 600, 5, 7);
  EXPECT_EQ(msg(abre(acordo(loteErrado), kT0)), "61 regra vigente não corresponde ao acordo");
  auto valorErrado = termos(rh, 25, kT0, kT0 + 3600, 600, 10, 8);
  EXPECT_EQ(msg(abre(acordo(valorErrado), kT0)), "61 valor do lote não corresponde ao preço efetivo da regra");
  e.conta(consumidor.endereco).Saldo = 13;
  // Setting the balance by hand removes 999987 coins, so the issued total drops by the same amount
  // to keep the final conserva() valid. The balance of 13 is one short of the reserve of 14.
  e.Emissao -= 1000000 - 13;
  EXPECT_EQ(msg(abre(acordo(termos(rh)), kT0)), "8 saldo insuficiente para a reserva");
  e.conta(consumidor.endereco).Saldo = 14;
  // The balance went from 13 to 14, so one coin more counts as issued.
  e.Emissao += 1;
  EXPECT_EQ(msg(abre(acordo(termos(rh)), kT0)), "ok");
  EXPECT_EQ(e.Saldo(consumidor.endereco), 0u);
  conserva();
}

TEST_F(Canais, RegraRedefinidaNaoAbreTermosAntigos) {
  std::string th = abrePadrao();
  std::string antiga = canal().RegraHash;
  ASSERT_EQ(msg(defineRegra(regra(2, 10, 9), provedor)), "ok");
  std::string outroId = std::string(63, '0') + "2";
  auto t = termos(antiga);
  // A new id keeps the reuse check out of the way, so the old rule hash is what gets refused.
  t[3] = outroId;
  EXPECT_EQ(msg(abre(acordo(t), kT0)), "61 regra vigente não corresponde ao acordo");
  // The open channel keeps settling at its frozen price.
  EXPECT_EQ(msg(liquida(reciboAssinado(recibo(th, 1, 20, 14, kT0 + 5)), kT0 + 10)), "ok");
  EXPECT_EQ(canal().Pago, 14u);
  conserva();
}

TEST_F(Canais, GrupoEGratuidade) {
  // The group is written straight into the state, without going through a handler, so its owner
  // and member roles are filled in by hand.
  Grupo g;
  g.ID = "g1";
  g.Nome = "amigos";
  g.Dono = provedor.endereco;
  g.Membros.insere(provedor.endereco, "dono");
  g.Membros.insere(consumidor.endereco, "membro");
  e.Grupos.insere("g1", g);
  Recurso& r = *e.Recursos.altera("r1");
  r.Visibilidade = "grupo";
  r.Grupo = "g1";
  // The group price replaces the rule's value for members, so terms that quote 7 no longer match
  // the effective price.
  r.PrecoGrupo = 0;
  std::string rh = regraPadrao();

  // A member with a group price of 0 opens for free; the rule's value is refused.
  EXPECT_EQ(msg(abre(acordo(termos(rh)), kT0)), "61 valor do lote não corresponde ao preço efetivo da regra");
  // With a batch value of 0 the reserve is 2 * 0 = 0, and the channel records why it is free.
  EXPECT_EQ(msg(abre(acordo(termos(rh, 25, kT0, kT0 + 3600, 600, 10, 0)), kT0)), "ok");
  EXPECT_EQ(canal().Isencao, "recurso_gratis");
  EXPECT_EQ(canal().ReservaInicial, 0u);
  conserva();

  // A non-member is not allowed in the group's resource.
  e.Canais.clear();
  // The channel just cleared held no deposit, so no money was lost and the conserva() at the end
  // still holds.
  e.Grupos.altera("g1")->Membros.apaga(consumidor.endereco);
  EXPECT_EQ(msg(abre(acordo(termos(rh)), kT0)), "61 consumidor não autorizado no grupo");
  // A public resource: the non-member pays the rule's value.
  e.Recursos.altera("r1")->Visibilidade = "publico";
  // Once the resource is public, the former member pays the ordinary price, so the free terms that
  // passed before are now refused.
  EXPECT_EQ(msg(abre(acordo(termos(rh, 25, kT0, kT0 + 3600, 600, 10, 0)), kT0)),
            "61 valor do lote não corresponde ao preço efetivo da regra");
  EXPECT_EQ(msg(abre(acordo(termos(rh)), kT0)), "ok");
  EXPECT_EQ(canal().Isencao, "");
  conserva();
}

TEST_F(Canais, CarteirasPropriasNaoPagam) {
  // Both wallets are marked as belonging to the own network; the channel then counts as internal
  // and its effective price is 0.
  e.RedePropria.insere(provedor.endereco, true);
  e.RedePropria.insere(consumidor.endereco, true);
  std::string rh = regraPadrao();
  Corpo c = corpo(consumidor, "abrir_canal");
  c.CanalAcordo = acordo(termos(rh, 25, kT0, kT0 + 3600, 600, 10, 0));
  // Asked before the channel exists, so the exemption has to be found from the body and the state.
  EXPECT_TRUE(isentoAbrirCanal(e, c));
  // Own wallets may not pay the rule's value even if they agree on it; the terms must quote 0.
  EXPECT_EQ(msg(abre(acordo(termos(rh)), kT0)), "61 valor do lote não corresponde ao preço efetivo da regra");
  EXPECT_EQ(msg(abrirCanal(e, c, kT0)), "ok");
  EXPECT_TRUE(canal().Interno);
  EXPECT_EQ(canal().Isencao, "rede_propria");
  Corpo f = corpo(provedor, "fechar_canal");
  f.Canal = id;
  EXPECT_TRUE(isentoCanal(e, f));
  // Same body and same channel, but the sender neither takes part in the channel nor is marked as
  // an own wallet.
  f.De = outro.endereco;
  EXPECT_FALSE(isentoCanal(e, f));
  conserva();
}

TEST_F(Canais, LiquidacaoCumulativa) {
  std::string th = abrePadrao();
  const uint64_t provAntes = e.Saldo(provedor.endereco);
  // Receipts state totals: 10 units are worth 7, and 25 units are worth 14. Settling the second
  // after the first therefore moves just the difference of 7.
  auto r10 = reciboAssinado(recibo(th, 1, 10, 7, kT0 + 5));
  auto r25 = reciboAssinado(recibo(th, 2, 25, 14, kT0 + 6));
  EXPECT_EQ(msg(liquida(r10, kT0 + 10)), "ok");
  EXPECT_EQ(e.Saldo(provedor.endereco), provAntes + 7);
  EXPECT_EQ(canal().Deposito, 7u);
  conserva();
  // The consumer may present a receipt too; the money still goes to the provider.
  EXPECT_EQ(msg(liquida(r25, kT0 + 20, &consumidor)), "ok");
  EXPECT_EQ(e.Saldo(provedor.endereco), provAntes + 14);
  EXPECT_EQ(canal().Deposito, 0u);
  EXPECT_EQ(canal().UltimoSeq, 2u);
  conserva();
  // The same receipt again changes nothing; an older one is refused.
  Estado antes = Copia(e);
  // Presenting the latest receipt again succeeds without effect, so a repeated submission does not
  // pay twice.
  EXPECT_EQ(msg(liquida(r25, kT0 + 30)), "ok");
  EXPECT_TRUE(antes == e);
  EXPECT_EQ(msg(liquida(r10, kT0 + 30)), "62 sequência obsoleta/conflitante ou unidades regressivas");
  EXPECT_TRUE(confereProvasCanais(e));
}

TEST_F(Canais, LiquidacaoRecusas) {
  std::string th = abrePadrao();
  auto rec = [&](uint64_t seq, uint64_t u, uint64_t v, int64_t t) { return reciboAssinado(recibo(th, seq, u, v, t)); };
  // Alters one receipt element by position and signs afterwards, so the signatures remain valid
  // and the content is what fails.
  auto com = [&](size_t i, std::string v) {
    auto r = recibo(th, 1, 10, 7, kT0 + 5);
    r[i] = std::move(v);
    return reciboAssinado(r);
  };
  BundleCanal trocado = rec(1, 10, 7, kT0 + 5);
  // The keys stay where they are, so each signature ends up beside the other party's key.
  std::swap(trocado.AssinaturaConsumidor, trocado.AssinaturaProvedor);
  struct Caso {
    const char* nome;
    BundleCanal b;
    int64_t agora;
    const teste::Assinante* de;
    const char* esperado;
  };
  // Other values are kept valid so that one condition fails per row. 26 units still make 2 batches
  // worth 14, which leaves the limit of 25 as the reason. The receipt issued at 3601 is presented
  // at 3700, so it is neither in the future nor past the deadline of 3600 + 600 = 4200.
  const Caso casos[] = {
      {"terceiro", rec(1, 10, 7, kT0 + 5), kT0 + 10, &outro, "62 canal não existe ou remetente não participa"},
      {"rede", com(1, "nuv-outra-1"), kT0 + 10, &provedor, "62 recibo não pertence a estes termos/rede/domínio"},
      {"domínio", com(2, std::string(64, 'c')), kT0 + 10, &provedor,
       "62 recibo não pertence a estes termos/rede/domínio"},
      {"termos", com(4, std::string(64, 'b')), kT0 + 10, &provedor,
       "62 recibo não pertence a estes termos/rede/domínio"},
      {"assinaturas trocadas", trocado, kT0 + 10, &provedor,
       "62 as duas assinaturas não conferem com os participantes"},
      {"texto", com(0, "nuv-recibo-v2"), kT0 + 10, &provedor, "62 recibo: array nuv-recibo-v1 inválido"},
      {"acima do limite", rec(1, 26, 14, kT0 + 5), kT0 + 10, &provedor, "62 unidades acima do limite acordado"},
      {"valor errado", rec(1, 10, 8, kT0 + 5), kT0 + 10, &provedor,
       "62 valor acumulado não corresponde aos lotes/reserva"},
      {"emitido no futuro", rec(1, 10, 7, kT0 + 11), kT0 + 10, &provedor, "62 recibo fora da janela de uso/liquidação"},
      {"emitido antes do início", rec(1, 10, 7, kT0 - 1), kT0 + 10, &provedor,
       "62 recibo fora da janela de uso/liquidação"},
      {"emitido após o fim", rec(1, 10, 7, kT0 + 3601), kT0 + 3700, &provedor,
       "62 recibo fora da janela de uso/liquidação"},
      {"após a janela", rec(1, 10, 7, kT0 + 5), kT0 + 4201, &provedor, "62 recibo fora da janela de uso/liquidação"},
  };
  for (const auto& c : casos) {
    Estado antes = Copia(e);
    EXPECT_EQ(msg(liquida(c.b, c.agora, c.de)), c.esperado) << c.nome;
    EXPECT_TRUE(antes == e) << c.nome;
  }
  Corpo semRecibo = corpo(provedor, "liquidar_canal");
  semRecibo.Canal = id;
  EXPECT_EQ(msg(liquidarCanal(e, semRecibo, kT0)), "62 recibo bilateral obrigatório");
  // The deadline itself still settles.
  EXPECT_EQ(msg(liquida(rec(1, 10, 7, kT0 + 3600), kT0 + 4200)), "ok");
  conserva();
}

TEST_F(Canais, FechamentoCorteEDevolucao) {
  std::string th = abrePadrao();
  ASSERT_EQ(msg(fecha(kT0 + 100)), "ok");
  EXPECT_EQ(canal().Estado, "fechando");
  EXPECT_EQ(canal().CorteUso, kT0 + 100);
  // The cut-off at 100 plus the window of 600 gives 700.
  EXPECT_EQ(canal().FechaEm, kT0 + 700);
  conserva();
  // Closing again, by either party, changes nothing.
  Estado antes = Copia(e);
  // The second request comes at 200; if it counted, it would move the cut-off and push the closing
  // time to 800.
  EXPECT_EQ(msg(fecha(kT0 + 200, &provedor)), "ok");
  EXPECT_TRUE(antes == e);
  EXPECT_EQ(msg(fecha(kT0 + 200, &outro)), "63 canal não existe ou remetente não participa");

  // A receipt issued after the cut-off is refused although the deadline has not passed.
  EXPECT_EQ(msg(liquida(reciboAssinado(recibo(th, 1, 10, 7, kT0 + 101)), kT0 + 200)),
            "62 recibo fora da janela de uso/liquidação");
  // Settlement at now = fecha_em still works.
  EXPECT_EQ(msg(liquida(reciboAssinado(recibo(th, 1, 10, 7, kT0 + 100)), kT0 + 700)), "ok");
  conserva();

  const uint64_t consAntes = e.Saldo(consumidor.endereco);
  e.Tempo = kT0 + 700;
  // The closing time is the last moment for a receipt, so at exactly 700 the channel must remain
  // open to settlement and be closed one second later.
  prazosCanais(e, kT0 + 700);
  EXPECT_EQ(canal().Estado, "fechando");
  e.Tempo = kT0 + 701;
  prazosCanais(e, kT0 + 701);
  EXPECT_EQ(canal().Estado, "fechado");
  EXPECT_EQ(canal().Fim, kT0 + 701);
  // Of the reserve of 14, the receipt for 10 units paid 7, and the other 7 go back to the
  // consumer.
  EXPECT_EQ(canal().Devolvido, 7u);
  EXPECT_EQ(canal().Deposito, 0u);
  EXPECT_EQ(e.Saldo(consumidor.endereco), consAntes + 7);
  conserva();
  // The sequence, totals and issue time would be acceptable, so the closed state is what refuses
  // this receipt.
  EXPECT_EQ(msg(liquida(reciboAssinado(recibo(th, 2, 20, 14, kT0 + 100)), kT0 + 702)), "62 canal já fechado");

  // Deleted once both fim and expira + janela are more than 30 days back.
  const int64_t fim = kT0 + 701, limite = kT0 + 3600 + 600;
  prazosCanais(e, fim + 2592000);
  EXPECT_TRUE(e.Canais.contains(id));
  prazosCanais(e, limite + 2592000);
  EXPECT_TRUE(e.Canais.contains(id));
  prazosCanais(e, limite + 2592001);
  EXPECT_FALSE(e.Canais.contains(id));
}

TEST_F(Canais, ExpiraPelaManutencao) {
  abrePadrao();
  // Blocks far apart: open -> closing -> closed in one pass.
  prazosCanais(e, kT0 + 3600 + 601);
  EXPECT_EQ(canal().Estado, "fechado");
  EXPECT_EQ(canal().CorteUso, kT0 + 3600);
  EXPECT_EQ(canal().FechaEm, kT0 + 4200);
  EXPECT_EQ(canal().Devolvido, 14u);
  e.Tempo = kT0 + 3600 + 601;
  conserva();
  // A rule whose resource is gone disappears.
  e.Recursos.apaga("r1");
  // The resource was removed by hand just above; the next maintenance pass drops the rule that
  // depended on it.
  prazosCanais(e, e.Tempo);
  EXPECT_FALSE(e.RegrasCanais.contains("r1"));
}

TEST_F(Canais, RecusadaPagaTaxaENaoMoveMoeda) {
  std::string rh = regraPadrao();
  Corpo c = corpo(provedor, "abrir_canal");  // the provider may not open
  // Aplica() processes the body as a complete transaction, so it needs a nonce and a deadline,
  // unlike the direct handler calls elsewhere.
  c.Nonce = 1;
  c.Ate = kT0 + 60;
  c.CanalAcordo = acordo(termos(rh));
  const uint64_t antes = e.Saldo(provedor.endereco), cons = e.Saldo(consumidor.endereco);
  auto r = Aplica(e, c, kT0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Codigo, 61u);
  // A refused transaction still costs its sender the fee. The direct calls charge none, which is
  // why the opening test sees exactly 14 leave the balance.
  EXPECT_EQ(e.Saldo(provedor.endereco), antes - e.Params.Taxa);
  EXPECT_EQ(e.Saldo(consumidor.endereco), cons);
  EXPECT_TRUE(e.Canais.empty());
  // The body's own Canal is empty here, so the id has to be read from the terms inside the
  // agreement.
  EXPECT_EQ(canalDoEvento(c), id);
  conserva();
}

TEST_F(Canais, InvariantesApanhamCanalAdulterado) {
  std::string th = abrePadrao();
  // Settling once gives the channel a payment of 7, a deposit of 7 and a last receipt for the
  // cases below to tamper with.
  ASSERT_EQ(msg(liquida(reciboAssinado(recibo(th, 1, 10, 7, kT0 + 5)), kT0 + 10)), "ok");
  struct Caso {
    const char* nome;
    void (*mexe)(Canal&);
    const char* erro;
  };
  // Each change breaks one rule of the record. With 8 paid and 6 deposited the sum is still 14, so
  // the price of 10 units is what fails; a deposit of 8 beside 7 paid makes 15 and breaks the sum.
  // A window of 601 differs from the signed 600, and an opening 601 s after the start is one
  // second late.
  const Caso casos[] = {
      {"pago", [](Canal& k) { k.Pago = 8; k.Deposito = 6; }, "unidades/pagamento do canal inválidos"},
      {"depósito", [](Canal& k) { k.Deposito = 8; }, "reserva/pago/devolvido do canal não conservam valor"},
      {"isenção", [](Canal& k) { k.Isencao = "outra"; }, "isenção desconhecida"},
      {"interno", [](Canal& k) { k.Interno = true; }, "classificação interna de canal inválida"},
      {"estado",
       [](Canal& k) {
         k.Estado = "perdido";
         k.CorteUso = k.Expira;
       },
       "estado de canal desconhecido"},
      {"aberto fechando", [](Canal& k) { k.FechaEm = 5; }, "canal aberto possui fechamento"},
      {"janela", [](Canal& k) { k.Janela = 601; }, "canal diverge de seus termos congelados"},
      {"regra", [](Canal& k) { k.Regra.Dono = k.Consumidor; }, "canal diverge da regra congelada"},
      {"recibo", [](Canal& k) { k.UltimoRecibo.reset(); }, "canal sem prova do último recibo"},
      {"aberto cedo", [](Canal& k) { k.AbertoEm = k.Inicio + 601; }, "prazos do canal inválidos"},
  };
  for (const auto& c : casos) {
    // The tampered channel is a copy checked against the untouched state, so no case influences
    // the next.
    Canal k = canal();
    c.mexe(k);
    auto s = confereCanal(e, k);
    ASSERT_FALSE(s) << c.nome;
    EXPECT_EQ(s.erro().texto, c.erro) << c.nome;
  }
  Estado x = Copia(e);
  // Flipping one bit of the first signature character is enough for the proof check to fail; it is
  // done on a copy of the state.
  x.Canais.altera(id)->Acordo.AssinaturaConsumidor[0] ^= 1;
  EXPECT_FALSE(confereProvasCanais(x));
}

}  // namespace
}  // namespace nuv
