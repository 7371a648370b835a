// `chave-validador` and `vincular`: the validator key of this node home, and
// the signature with which that key binds an operator wallet. Neither
// touches the network nor writes anything.
#include <cstdio>
#include <filesystem>

#include <rapidjson/document.h>

#include "app/base/arquivos.h"
#include "app/base/base64.h"
#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "app/estado/estado.h"
#include "app/governanca/operadores.h"
#include "comum/bandeiras.h"
#include "lancador/lancador.h"

namespace nuv::lancador {

namespace {

// Seconds added to the chain time in the saved state, not to this machine's clock: with Tempo at
// 1000, the signed limit `ate` is 1600.
constexpr int64_t kPrazoVinculo = 600;

// The signing key in the engine's validator key file.
Resultado<ParChaves> chavesDoArquivo(const std::string& caminho, const std::string& publicaBase64) {
  auto texto = arquivos::le(caminho);
  if (!texto) return texto.erro();
  rapidjson::Document d;
  d.Parse(texto.valor().data(), texto.valor().size());
  // Each level is checked before it is indexed, because RapidJSON treats operator[] on a
  // non-object or a missing member as an assertion failure, not as an error to return.
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("priv_key") || !d["priv_key"].IsObject() ||
      !d["priv_key"].HasMember("value") || !d["priv_key"]["value"].IsString())
    return Erro{"chave do validador ilegível: " + caminho};
  auto privada = deBase64(d["priv_key"]["value"].GetString());
  // This 64-byte form of an Ed25519 private key is the 32-byte seed followed by the public key.
  // The pair is derived again from the seed alone, so the stored second half has no part in the
  // result.
  if (!privada || privada->size() != 64) return Erro{"chave do validador ilegível: " + caminho};
  std::array<uint8_t, 32> semente;
  std::copy(privada->begin(), privada->begin() + 32, semente.begin());
  ParChaves par = chavesDeSemente(semente);
  // Ties this read of the file to the key the engine loaded. If they differ, the signature would
  // not verify under the public key printed beside it.
  if (json::base64(par.publica.data(), par.publica.size()) != publicaBase64)
    return Erro{"chave do validador não corresponde à chave pública carregada"};
  return par;
}

// The paths are the engine's defaults for this home; LeArquivo is not called, so the home's
// configuration file does not move them.
motor::InfoConfig infoDe(const std::string& home) { return motor::Configuracao::Padrao(home).Info(); }

}  // namespace

Status chaveValidador(const Args& args) {
  std::string home;
  bandeiras::Conjunto flags("chave-validador");
  flags.texto(&home, "home", "", "diretório do nó");
  bandeiras::analisaOuSai(flags, args);
  auto info = infoDe(home);
  auto pv = motor::CarregaValidador(info.arquivo_chave_validador, info.arquivo_estado_validador);
  // With `false` a missing node key is an error. Passing `true` would generate and save one, and
  // this command must not write.
  auto no = motor::CarregaChaveNo(info.arquivo_chave_no, false);
  if (!no) return no.erro();
  std::printf("validador (ed25519, base64): %s\nid do nó: %s\n", pv.chave.chave.c_str(), no.valor().id.c_str());
  return sucesso();
}

Status vincular(const Args& args) {
  std::string home;
  bandeiras::Conjunto flags("vincular");
  flags.texto(&home, "home", "", "diretório do nó");
  bandeiras::analisaOuSai(flags, args);
  const auto& resto = flags.restantes();
  if (resto.size() != 1 || !EnderecoValido(resto[0]))
    return Erro{"use: nuv-cadeia vincular --home DIR nuv1... (a carteira que vai operar este validador)"};
  const std::string& carteira = resto[0];

  auto info = infoDe(home);
  auto bytes = arquivos::le(info.arquivo_genese);
  if (!bytes) return bytes.erro();
  auto genese = motor::Genese::Le(bytes.valor());
  if (!genese) return genese.erro();
  const motor::DescricaoGenese g = genese.valor().Descreve();
  auto pv = motor::CarregaValidador(info.arquivo_chave_validador, info.arquivo_estado_validador);
  const std::string& k = pv.chave.chave;

  std::string texto = MensagemOperador(g.chain_id, carteira);
  // The genesis application version picks the message. Version 8 replaces the text above with a
  // longer one built from the local state; other versions sign with the network and wallet alone
  // and do not read that state.
  bool producao = g.versao_app == 8;
  uint64_t seq = 0;
  int64_t ate = 0;
  std::string dominio;
  if (producao) {
    auto salvo = arquivos::le((std::filesystem::path(home) / "app" / "estado.json").string());
    if (!salvo) return envolve("consultar estado local confirmado antes de emitir vínculo", salvo.erro());
    Estado e;
    if (auto s = LeEstado(json::TextoComFolga(salvo.valor()), e); !s) return envolve("estado local ilegível", s.erro());
    // Domain, sequence and clock are all taken from this state, so it must belong to the genesis's
    // chain, run protocol 8 and hold at least one block.
    if (e.ChainID != g.chain_id || e.Protocolo != 8 || e.Altura < 1)
      return Erro{"estado local de produção ainda não confirmado"};
    bool hex = e.DominioCanais.size() == 64;
    for (char c : e.DominioCanais) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!hex) return Erro{"domínio da gênese inválido no estado local"};
    std::string anterior;
    uint64_t s = 0;
    // A key with no operator entry leaves `anterior` empty and `s` at 0, so its first sequence is
    // 1; a stored 4 gives 5. UINT64_MAX is refused because adding one would wrap to 0.
    if (const Operador* o = busca(e.Operadores, k)) {
      if (o->Afastado != 0 || o->SeqVinculo == UINT64_MAX)
        return Erro{"chave de validador indisponível para novo vínculo"};
      anterior = o->Endereco;
      s = o->SeqVinculo;
    }
    // Tested before the addition, since signed overflow is undefined behaviour.
    if (e.Tempo < 0 || e.Tempo > INT64_MAX - kPrazoVinculo) return Erro{"relógio da rede inválido"};
    ate = e.Tempo + kPrazoVinculo;
    seq = s + 1;
    dominio = e.DominioCanais;
    texto = MensagemOperadorProducao(g.chain_id, dominio, k, anterior, carteira, seq, ate);
  }

  auto par = chavesDoArquivo(info.arquivo_chave_validador, k);
  if (!par) return par.erro();
  auto assinatura = assinaEd25519(par.valor(), texto);

  // Keys are written in alphabetical order, with the three production-only ones slotted into their
  // places, so a new key has to be inserted at its sorted position.
  std::string s = "{\"assinatura_validador\":";
  json::escreveTexto(s, hexMinusculoDe(assinatura.data(), assinatura.size()));
  if (producao) s += ",\"ate\":" + std::to_string(ate);
  s += ",\"carteira\":";
  json::escreveTexto(s, carteira);
  if (producao) {
    s += ",\"dominio_genese\":";
    json::escreveTexto(s, dominio);
  }
  s += ",\"rede\":";
  json::escreveTexto(s, g.chain_id);
  if (producao) s += ",\"seq_vinculo\":" + std::to_string(seq);
  s += ",\"validador\":";
  json::escreveTexto(s, k);
  s += "}\n";
  std::fputs(s.c_str(), stdout);
  return sucesso();
}

}  // namespace nuv::lancador
