/*
 * Checks the chain state as text, as a hash and as a copy, where the JSON form is the reference
 * for the other two. The hash must equal SHA-256 over a protocol prefix and that JSON, and Copia
 * must give what writing the state, reading it back and completing it would give. Randomly drawn
 * states and edits test this equality, including after text has been cached. Further tests cover
 * reading stored text, the default values of parameters, accounts, addresses and numbered ids, and
 * the text patterns.
 */
#include <gtest/gtest.h>

#include "app/estado/estado.h"
#include "app/base/json/json.h"
#include "app/base/json/leitura.h"
#include "app/base/padroes.h"
#include "tests/unit/aplicacao_fixture.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

// The exact text of an empty state, including field order and the fields left out. The hash is
// taken over these bytes, so reordering a field or writing one more changes the hash of each state
// it appears in.
const char kEstadoNovo[] =
    R"({"dominio_canais":"","protocolo":4,"chain_id":"nuv-teste-1","altura":0,"tempo":0,"emissao":0,)"
    R"("taxas":0,"proximo":1,"prox_proposta":1,"params":{"taxa":1000,"preco_byte_dia":10,)"
    R"("fator_perpetuo":3650,"max_registro_bytes":4096,"blocos_guardados":259200,"dias_acordo_fechado":30,)"
    R"("dias_conta_vazia":30,"votacao_seg":259200,"atraso_seg":86400,"quorum_bp":2000,"aprovacao_bp":6667,)"
    R"("deposito_proposta":10000000},"contas":{},"acordos":{},"registros":{},"propostas":{},"demandas":{},)"
    R"("prox_demanda":1,"validadores":{}})";

TEST(Estado, NovoEstadoBytesExatos) {
  Estado e = NovoEstado("nuv-teste-1");
  EXPECT_EQ(JsonEstado(e), kEstadoNovo);
  EXPECT_EQ(e.Protocolo, 4u);
  EXPECT_FALSE(e.Pioneiros || e.Disponibilidade || e.Economia);
}

TEST(Estado, OrdemDeInsercaoNaoMuda) {
  std::string a = teste::enderecoDe(1), b = teste::enderecoDe(2), c = teste::enderecoDe(3);
  // Both states hold the same entries, added in opposite orders. Nodes must agree on the hash
  // whatever order entries arrived in, so the maps have to be written in an order of their own.
  Estado e1 = teste::EstadoTeste().saldo(a, 1).saldo(b, 2).saldo(c, 3).validador("v2", 1).validador("v1", 2).estado();
  Estado e2 = teste::EstadoTeste().saldo(c, 3).saldo(b, 2).saldo(a, 1).validador("v1", 2).validador("v2", 1).estado();
  EXPECT_EQ(JsonEstado(e1), JsonEstado(e2));
  EXPECT_EQ(Hash(e1), Hash(e2));
  std::string j = JsonEstado(e1);
  // Equality alone would also hold for some other fixed order; this pins the ascending one.
  EXPECT_LT(j.find("\"v1\""), j.find("\"v2\""));
}

TEST(Estado, CamposOmitidosEParametrosEfetivos) {
  Estado e = NovoEstado("x");
  // A counter moved on to 2 is written, while prox_grupo, left as it started, is not. A parameter
  // of 0 is dropped from the text, and the closing brace in the expected fine shows that it comes
  // last among the parameters.
  e.ProxRecurso = 2;
  e.Params.MaxAusencias = 0;
  e.Params.MultaAusenciaBP = 7;
  e.Recursos.garante("r1") = Recurso{};
  std::string j = JsonEstado(e);
  EXPECT_NE(j.find(R"("prox_recurso":2)"), std::string::npos);
  EXPECT_EQ(j.find("max_ausencias"), std::string::npos);
  EXPECT_NE(j.find(R"("multa_ausencia_bp":7})"), std::string::npos);
  EXPECT_NE(j.find(R"("recursos":{"r1":{"id":"","dono":"")"), std::string::npos);
  EXPECT_EQ(j.find("prox_grupo"), std::string::npos);
}

TEST(Estado, NumerosEntreAspasDosCanais) {
  // Channel and policy numbers travel as quoted decimal strings, negative ones included. Zero is
  // still written, as revogada_em shows, and reading is strict about the form: a bare 5 is refused
  // where "5" is required.
  Canal c;
  c.ID = "c1";
  c.LoteUnidades = 5;
  c.Inicio = -3;
  c.Regra.Versao = 2;
  c.UltimoRecibo.emplace();
  PoliticaApp p;
  p.Versao = 1;
  p.RevogadaEm = 0;
  std::string jc = json::paraJson(c), jp = json::paraJson(p);
  EXPECT_NE(jc.find(R"("lote_unidades":"5")"), std::string::npos);
  EXPECT_NE(jc.find(R"("inicio":"-3")"), std::string::npos);
  EXPECT_NE(jc.find(R"("regra":{"formato":"","texto":"","hash":"","versao":"2")"), std::string::npos);
  EXPECT_NE(jc.find(R"("ultimo_recibo":{"texto":"")"), std::string::npos);
  EXPECT_NE(jp.find(R"("versao":"1")"), std::string::npos);
  EXPECT_NE(jp.find(R"("revogada":false,"revogada_em":"0")"), std::string::npos);
  Canal lido;
  ASSERT_TRUE(json::le(jc, lido).ok());
  EXPECT_EQ(lido, c);
  EXPECT_FALSE(json::le(R"({"lote_unidades":5})", lido).ok());  // must be quoted
}

TEST(Estado, Acessores) {
  struct Caso {
    int64_t valor;
    int64_t janela, maxSessao, maxAus, multa;
  };
  // Zero and negative values both mean not set and give the default, while any positive value,
  // even 1, is returned as is. All four fields take the same number in each row, so an accessor
  // reading the wrong default shows up at once.
  const Caso casos[] = {
      {0, 600, 30, 8640, 1000},
      {-5, 600, 30, 8640, 1000},
      {1, 1, 1, 1, 1},
      {77, 77, 77, 77, 77},
  };
  for (const auto& c : casos) {
    Parametros p = ParametrosPadrao();
    p.JanelaFechamentoSeg = p.MaxSessaoDias = p.MaxAusencias = p.MultaAusenciaBP = c.valor;
    EXPECT_EQ(p.janelaFechamento(), c.janela) << c.valor;
    EXPECT_EQ(p.maxSessaoDias(), c.maxSessao) << c.valor;
    EXPECT_EQ(p.maxAusencias(), c.maxAus) << c.valor;
    EXPECT_EQ(p.multaAusenciaBP(), c.multa) << c.valor;
  }
  Parametros p = ParametrosPadrao();
  EXPECT_EQ(p.aluguelRecursoDia(), 10000u);
  EXPECT_EQ(p.caucaoValidador(), 50000000u);
  p.AluguelRecursoDia = 3;
  p.CaucaoValidador = 4;
  EXPECT_EQ(p.aluguelRecursoDia(), 3u);
  EXPECT_EQ(p.caucaoValidador(), 4u);
}

TEST(Estado, HashComPrefixoDoProtocolo) {
  struct Caso {
    uint64_t protocolo;
    const char* prefixo;
  };
  // Protocols 4 to 8 have a prefix of their own, and numbers outside that range (0, 3 and 9 here)
  // fall back to that of protocol 4. The prefix length is 15 bytes in each case, counting the
  // newline.
  const Caso casos[] = {{4, "nuv-estado-v4:\n"}, {5, "nuv-estado-v5:\n"}, {6, "nuv-estado-v6:\n"},
                        {7, "nuv-estado-v7:\n"}, {8, "nuv-estado-v8:\n"}, {0, "nuv-estado-v4:\n"},
                        {3, "nuv-estado-v4:\n"}, {9, "nuv-estado-v4:\n"}};
  for (const auto& c : casos) {
    Estado e = teste::EstadoTeste().protocolo(c.protocolo).saldo(teste::enderecoDe(1), 5).estado();
    EXPECT_EQ(PrefixoHash(c.protocolo).size(), 15u);
    EXPECT_EQ(Hash(e), sha256(std::string(c.prefixo) + JsonEstado(e))) << c.protocolo;
  }
  Estado e4 = NovoEstado("x");
  Estado e5 = NovoEstado("x");
  e5.Protocolo = 5;
  // These two differ in both the prefix and the protocol field inside the JSON, so equal content
  // under two protocols cannot share a hash.
  EXPECT_NE(Hash(e4), Hash(e5));
}

TEST(Estado, HashDeEstadoGrandeEmPedacos) {
  // Over the writer's buffer, so the hash is fed in several pieces.
  Estado e = teste::estadoGrande(5000);
  std::string j = JsonEstado(e);
  // Guards the purpose of the test: if the sample state shrank below 524288 bytes, the text might
  // fit in one piece and the comparison with the one-shot hash would prove less.
  ASSERT_GT(j.size(), size_t(1) << 19);
  EXPECT_EQ(Hash(e), sha256("nuv-estado-v4:\n" + j));
}

TEST(Estado, SaldoEConta) {
  Estado e = NovoEstado("x");
  e.Tempo = 777;
  std::string a = teste::enderecoDe(1);
  // Asking for a balance must not create an account, which the next line confirms. Only conta
  // creates one, stamped with the state's current time.
  EXPECT_EQ(e.Saldo(a), 0u);
  EXPECT_TRUE(e.Contas.empty());
  Conta& c = e.conta(a);
  EXPECT_EQ(c.Ultimo, 777);
  EXPECT_EQ(c.Saldo, 0u);
  c.Saldo = 9;
  EXPECT_EQ(e.Saldo(a), 9u);
  e.Tempo = 900;
  EXPECT_EQ(e.conta(a).Ultimo, 777);  // an existing account is returned as is
  // A key may be present with no value, as when the JSON holds null. Saldo reads it as zero, and
  // conta turns it into a real account stamped with the current time, 900.
  e.Contas.garante("nulo") = std::nullopt;
  EXPECT_EQ(e.Saldo("nulo"), 0u);
  EXPECT_EQ(e.conta("nulo").Ultimo, 900);
}

TEST(Estado, Enderecos) {
  std::array<uint8_t, 32> zero{};
  EXPECT_EQ(Endereco(zero.data(), zero.size()), "nuv166687aadf862bd776c8fc18b8e9f8e2008971485");
  std::string a = teste::enderecoDe(1);
  EXPECT_TRUE(EnderecoValido(a));
  struct Caso {
    std::string texto;
    bool valido;
  };
  const std::string hex40(40, 'a');
  // A valid address is nuv1 in lower case followed by exactly 40 lowercase hexadecimal digits. One
  // digit more or less, a capital letter or a g is refused.
  const Caso casos[] = {
      {"nuv1" + hex40, true},
      {"nuv1" + std::string(40, '0'), true},
      {"nuv1" + std::string(39, 'a') + "A", false},
      {"nuv1" + std::string(39, 'a'), false},
      {"nuv1" + std::string(41, 'a'), false},
      {"nuv1" + std::string(39, 'a') + "g", false},
      {"NUV1" + hex40, false},
      {"nuv2" + hex40, false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(EnderecoValido(c.texto), c.valido) << c.texto;
}

TEST(Estado, Numero) {
  struct Caso {
    const char* id;
    int64_t n;
  };
  // The number must fill all the text after a known prefix, so a1x gives 0, while leading zeros
  // and a minus sign are accepted. One past INT64_MAX gives 0 instead of being clamped. A result
  // of 0 therefore does not tell a bad id from a number that is zero.
  const Caso casos[] = {{"a12", 12}, {"s7", 7}, {"x9", 0},       {"a", 0},    {"", 0},
                        {"r10", 10}, {"g2", 2}, {"pd3", 3},      {"a-4", -4}, {"a1x", 0},
                        {"a007", 7}, {"disp-1", 0}, {"a9223372036854775807", INT64_MAX},
                        {"a9223372036854775808", 0}, {"a-9223372036854775808", INT64_MIN}};
  for (const auto& c : casos) EXPECT_EQ(numero(c.id), c.n) << c.id;
}

// The slow reference for Copia: write the state, read it into a fresh one, then complete it.
// Starting from NovoEstado matters because a field omitted from the text keeps whatever the target
// already held.
Estado porJson(const Estado& e) {
  Estado r = NovoEstado(e.ChainID);
  auto st = LeEstado(JsonEstado(e), r);
  EXPECT_TRUE(st.ok()) << st.erro().texto;
  completa(r);
  return r;
}

TEST(Estado, CopiaIgualAIdaEVoltaEmEstadosSorteados) {
  for (uint64_t semente = 1; semente <= 300; ++semente) {
    Estado e = teste::estadoAleatorio(semente);
    Estado c = Copia(e);
    Estado r = porJson(e);
    ASSERT_EQ(JsonEstado(c), JsonEstado(r)) << "semente " << semente;
    // Comparing the states as well as their text catches differences the JSON does not show, such
    // as an omitted map that is null on one side and empty on the other.
    ASSERT_TRUE(c == r) << "semente " << semente;
    // Pending validator changes are not part of the JSON, so a copy has to drop them to match the
    // round trip.
    EXPECT_TRUE(c.novosValidadores.empty());
    // A copy is already in normal form: copying it again changes nothing.
    ASSERT_EQ(JsonEstado(Copia(c)), JsonEstado(c)) << "semente " << semente;
  }
}

// Changes as a block makes them, some leaving entries out of normal form
// (invalid UTF-8, lists made but empty) and some keys that are not UTF-8.
void muda(Estado& e, uint64_t semente) {
  // The draws depend only on the seed, so two equal states given the same seed receive the same 60
  // edits. That is what lets the test below compare their results.
  teste::Sorteio s(semente);
  for (int i = 0; i < 60; ++i) {
    switch (s.ate(6)) {
      case 0:
        e.conta(s.moeda(4) ? s.texto(6) : s.endereco()).Saldo = s.u64();
        break;
      case 1:
      case 2: {
        // A random address rarely matches an account, so the first key at or after it is taken. If
        // there is none, the step is skipped.
        auto it = e.Contas.lower_bound(s.endereco());
        if (it == e.Contas.end()) break;
        // The key is copied into a string of its own before altera changes the map, so it does not
        // rely on storage reached through the iterator.
        const std::string k(it->first);
        auto& c = e.Contas.altera(k);
        if (!c) c.emplace();
        c->Nonce += 1;
        if (s.moeda()) {
          if (!c->Rep) c->Rep.emplace();
          c->Rep->Parceiros.cria();
          if (s.moeda()) c->Rep->Parceiros.push_back(s.texto(4));
        }
        break;
      }
      case 3: {
        auto it = e.Contas.lower_bound(s.endereco());
        if (it != e.Contas.end()) e.Contas.apaga(std::string(it->first));
        break;
      }
      case 4:
        e.Registros.insere(s.endereco() + "/r", Registro{"d", s.texto(5), s.texto(8), 1, 2, 3});
        break;
      default:
        // Removes many entries in one pass, whichever part of the map they are in, where the other
        // cases touch one key at a time. Null entries are kept, since the test on the balance
        // needs an account.
        e.Contas.apagaSe([&](std::string_view, const std::optional<Conta>& c) { return c && c->Saldo % 7 == 3; });
        break;
    }
  }
}

// The JSON text the leaves cache and the copy that shares what is already in
// normal form: after changes, the state writes what one never written
// writes, and its copy is still exactly the JSON round trip.
TEST(Estado, CacheEFormaNormalDepoisDeMudancas) {
  for (uint64_t semente = 1; semente <= 60; ++semente) {
    Estado e = Copia(teste::estadoAleatorio(semente));
    // Adds up to 200 more accounts, so the later edits leave much of the map unchanged and there
    // is cached text to reuse next to text that must be rebuilt.
    for (int i = 0; i < 200; ++i) e.conta(teste::Sorteio(semente * 1000 + i).endereco()).Saldo = uint64_t(i);
    Estado base = Copia(e);
    const std::string antes = JsonEstado(base);  // fills the caches
    // This copy comes from a state that has already been written, the next one from a state that
    // has not. After the same edits, a cached piece that was not discarded would make their texts
    // differ.
    Estado a = Copia(base);
    Estado b = Copia(e);  // never written
    muda(a, semente);
    muda(b, semente);
    ASSERT_EQ(JsonEstado(a), JsonEstado(b)) << "semente " << semente;
    Estado c = Copia(a);
    Estado r = porJson(a);
    ASSERT_EQ(JsonEstado(c), JsonEstado(r)) << "semente " << semente;
    ASSERT_TRUE(c == r) << "semente " << semente;
    // The source of the copies is untouched.
    ASSERT_EQ(JsonEstado(base), antes);
    // Again on the copy, now from its caches.
    muda(c, semente + 1);
    // The round-trip state gets the same edits as the copy, so it stays a valid reference for the
    // second round.
    muda(r, semente + 1);
    ASSERT_EQ(JsonEstado(c), JsonEstado(r)) << "semente " << semente;
    ASSERT_TRUE(Copia(c) == porJson(c)) << "semente " << semente;
  }
}

TEST(Estado, CopiaIndependente) {
  std::string a = teste::enderecoDe(1), b = teste::enderecoDe(2);
  Estado e = teste::EstadoTeste().saldo(a, 10).estado();
  e.conta(a).Rep.emplace();
  e.conta(a).Rep->Parceiros = {b};
  Acordo ac;
  ac.ID = "a1";
  ac.Etapas = {Etapa{"pendente", "", 0, 0, 0}};
  e.Acordos.garante("a1") = ac;
  Proposta p;
  p.Votos.cria();
  p.Votos.garante(a) = Voto{"sim", 3};
  e.Propostas.garante("p1") = p;
  e.Economia.emplace();
  e.Economia->Bloqueios.garante(a) = BloqueioInicial{5, 0, 0, 0};
  // Taken before the copy, this text is the witness: each edit below reaches a different nested
  // container of the copy, from a list inside an account to a vote inside a proposal, and none may
  // show in the source.
  const std::string antes = JsonEstado(e);

  Estado c = Copia(e);
  // The source is already in normal form, so the copy must write the same text. States that are
  // not may differ, as the next test shows.
  ASSERT_EQ(JsonEstado(c), antes);
  c.conta(a).Saldo = 99;
  c.conta(a).Rep->Parceiros.push_back("outro");
  c.conta(a).Rep->Parceiros[0] = "mudado";
  c.Acordos.garante("a1")->Etapas[0].Estado = "paga";
  c.Acordos.garante("a1")->Etapas.push_back(Etapa{});
  c.Propostas.garante("p1")->Votos.garante(a).Peso = 4;
  c.Economia->Bloqueios.garante(a).Liberado = 1;
  c.conta(b).Saldo = 1;
  EXPECT_EQ(JsonEstado(e), antes);
  EXPECT_NE(JsonEstado(c), antes);
}

TEST(Estado, CopiaNormalizaComoAIdaEVolta) {
  Estado e = NovoEstado("x");
  e.Contas.clear();
  e.Contas.nulo = true;  // required map written as null
  // Neither string is valid UTF-8: the first is a stray byte, the second ends in the middle of a
  // character. Each bad part becomes one replacement character, EF BF BD, just as writing and
  // reading the JSON would make it.
  e.Registros.garante("k") = Registro{"d", "\xFF", "a\xC3", 1, 2, 3};
  e.Grupos.garante("g1") = Grupo{};  // maps never made: written as null
  e.Demandas.garante("d1") = Demanda{};
  e.Demandas.garante("d1")->Lances.cria();  // written as []
  e.Sessoes.clear();
  e.Sessoes.nulo = true;  // omitted when empty: keeps the fresh map
  e.novosValidadores.garante("v") = 10;
  Estado c = Copia(e);
  EXPECT_TRUE(c.novosValidadores.empty());
  EXPECT_FALSE(c.Contas.ehNulo());
  EXPECT_FALSE(c.Sessoes.ehNulo());
  EXPECT_EQ(c.Registros.garante("k")->Chave, "\xEF\xBF\xBD");
  EXPECT_EQ(c.Registros.garante("k")->Dados, "a\xEF\xBF\xBD");
  // Only the maps at the top of the state are filled in. Inside an entry, a map that was null
  // stays null and a list that was made but is empty stays an empty list, because the text tells
  // them apart as null and [].
  EXPECT_TRUE(c.Grupos.garante("g1")->Membros.ehNulo());
  EXPECT_FALSE(c.Demandas.garante("d1")->Lances.ehNulo());
  std::string j = JsonEstado(c);
  EXPECT_NE(j.find(R"("membros":null,"convites":null)"), std::string::npos);
  EXPECT_NE(j.find(R"("lances":[])"), std::string::npos);
  EXPECT_EQ(JsonEstado(porJson(e)), j);
}

TEST(Estado, LeituraDoEstadoGravado) {
  Estado e = teste::EstadoTeste().saldo(teste::enderecoDe(1), 5).estado();
  std::string j = JsonEstado(e);
  Estado lido;
  ASSERT_TRUE(LeEstado(j, lido).ok());
  EXPECT_EQ(JsonEstado(lido), j);

  // A required map written as null reads as absent; completa changes the hash.
  std::string comNulo = R"({"chain_id":"x","contas":null,"acordos":{"a1":null},"extra":[1]})";
  Estado n;
  ASSERT_TRUE(LeEstado(comNulo, n).ok());
  EXPECT_TRUE(n.Contas.ehNulo());
  // A null entry keeps its key but holds no value, so the count is 1 while the optional is empty.
  // The unknown key extra is ignored by default, which is why this read succeeds.
  ASSERT_EQ(n.Acordos.count("a1"), 1u);
  EXPECT_FALSE(n.Acordos.garante("a1").has_value());
  // A null map and an empty one are written differently, so filling in the missing maps changes
  // the hashed text.
  Digest antes = Hash(n);
  completa(n);
  EXPECT_NE(Hash(n), antes);

  json::OpcoesLeitura estrito;
  estrito.recusaDesconhecidas = true;
  Estado s;
  EXPECT_FALSE(LeEstado(comNulo, s, estrito).ok());
  EXPECT_FALSE(LeEstado(j + " {}", s, estrito).ok());
  // A negative balance is refused even without the strict option, as the field is unsigned.
  EXPECT_FALSE(LeEstado(R"({"contas":{"a":{"saldo":-1}}})", s).ok());
}

// A text read where it lies, with whatever lies past its end, reads as the
// same text copied: the same state or the same error.
TEST(Estado, LeituraNoLugarIgualACopia) {
  Estado e = teste::EstadoTeste().saldo(teste::enderecoDe(1), 5).saldo(teste::enderecoDe(2), 7).estado();
  const std::string j = JsonEstado(e);
  const std::vector<std::string> textos = {
      j,
      j.substr(0, j.size() - 1),                       // truncated before the last brace
      j.substr(0, j.size() / 2),                       // truncated mid-way
      j.substr(0, j.rfind(':') + 2),                   // ends inside a number
      j + " {}",                                       // data after the value
      R"({"contas":{"a\u00e9":{"saldo":12}}})",       // escape in a key
      R"({"contas":{"a":{"saldo":1)",                  // ends in the number itself
      "{\"chain_id\":\"\xff\"}",                      // invalid UTF-8, replaced first
  };
  for (const std::string& t : textos) {
    // Each filler is a character that would mean something if it were taken as part of the text: a
    // digit extends a number, a quote ends a string and a brace closes an object.
    for (char lixo : {'9', '"', '}', '\0'}) {
      std::string comFolga(t.size() + arquivos::kFolgaLeitura, lixo);
      std::memcpy(comFolga.data(), t.data(), t.size());
      comFolga.resize(t.size());  // keeps the capacity and the bytes past the end
      ASSERT_GE(comFolga.capacity(), t.size() + arquivos::kFolgaLeitura);
      Estado a, b;
      Status sa = LeEstado(std::string_view(t), a);
      Status sb = LeEstado(json::TextoComFolga(comFolga), b);
      // The read through string_view is the reference. Both must agree on success, and then on
      // either the state or the exact error, so a truncated text cannot be rescued by bytes beyond
      // its end.
      ASSERT_EQ(sa.ok(), sb.ok()) << t;
      if (!sa.ok()) {
        EXPECT_EQ(sa.erro().texto, sb.erro().texto) << t;
      } else {
        EXPECT_EQ(JsonEstado(a), JsonEstado(b)) << t;
      }
    }
  }
  // A string without the room is copied; a file read leaves the room.
  std::string justa = j;
  justa.shrink_to_fit();
  Estado c;
  ASSERT_TRUE(LeEstado(json::TextoComFolga(justa), c).ok());
  EXPECT_EQ(JsonEstado(c), j);
  teste::app::DirTemporario dir("leitura-no-lugar");
  std::filesystem::create_directories(dir.str());
  const std::string arq = dir.str() + "/estado.json";
  ASSERT_TRUE(arquivos::gravaAtomico(arq, j).ok());
  auto lido = arquivos::le(arq);
  ASSERT_TRUE(lido.ok());
  EXPECT_EQ(lido.valor(), j);
  // The file reader leaves spare capacity behind the text, so its result can be parsed in place
  // without a further copy.
  EXPECT_GE(lido.valor().capacity(), j.size() + arquivos::kFolgaLeitura);
}

// Patterns must match the whole text, so even a final newline is refused. Names are measured in
// characters, not bytes: 60 times ç is accepted although it takes 120 bytes, 61 is refused, and a
// single ç is too short despite its two bytes.
TEST(Padroes, Tabelas) {
  struct Caso {
    // A reference, because RE2 objects cannot be copied; the pattern functions must return objects
    // that outlive the table.
    const RE2& re;
    std::string texto;
    bool casa;
  };
  const Caso casos[] = {
      {reChave(), "notas.v1_x-y", true},
      {reChave(), "Notas", false},
      {reChave(), std::string(64, 'a'), true},
      {reChave(), std::string(65, 'a'), false},
      {reChave(), "", false},
      {reNome(), "Ação 1 (teste)/x", true},
      {reNome(), "日本語", true},
      {reNome(), "a", false},
      {reNome(), "ç", false},
      {reNome(), "çç", true},
      {reNome(), [] { std::string s; for (int i = 0; i < 60; ++i) s += "ç"; return s; }(), true},
      {reNome(), [] { std::string s; for (int i = 0; i < 61; ++i) s += "ç"; return s; }(), false},
      {reNome(), "ab\xF0\x9F\x98\x80", false},
      {reNome(), "ab\n", false},
      {reNome(), "a\xFF", false},
      {rePerfil(), "arquivos/1", true},
      {rePerfil(), "cpu/1000", false},
      {reVersao(), "0.7.0", true},
      {reVersao(), "1.2", false},
      {reVersao(), "1.2.3\n", false},
      {reSha(), std::string(64, 'f'), true},
      {reSha(), std::string(64, 'F'), false},
      {reGrupoPioneiro(), "a", true},
      {reGrupoPioneiro(), "1a", false},
      {reSessaoPioneiro(), "s1", true},
      {reSessaoPioneiro(), "s01", false},
      {reDisponibilidadeRecurso(), "r10", true},
      {reDisponibilidadeRecurso(), "r0", false},
      {reDisponibilidadeID(), "disp-" + std::string(64, 'a'), true},
      {reDisponibilidadeDigest(), std::string(63, 'a'), false},
  };
  for (const auto& c : casos) EXPECT_EQ(casa(c.re, c.texto), c.casa) << c.re.pattern() << " " << c.texto;
  // The sizes are fixed on purpose, so adding or removing a unit or a parameter limit requires a
  // matching change here.
  EXPECT_EQ(unidades().size(), 4u);
  EXPECT_TRUE(unidades().count("byte"));
  EXPECT_EQ(limitesParam().size(), 18u);
  EXPECT_EQ(limitesParam().at("quorum_bp").Min, 500);
}

}  // namespace
}  // namespace nuv
