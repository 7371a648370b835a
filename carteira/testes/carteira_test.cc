/*
 * Checks the wallet without a node or network: key files are written to a temporary directory, and
 * engine answers are literal JSON given to the readers. Key pairs come from fixed seeds through
 * parDe, so a test can rebuild a pair instead of keeping it. Many tests walk a table of inputs and
 * compare the exact output, error wording included, so rewording a message means changing its case
 * here too. Envelopes go through the node's own Decodifica, which ties the wallet's output to what
 * the node accepts.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/estado/estado.h"
#include "app/base/json/escrita.h"
#include "app/nucleo/transacao.h"
#include "carteira/carteira.h"

namespace nuv::carteira {
namespace {

namespace fs = std::filesystem;

// The cheapest Argon2id the library allows: these tests check the format,
// not the cost.
const CustoSenha kBarato{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};

// Fills the 32-byte seed with one repeated value, so the same number gives the same pair and
// different numbers give different ones.
ParChaves parDe(uint8_t semente) {
  std::array<uint8_t, 32> s{};
  s.fill(semente);
  return chavesDeSemente(s);
}

std::string enderecoDe(const ParChaves& p) { return Endereco(p.publica.data(), p.publica.size()); }

// Gives each test its own empty directory, so key files with the same name do not meet across
// tests.
class DirTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 1 when the library was already initialised, as happens from the second
    // test on, so just a negative value counts as failure.
    ASSERT_EQ(sodium_init() < 0, false);
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char modelo[] = "/tmp/nuv-carteira-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    dir = modelo;
  }
  // GoogleTest runs this even when an ASSERT ended the test early, so the directory does not stay
  // behind.
  void TearDown() override { fs::remove_all(dir); }
  std::string caminho(const std::string& nome) const { return (fs::path(dir) / nome).string(); }
  fs::path dir;
};

// ---- key file ----

using CarteiraChave = DirTemp;

// Writes a key file and reads it back, checking its mode, both halves of the key, the address and
// that no secret is readable in it.
TEST_F(CarteiraChave, IdaEVoltaComModo0600MesmoComUmaskAberta) {
  const ParChaves par = parDe(7);
  const std::string arq = caminho("k.json");
  // With a umask of 0 the system removes no permission bits, so the 0600 found below must come
  // from CriaArquivoChave itself.
  mode_t antes = umask(0);
  auto s = CriaArquivoChave(arq, par, "frase-secreta-123", kBarato);
  // Restored before the first ASSERT, because a failed one returns at once and would leave the
  // open umask to the rest of the process.
  umask(antes);
  ASSERT_TRUE(s.ok()) << s.erro().texto;

  struct stat st {};
  ASSERT_EQ(stat(arq.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits together with setuid, setgid and
  // sticky, so none of those may be set either.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto lido = LeArquivoChave(arq, "frase-secreta-123");
  ASSERT_TRUE(lido.ok()) << lido.erro().texto;
  EXPECT_EQ(lido.valor().publica, par.publica);
  EXPECT_EQ(lido.valor().privada, par.privada);

  // The address is obtained without the passphrase.
  auto e = EnderecoDoArquivo(arq);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.valor(), enderecoDe(par));

  // Neither the seed nor the passphrase is in the file in the clear.
  std::ifstream in(arq);
  std::string texto((std::istreambuf_iterator<char>(in)), {});
  // In libsodium's layout the first 32 bytes of an Ed25519 private key are the seed, from which
  // the whole pair can be rebuilt. The search covers its hex form.
  EXPECT_EQ(texto.find(hexMinusculoDe(par.privada.data(), 32)), std::string::npos);
  EXPECT_EQ(texto.find("frase-secreta-123"), std::string::npos);
}

// Leaves out the cost argument, so the default cost is exercised once; it must produce a file that
// can be opened again.
TEST_F(CarteiraChave, CustoPadraoAbre) {
  const std::string arq = caminho("k.json");
  const ParChaves par = NovasChaves();
  ASSERT_TRUE(CriaArquivoChave(arq, par, "outra senha").ok());
  auto lido = LeArquivoChave(arq, "outra senha");
  ASSERT_TRUE(lido.ok()) << lido.erro().texto;
  EXPECT_EQ(lido.valor().publica, par.publica);
  // Two calls must not give the same pair, which a fixed seed would do.
  EXPECT_NE(NovasChaves().publica, par.publica);
}

// The wrong phrases include an added space and a changed capital, so the passphrase must be used
// exactly as given, without trimming or case folding. The empty one gets the same message as the
// others.
TEST_F(CarteiraChave, SenhaErradaRecusada) {
  const std::string arq = caminho("k.json");
  ASSERT_TRUE(CriaArquivoChave(arq, parDe(1), "certa", kBarato).ok());
  for (std::string_view errada : {"errada", "", "certa ", "Certa"}) {
    auto r = LeArquivoChave(arq, errada);
    ASSERT_FALSE(r.ok()) << errada;
    EXPECT_EQ(r.erro().texto, "senha incorreta para a chave " + arq);
  }
}

// Creating a key over an existing file must fail and leave the old content whole: the first
// passphrase still opens it and gives the first key. Overwriting would lose a key for good.
TEST_F(CarteiraChave, NaoSubstituiArquivoExistente) {
  const std::string arq = caminho("k.json");
  ASSERT_TRUE(CriaArquivoChave(arq, parDe(1), "a", kBarato).ok());
  auto s = CriaArquivoChave(arq, parDe(2), "b", kBarato);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.erro().texto, "arquivo de chave " + arq + ": já existe (não será substituído)");
  auto lido = LeArquivoChave(arq, "a");
  ASSERT_TRUE(lido.ok());
  EXPECT_EQ(lido.valor().publica, parDe(1).publica);
}

TEST_F(CarteiraChave, SenhaVaziaRecusadaNaCriacao) {
  const std::string arq = caminho("k.json");
  EXPECT_FALSE(CriaArquivoChave(arq, parDe(1), "", kBarato).ok());
  // The refusal must leave no file behind, or a later attempt at the same path would be stopped by
  // the rule against replacing.
  EXPECT_FALSE(fs::exists(arq));
}

// Any access for group or others is too much. The modes cover read for group, read for others,
// both together, and 0602, which gives others write access alone.
TEST_F(CarteiraChave, PermissoesAbertasRecusadas) {
  const std::string arq = caminho("k.json");
  ASSERT_TRUE(CriaArquivoChave(arq, parDe(3), "s", kBarato).ok());
  for (mode_t modo : {0640, 0604, 0660, 0644, 0602}) {
    ASSERT_EQ(chmod(arq.c_str(), modo), 0);
    auto r = LeArquivoChave(arq, "s");
    ASSERT_FALSE(r.ok()) << std::oct << modo;
    EXPECT_NE(r.erro().texto.find("abertas demais"), std::string::npos) << r.erro().texto;
    // Reading the address needs no passphrase but is held to the same permission rule.
    EXPECT_FALSE(EnderecoDoArquivo(arq).ok());
  }
  // Stricter than 0600 is fine.
  ASSERT_EQ(chmod(arq.c_str(), 0400), 0);
  // 0400 removes the owner's write bit, and reading needs no more than the read bit.
  EXPECT_TRUE(LeArquivoChave(arq, "s").ok());
}

// Each damaged version is opened with the right passphrase, so a failure comes from the content
// and not from the phrase.
TEST_F(CarteiraChave, ArquivoAlteradoOuAusenteRecusado) {
  const std::string arq = caminho("k.json");
  ASSERT_TRUE(CriaArquivoChave(arq, parDe(4), "s", kBarato).ok());
  std::ifstream in(arq);
  std::string texto((std::istreambuf_iterator<char>(in)), {});
  in.close();

  // Puts new content at the same path with mode 0600. Without the last step the usual umask would
  // leave the file readable by others, and it would be refused for its permissions instead of its
  // content.
  auto reescreve = [&](const std::string& t) {
    fs::remove(arq);
    std::ofstream(arq) << t;
    fs::permissions(arq, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  };
  // Another key's public half in place of the real one: the associated data
  // no longer matches, so the file does not open even with the right passphrase.
  const std::string chaveVelha = hexMinusculoDe(parDe(4).publica.data(), 32);
  const std::string chaveNova = hexMinusculoDe(parDe(5).publica.data(), 32);
  std::string trocada = texto;
  // Both keys are 64 hex digits, so the swap leaves the JSON well formed and changes nothing else.
  // If the old key were not in the file, find would give npos and replace would throw, so the test
  // cannot pass without a change.
  trocada.replace(trocada.find(chaveVelha), chaveVelha.size(), chaveNova);
  reescreve(trocada);
  EXPECT_FALSE(LeArquivoChave(arq, "s").ok());
  // This call has no passphrase, so the mismatch must show in the part of the file that is in the
  // clear.
  EXPECT_FALSE(EnderecoDoArquivo(arq).ok());

  // Two other kinds of damage: valid JSON that lacks the other keys, and text that is not JSON.
  reescreve("{\"versao\":1}");
  EXPECT_FALSE(LeArquivoChave(arq, "s").ok());
  reescreve("não é json");
  EXPECT_FALSE(LeArquivoChave(arq, "s").ok());

  auto r = LeArquivoChave(caminho("nada.json"), "s");
  ASSERT_FALSE(r.ok());
  // The end of the message is the system's own text for a missing file.
  EXPECT_EQ(r.erro().texto, "arquivo de chave " + caminho("nada.json") + ": No such file or directory");
}

// ---- field typing ----

struct CasoCampo {
  // Applied in order to one body, so a case can show what a repeated key does.
  std::vector<std::string> args;
  std::string corpo;  // the body text after the arguments
};

// Sets fields through DefineCampo and compares the body text. Values at their default are left
// out, so perpetuo=false and an empty memo give {}, while preco_grupo=0 stays because an optional
// number tells zero from absent. Text fields keep "12" and "true" as strings, and the split is at
// the first equals sign, so dados=a=b stores a=b.
TEST(CarteiraCampos, CadaTipoDeCampo) {
  const std::string bundle =
      R"({"texto":"t","chave_consumidor":"c","assinatura_consumidor":"a","chave_provedor":"p","assinatura_provedor":"b"})";
  const std::vector<CasoCampo> casos = {
      {{"valor=12"}, R"({"valor":12})"},
      {{"valor=18446744073709551615"}, R"({"valor":18446744073709551615})"},
      {{"etapas=-3"}, R"({"etapas":-3})"},
      {{"ate=9223372036854775807"}, R"({"ate":9223372036854775807})"},
      {{"perpetuo=true"}, R"({"perpetuo":true})"},
      {{"perpetuo=true", "perpetuo=false"}, R"({})"},
      {{"memo=12"}, R"({"memo":"12"})"},
      {{"memo=true"}, R"({"memo":"true"})"},
      {{"memo="}, R"({})"},
      {{"dados=a=b \"c\" <d>"}, R"({"dados":"a=b \"c\" \u003cd\u003e"})"},
      {{"para=nuv1x", "para=nuv1y"}, R"({"para":"nuv1y"})"},
      {{"preco_grupo=0"}, R"({"preco_grupo":0})"},
      {{"preco_grupo=7"}, R"({"preco_grupo":7})"},
      {{"canal_acordo=" + bundle}, R"({"canal_acordo":)" + bundle + "}"},
      {{"canal_recibo={\"texto\":\"x\"}"},
       R"({"canal_recibo":{"texto":"x","chave_consumidor":"","assinatura_consumidor":"","chave_provedor":"","assinatura_provedor":""}})"},
      // A later bundle replaces an earlier one instead of merging with it.
      {{"canal_recibo={\"texto\":\"x\",\"chave_provedor\":\"p\"}", "canal_recibo={\"texto\":\"y\"}"},
       R"({"canal_recibo":{"texto":"y","chave_consumidor":"","assinatura_consumidor":"","chave_provedor":"","assinatura_provedor":""}})"},
  };
  for (const auto& caso : casos) {
    // A new body for each case, so fields set by one do not show up in the next.
    Corpo c;
    for (const auto& a : caso.args) {
      auto s = DefineCampo(c, a);
      ASSERT_TRUE(s.ok()) << a << ": " << s.erro().texto;
    }
    EXPECT_EQ(TextoCorpo(c), caso.corpo) << caso.args[0];
  }
}

// Pairs each bad argument with its exact message. The numbers include the first values out of
// range: 18446744073709551616 is 2^64 for an unsigned field, and 9223372036854775808 is 2^63 for a
// signed one. Nothing is rounded or wrapped.
TEST(CarteiraCampos, ValoresRecusados) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"nada=1", "campo desconhecido no corpo: nada"},
      {"Valor=1", "campo desconhecido no corpo: Valor"},
      {"valor", "argumento sem a forma campo=valor: valor"},
      {"=1", "argumento sem a forma campo=valor: =1"},
      {"valor=-1", "o campo valor espera um inteiro sem sinal: -1"},
      {"valor=+1", "o campo valor espera um inteiro sem sinal: +1"},
      {"valor=1.5", "o campo valor espera um inteiro sem sinal: 1.5"},
      {"valor=1e3", "o campo valor espera um inteiro sem sinal: 1e3"},
      {"valor=18446744073709551616", "o campo valor espera um inteiro sem sinal: 18446744073709551616"},
      {"valor=", "o campo valor espera um inteiro sem sinal: "},
      {"preco_grupo=x", "o campo preco_grupo espera um inteiro sem sinal: x"},
      {"etapas=9223372036854775808", "o campo etapas espera um inteiro: 9223372036854775808"},
      {"etapas=dois", "o campo etapas espera um inteiro: dois"},
      {"perpetuo=sim", "o campo perpetuo espera true ou false: sim"},
      {"perpetuo=True", "o campo perpetuo espera true ou false: True"},
      {"canal_acordo=texto", "o campo canal_acordo espera um objeto JSON: texto"},
      {"canal_acordo=[1]", "o campo canal_acordo espera um objeto JSON: [1]"},
  };
  for (const auto& [arg, msg] : casos) {
    Corpo c;
    auto s = DefineCampo(c, arg);
    ASSERT_FALSE(s.ok()) << arg;
    EXPECT_EQ(s.erro().texto, msg);
    // A refused argument must leave the body as it was, here empty.
    EXPECT_EQ(TextoCorpo(c), "{}") << arg;
  }
  // Inside a bundle: unknown keys, wrong types and text after the object,
  // which must not be able to set other keys of the body.
  for (std::string arg : {R"(canal_acordo={"nada":"x"})", R"(canal_acordo={"texto":1})",
                          R"(canal_acordo={"texto":"a"},"valor":5)", R"(canal_acordo={"texto":"a"}})",
                          R"(canal_acordo={)"}) {
    // The third text is the telling one: pasted after the key as it stands, it would complete a
    // valid object with a second key, valor. DefineCampo reads the bundle alone first, which fails
    // on the text after the closing brace.
    Corpo c;
    auto s = DefineCampo(c, arg);
    ASSERT_FALSE(s.ok()) << arg;
    EXPECT_EQ(s.erro().texto.rfind("valor inválido para o campo canal_acordo: ", 0), 0u) << s.erro().texto;
    // Shows that the extra key did not get through to the body.
    EXPECT_EQ(c.Valor, 0u);
  }
}

// Every key of the node's body table takes a value of its kind through
// campo=valor and comes back under the same key: a key added to the node
// is usable from the wallet without a change here.
TEST(CarteiraCampos, TodaChaveDaTabelaDoNo) {
  // Goes over the node's table itself, so a new key is covered as soon as it appears there. A new
  // kind of field needs its own case in the switch.
  for (const auto& campo : CamposCorpo()) {
    // The values chosen below differ from the defaults on purpose: a default such as false is left
    // out of the text, and the comparison would then fail.
    std::string valor, esperado;
    switch (campo.tipo) {
      case TipoCampo::Texto:
        valor = "abc";
        esperado = "\"abc\"";
        break;
      case TipoCampo::Inteiro:
        valor = "-5";
        esperado = "-5";
        break;
      case TipoCampo::Natural:
      case TipoCampo::NaturalOpcional:
        valor = "5";
        esperado = "5";
        break;
      case TipoCampo::Booleano:
        valor = "true";
        esperado = "true";
        break;
      case TipoCampo::Bundle:
        valor = R"({"texto":"abc"})";
        // A bundle that is present is written with all five keys, the unset ones as empty strings.
        esperado = R"({"texto":"abc","chave_consumidor":"","assinatura_consumidor":"","chave_provedor":"","assinatura_provedor":""})";
        break;
    }
    Corpo c;
    auto s = DefineCampo(c, std::string(campo.chave) + "=" + valor);
    ASSERT_TRUE(s.ok()) << campo.chave << ": " << s.erro().texto;
    EXPECT_EQ(TextoCorpo(c), "{\"" + std::string(campo.chave) + "\":" + esperado + "}");
  }
}

// Follows the order of use: a body text first, then single arguments on top. valor goes from 3 to
// 4, and the fields that the argument does not name keep what the text set.
TEST(CarteiraCampos, ArquivoDeCorpo) {
  Corpo c;
  ASSERT_TRUE(AcrescentaCorpo(c, R"({"para":"nuv1a","valor":3,"canal_recibo":{"texto":"r"},"perpetuo":true})").ok());
  ASSERT_TRUE(DefineCampo(c, "valor=4").ok());
  EXPECT_EQ(c.Para, "nuv1a");
  EXPECT_EQ(c.Valor, 4u);
  EXPECT_TRUE(c.Perpetuo);
  ASSERT_TRUE(c.CanalRecibo.has_value());
  EXPECT_EQ(c.CanalRecibo->Texto, "r");

  // Covers an unknown key, numbers of the wrong form, values that are not an object, empty input
  // and a second object after the first.
  for (std::string_view ruim : {R"({"nada":1})", R"({"valor":"3"})", R"({"valor":-3})", R"({"valor":1.0})",
                                "null", "[]", "", R"({"valor":1} {"valor":2})"}) {
    Corpo d;
    EXPECT_FALSE(AcrescentaCorpo(d, ruim).ok()) << ruim;
  }
}

// ---- envelopes and receipts ----

TEST(CarteiraEnvelope, PassaPeloDecodificadorDoNo) {
  // The sender address set below has to come from this same pair, or Envelope refuses the body.
  const ParChaves par = parDe(9);
  Corpo c;
  c.Tipo = "transferir";
  c.Rede = "nuv-teste";
  c.De = enderecoDe(par);
  c.Nonce = 3;
  c.Ate = 1000;
  ASSERT_TRUE(DefineCampo(c, "para=" + enderecoDe(parDe(10))).ok());
  ASSERT_TRUE(DefineCampo(c, "valor=250").ok());
  // The body travels as a string inside the envelope, so quotes, angle brackets and accents must
  // survive being escaped twice. The bundle below, whose texto is itself JSON, adds one more
  // level.
  ASSERT_TRUE(DefineCampo(c, "memo=olá <mundo> & \"aspas\"").ok());
  // Zero is kept as a present value, so the comparison below would notice if it came back as
  // absent.
  ASSERT_TRUE(DefineCampo(c, "preco_grupo=0").ok());
  ASSERT_TRUE(DefineCampo(c, R"(canal_acordo={"texto":"[\"v\"]","chave_consumidor":"00"})").ok());

  auto tx = Envelope(par, c);
  ASSERT_TRUE(tx.ok()) << tx.erro().texto;
  // Envelope has already run this check; decoding again here gives the body to compare.
  auto d = Decodifica(tx.valor(), "nuv-teste");
  ASSERT_TRUE(d.ok()) << d.erro().Msg;
  // Compares the whole body, so a field lost or changed on the way fails even when no line here
  // names it.
  EXPECT_EQ(d.corpo(), c);
  // The same signed text is refused under another network name, so a transaction cannot be
  // replayed across networks.
  EXPECT_EQ(Decodifica(tx.valor(), "outra-rede").erro().Codigo, 3u);
}

// The wording comes from Decodifica, which Envelope runs on its own output; the wallet passes it
// on unchanged.
TEST(CarteiraEnvelope, RecusaOQueONoRecusaria) {
  const ParChaves par = parDe(9);
  Corpo c;
  c.Tipo = "gravar";
  c.Rede = "r";
  c.De = enderecoDe(par);
  // One memo of 201 characters is enough to be refused for its length.
  c.Memo = std::string(201, 'x');
  auto tx = Envelope(par, c);
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.erro().texto, "texto longo demais");

  // The memo is cleared first, or its length could be reported again instead of the wrong sender.
  c.Memo.clear();
  // The address now belongs to seed 8 while seed 9 signs, so key and sender disagree.
  c.De = enderecoDe(parDe(8));
  tx = Envelope(par, c);
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.erro().texto, "o remetente não é o dono da chave");
}

// Pins the exact text that is signed, since a verifier has to rebuild it byte by byte: the prefix,
// network, session and units in decimal, joined by colons. The largest 64-bit value shows that
// units are written as unsigned.
TEST(CarteiraRecibo, TextoEAssinaturaDoMedidor) {
  EXPECT_EQ(MensagemRecibo("nuv-lab", "s12", 0), "nuv-recibo:nuv-lab:s12:0");
  EXPECT_EQ(MensagemRecibo("nuv-lab", "s12", 18446744073709551615u), "nuv-recibo:nuv-lab:s12:18446744073709551615");

  const ParChaves par = parDe(11);
  const std::string r = Recibo(par, "nuv-lab", "s3", 40);
  const std::string chave = hexMinusculoDe(par.publica.data(), 32);
  const std::string prefixo = "{\"recibo_chave\":\"" + chave + "\",\"recibo\":\"";
  ASSERT_EQ(r.rfind(prefixo, 0), 0u) << r;
  // A signature has 64 bytes, so 128 hex digits. The next check requires the object to close right
  // after them.
  const std::string hex = r.substr(prefixo.size(), 128);
  ASSERT_EQ(r.substr(prefixo.size() + 128), "\"}");
  uint8_t sig[64];
  ASSERT_EQ(sodium_hex2bin(sig, 64, hex.data(), hex.size(), nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(verificaEd25519(par.publica.data(), "nuv-recibo:nuv-lab:s3:40", sig));
  // Changing the units from 40 to 41 must break the signature, which shows that the amount is
  // covered by it.
  EXPECT_FALSE(verificaEd25519(par.publica.data(), "nuv-recibo:nuv-lab:s3:41", sig));
}

// ---- engine answers ----

TEST(CarteiraRpc, Url) {
  // For the refused addresses the expected parts stay empty and are not compared.
  struct Caso {
    std::string url;
    bool ok;
    bool tls;
    std::string host, porta, caminho;
  };
  // Covers both default ports, a path kept with its final slash, a bracketed IPv6 host without its
  // brackets, and ports just outside the range at 0 and 65536.
  for (const Caso& c : std::vector<Caso>{
           {"http://127.0.0.1:26657", true, false, "127.0.0.1", "26657", "/"},
           {"http://no.exemplo/rpc/", true, false, "no.exemplo", "80", "/rpc/"},
           {"https://ponte.exemplo/rede/rpc", true, true, "ponte.exemplo", "443", "/rede/rpc"},
           {"http://[::1]:9/", true, false, "::1", "9", "/"},
           {"tcp://127.0.0.1:26657", false, false, "", "", ""},
           {"127.0.0.1:26657", false, false, "", "", ""},
           {"http://:26657", false, false, "", "", ""},
           {"http://h:0", false, false, "", "", ""},
           {"http://h:65536", false, false, "", "", ""},
           {"http://h:x", false, false, "", "", ""},
       }) {
    auto u = LeUrl(c.url);
    ASSERT_EQ(u.ok(), c.ok) << c.url;
    // A refused address has no value to look at.
    if (!c.ok) continue;
    EXPECT_EQ(u.valor().tls, c.tls);
    EXPECT_EQ(u.valor().host, c.host);
    EXPECT_EQ(u.valor().porta, c.porta);
    EXPECT_EQ(u.valor().caminho, c.caminho);
  }
}

TEST(CarteiraRpc, HoraDoBloco) {
  // Includes the leap day of 2000, the same instant written with a +02:00 offset, and an hour
  // before 1970, which gives -3600. The refused ones lack a zone, use a space for the T, have
  // month 13, a dot without digits, or text after the Z.
  const std::vector<std::pair<std::string, std::optional<int64_t>>> casos = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-15T02:20:00.123456789Z", 1797301200},
      {"2000-02-29T23:59:59Z", 951868799},
      {"2000-03-01T01:59:59+02:00", 951868799},
      {"1969-12-31T23:00:00Z", -3600},
      {"2026-12-15T02:20:00", std::nullopt},
      {"2026-12-15 02:20:00Z", std::nullopt},
      {"2026-13-15T02:20:00Z", std::nullopt},
      {"2026-12-15T02:20:00.Z", std::nullopt},
      {"2026-12-15T02:20:00Zx", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [t, s] : casos) EXPECT_EQ(SegundosRfc3339(t), s) << t;
}

// The sample holds many keys the wallet does not read, which must be passed over without
// complaint. The height arrives in quotes and must come out as a number.
TEST(CarteiraRpc, Status) {
  auto s = LeStatus(
      R"({"jsonrpc":"2.0","id":1,"result":{"node_info":{"protocol_version":{"p2p":"8","block":"11","app":"4"},"network":"nuv-lab","other":{"tx_index":"off"}},"sync_info":{"latest_block_hash":"AB","latest_block_height":"17","latest_block_time":"2026-12-15T02:20:00.5Z","catching_up":false},"validator_info":{"voting_power":"10"}}})");
  ASSERT_TRUE(s.ok()) << s.erro().texto;
  EXPECT_EQ(s.valor().rede, "nuv-lab");
  EXPECT_EQ(s.valor().tempo, 1797301200);
  EXPECT_EQ(s.valor().altura, 17);

  // The engine's message and data are joined with a colon after the wallet's own opening words.
  auto e = LeStatus(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error","data":"boom"}})");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.erro().texto, "o nó recusou o pedido: Internal error: boom");
  // A web page instead of JSON fails in the reader. The empty result on the next line is valid
  // JSON but has no network name, so LeStatus itself refuses it.
  EXPECT_FALSE(LeStatus("<html>").ok());
  EXPECT_FALSE(LeStatus(R"({"result":{}})").ok());
}

TEST(CarteiraRpc, Consulta) {
  auto q = LeConsulta(
      R"({"jsonrpc":"2.0","id":1,"result":{"response":{"code":0,"log":"","info":"","index":"0","key":null,"value":"eyJzYWxkbyI6NX0=","proofOps":null,"height":"9","codespace":""}}})");
  ASSERT_TRUE(q.ok()) << q.erro().texto;
  EXPECT_EQ(q.valor().codigo, 0u);
  // The base64 value has to arrive decoded, as the JSON text of the answer.
  EXPECT_EQ(q.valor().valor, R"({"saldo":5})");
  EXPECT_EQ(q.valor().altura, 9);

  auto n = LeConsulta(
      R"({"jsonrpc":"2.0","id":1,"result":{"response":{"code":404,"log":"consulta desconhecida","value":null,"height":"0"}}})");
  // A query the node refuses is still a successful read: code 404 and its log are handed on, and
  // the null value becomes empty text.
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.valor().codigo, 404u);
  EXPECT_EQ(n.valor().log, "consulta desconhecida");
  EXPECT_EQ(n.valor().valor, "");
}

// Covers the outcomes LeEnvio tells apart: applied, refused in the block, refused on admission,
// and an error instead of a result.
TEST(CarteiraRpc, EnvioAplicadoRecusadoNoBlocoENaAdmissao) {
  auto ok = LeEnvio(
      R"({"jsonrpc":"2.0","id":1,"result":{"check_tx":{"code":0,"data":null,"log":"","gas_wanted":"1","events":[]},"tx_result":{"code":0,"log":"","events":[{"type":"nuv","attributes":[{"key":"tipo","value":"transferir","index":true},{"key":"de","value":"nuv1a","index":true}]}]},"hash":"ABCD","height":"12"}})");
  ASSERT_TRUE(ok.ok()) << ok.erro().texto;
  EXPECT_EQ(JsonEnvio(ok.valor()),
            R"({"hash":"ABCD","altura":12,"codigo":0,"log":"","eventos":[{"tipo":"nuv","atributos":[{"chave":"tipo","valor":"transferir"},{"chave":"de","valor":"nuv1a"}]}]})");

  auto bloco = LeEnvio(
      R"({"result":{"check_tx":{"code":0,"log":""},"tx_result":{"code":7,"log":"destino inválido","events":null},"hash":"EF","height":"13"}})");
  // Being refused in a block is a known result, so it is no Erro; code 7 and height 13 tell the
  // caller. Null events are written as an empty list.
  ASSERT_TRUE(bloco.ok());
  EXPECT_EQ(JsonEnvio(bloco.valor()), R"({"hash":"EF","altura":13,"codigo":7,"log":"destino inválido","eventos":[]})");

  // The tx_result here has code 0 although the transaction was refused. Code 5 must come from
  // check_tx, and the height stays 0 because no block holds it.
  auto admissao = LeEnvio(
      R"j({"result":{"check_tx":{"code":5,"log":"nonce repetido (esperado > 2)"},"tx_result":{"code":0,"log":"","events":[]},"hash":"01","height":"0"}})j");
  ASSERT_TRUE(admissao.ok());
  EXPECT_EQ(admissao.valor().codigo, 5u);
  EXPECT_EQ(admissao.valor().log, "nonce repetido (esperado > 2)");
  EXPECT_EQ(admissao.valor().altura, 0);

  auto erro = LeEnvio(R"({"error":{"code":-32603,"message":"Internal error","data":"tx already exists in cache"}})");
  ASSERT_FALSE(erro.ok());
  EXPECT_EQ(erro.erro().texto, "o nó recusou o pedido: Internal error: tx already exists in cache");
}

// Admitted is not applied: without the block's result at a real height the
// wallet cannot report success.
TEST(CarteiraRpc, EnvioSemResultadoDoBlocoEhErro) {
  // Each answer was admitted with code 0 but lacks something: the result is missing or null, or
  // the height is zero, negative or absent. Any one of these must be enough for an error.
  for (const char* resposta : {
           R"({"result":{"check_tx":{"code":0},"hash":"AB","height":"0"}})",
           R"({"result":{"check_tx":{"code":0},"tx_result":null,"hash":"AB","height":"9"}})",
           R"({"result":{"check_tx":{"code":0},"tx_result":{"code":0,"log":""},"hash":"AB","height":"0"}})",
           R"({"result":{"check_tx":{"code":0},"tx_result":{"code":0,"log":""},"hash":"AB","height":"-3"}})",
           R"({"result":{"check_tx":{"code":0},"tx_result":{"code":0,"log":""},"hash":"AB"}})",
       }) {
    auto r = LeEnvio(resposta);
    ASSERT_FALSE(r.ok()) << resposta;
    EXPECT_EQ(r.erro().texto.rfind("o nó não informou o resultado do bloco (altura ", 0), 0u) << r.erro().texto;
    // The hash has to be in the message, so the user can look the transaction up before sending it
    // again.
    EXPECT_NE(r.erro().texto.find(" AB "), std::string::npos) << r.erro().texto;
  }
}

// The cases cover plain JSON passing unchanged, escape sequences and other controls made visible,
// valid text of two, three and four bytes kept, and broken, overlong or surrogate sequences shown
// byte by byte.
TEST(CarteiraRpc, EscapaTerminal) {
  // Two inputs need care when edited. The one with a zero byte gives its length, 7, because the
  // string would otherwise end at that byte. The C1 case is split in two literals because a hex
  // escape takes every hex digit after it, and the 2 would be read as part of \x9b.
  struct Caso {
    std::string entrada, saida;
  } casos[] = {
      {"{\"saldo\":5}", "{\"saldo\":5}"},
      {"a\x1b[31mb\x1b]0;titulo\x07", "a\\x1b[31mb\\x1b]0;titulo\\x07"},
      {std::string("n\0l\r\n\t\x7f", 7), "n\\x00l\\x0d\\x0a\\x09\\x7f"},
      {"ação €𝄞", "ação €𝄞"},
      {"c1 \xc2\x9b" "2J", "c1 \\u009b2J"},
      {"solto \x9b e \xff", "solto \\x9b e \\xff"},
      {"curto \xe2\x82", "curto \\xe2\\x82"},
      {"longo \xc0\xaf \xed\xa0\x80", "longo \\xc0\\xaf \\xed\\xa0\\x80"},
  };
  for (const auto& c : casos) EXPECT_EQ(EscapaTerminal(c.entrada), c.saida);
}

}  // namespace
}  // namespace nuv::carteira
