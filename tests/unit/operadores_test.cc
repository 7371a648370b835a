/*
 * Exercises the binding of validator keys to operator wallets, the cap on validator power, and the
 * per-block settlement of votes: fee shares, absence counts and fines. The Operadores fixture
 * holds four key pairs and one Estado; monta rebuilds that state for a given protocol number, so a
 * test that calls it again loses the bonds and counts it had built up. Transactions come from
 * vinculo, which signs against the state as it is at that moment, so a body must be built after
 * the changes it depends on. Results pass through msg and are compared as exact text, and conserva
 * checks the invariants after money has moved.
 */
#include "app/governanca/operadores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/json/escrita.h"
#include "app/governanca/assinaturas.h"
#include "app/regras/invariantes.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::enderecoDe;

// An empty result means the transaction was accepted and becomes "ok"; a refusal becomes its code,
// a space and its text, so one comparison checks both.
std::string msg(const std::optional<ErroTx>& r) { return r ? std::to_string(r->Codigo) + " " + r->Msg : "ok"; }

struct Validador {
  ParChaves par;
  std::string chave;     // base64
  std::string endereco;  // the engine's address
  explicit Validador(uint8_t n) : par(teste::chaves(n)) {
    chave = json::base64(par.publica.data(), par.publica.size());
    // The address is derived from the 32 raw key bytes, not from the base64 text above.
    endereco = EnderecoValidador(std::string_view(reinterpret_cast<const char*>(par.publica.data()), 32));
  }
  std::string assina(std::string_view texto) const {
    auto s = assinaEd25519(par, texto);
    return hexMinusculoDe(s.data(), s.size());
  }
};

struct Operadores : ::testing::Test {
  Validador v1{21}, v2{22}, v3{23}, v4{24};
  std::string a = enderecoDe(1), b = enderecoDe(2);
  Estado e;
  // Amount that moves from the wallet's balance to the bond when a key is bound: 200000000 becomes
  // 150000000.
  const uint64_t kCaucao = 50000000;

  // Assigns a whole new state, so bonds, counts and fees from an earlier call are gone. Pointers
  // into the old records must not be used afterwards.
  void monta(uint64_t protocolo) {
    e = NovoEstado("nuv-teste-1");
    e.Protocolo = protocolo;
    e.Tempo = 1700000000;
    e.Altura = 50;
    e.DominioCanais = std::string(64, 'd');
    e.conta(a).Saldo = 200000000;
    e.conta(b).Saldo = 200000000;
    // Must equal the two balances, 2 × 200000000, or the conservation check would fail before a
    // test has done anything.
    e.Emissao = 400000000;
    for (const Validador* v : {&v1, &v2, &v3, &v4}) e.Validadores.insere(v->chave, 100);
  }
  void SetUp() override { monta(4); }

  // Builds a signed binding request. The default deadline is 600 seconds after the state's clock;
  // the sequence number enters the signed text just under protocol 8.
  Corpo vinculo(const Validador& v, const std::string& de, uint64_t seq = 0, int64_t ate = 1700000600) {
    Corpo c;
    c.Tipo = "vincular_validador";
    c.De = de;
    c.Validador = v.chave;
    c.Ate = ate;
    c.SeqVinculo = seq;
    std::string texto;
    if (e.Protocolo == 8) {
      // The production text names the operator being replaced, read from the current state, or an
      // empty string when the key has no record. A signature made before that record changes no
      // longer fits.
      const Operador* o = busca(e.Operadores, v.chave);
      texto = MensagemOperadorProducao(e.ChainID, e.DominioCanais, v.chave, o ? o->Endereco : "", de, seq, ate);
    } else {
      texto = MensagemOperador(e.ChainID, de);
    }
    c.AssinaturaValidador = v.assina(texto);
    return c;
  }
  // A withdrawal carries no validator signature here: the sending wallet and the key are what
  // identify the bond.
  std::optional<ErroTx> retira(const Validador& v, const std::string& de, int64_t t) {
    Corpo c;
    c.Tipo = "retirar_caucao";
    c.De = de;
    c.Validador = v.chave;
    return retirarCaucao(e, c, t);
  }
  void conserva() {
    auto s = ConfereInvariantes(e);
    EXPECT_TRUE(s) << s.erro().texto;
  }
};

// Fixes the signed texts byte for byte, since a signer outside the program must produce the same
// ones. A missing previous operator leaves two colons in a row, and a negative deadline keeps its
// sign.
TEST_F(Operadores, TextosDeVinculo) {
  EXPECT_EQ(MensagemOperador("nuv-x", "nuv1ab"), "nuv-operador:nuv-x:nuv1ab");
  EXPECT_EQ(MensagemOperadorProducao("nuv-x", "dd", "K=", "", "nuv1ab", 1, -5),
            "nuv-operador-v2:nuv-x:dd:K=::nuv1ab:1:-5");
}

// Follows one key under protocol 4: bound by a, taken over by b, then released. Later steps rely
// on the balances left by earlier ones.
TEST_F(Operadores, VinculoTrocaERetirada) {
  ASSERT_EQ(msg(vincularValidador(e, vinculo(v1, a), 0)), "ok");
  EXPECT_EQ(busca(e.Operadores, v1.chave)->Caucao, kCaucao);
  EXPECT_EQ(e.Saldo(a), 200000000 - kCaucao);
  EXPECT_TRUE(operadorAtivo(e, a));
  EXPECT_FALSE(operadorAtivo(e, b));
  conserva();
  EXPECT_EQ(msg(vincularValidador(e, vinculo(v1, a), 0)), "22 este validador já está vinculado a você");

  // Another wallet takes the key over; the previous bond goes back.
  ASSERT_EQ(msg(vincularValidador(e, vinculo(v1, b), 0)), "ok");
  // The takeover returned 50000000 to a, 150000000 + 50000000, while b now carries the bond.
  EXPECT_EQ(e.Saldo(a), 200000000u);
  EXPECT_EQ(busca(e.Operadores, v1.chave)->Endereco, b);
  conserva();

  struct Caso {
    const char* nome;
    Corpo c;
    const char* esperado;
  };
  // Each variant starts as a valid request and spoils one thing. Here the signed text is right but
  // the key that signed it is v3's.
  Corpo outraChave = vinculo(v2, a);
  outraChave.AssinaturaValidador = v3.assina(MensagemOperador(e.ChainID, a));
  Corpo outraRede = vinculo(v2, a);
  outraRede.AssinaturaValidador = v2.assina(MensagemOperador("nuv-outra-1", a));
  Corpo maiusculas = vinculo(v2, a);
  for (char& ch : maiusculas.AssinaturaValidador) ch = char(std::toupper(ch));
  Corpo curta = vinculo(v2, a);
  // An Ed25519 signature has 64 bytes, so 128 hex digits; this leaves 127.
  curta.AssinaturaValidador.pop_back();
  Corpo chaveRuim = vinculo(v2, a);
  chaveRuim.Validador = "AAAA";
  const char* naoConfere = "22 a assinatura da chave do validador não confere (gere com: nuv-cadeia vincular <sua carteira>)";
  const Caso casos[] = {
      {"outra chave assinou", outraChave, naoConfere},
      {"outra rede", outraRede, naoConfere},
      {"curta", curta, naoConfere},
      {"chave de 3 bytes", chaveRuim, naoConfere},
  };
  for (const auto& k : casos) {
    // The copy is taken before the call so that a refusal which had already moved money or written
    // a record would show up as a difference.
    Estado antes = Copia(e);
    EXPECT_EQ(msg(vincularValidador(e, k.c, 0)), k.esperado) << k.nome;
    EXPECT_TRUE(antes == e) << k.nome;
  }
  // Upper-case hex is a valid signature text.
  EXPECT_EQ(msg(vincularValidador(e, maiusculas, 0)), "ok");

  e.conta(enderecoDe(5)).Saldo = kCaucao - 1;
  // The new balance of 49999999 has to be added to the emission too, or conserva at the end of the
  // test would fail.
  e.Emissao += kCaucao - 1;
  EXPECT_EQ(msg(vincularValidador(e, vinculo(v3, enderecoDe(5)), 0)),
            "8 saldo insuficiente para a caução de validador (50000000)");

  // Withdrawal: only the operator, only once the key has no power.
  EXPECT_EQ(msg(retira(v1, a, e.Tempo)), "22 você não opera este validador");
  EXPECT_EQ(msg(retira(v1, b, e.Tempo)),
            "22 o validador ainda está ativo: proponha poder 0 antes de retirar a caução");
  // Removing the key's power is what unlocks the withdrawal; the same request was refused just
  // above.
  e.Validadores.apaga(v1.chave);
  EXPECT_EQ(msg(retira(v1, b, e.Tempo)), "ok");
  EXPECT_FALSE(e.Operadores.contains(v1.chave));
  EXPECT_EQ(e.Saldo(b), 200000000u);
  conserva();
}

TEST_F(Operadores, Base64NaoCanonicaSoForaDaProducao) {
  // The last character of a 32-byte key carries 2 spare bits; setting one
  // gives a text that decodes to the same key but is not canonical.
  static const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string torta = v1.chave;
  // Thirty-two bytes take 43 characters plus one "=", so index 42 is the last one that carries
  // data. Its spare bits are zero in canonical text, and flipping the lowest sets one.
  torta[42] = alfabeto[alfabeto.find(torta[42]) ^ 1];
  ASSERT_NE(torta, v1.chave);
  Corpo c = vinculo(v1, a);
  // No new signature is needed: the protocol 4 text covers the network and the wallet, not the
  // key.
  c.Validador = torta;
  EXPECT_EQ(msg(vincularValidador(e, c, 0)), "ok");

  monta(8);
  Corpo p = vinculo(v1, a, 1);
  p.Validador = torta;
  // The production text contains the key as written, so it is signed again with the altered form.
  // The refusal then comes from the key's form and not from a mismatched signature.
  p.AssinaturaValidador =
      v1.assina(MensagemOperadorProducao(e.ChainID, e.DominioCanais, torta, "", a, 1, p.Ate));
  EXPECT_EQ(msg(vincularValidador(e, p, 0)), "22 chave pública ou domínio da gênese inválido");
}

TEST_F(Operadores, ProducaoSequenciaEJanelaDeProvas) {
  monta(8);
  // The number must be one more than the stored one; a key without a record starts at 1, so 2 is
  // refused.
  EXPECT_EQ(msg(vincularValidador(e, vinculo(v1, a, 2), 0)), "22 sequência de vínculo fora de ordem");
  ASSERT_EQ(msg(vincularValidador(e, vinculo(v1, a, 1), 0)), "ok");
  EXPECT_EQ(busca(e.Operadores, v1.chave)->SeqVinculo, 1u);
  EXPECT_EQ(msg(vincularValidador(e, vinculo(v1, b, 2), 0)),
            "22 o operador anterior precisa retirar a caução antes de trocar o vínculo");

  // Out of the set at height 50: validates until 52, window from then on.
  e.Validadores.apaga(v1.chave);
  Operador& o = *e.Operadores.altera(v1.chave);
  o.UltimaAlturaAtiva = 52;
  e.Altura = 52;
  // The height has reached the last active height, 52, so the time passed here becomes the start
  // of the evidence window.
  iniciaRetencaoOperadores(e, 1700001000);
  EXPECT_EQ(busca(e.Operadores, v1.chave)->InicioRetencao, 1700001000);
  struct Caso {
    int64_t altura, tempo;
    bool aceita;
  };
  // Both limits must be passed, not just reached: more than 100000 blocks after height 52 and more
  // than 172800 seconds after the start. The accepted case comes last because it empties the bond.
  const Caso casos[] = {
      {52 + 100000, 1700001000 + 172801, false},  // one block short
      {52 + 100001, 1700001000 + 172800, false},  // exactly 48 hours
      {52 + 100001, 1700001000 + 172801, true},
  };
  for (const auto& k : casos) {
    e.Altura = k.altura;
    auto r = retira(v1, a, k.tempo);
    EXPECT_EQ(msg(r), k.aceita ? "ok" : "22 a caução permanece bloqueada durante a janela de provas")
        << k.altura << "/" << k.tempo;
  }
  // Under protocol 8 the record survives the withdrawal with a zero bond, and the withdrawal
  // itself uses up sequence number 2. Under protocol 4 the record was erased.
  const Operador& depois = *busca(e.Operadores, v1.chave);
  EXPECT_EQ(depois.Caucao, 0u);
  EXPECT_EQ(depois.SeqVinculo, 2u);
  EXPECT_EQ(msg(retira(v1, a, 1800000000)), "22 não há caução restante para retirar");
  // The next binding carries 3 and signs the previous operator's address.
  EXPECT_EQ(msg(vincularValidador(e, vinculo(v1, a, 2), 0)), "22 sequência de vínculo fora de ordem");
  ASSERT_EQ(msg(vincularValidador(e, vinculo(v1, a, 3), 0)), "ok");
  EXPECT_EQ(busca(e.Operadores, v1.chave)->SeqVinculo, 3u);

  // The sequence number 1 is correct for this record, so the non-zero Afastado is the reason for
  // the refusal.
  Operador afastado;
  afastado.Afastado = 7;
  e.Operadores.insere(v2.chave, afastado);
  EXPECT_EQ(msg(vincularValidador(e, vinculo(v2, b, 1), 0)), "22 chave de validador afastada não pode ser vinculada");
}

TEST_F(Operadores, TetoDePoder) {
  const Validador v5{25};
  // Three validators of 100: a fourth may have at most 150 outside the pilots.
  monta(4);
  e.Validadores.apaga(v4.chave);
  // With 300 held by the others, 150 of 450 is exactly one third and still allowed; 151 of 451 is
  // more.
  EXPECT_EQ(msg(limitePoder(e, v4.chave, 150)), "ok");
  EXPECT_EQ(msg(limitePoder(e, v4.chave, 151)),
            "20 poder máximo para este validador agora: 150 (nenhum validador novo ou que cresce passa de 1/3 do total)");
  // The pilots also need every validator strictly under a third.
  monta(7);
  e.Validadores.apaga(v4.chave);
  // Here the share must stay below a third: 149 of 449 passes, while 150 of 450 is exactly a third
  // and fails.
  EXPECT_EQ(msg(limitePoder(e, v4.chave, 149)), "ok");
  EXPECT_EQ(msg(limitePoder(e, v4.chave, 150)),
            "20 o piloto precisa de quatro validadores e cada um deve ter menos de um terço do poder");
  // Lowering is never capped; with no other power the cap is 1.
  monta(4);
  EXPECT_EQ(msg(limitePoder(e, v1.chave, 1)), "ok");
  Estado so = NovoEstado("x");
  EXPECT_EQ(msg(limitePoder(so, v5.chave, 1)), "ok");
  EXPECT_EQ(msg(limitePoder(so, v5.chave, 2)),
            "20 poder máximo para este validador agora: 1 (nenhum validador novo ou que cresce passa de 1/3 do total)");
  // Production keeps at least seven.
  monta(8);
  for (uint8_t n = 30; n < 33; n++) e.Validadores.insere(Validador(n).chave, 100);
  ASSERT_EQ(e.Validadores.size(), 7u);
  // Seven validators are present, so setting one to zero would leave six. With the eighth added
  // below, the same change leaves seven and passes.
  EXPECT_EQ(msg(limitePoder(e, v1.chave, 0)),
            "20 adicione um substituto antes de reduzir o conjunto mínimo de produção");
  e.Validadores.insere(Validador(40).chave, 100);
  EXPECT_EQ(msg(limitePoder(e, v1.chave, 0)), "ok");
  // The pilot rule checks the other powers' range.
  e.Validadores.insere(Validador(41).chave, 1001);
  EXPECT_EQ(msg(limitePoder(e, v1.chave, 0)), "20 poder de validador fora do intervalo do piloto");
}

// The address map draws on both validators and operators: v4 is found through its operator record
// alone, and the entry that is not base64 is skipped, giving four addresses.
TEST_F(Operadores, ChavesPorEndereco) {
  e.Validadores.insere("isto não é base64", 5);
  Operador o;
  o.Endereco = a;
  e.Operadores.insere(v4.chave, o);
  e.Validadores.apaga(v4.chave);
  Mapa<std::string> m = chavesPorEndereco(e);
  EXPECT_EQ(m.size(), 4u);
  EXPECT_EQ(*m.busca(v1.endereco), v1.chave);
  EXPECT_EQ(*m.busca(v4.endereco), v4.chave);
  EXPECT_EQ(v1.endereco.size(), 40u);
}

// ---- liveness ----

struct Liveness : Operadores {
  // Writes the record directly, without signature or balance checks. The bond is not taken from
  // the owner's balance, so it is added to the emission to keep the totals equal.
  void opera(const Validador& v, const std::string& dono, uint64_t caucao) {
    Operador o;
    o.Endereco = dono;
    o.Caucao = caucao;
    e.Operadores.insere(v.chave, o);
    e.Emissao += caucao;
  }
  // A vote names the validator by address, not by key. Signed is true/false, absent is false/true,
  // and a vote for no block is false/false.
  VotoBloco voto(const Validador& v, bool assinou, bool ausente, int64_t poder = 100) {
    return VotoBloco{v.endereco, poder, assinou, ausente};
  }
};

TEST_F(Liveness, PartilhaDasTaxas) {
  e.Validadores.insere(v1.chave, 1);
  e.Validadores.insere(v2.chave, 2);
  opera(v1, a, 1000);
  opera(v2, b, 1000);
  opera(v3, a, 1000);
  e.Operadores.altera(v3.chave)->Afastado = 5;
  e.Taxas = 10;
  e.Emissao += 10;
  // v3's operator is removed and v4 has none, so neither shares nor weighs in the divisor. The 10
  // in fees split over power 1 + 2: 10 × 1 / 3 = 3, 10 × 2 / 3 = 6, and 1 stays in the fees.
  const std::vector<VotoBloco> votos = {voto(v1, true, false, 1), voto(v2, true, false, 2),
                                        voto(v3, true, false), voto(v4, true, false)};
  Assinaturas(e, votos, {}, false, e.Tempo);
  EXPECT_EQ(e.Taxas, 10u);  // a block without transactions shares nothing
  const uint64_t sa = e.Saldo(a), sb = e.Saldo(b);
  Assinaturas(e, votos, {}, true, e.Tempo);
  EXPECT_EQ(e.Saldo(a), sa + 3);
  EXPECT_EQ(e.Saldo(b), sb + 6);
  EXPECT_EQ(e.Taxas, 1u);
  EXPECT_EQ(busca(e.Operadores, v2.chave)->Recebido, 6u);
  EXPECT_EQ(busca(e.Operadores, v3.chave)->Recebido, 0u);
  conserva();
}

TEST_F(Liveness, AusenciasAteOLimite) {
  e.Params.MaxAusencias = 100;
  opera(v1, a, 1000000);
  for (int i = 0; i < 50; i++) Assinaturas(e, {voto(v1, false, true)}, {}, false, e.Tempo);
  EXPECT_EQ(*e.Ausencias.busca(v1.chave), 50);
  // A vote for no block between absences starts the count again.
  Assinaturas(e, {voto(v1, false, false)}, {}, false, e.Tempo);
  EXPECT_FALSE(e.Ausencias.contains(v1.chave));
  for (int i = 0; i < 99; i++) Assinaturas(e, {voto(v1, false, true)}, {}, false, e.Tempo);
  EXPECT_EQ(*e.Ausencias.busca(v1.chave), 99);
  EXPECT_TRUE(e.Validadores.contains(v1.chave));
  // Emptied so that the zero-power entry checked below can only come from the hundredth absence.
  e.novosValidadores.clear();
  // The extra 7 seconds separate the time passed in from the state's clock, showing which one
  // Afastado records.
  Assinaturas(e, {voto(v1, false, true)}, {}, false, e.Tempo + 7);
  // The hundredth: 10 % of the bond, out of the set, count cleared.
  EXPECT_FALSE(e.Ausencias.contains(v1.chave));
  EXPECT_FALSE(e.Validadores.contains(v1.chave));
  EXPECT_EQ(*e.novosValidadores.busca(v1.chave), 0);
  const Operador& o = *busca(e.Operadores, v1.chave);
  EXPECT_EQ(o.Caucao, 900000u);
  EXPECT_EQ(o.Afastado, e.Tempo + 7);
  EXPECT_EQ(o.Motivo, "ficou fora do ar por muito tempo");
  EXPECT_EQ(e.Taxas, 100000u);
  // Out of the set, its votes no longer count.
  Assinaturas(e, {voto(v1, false, true)}, {}, false, e.Tempo);
  EXPECT_FALSE(e.Ausencias.contains(v1.chave));
  conserva();
}

// Under protocol 8 absences carry no fine or removal, and the count stops at the limit: 150 calls
// leave 100.
TEST_F(Liveness, ProducaoSoConta) {
  monta(8);
  e.Params.MaxAusencias = 100;
  opera(v1, a, 1000000);
  for (int i = 0; i < 150; i++) Assinaturas(e, {voto(v1, false, true)}, {}, false, e.Tempo);
  EXPECT_EQ(*e.Ausencias.busca(v1.chave), 100);
  EXPECT_TRUE(e.Validadores.contains(v1.chave));
  EXPECT_EQ(busca(e.Operadores, v1.chave)->Caucao, 1000000u);
}

TEST_F(Liveness, AssinaturaDupla) {
  opera(v1, a, 1000000);
  // The second list holds the addresses accused of double signing; "ffff" belongs to no validator
  // and changes nothing. The whole bond of 1000000 goes to the fees.
  Assinaturas(e, {voto(v1, true, false)}, {v1.endereco, "ffff"}, true, e.Tempo);
  const Operador& o = *busca(e.Operadores, v1.chave);
  EXPECT_EQ(o.Caucao, 0u);
  EXPECT_EQ(o.Motivo, "assinou dois blocos diferentes na mesma altura");
  EXPECT_FALSE(e.Validadores.contains(v1.chave));
  EXPECT_EQ(e.Taxas, 1000000u);  // its vote is ignored: no share
  conserva();
  // A removed operator is not fined again.
  Assinaturas(e, {}, {v1.endereco}, false, e.Tempo);
  EXPECT_EQ(e.Taxas, 1000000u);

  // The only validator with power keeps it, though fined.
  monta(4);
  // v1 is now the sole validator, and removing it would leave an empty set.
  for (const Validador* v : {&v2, &v3, &v4}) e.Validadores.apaga(v->chave);
  opera(v1, a, 1000);
  Assinaturas(e, {}, {v1.endereco}, false, e.Tempo);
  EXPECT_TRUE(e.Validadores.contains(v1.chave));
  EXPECT_EQ(busca(e.Operadores, v1.chave)->Caucao, 0u);
  EXPECT_NE(busca(e.Operadores, v1.chave)->Afastado, 0);

  // Production: a key without operator gets a removed record.
  monta(8);
  Assinaturas(e, {}, {v2.endereco}, false, 1);
  const Operador& r = *busca(e.Operadores, v2.chave);
  EXPECT_EQ(r.Afastado, 1);
  EXPECT_EQ(r.Endereco, "");
  EXPECT_FALSE(e.Validadores.contains(v2.chave));
}

TEST_F(Liveness, RetencaoNaProducao) {
  monta(8);
  opera(v1, a, 1000);
  Assinaturas(e, {}, {v1.endereco}, false, e.Tempo);
  // Fined whole, so no bond left to retain.
  EXPECT_EQ(busca(e.Operadores, v1.chave)->UltimaAlturaAtiva, 0);
  opera(v2, b, 1000);
  e.Params.MultaAusenciaBP = 1;
  // A fine of 1000 × 1 / 10000 rounds down to 0, so a bond remains and the record gets its last
  // active height, 50 + 2 = 52.
  punir(e, v2.chave, 1, "teste", e.Tempo);
  EXPECT_EQ(busca(e.Operadores, v2.chave)->UltimaAlturaAtiva, e.Altura + 2);
  EXPECT_EQ(busca(e.Operadores, v2.chave)->Caucao, 1000u);  // 1 bp of 1000 rounds to 0
}

}  // namespace
}  // namespace nuv
