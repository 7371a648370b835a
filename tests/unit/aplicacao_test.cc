/*
 * Drives the whole application through the calls a consensus engine makes: InitChain, CheckTx,
 * FinalizeBlock, Commit, Info and Query. FinalizeBlock computes results and a hash on a pending
 * state, and Commit writes that state to estado.json and makes it the confirmed one, which
 * CheckTx, Query and estadoConfirmado read. The tests therefore look both between the two calls
 * and after them, and open a second application on the same directory to stand for a restart.
 * Others break the genesis, the saved file or the money total and check that nothing is changed by
 * the refusal. The atomic file writer and the store of verified signatures are tested directly.
 */
#include "app/aplicacao/aplicacao.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/canais/textos.h"
#include "app/estado/estado.h"
#include "tests/unit/assinante.h"
#include "tests/unit/aplicacao_fixture.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;
using teste::Assinante;
using namespace teste::app;

// A wallet with funds in the genesis and the bodies it signs.
struct Cenario {
  Assinante a{1}, b{2};
  // Declared before app, so app is destroyed first and the directory is removed only afterwards.
  // The constructor's name replaces this default.
  DirTemporario dir{"cenario"};
  std::unique_ptr<Aplicacao> app;

  // Only a is in the genesis, with 1000000; b first receives an account when a transfer reaches
  // it.
  explicit Cenario(const std::string& nome) : dir(nome) {
    app = nova(dir);
    auto r = app->InitChain(genese(appState("\"" + a.endereco + "\":1000000")));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erro().texto);
  }

  // Signs as a and sends to b. Nothing is remembered between calls, so the test chooses the nonces
  // and can build repeated or conflicting transactions.
  std::string transferencia(uint64_t nonce, uint64_t valor, int64_t ate = kGenese + 60) const {
    Corpo c = a.corpo("transferir", kRede, nonce, ate);
    c.Para = b.endereco;
    c.Valor = valor;
    return a.envelope(c);
  }
};

// Accepts 4 to 8, and 0 as no choice, which starts an empty directory at 4. The values 3 and 9 lie
// just outside the range.
TEST(NovaProtocolo, AceitaSoProtocolosSuportados) {
  for (uint64_t p : {3ull, 9ull, 1ull}) {
    DirTemporario d("p");
    auto r = NovaProtocolo(d.str(), p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro().texto, "protocolo local " + std::to_string(p) + " incompatível");
  }
  for (uint64_t p : {0ull, 4ull, 5ull, 6ull, 7ull, 8ull}) {
    DirTemporario d("p" + std::to_string(p));
    auto r = NovaProtocolo(d.str(), p);
    ASSERT_TRUE(r.ok()) << r.erro().texto;
    auto st = fs::status(fs::path(d.str()) / "fotos");
    EXPECT_EQ(st.permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(r.valor()->estadoConfirmado().Protocolo, p == 0 ? 4u : p);
  }
}

// The directories the application creates are private to its user, even with
// an open umask; one that already exists keeps the mode it has.
TEST(NovaProtocolo, DiretoriosCriadosSoParaODono) {
  DirTemporario d("modo");
  // With the mask open, mode 0700 can come only from the application. The mask belongs to the
  // whole process, so it is restored before the first ASSERT, which could leave the test early.
  mode_t antes = ::umask(0);
  auto r = NovaProtocolo((fs::path(d.str()) / "home" / "app").string(), 4);
  ::umask(antes);
  ASSERT_TRUE(r.ok()) << r.erro().texto;
  for (const char* sub : {"home", "home/app", "home/app/fotos"})
    EXPECT_EQ(fs::status(fs::path(d.str()) / sub).permissions() & fs::perms::all, fs::perms::owner_all) << sub;

  fs::path existente = fs::path(d.str()) / "existente";
  fs::create_directories(existente);
  // Mode 0750 differs from the 0700 given to new directories, so a changed mode would show.
  fs::permissions(existente, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(NovaProtocolo(existente.string(), 4).ok());
  EXPECT_EQ(fs::status(existente).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  // A regular file in the middle of the path makes creation fail. The error names the component
  // that blocked it, not the full path asked for.
  std::ofstream(fs::path(d.str()) / "arquivo") << "x";
  auto ruim = NovaProtocolo((fs::path(d.str()) / "arquivo" / "app").string(), 4);
  ASSERT_FALSE(ruim.ok());
  EXPECT_EQ(ruim.erro().texto, "mkdir " + (fs::path(d.str()) / "arquivo").string() + ": not a directory");
}

TEST(NovaProtocolo, IntervaloDeFotoDoAmbiente) {
  // Zero, negative, empty and non-numeric values fall back to 1000, while a leading plus sign is
  // accepted.
  const std::pair<const char*, int64_t> casos[] = {{"50", 50}, {"0", 1000}, {"-5", 1000}, {"muitos", 1000},
                                                   {"", 1000},  {"+7", 7}};
  for (const auto& [valor, esperado] : casos) {
    DirTemporario d("intervalo");
    ::setenv("NUV_INTERVALO_FOTO", valor, 1);
    EXPECT_EQ(nova(d)->intervaloFoto(), esperado) << valor;
  }
  ::unsetenv("NUV_INTERVALO_FOTO");
}

// The digest can be set once; setting the same one again is accepted and a different one is
// refused.
TEST(DefineDigestBinario, ExigeHexMinusculoEIdentico) {
  DirTemporario d("digest");
  auto app = nova(d, 8);
  const std::string a(64, 'a'), b(64, 'b');
  // The capital letters and the 63 characters are refused without being stored, since a different
  // digest is accepted right after them.
  EXPECT_FALSE(app->DefineDigestBinario(std::string(64, 'A')).ok());
  EXPECT_FALSE(app->DefineDigestBinario(std::string(63, 'a')).ok());
  EXPECT_TRUE(app->DefineDigestBinario(a).ok());
  EXPECT_TRUE(app->DefineDigestBinario(a).ok());
  auto r = app->DefineDigestBinario(b);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erro().texto, "identidade do binário inválida");
}

TEST(InitChain, RecusasDaGenese) {
  const std::string a = teste::enderecoDe(1);
  struct Caso {
    std::string nome;
    motor::PedidoInitChain g;
    uint64_t protocolo_no;
    std::string erro;
  };
  // A production genesis carries the pioneer distribution of its ceiling.
  const std::string venda = teste::enderecoDe(10), fundador = teste::enderecoDe(11), reserva = teste::enderecoDe(12);
  // The amounts add up to the ceiling: 400000 + 20000 in accounts, 500000 in the fund and two
  // locks of 40000 make 1000000. The founder's lock ends 94608000 seconds after the genesis, three
  // years of 365 days. Changing one amount means balancing another.
  const std::string producao =
      "{\"contas\":{\"" + venda + "\":400000,\"" + fundador + "\":20000},\"economia\":{\"pioneiros\":{\"fundo\":500000," +
      "\"carteira_venda\":\"" + venda + "\",\"conta_fundador\":\"" + fundador + "\",\"conta_reserva\":\"" + reserva +
      "\",\"grupos\":{}},\"teto\":1000000,\"bloqueios\":{\"" + fundador + "\":{\"total\":40000,\"inicio\":" +
      std::to_string(kGenese) + ",\"fim\":" + std::to_string(kGenese + 94608000) + "},\"" + reserva +
      "\":{\"total\":40000}}},\"protocolo\":8}";
  // Builds a genesis that differs from an accepted one only in the number of validators or a
  // repeated key. Protocol 8 also needs its own chain id and the evidence window, here 172800
  // seconds or two days.
  auto comValidadores = [&](uint64_t p, int n, bool repete) {
    auto g = genese(p == 8 ? producao : appState("\"" + a + "\":1", p), p, n);
    g.chain_id = p == 8 ? "nuv-mainnet-1" : kRede;
    g.params.tem_evidencia = true;
    g.params.evidencia_idade_blocos = 100000;
    g.params.evidencia_idade_segundos = 172800;
    // Overwrites the last key and keeps the count, so eight entries still meet the minimum of
    // seven and the repetition is what gets refused.
    if (repete) g.validadores.back().chave = g.validadores.front().chave;
    return g;
  };
  auto semEvidencia = comValidadores(8, 7, false);
  // One second more than the window used above, with the seven validators production asks for, so
  // only the window is wrong.
  semEvidencia.params.evidencia_idade_segundos = 172801;
  auto secp = genese(appState("\"" + a + "\":1"));
  secp.validadores[0].tipo_chave = "secp256k1";
  // An empty app_state counts as protocol 0, just like one without the field. In the emission case
  // the first balance is already the largest 64-bit value, so adding 1 more would overflow the
  // total.
  std::vector<Caso> casos = {
      {"json", genese("{\"contas\":"), 0, "app_state inválido: "},
      {"vazio", genese(""), 0, "gênese protocolo 0 incompatível; não há migração automática"},
      {"sem protocolo", genese("{\"contas\":{}}"), 0, "gênese protocolo 0 incompatível; não há migração automática"},
      {"nó diverge", genese(appState("", 4)), 5, "protocolo da gênese 4 diverge do nó 5"},
      {"conta inválida", genese(appState("\"nuv1AB\":1")), 0, "endereço inválido na gênese: nuv1AB"},
      {"emissão",
       genese(appState("\"" + a + "\":18446744073709551615,\"" + teste::enderecoDe(2) + "\":1")), 0,
       "emissão de gênese excede o limite inteiro"},
      {"própria repetida", genese(appState("", 4, ",\"contas_proprias\":[\"" + a + "\",\"" + a + "\"]")), 0,
       "conta própria inválida ou duplicada: " + a},
      {"própria inválida", genese(appState("", 4, ",\"contas_proprias\":[\"x\"]")), 0,
       "conta própria inválida ou duplicada: x"},
      {"secp256k1", secp, 0, "validador inválido ou duplicado na gênese"},
      {"produção sem janela", semEvidencia, 0, "a gênese deve declarar a janela de provas da produção"},
      {"produção com 6", comValidadores(8, 6, false), 0, "a produção exige no mínimo 7 validadores"},
      // The channel domain refuses other key types and repeated keys before
      // the validator checks see them.
      {"produção repetida", comValidadores(8, 8, true), 0, "validador inválido ou duplicado na gênese"},
      {"repetida no 4", comValidadores(4, 2, true), 0, "validador inválido ou duplicado na gênese"},
  };
  for (const auto& c : casos) {
    DirTemporario d("recusa");
    auto app = nova(d, c.protocolo_no);
    auto r = app->InitChain(c.g);
    ASSERT_FALSE(r.ok()) << c.nome;
    // Compares only the beginning, because the JSON error goes on with the parser's own text.
    EXPECT_EQ(r.erro().texto.substr(0, c.erro.size()), c.erro) << c.nome << ": " << r.erro().texto;
    // A refused genesis must leave the confirmed state without a chain id, as it was before the
    // call.
    EXPECT_EQ(app->estadoConfirmado().ChainID, "") << c.nome;
  }
}

// Follows the genesis fields into the confirmed state, which InitChain fills without a Commit.
TEST(InitChain, ConstroiOEstadoDaGenese) {
  const std::string a = teste::enderecoDe(1), b = teste::enderecoDe(2);
  DirTemporario d("genese");
  auto app = nova(d);
  auto g = genese(appState("\"" + a + "\":7", 4, ",\"contas_proprias\":[\"" + b + "\"],\"params\":{\"taxa\":5}"));
  g.validadores[0].poder = 3;
  ASSERT_TRUE(app->InitChain(g).ok());
  const Estado& e = app->estadoConfirmado();
  EXPECT_EQ(e.ChainID, kRede);
  EXPECT_EQ(e.Tempo, kGenese);
  EXPECT_EQ(e.Emissao, 7u);
  EXPECT_EQ(e.Saldo(a), 7u);
  EXPECT_EQ(e.Contas.at(a)->Ultimo, kGenese);
  // b has no balance in the genesis; being listed in contas_proprias is enough to give it an
  // account dated at the genesis.
  EXPECT_EQ(e.Contas.at(b)->Ultimo, kGenese);
  EXPECT_TRUE(e.RedePropria.at(b));
  EXPECT_EQ(e.Params.Taxa, 5u);
  EXPECT_EQ(e.Params.VotacaoSeg, 0);  // a params object replaces the defaults as a whole
  EXPECT_EQ(e.Validadores.size(), 1u);
  EXPECT_EQ(e.Validadores.begin()->second, 3);
  // Computed from the same request, after the validator's power was changed, so that both sides
  // see the same input.
  auto dominio = dominioCanais(g);
  ASSERT_TRUE(dominio.ok());
  EXPECT_EQ(e.DominioCanais, dominio.valor());

  auto info = app->Info({});
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.valor().dados, "nuv");
  EXPECT_EQ(info.valor().versao, "0.7.0");
  EXPECT_EQ(info.valor().versao_app, 4u);
  EXPECT_EQ(info.valor().ultima_altura, 0);
  // No block has been committed, so there is no hash to report, and the state file does not exist
  // yet either.
  EXPECT_TRUE(info.valor().ultimo_hash.empty());
  EXPECT_FALSE(fs::exists(fs::path(d.str()) / "estado.json"));
}

// An undecodable transaction gets its own error result at its own position and does not stop the
// block or the transfer after it.
TEST(FinalizeBlock, ResultadosEventosArquivoEHash) {
  Cenario c("bloco");
  auto r = c.app->FinalizeBlock(bloco(1, kGenese + 10, {"lixo", c.transferencia(1, 500)}));
  ASSERT_TRUE(r.ok()) << r.erro().texto;
  const auto& res = r.valor().resultados;
  ASSERT_EQ(res.size(), 2u);
  EXPECT_EQ(res[0].codigo, 1u);
  EXPECT_EQ(res[0].log, "envelope inválido");
  EXPECT_TRUE(res[0].eventos.empty());
  EXPECT_EQ(res[1].codigo, 0u) << res[1].log;
  ASSERT_EQ(res[1].eventos.size(), 1u);
  const auto& ev = res[1].eventos[0];
  EXPECT_EQ(ev.tipo, "nuv");
  ASSERT_EQ(ev.atributos.size(), 2u);
  EXPECT_EQ(ev.atributos[0].chave, "tipo");
  EXPECT_EQ(ev.atributos[0].valor, "transferir");
  EXPECT_EQ(ev.atributos[1].chave, "de");
  EXPECT_EQ(ev.atributos[1].valor, c.a.endereco);

  // Nothing is visible before the commit.
  EXPECT_EQ(c.app->estadoConfirmado().Saldo(c.b.endereco), 0u);
  ASSERT_TRUE(c.app->Commit().ok());
  const Estado& e = c.app->estadoConfirmado();
  EXPECT_EQ(e.Altura, 1);
  EXPECT_EQ(e.Saldo(c.b.endereco), 500u);
  std::string arquivo = le(c.dir.str() + "/estado.json");
  EXPECT_EQ(arquivo, JsonEstado(e));
  // Hashing the bytes of the file gives the hash FinalizeBlock returned before the file existed.
  // The file must therefore hold exactly the text that was hashed, or a restart would report
  // another hash.
  Digest h = HashDoJson(e.Protocolo, arquivo);
  EXPECT_EQ(r.valor().app_hash, std::string(reinterpret_cast<const char*>(h.data()), h.size()));
  struct stat st;
  ASSERT_EQ(::stat((c.dir.str() + "/estado.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(c.dir.str() + "/estado.json.tmp"));

  auto info = c.app->Info({});
  EXPECT_EQ(info.valor().ultima_altura, 1);
  EXPECT_EQ(info.valor().ultimo_hash, r.valor().app_hash);

  // A restart reads the same state and reports the same hash.
  auto outra = nova(c.dir, 4);
  // The whole state is compared, so a field lost in writing or reading would show even if no other
  // test uses it.
  EXPECT_EQ(outra->estadoConfirmado(), e);
  EXPECT_EQ(outra->Info({}).valor().ultimo_hash, r.valor().app_hash);
}

TEST(FinalizeBlock, TempoNuncaVoltaENonceNoBloco) {
  Cenario c("tempo");
  ASSERT_TRUE(c.app->FinalizeBlock(bloco(1, kGenese + 100)).ok());
  ASSERT_TRUE(c.app->Commit().ok());
  // A block time behind the last one runs at the last one: a deadline that
  // the stale time would accept has already passed.
  auto r = c.app->FinalizeBlock(bloco(2, kGenese + 50,
                                     {c.transferencia(1, 1, kGenese + 60), c.transferencia(1, 1, kGenese + 200),
                                      c.transferencia(2, 5000000, kGenese + 200)}));
  ASSERT_TRUE(r.ok());
  const auto& res = r.valor().resultados;
  // The deadline is genesis + 60. The stale block time of + 50 would accept it, but the block runs
  // at + 100.
  EXPECT_EQ(res[0].codigo, 14u);
  EXPECT_EQ(res[0].log, "transação vencida (ate 1700000060 < 1700000100)");
  // Uses nonce 1 again, which is free because the expired transaction before it was refused
  // without a charge.
  EXPECT_EQ(res[1].codigo, 0u) << res[1].log;
  EXPECT_NE(res[2].codigo, 0u);
  ASSERT_TRUE(c.app->Commit().ok());
  const Estado& e = c.app->estadoConfirmado();
  EXPECT_EQ(e.Tempo, kGenese + 100);
  // The expired one left no trace; the one its handler refused still paid
  // its fee and used its nonce.
  EXPECT_EQ(e.Contas.at(c.a.endereco)->Nonce, 2u);
  // 1000000 less the value of 1 and two fees of 1000 leaves 997999. The 5000000 that a could not
  // pay took nothing but its fee.
  EXPECT_EQ(e.Saldo(c.a.endereco), 1000000u - 1 - 2 * 1000);
  EXPECT_EQ(e.Taxas, 2000u);
}

// Finalising again before the commit starts from the confirmed state and discards the first
// attempt. b ends with 7, not 5 or 12, and nonce 1 is valid both times.
TEST(FinalizeBlock, SegundoBlocoAntesDoCommitRecomeca) {
  Cenario c("repete");
  ASSERT_TRUE(c.app->FinalizeBlock(bloco(1, kGenese + 10, {c.transferencia(1, 5)})).ok());
  auto r = c.app->FinalizeBlock(bloco(1, kGenese + 10, {c.transferencia(1, 7)}));
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(c.app->Commit().ok());
  EXPECT_EQ(c.app->estadoConfirmado().Saldo(c.b.endereco), 7u);
}

TEST(CheckTx, AdmissaoNoEstadoConfirmado) {
  Cenario c("check");
  auto ok = c.app->CheckTx({c.transferencia(1, 5), false});
  EXPECT_EQ(ok.valor().codigo, 0u) << ok.valor().log;
  EXPECT_EQ(ok.valor().gas_pedido, 1);
  ASSERT_TRUE(c.app->FinalizeBlock(bloco(1, kGenese + 10, {c.transferencia(1, 5)})).ok());
  // Admission reads the committed state, not the finalised block.
  EXPECT_EQ(c.app->CheckTx({c.transferencia(1, 5), false}).valor().codigo, 0u);
  ASSERT_TRUE(c.app->Commit().ok());
  auto repetido = c.app->CheckTx({c.transferencia(1, 5), true});
  EXPECT_EQ(repetido.valor().codigo, 5u);
  EXPECT_EQ(repetido.valor().log, "nonce repetido (esperado > 1)");
  EXPECT_EQ(c.app->CheckTx({"lixo", false}).valor().codigo, 1u);
}

// The retain height is the height less the number of blocks kept, or 0 while that would not be
// positive: with three kept, height 4 gives 1.
TEST(Commit, AlturaRetidaEFalhaDeGravacao) {
  Cenario c("retida");
  EXPECT_EQ(c.app->Commit().valor().altura_retida, 0);  // nothing finalised: nothing written
  EXPECT_FALSE(fs::exists(c.dir.str() + "/estado.json"));

  EXPECT_EQ(c.app->estadoConfirmado().Params.BlocosGuardados, 259200);
  // With three blocks kept the retain height starts at height 4.
  auto g = genese(appState("", 4, ",\"params\":{\"blocos_guardados\":3,\"taxa\":1}"));
  DirTemporario dir("retida3");
  auto app = nova(dir);
  ASSERT_TRUE(app->InitChain(g).ok());
  for (int64_t h = 1; h <= 4; h++) {
    ASSERT_TRUE(app->FinalizeBlock(bloco(h, kGenese + h)).ok());
    EXPECT_EQ(app->Commit().valor().altura_retida, h > 3 ? h - 3 : 0) << h;
  }

  // A state file that cannot be written fails the commit, again when it is
  // retried, and keeps both states; once it can be written the retried
  // commit writes the whole block's state.
  const std::string tmp = dir.str() + "/estado.json.tmp";
  // A directory in the place of the temporary file makes opening it fail whatever rights the test
  // runs with, which removing write permission would not do for root.
  fs::create_directory(tmp);
  ASSERT_TRUE(app->FinalizeBlock(bloco(5, kGenese + 5)).ok());
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    auto r = app->Commit();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro().texto, "gravar estado: open " + tmp + ": is a directory");
    // The confirmed state must not run ahead of the disk, or a restart would go back to a height
    // already reported as committed.
    EXPECT_EQ(app->estadoConfirmado().Altura, 4);
  }
  fs::remove(tmp);
  ASSERT_TRUE(app->Commit().ok());
  EXPECT_EQ(app->estadoConfirmado().Altura, 5);
  EXPECT_EQ(le(dir.str() + "/estado.json"), JsonEstado(app->estadoConfirmado()));
  EXPECT_FALSE(fs::exists(tmp));
}

// Opening a directory checks a saved state in three ways: its protocol against the one asked for,
// its JSON, and its invariants.
TEST(NovaProtocolo, EstadoGravado) {
  Cenario c("gravado");
  ASSERT_TRUE(c.app->FinalizeBlock(bloco(1, kGenese + 1)).ok());
  ASSERT_TRUE(c.app->Commit().ok());
  auto diverge = NovaProtocolo(c.dir.str(), 7);
  ASSERT_FALSE(diverge.ok());
  EXPECT_EQ(diverge.erro().texto, "protocolo no disco 4 diverge da gênese 7");
  // With 0 there is no protocol to compare, so the saved 4 is accepted.
  EXPECT_TRUE(NovaProtocolo(c.dir.str(), 0).ok());

  std::string arquivo = c.dir.str() + "/estado.json";
  std::string texto = le(arquivo);
  // Cuts the JSON short, as an incomplete file would be. Only the start of the message is
  // compared, since the parser's text follows it.
  std::ofstream(arquivo, std::ios::trunc) << "{\"contas\":";
  auto ilegivel = NovaProtocolo(c.dir.str(), 0);
  ASSERT_FALSE(ilegivel.ok());
  EXPECT_EQ(ilegivel.erro().texto.rfind("estado gravado ilegível: ", 0), 0u);

  // One unit more than was issued.
  Estado e = c.app->estadoConfirmado();
  // Raises a balance without raising Emissao. The file still parses, so only the conservation
  // check can refuse it.
  e.Contas.altera(c.a.endereco)->Saldo += 1;
  std::ofstream(arquivo, std::ios::trunc) << JsonEstado(e);
  auto viola = NovaProtocolo(c.dir.str(), 0);
  ASSERT_FALSE(viola.ok());
  EXPECT_EQ(viola.erro().texto.rfind("estado gravado viola invariante: moeda não conserva", 0), 0u)
      << viola.erro().texto;
}

TEST(FinalizeBlock, InvarianteVioladaNaoMudaNada) {
  Cenario c("invariante");
  ASSERT_TRUE(c.app->FinalizeBlock(bloco(1, kGenese + 1)).ok());
  ASSERT_TRUE(c.app->Commit().ok());
  // A state whose money does not add up can come only from a fault; the block fails.
  const_cast<Estado&>(c.app->estadoConfirmado()).Emissao += 1;
  auto antes = JsonEstado(c.app->estadoConfirmado());
  auto r = c.app->FinalizeBlock(bloco(2, kGenese + 2, {c.transferencia(1, 5)}));
  // The error concerns the whole block and not one transaction: the transfer itself is valid, but
  // the total was already off by one.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erro().texto.rfind("invariante violada na altura 2: moeda não conserva", 0), 0u) << r.erro().texto;
  EXPECT_EQ(JsonEstado(c.app->estadoConfirmado()), antes);
  // With no block pending, the commit succeeds without moving the height, so the failed block left
  // nothing behind to be written.
  ASSERT_TRUE(c.app->Commit().ok());
  EXPECT_EQ(c.app->estadoConfirmado().Altura, 1);
}

TEST(FinalizeBlock, VotosEMaCondutaComEnderecoEmHex) {
  // The engine sends raw 20-byte addresses; the ledger looks them up in hex.
  auto hex = [](const char* par) {
    // Repeats a two-digit pair for each of the 20 bytes, giving the 40 digits expected below.
    std::string h;
    for (int i = 0; i < 20; i++) h += par;
    return h;
  };
  // 0xa0 is negative where char is signed, and 0x0b and 0x01 need a leading zero; a careless
  // conversion to hex would get these wrong.
  const std::string A(20, '\xa0'), B(20, '\x0b'), C(20, '\x01');
  motor::PedidoFinalizeBlock b = bloco(3, kGenese);
  b.votos = {{A, 10, motor::FlagVoto::commit}, {B, 5, motor::FlagVoto::ausente}, {C, 1, motor::FlagVoto::nulo}};
  b.ma_condutas = {{motor::TipoMaConduta::ataque_cliente_leve, A},
                   {motor::TipoMaConduta::desconhecido, B},
                   {motor::TipoMaConduta::voto_duplo, C}};
  auto votos = votosDoBloco(b);
  ASSERT_EQ(votos.size(), 3u);
  EXPECT_EQ(votos[0].Endereco, hex("a0"));
  EXPECT_EQ(votos[1].Endereco, hex("0b"));
  EXPECT_TRUE(votos[0].Assinou && !votos[0].Ausente);
  EXPECT_TRUE(!votos[1].Assinou && votos[1].Ausente);
  // A nil vote is neither a signature nor an absence, so the two flags cannot be reduced to one.
  EXPECT_TRUE(!votos[2].Assinou && !votos[2].Ausente);
  // The unknown kind of misconduct is left out, and the others keep their order.
  EXPECT_EQ(enderecosMaConduta(b), (std::vector<std::string>{hex("a0"), hex("01")}));
}

// A block's fees go to the operators of the validators that signed it, and a missed vote adds to
// the validator's count.
TEST(FinalizeBlock, TaxasPagasAoOperadorDeQuemAssinouEAusenciaContada) {
  Cenario c("assinaturas");
  const std::string chave = json::base64(reinterpret_cast<const uint8_t*>(chaveValidador(1).data()), 32);
  const Digest d = sha256(chaveValidador(1));
  // A vote names its validator by the first 20 bytes of the key's SHA-256, while operators are
  // stored under the key in base64. The test needs both forms of the same key.
  const std::string endereco(reinterpret_cast<const char*>(d.data()), 20);
  // An operator with a bond, as a binding would leave it.
  Estado& e = const_cast<Estado&>(c.app->estadoConfirmado());
  Operador op;
  op.Endereco = c.b.endereco;
  op.Caucao = 500;
  e.Operadores.insere(chave, op);
  // The bond counts as money in the ledger, so the issue has to grow by the same 500; otherwise
  // the block would fail the conservation check.
  e.Emissao += 500;

  motor::PedidoFinalizeBlock b = bloco(1, kGenese + 1, {c.transferencia(1, 5)});
  b.votos = {{endereco, 10, motor::FlagVoto::commit}};
  ASSERT_TRUE(c.app->FinalizeBlock(b).ok());
  ASSERT_TRUE(c.app->Commit().ok());
  const Estado& x = c.app->estadoConfirmado();
  // Works the fee out from the sender's balance, so the test does not depend on the default fee.
  const uint64_t taxa = 1000000 - 5 - x.Saldo(c.a.endereco);  // what the sender paid
  ASSERT_GT(taxa, 0u);
  EXPECT_EQ(x.Taxas, 0u);
  EXPECT_EQ(x.Operadores.at(chave)->Recebido, taxa);
  // b is both the recipient and the operator, so it gets the 5 sent and the fee on top.
  EXPECT_EQ(x.Saldo(c.b.endereco), 5 + taxa);

  motor::PedidoFinalizeBlock b2 = bloco(2, kGenese + 2);
  b2.votos = {{endereco, 10, motor::FlagVoto::ausente}};
  ASSERT_TRUE(c.app->FinalizeBlock(b2).ok());
  ASSERT_TRUE(c.app->Commit().ok());
  EXPECT_EQ(c.app->estadoConfirmado().Ausencias.at(chave), 1);
}

TEST(Query, RespondeDoEstadoConfirmado) {
  Cenario c("consulta");
  ASSERT_TRUE(c.app->FinalizeBlock(bloco(1, kGenese + 1, {c.transferencia(1, 5)})).ok());
  // Slashes at either end of the path are ignored. The block is finalised but not committed, and
  // b, which has no account yet, is answered with a balance of 0.
  auto antes = c.app->Query({"", "/conta/" + c.b.endereco + "/", 0, false});
  ASSERT_TRUE(antes.ok());
  EXPECT_NE(antes.valor().valor.find("\"saldo\":0"), std::string::npos) << antes.valor().valor;
  ASSERT_TRUE(c.app->Commit().ok());
  auto depois = c.app->Query({"", "conta/" + c.b.endereco, 0, false});
  EXPECT_EQ(depois.valor().codigo, 0u);
  EXPECT_EQ(depois.valor().altura, 1);
  EXPECT_NE(depois.valor().valor.find("\"saldo\":5"), std::string::npos) << depois.valor().valor;
  auto desconhecida = c.app->Query({"", "///", 0, false});
  EXPECT_EQ(desconhecida.valor().codigo, 404u);
  EXPECT_EQ(desconhecida.valor().log, "consulta desconhecida");
}

TEST(GravaAtomico, SubstituiSemDeixarTemporario) {
  DirTemporario d("grava");
  // DirTemporario only chooses the path, and the writer does not create missing directories, as
  // the last call of this part shows.
  fs::create_directories(d.str());
  std::string arq = d.str() + "/x.json";
  ASSERT_TRUE(gravaAtomico(arq, "um").ok());
  ASSERT_TRUE(gravaAtomico(arq, "dois").ok());
  EXPECT_EQ(le(arq), "dois");
  EXPECT_FALSE(fs::exists(arq + ".tmp"));
  auto r = gravaAtomico(d.str() + "/nao/existe.json", "x");
  EXPECT_FALSE(r.ok());

  // In pieces, small ones gathered and one larger than the buffer.
  std::string esperado;
  {
    arquivos::GravacaoAtomica g(arq);
    // The sizes mix pieces small enough to be gathered with one of 3 MiB, so the order must hold
    // when the writer switches between the two.
    for (const std::string& p : {std::string("{"), std::string(3 << 20, 'x'), std::string(100, 'y'), std::string("}")}) {
      g.escreve(p);
      esperado += p;
    }
    EXPECT_EQ(le(arq), "dois");  // nothing replaced before conclui
    ASSERT_TRUE(g.conclui().ok());
  }
  EXPECT_EQ(le(arq), esperado);
  EXPECT_FALSE(fs::exists(arq + ".tmp"));
  // One dropped unfinished leaves the file as it was, and no ".tmp".
  {
    arquivos::GravacaoAtomica g(arq);
    g.escreve("meio");
  }
  EXPECT_EQ(le(arq), esperado);
  EXPECT_FALSE(fs::exists(arq + ".tmp"));
}


// Signatures verified at admission are not verified again in the block; the
// block gives the same results, events and hash either way.
TEST(FinalizeBlock, AssinaturasDaAdmissaoNaoMudamOBloco) {
  // Both scenarios use the same signers and the same genesis, so transactions signed in one are
  // valid in the other and the two hashes can be compared.
  Cenario com("com-assinaturas"), sem("sem-assinaturas");
  // A tampered signature: the last hex digit of a valid one changed.
  std::string adulterada = com.transferencia(3, 9);
  // Finds the quote that closes the last string of the envelope; the character before it is the
  // last digit of the signature. This relies on the signature being the last field.
  const size_t p = adulterada.rfind("\"}");
  // Swaps 0 for 1 and anything else for 0, so the digit is sure to change and remains valid hex.
  adulterada[p - 1] = adulterada[p - 1] == '0' ? '1' : '0';
  const std::vector<std::string> txs = {com.transferencia(1, 5), com.transferencia(2, 6), adulterada,
                                        com.transferencia(2, 7), "lixo", com.transferencia(3, 2000000)};
  // Only this application sees the transactions beforehand. Nonces 1, 2 and 3 all pass against the
  // confirmed nonce 0, since admission accepts gaps.
  for (const auto& tx : txs) com.app->CheckTx({tx, false});
  // Admitted: the four with a good signature (the repeated nonce and the
  // overdraft fail only in the block).
  EXPECT_EQ(com.app->assinaturasGuardadas(), 4u);
  EXPECT_EQ(sem.app->assinaturasGuardadas(), 0u);
  auto a = com.app->FinalizeBlock(bloco(1, kGenese + 10, txs));
  auto b = sem.app->FinalizeBlock(bloco(1, kGenese + 10, txs));
  ASSERT_TRUE(a.ok() && b.ok());
  const auto& ra = a.valor().resultados;
  const auto& rb = b.valor().resultados;
  ASSERT_EQ(ra.size(), txs.size());
  ASSERT_EQ(rb.size(), txs.size());
  // Compares code, log and events position by position, so a difference is reported with the index
  // of its transaction.
  for (size_t i = 0; i < txs.size(); ++i) {
    EXPECT_EQ(ra[i].codigo, rb[i].codigo) << i;
    EXPECT_EQ(ra[i].log, rb[i].log) << i;
    ASSERT_EQ(ra[i].eventos.size(), rb[i].eventos.size()) << i;
    for (size_t j = 0; j < ra[i].eventos.size(); ++j) {
      EXPECT_EQ(ra[i].eventos[j].tipo, rb[i].eventos[j].tipo);
      ASSERT_EQ(ra[i].eventos[j].atributos.size(), rb[i].eventos[j].atributos.size());
      for (size_t k = 0; k < ra[i].eventos[j].atributos.size(); ++k) {
        EXPECT_EQ(ra[i].eventos[j].atributos[k].chave, rb[i].eventos[j].atributos[k].chave);
        EXPECT_EQ(ra[i].eventos[j].atributos[k].valor, rb[i].eventos[j].atributos[k].valor);
      }
    }
  }
  EXPECT_EQ(ra[0].codigo, 0u);
  // The tampered transaction failed at admission, so its signature was not stored, and the block
  // checks it and refuses it again.
  EXPECT_EQ(ra[2].codigo, 2u);
  EXPECT_EQ(ra[2].log, "assinatura não confere");
  EXPECT_NE(ra[3].codigo, 0u);
  // The hash covers the resulting state, including balances and nonces that the results do not
  // show.
  EXPECT_EQ(a.valor().app_hash, b.valor().app_hash);

  // Skipping is only for the bytes that verified: the tampered envelope
  // decodes when its check is skipped, which only DecodificaAssinada does.
  EXPECT_FALSE(Decodifica(adulterada, kRede).ok());
  EXPECT_TRUE(DecodificaAssinada(adulterada, kRede).ok());
}

// Holds at most three digests and drops the oldest. After 0 to 4 it keeps 2, 3 and 4; if the
// repeated 4 took a place of its own, 2 would be pushed out.
TEST(AssinaturasConferidas, GuardaAsMaisNovas) {
  AssinaturasConferidas c(3);
  for (int i = 0; i < 5; ++i) c.guarda(sha256(std::to_string(i)));
  c.guarda(sha256("4"));  // already held: nothing moves
  EXPECT_EQ(c.size(), 3u);
  EXPECT_FALSE(c.contem(sha256("0")));
  EXPECT_FALSE(c.contem(sha256("1")));
  for (const char* k : {"2", "3", "4"}) EXPECT_TRUE(c.contem(sha256(k))) << k;
}

}  // namespace
}  // namespace nuv
