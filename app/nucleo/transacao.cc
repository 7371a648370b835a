/*
 * Turns raw transaction bytes into a checked body or a coded refusal. Both public decoders run the
 * same private routine and differ only in whether the Ed25519 check is made. Checks go from
 * outside in: sizes, envelope, key and signature, then the body's syntax, network, sender and text
 * lengths. The deadline is judged apart, because it needs a clock and decoding does not. The
 * digest cache and the table of body keys stand beside this path and are not consulted by it.
 */
#include "app/nucleo/transacao.h"

#include <tuple>

#include "app/base/cripto.h"
#include "app/base/json/leitura.h"

namespace nuv {

namespace {

// The body must be an object; null, which the reader takes as "nothing to
// read", is not a body.
bool comecaComObjeto(std::string_view t) {
  // Only the four JSON blanks are skipped: "  {" passes, while "null", "[" and an empty or blank
  // text do not.
  for (char ch : t) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') continue;
    return ch == '{';
  }
  return false;
}

// Maps a field's C++ type to its tag at compile time. The match is exact, so int64_t and uint64_t
// stay apart, and a field of a new type stops the build until it gets a branch here.
template <class T>
constexpr TipoCampo tipoDe() {
  if constexpr (std::is_same_v<T, std::string>) return TipoCampo::Texto;
  else if constexpr (std::is_same_v<T, bool>) return TipoCampo::Booleano;
  else if constexpr (std::is_same_v<T, int64_t>) return TipoCampo::Inteiro;
  else if constexpr (std::is_same_v<T, uint64_t>) return TipoCampo::Natural;
  else if constexpr (std::is_same_v<T, std::optional<uint64_t>>) return TipoCampo::NaturalOpcional;
  else if constexpr (std::is_same_v<T, std::optional<BundleCanal>>) return TipoCampo::Bundle;
  else static_assert(sizeof(T) == 0, "campo do corpo sem tipo para a carteira");
}

}  // namespace

const std::vector<CampoCorpo>& CamposCorpo() {
  // Built once, on the first call, from the same table that reads the body, so a key added to
  // Corpo::campos() shows up here by itself.
  static const std::vector<CampoCorpo> lista = std::apply(
      [](const auto&... c) {
        return std::vector<CampoCorpo>{
            CampoCorpo{c.chave, tipoDe<typename std::remove_cvref_t<decltype(c)>::Tipo>()}...};
      },
      Corpo::campos());
  return lista;
}

void AssinaturasConferidas::guarda(const Digest& d) {
  // A digest already held returns early and keeps its old place in the queue. With capacity 2,
  // storing a, b, a, c drops a, not b. The set and the queue must hold the same digests, or
  // eviction would miss some.
  if (cap_ == 0 || !conjunto_.insert(d).second) return;
  ordem_.push_back(d);
  if (ordem_.size() > cap_) {
    conjunto_.erase(ordem_.front());
    ordem_.pop_front();
  }
}

namespace {

CorpoOuErro decodifica(std::string_view tx, std::string_view rede, bool conferirAssinatura) {
  // Sizes first: an oversized transaction costs no signature check.
  if (tx.size() > kMaxTransacao) return erro(1, "transação grande demais");

  Envelope env;
  if (!json::le(tx, env).ok()) return erro(1, "envelope inválido");
  if (env.Corpo.size() > kMaxCorpo) return erro(1, "corpo grande demais");

  uint8_t chave[32];
  if (!bytesDeHex(env.Chave, chave, sizeof chave)) return erro(2, "chave inválida");
  uint8_t assinatura[64];
  if (!bytesDeHex(env.Assinatura, assinatura, sizeof assinatura)) return erro(2, "assinatura inválida");

  // The signature covers the prefix followed by the body text just as the envelope carried it.
  // Rebuilding that text from the parsed fields could change a byte and fail a good signature.
  std::string msg;
  msg.reserve(kPrefixoAssinatura.size() + env.Corpo.size());
  msg.append(kPrefixoAssinatura);
  msg.append(env.Corpo);
  if (conferirAssinatura && !verificaEd25519(chave, msg, assinatura)) return erro(2, "assinatura não confere");

  Corpo c;
  json::OpcoesLeitura op;
  op.recusaDesconhecidas = true;
  op.primeiroValor = true;
  if (auto st = json::le(env.Corpo, c, op); !st.ok()) return erro(1, "corpo inválido: %v", st.erro().texto);
  // Comes after the reader, so malformed text keeps the reader's own message and this catches what
  // the reader lets through.
  if (!comecaComObjeto(env.Corpo)) return erro(1, "corpo inválido: %v", "o corpo não é um objeto");

  if (c.Rede != rede) return erro(3, "rede errada: %q", c.Rede);
  // A good signature only proves control of the key. Deriving the address from that key ties it to
  // De, so nobody can sign for another account.
  if (c.De != Endereco(std::string_view(reinterpret_cast<const char*>(chave), sizeof chave)))
    return erro(2, "o remetente não é o dono da chave");

  // Limits are in bytes, so an accented letter in UTF-8 counts as two. Text fields not listed,
  // such as Dados, are bounded here only by the size of the whole body.
  for (const std::string* t : {&c.Oferta, &c.Recurso, &c.Unidade, &c.Compromisso, &c.Motivo, &c.Memo, &c.Chave,
                               &c.Parametro, &c.Validador, &c.VersaoNova, &c.Sha256, &c.ModoPreco, &c.Criterio,
                               &c.AssinaturaValidador}) {
    if (t->size() > kMaxTextoCurto) return erro(1, "texto longo demais");
  }
  if (c.Descricao.size() > kMaxDescricao) return erro(1, "descrição longa demais");
  return c;
}

}  // namespace

CorpoOuErro Decodifica(std::string_view tx, std::string_view rede) { return decodifica(tx, rede, true); }

CorpoOuErro DecodificaAssinada(std::string_view tx, std::string_view rede) { return decodifica(tx, rede, false); }

std::optional<ErroTx> validade(const Corpo& c, int64_t agora) {
  // Both ends are inclusive: with agora 1000, an Ate of 1000 or 4720 passes, while 999 and 4721
  // are refused.
  if (c.Ate < agora) return erro(14, "transação vencida (ate %d < %d)", c.Ate, agora);
  // Ate >= agora here, so the difference is exact as unsigned.
  if (static_cast<uint64_t>(c.Ate) - static_cast<uint64_t>(agora) > static_cast<uint64_t>(kValidadeMax))
    return erro(14, "validade longa demais (máx. 1 hora)");
  return std::nullopt;
}

}  // namespace nuv
