// Decodifica on arbitrary bytes. A first byte of 0 to 127 hands the rest over
// as the raw transaction; 128 to 255 takes the rest as a body text and signs
// it with a fixed key, so the body reader and the later checks are reached
// too. Whatever is accepted must satisfy what the decoder promises.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/base/cripto.h"
#include "app/estado/estado.h"
#include "app/base/json/escrita.h"
#include "app/base/json/utf8.h"
#include "app/nucleo/transacao.h"

namespace {

constexpr std::string_view kRede = "nuv-fuzz";

const nuv::ParChaves& chaves() {
  static const nuv::ParChaves par = [] {
    std::array<uint8_t, 32> s;
    s.fill(7);
    return nuv::chavesDeSemente(s);
  }();
  return par;
}

std::string envelopeAssinado(std::string_view corpo) {
  std::string msg = "nuv-tx:";
  msg += corpo;
  const auto a = nuv::assinaEd25519(chaves(), msg);
  std::string s = "{\"corpo\":";
  nuv::json::escreveTexto(s, corpo);
  s += ",\"chave\":\"" + nuv::hexMinusculoDe(chaves().publica.data(), 32) + "\",\"assinatura\":\"" +
       nuv::hexMinusculoDe(a.data(), a.size()) + "\"}";
  return s;
}

void confere(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  if (n == 0) return 0;
  const std::string_view resto(reinterpret_cast<const char*>(dados + 1), n - 1);
  const bool assinado = dados[0] >= 128;
  // The writer replaces invalid UTF-8, so sign the text the envelope will
  // carry after decoding.
  const std::string tx = assinado ? envelopeAssinado(nuv::json::saneiaUtf8(resto)) : std::string(resto);
  const nuv::CorpoOuErro r = nuv::Decodifica(tx, kRede);
  if (!r.ok()) {
    const auto& e = r.erro();
    confere(e.Codigo == 1 || e.Codigo == 2 || e.Codigo == 3);
    confere(!e.Msg.empty());
    // A body signed here never fails on its key or signature.
    if (assinado && tx.size() <= nuv::kMaxTransacao && resto.size() <= nuv::kMaxCorpo / 6)
      confere(e.Msg != "chave inválida" && e.Msg != "assinatura inválida" && e.Msg != "assinatura não confere");
    return 0;
  }
  const nuv::Corpo& c = r.corpo();
  confere(tx.size() <= nuv::kMaxTransacao);
  confere(c.Rede == kRede);
  confere(nuv::EnderecoValido(c.De));
  for (const std::string* t : {&c.Oferta, &c.Recurso, &c.Unidade, &c.Compromisso, &c.Motivo, &c.Memo, &c.Chave,
                               &c.Parametro, &c.Validador, &c.VersaoNova, &c.Sha256, &c.ModoPreco, &c.Criterio,
                               &c.AssinaturaValidador})
    confere(t->size() <= nuv::kMaxTextoCurto);
  confere(c.Descricao.size() <= nuv::kMaxDescricao);
  if (assinado) confere(c.De == nuv::Endereco(chaves().publica.data(), 32));
  return 0;
}
