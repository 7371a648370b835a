// The launcher's pure routines for joining a network and for the production
// ceremony: the canonical genesis hash, the independent-RPC rule, the peer
// list and the manifest checks.
#include <sodium.h>

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/base/cripto.h"
#include "app/base/json/leitura.h"
#include "lancador/lancador.h"
#include "lancador/producao.h"

namespace nuv::lancador {
namespace {

// Lets the tables below hold readable canonical text instead of digests. The hash covers the exact
// bytes given.
std::string hashDe(std::string_view canonico) {
  Digest d = sha256(canonico);
  return hexMinusculoDe(d.data(), d.size());
}

// Each case pairs an input with the text whose hash it must produce. Together they fix the form:
// keys in byte order ("B" before "a"), no spacing, numbers as written (1.50 stays 1.50), the last
// of two equal keys kept, and <, > and & escaped.
TEST(HashGenese, FormaCanonica) {
  struct Caso {
    const char* genese;
    const char* canonico;
  } casos[] = {
      {R"({"b":1,"a":[true,null,"x"]})", R"({"a":[true,null,"x"],"b":1})"},
      {"{\n  \"a\" : 1.50 ,\n\t\"B\": -0e3 }\n\n", R"({"B":-0e3,"a":1.50})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"t":"<&>","u":"\u00e7\u2028"})", R"({"t":"\u003c\u0026\u003e","u":"ç\u2028"})"},
      // Invalid UTF-8 is written as the replacement character's escape.
      {"{\"x\":\"a\xffz\"}", "{\"x\":\"a\\ufffdz\"}"},
      {R"({"n":123456789012345678901234567890})", R"({"n":123456789012345678901234567890})"},
      {R"({"z":{"d":[],"c":{}},"y":"")", nullptr},
  };
  // A null canonico marks input that must be refused: the last case never closes its outer brace.
  for (const auto& c : casos) {
    auto h = hashGenese(c.genese);
    if (c.canonico == nullptr) {
      EXPECT_FALSE(h.ok()) << c.genese;
      continue;
    }
    ASSERT_TRUE(h.ok()) << c.genese << ": " << h.erro().texto;
    EXPECT_EQ(h.valor(), hashDe(c.canonico)) << c.genese;
  }
  // Blank space after the object is fine, as the second case above shows, but a further value or a
  // stray word is not, even on a new line.
  for (const char* depois : {R"({"a":1} {"b":2})", R"({"a":1} x)", "{\"a\":1}\n0"}) {
    auto h = hashGenese(depois);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.erro().texto, "conteúdo após a gênese") << depois;
  }
  // Any value changes the hash; spacing and order do not.
  EXPECT_NE(hashGenese(R"({"a":1})").valor(), hashGenese(R"({"a":1.0})").valor());
  EXPECT_EQ(hashGenese(R"({"a":1,"b":"x"})").valor(), hashGenese("{ \"b\" : \"x\" ,\n \"a\":1 }").valor());
}

TEST(RpcsIndependentes, Tabela) {
  const char* invalido = "RPC inválido: use http(s) sem credenciais, consulta ou fragmento";
  const char* poucos = "state sync exige pelo menos dois RPCs de operadores independentes";
  // An empty erro means the list must be accepted and come out as saida, in the given order.
  struct Caso {
    const char* lista;
    std::vector<std::string> saida;
    std::string erro;
  } casos[] = {
      {"http://a:26657,https://b", {"http://a:26657", "https://b"}, ""},
      {" HTTP://A.Exemplo:26657/ , https://b.exemplo:443//rpc// ", {"http://a.exemplo:26657", "https://b.exemplo//rpc"}, ""},
      {"http://a:80,http://b:8080/x", {"http://a", "http://b:8080/x"}, ""},
      {"http://[::1]:26657,http://127.0.0.1:26657", {"http://[::1]:26657", "http://127.0.0.1:26657"}, ""},
      {"http://a:26657", {}, poucos},
      {"http://a:80,http://a", {}, "RPCs repetidos no mesmo host/porta: a"},
      {"https://a:443,https://A", {}, "RPCs repetidos no mesmo host/porta: a"},
      {"http://a:9,https://a:9", {}, "RPCs repetidos no mesmo host/porta: a:9"},
      {"http://a,https://a", {}, "RPCs repetidos no mesmo host/porta: a"},
      {"http://u:s@a,http://b", {}, invalido},
      {"http://a?x=1,http://b", {}, invalido},
      {"http://a#f,http://b", {}, invalido},
      {"ftp://a,http://b", {}, invalido},
      {"a:26657,http://b", {}, invalido},
      {"http://,http://b", {}, invalido},
      {"http://a,,http://b", {}, invalido},
      {"http://a:porta,http://b", {}, invalido},
      {"http://a b,http://b", {}, invalido},
  };
  for (const auto& c : casos) {
    auto r = rpcsIndependentes(c.lista);
    if (c.erro.empty()) {
      ASSERT_TRUE(r.ok()) << c.lista << ": " << r.erro().texto;
      EXPECT_EQ(r.valor(), c.saida) << c.lista;
    } else {
      ASSERT_FALSE(r.ok()) << c.lista;
      EXPECT_EQ(r.erro().texto, c.erro) << c.lista;
    }
  }
}

// A peer is a 40-digit hexadecimal id, @, a host and a port from 1 to 65535. The same id twice is
// refused even at different addresses, and a trailing comma counts as an empty peer.
TEST(ParesProducao, Tabela) {
  // id2 ends in a capital F to show that either letter case is accepted. The wrong lengths below,
  // 38 and 42, are even, so they would still decode as whole bytes and only a length check refuses
  // them.
  const std::string id(40, 'a'), id2 = std::string(39, '0') + "F";
  struct Caso {
    std::string pares;
    bool ok;
  } casos[] = {
      {id + "@10.0.0.1:26656", true},
      {id + "@h:1," + id2 + "@outro.exemplo:65535", true},
      {"", false},
      {id + "10.0.0.1:26656", false},
      {std::string(38, 'a') + "@h:1", false},
      {std::string(42, 'a') + "@h:1", false},
      {std::string(39, 'a') + "g@h:1", false},
      {id + "@h:0", false},
      {id + "@h:65536", false},
      {id + "@h:", false},
      {id + "@:1", false},
      {id + "@h h:1", false},
      {id + "@h\t:1", false},
      {id + "@h:1," + id + "@g:2", false},
      {id + "@h:1,", false},
      {id + "@h:+1", false},
  };
  for (const auto& c : casos) EXPECT_EQ(paresProducao(c.pares), c.ok) << c.pares;
}

// Gives a repeatable key for each n: the bytes n, n+1, up to n+31. Different values of n give
// different keys, which the tests for repeated and foreign keys rely on. Only the format matters
// here; no private key stands behind it.
std::string chave(uint8_t n) {
  unsigned char bruto[32];
  for (int i = 0; i < 32; ++i) bruto[i] = static_cast<unsigned char>(n + i);
  // The length macro already counts the terminating zero: 44 characters of padded base64 plus one.
  char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, bruto, 32, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

// The pioneer distribution of a ceiling of 100000: 40% sale, 2% free and a
// 4% three-year lock for the founder, a 4% reserve never released, 50% fund.
ManifestoProducao manifesto(int operadores) {
  // The addresses differ only in the last digit, so each part of the distribution can be told
  // apart.
  const std::string venda = "nuv1" + std::string(39, '0') + "1", fundador = "nuv1" + std::string(39, '0') + "2",
                    reserva = "nuv1" + std::string(39, '0') + "3";
  ManifestoProducao m;
  m.genesis_time = "2030-01-02T03:04:05Z";
  m.contas.insere(venda, 40000);
  m.contas.insere(fundador, 2000);
  m.economia.emplace();
  // The parts must add up to this: 40000 for sale, 2000 free, 4000 locked, 4000 in reserve and
  // 50000 in the fund make 100000. Change one and another has to change with it.
  m.economia->Teto = 100000;
  m.economia->Pioneiros.emplace();
  m.economia->Pioneiros->Fundo = 50000;
  m.economia->Pioneiros->CarteiraVenda = venda;
  m.economia->Pioneiros->ContaFundador = fundador;
  m.economia->Pioneiros->ContaReserva = reserva;
  // 1893553445 is genesis_time in Unix seconds and 94608000 is 3 × 365 × 86400. If genesis_time
  // moves, both dates here have to move too.
  m.economia->Bloqueios.insere(fundador, BloqueioInicial{4000, 0, 1893553445, 1893553445 + 94608000});
  m.economia->Bloqueios.insere(reserva, BloqueioInicial{4000, 0, 0, 0});
  for (int i = 0; i < operadores; ++i)
    m.validadores.push_back(ValidadorProducao{"op" + std::to_string(i), chave(static_cast<uint8_t>(i))});
  return m;
}

// Each case makes one change to a valid manifest of seven operators, so a refusal can be traced to
// that change. Cases with a null erro must still be accepted: "fuso" writes the same instant with
// a +03:00 offset, and a fraction of zero is still a whole second.
TEST(PreparaGeneseProducao, TabelaDeRecusas) {
  const char* exige = "a gênese exige horário UTC em segundos, fundo separado e recompensas ainda bloqueadas";
  const char* poucos = "forneça as chaves públicas de pelo menos 7 operadores";
  const char* chaveRuim = "identificação ou chave pública de validador inválida ou repetida";
  struct Caso {
    const char* nome;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*muda)(ManifestoProducao&);
    const char* erro;
  } casos[] = {
      {"válido", [](ManifestoProducao&) {}, nullptr},
      {"fuso", [](ManifestoProducao& m) { m.genesis_time = "2030-01-02T06:04:05+03:00"; }, nullptr},
      {"fração zero", [](ManifestoProducao& m) { m.genesis_time = "2030-01-02T03:04:05.000Z"; }, nullptr},
      {"fração", [](ManifestoProducao& m) { m.genesis_time = "2030-01-02T03:04:05.5Z"; }, exige},
      {"época", [](ManifestoProducao& m) { m.genesis_time = "1970-01-01T00:00:00Z"; }, exige},
      {"antes da época", [](ManifestoProducao& m) { m.genesis_time = "1969-12-31T23:59:59Z"; }, exige},
      {"sem hora", [](ManifestoProducao& m) { m.genesis_time = ""; }, exige},
      {"sem economia", [](ManifestoProducao& m) { m.economia.reset(); }, exige},
      {"sem pioneiros", [](ManifestoProducao& m) { m.economia->Pioneiros.reset(); }, exige},
      {"auditores", [](ManifestoProducao& m) { m.economia->Pioneiros->Auditores.push_back("x"); }, exige},
      {"seis", [](ManifestoProducao& m) { m.validadores.pop_back(); }, poucos},
      {"cento e um",
       [](ManifestoProducao& m) {
         // Replaces the whole manifest, since a hundred and one operators cannot be had by a small
         // edit. Too many operators gets the same message as too few.
         m = manifesto(101);
       },
       poucos},
      {"nome repetido", [](ManifestoProducao& m) { m.validadores[3].operador = "op1"; }, chaveRuim},
      {"chave repetida", [](ManifestoProducao& m) { m.validadores[3].chave_publica = chave(1); }, chaveRuim},
      {"nome vazio", [](ManifestoProducao& m) { m.validadores[0].operador = ""; }, chaveRuim},
      {"nome de 65", [](ManifestoProducao& m) { m.validadores[0].operador = std::string(65, 'x'); }, chaveRuim},
      {"chave sem preenchimento",
       [](ManifestoProducao& m) { m.validadores[0].chave_publica.pop_back(); },
       chaveRuim},
      {"chave de 31 bytes",
       [](ManifestoProducao& m) { m.validadores[0].chave_publica = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="; },
       chaveRuim},
      {"bits soltos", [](ManifestoProducao& m) { m.validadores[0].chave_publica.replace(42, 1, "B"); }, chaveRuim},
  };
  // "bits soltos" is the subtle case: 43 base64 characters carry 258 bits, two more than a 32-byte
  // key. "B" stands for 000001, which sets one of the spare bits, so the text is not the canonical
  // encoding of any key and must be refused.
  for (const auto& c : casos) {
    ManifestoProducao m = manifesto(7);
    c.muda(m);
    auto g = preparaGeneseProducao(m);
    if (c.erro == nullptr) {
      ASSERT_TRUE(g.ok()) << c.nome << ": " << g.erro().texto;
      auto d = g.valor().Descreve();
      EXPECT_EQ(d.chain_id, "nuv-mainnet-1");
      EXPECT_EQ(d.versao_app, 8u);
      // Checked for each accepted case, so the offset and zero-fraction forms must give the same
      // second as the plain one.
      EXPECT_EQ(d.tempo.segundos, 1893553445);
      ASSERT_EQ(d.validadores.size(), 7u);
      EXPECT_EQ(d.validadores[6].nome, "op6");
      EXPECT_EQ(d.validadores[6].poder, 1);
    } else {
      ASSERT_FALSE(g.ok()) << c.nome;
      EXPECT_EQ(g.erro().texto, c.erro) << c.nome;
    }
  }
  // With the case of 101 above, this fixes the upper limit at 100, inclusive.
  auto cem = preparaGeneseProducao(manifesto(100));
  EXPECT_TRUE(cem.ok()) << cem.erro().texto;
}

// Operators compare the genesis by its hash, so two runs over equal manifests must give identical
// bytes, not just equivalent JSON.
TEST(PreparaGeneseProducao, MesmosBytesEEstadoSemContasProprias) {
  auto a = preparaGeneseProducao(manifesto(7));
  auto b = preparaGeneseProducao(manifesto(7));
  ASSERT_TRUE(a.ok() && b.ok());
  auto ja = a.valor().Json(), jb = b.valor().Json();
  ASSERT_TRUE(ja.ok() && jb.ok());
  EXPECT_EQ(ja.valor(), jb.valor());
  std::string app = a.valor().Descreve().app_state;
  EXPECT_EQ(app.find("contas_proprias"), std::string::npos) << app;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(app.rfind("{\"contas\":", 0), 0u) << app;
  EXPECT_NE(app.find("\"quorum_bp\":0"), std::string::npos) << app;
  // The expected ending is 14 characters long; a protocol number of two digits would need 15 here.
  EXPECT_EQ(app.substr(app.size() - 14), "\"protocolo\":8}") << app;
}

// Puts an unknown member at each depth: the top level, inside a list element and inside nested
// objects. The fourth text has only known members but is followed by a second object, which must
// be refused as well.
TEST(ManifestoProducao, MembrosDesconhecidosRecusados) {
  json::OpcoesLeitura op;
  op.recusaDesconhecidas = true;
  for (const char* texto : {
           R"({"genesis_time":"2030-01-02T03:04:05Z","extra":1})",
           R"({"validadores":[{"operador":"a","chave_publica":"x","peso":1}]})",
           R"({"economia":{"teto":1,"pioneiros":{"fundo":1,"outro":2}}})",
           R"({"contas":{}} {})",
       }) {
    ManifestoProducao m;
    EXPECT_FALSE(json::le(texto, m, op).ok()) << texto;
  }
  // The control case: the same strict options accept known members. "x" passes as a time because
  // reading checks only the structure; the date is judged later by preparaGeneseProducao.
  ManifestoProducao m;
  EXPECT_TRUE(json::le(R"({"genesis_time":"x","contas":{"a":1},"validadores":[]})", m, op).ok());
}

TEST(GeneseProducaoConfiavel, HashExatoRedeEChave) {
  auto g = preparaGeneseProducao(manifesto(7));
  ASSERT_TRUE(g.ok());
  // The added newline is part of what is hashed: here the file's exact bytes count, not the
  // canonical form used by hashGenese.
  std::string bytes = g.valor().Json().valor() + "\n";
  std::string h = hashDe(bytes);
  // The approved hash is also given in capitals, which must be accepted.
  std::string H = h;
  for (char& c : H) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(geneseProducaoConfiavel(bytes, H, chave(3)).ok());
  // manifesto(7) uses chave(0) to chave(6), so chave(3) belongs to an operator and chave(9) to
  // none.
  EXPECT_EQ(geneseProducaoConfiavel(bytes, h, chave(9)).erro().texto, "a chave deste operador não está na gênese aprovada");
  for (const std::string& errado : {std::string(), h.substr(1), hashDe(bytes + " ")})
    EXPECT_EQ(geneseProducaoConfiavel(bytes, errado, chave(3)).erro().texto, "hash da gênese difere do aprovado");
  std::string outra = bytes;
  // The hash is computed again over the altered bytes, so the hash check passes and the refusal
  // must come from the network name.
  outra.replace(outra.find("nuv-mainnet-1"), 13, "nuv-mainnet-2");
  EXPECT_EQ(geneseProducaoConfiavel(outra, hashDe(outra), chave(3)).erro().texto,
            "gênese ou protocolo incorretos para produção");
}

}  // namespace
}  // namespace nuv::lancador
