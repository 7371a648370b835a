/*
 * Creates, copies, compares, reads, writes and hashes the ledger state, and provides the account
 * and address helpers. Text and hash output share one streaming writer, escreveEm, whose Destino
 * passes each piece to the hash, a string or a callback. The hash covers a protocol prefix and
 * then the JSON form, so Estado::campos decides what is hashed as well as what is copied and
 * compared.
 */
#include "app/estado/estado.h"

#include <algorithm>
#include <cstdlib>

#include "app/base/json/copia.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"

namespace nuv {

Parametros ParametrosPadrao() {
  Parametros p;
  p.Taxa = 1000;
  p.PrecoByteDia = 10;
  p.FatorPerpetuo = 3650;
  p.MaxRegistroBytes = 4096;
  p.BlocosGuardados = 259200;
  p.DiasAcordoFechado = 30;
  p.DiasContaVazia = 30;
  p.VotacaoSeg = 259200;
  p.AtrasoSeg = 86400;
  p.QuorumBP = 2000;
  p.AprovacaoBP = 6667;
  p.DepositoProposta = 10000000;
  return p;
}

// NovoEstado and Copia call this, but LeEstado does not, so a caller that decodes a state has to
// run it itself.
void completa(Estado& e) {
  e.PoliticasApps.cria();
  e.RegrasCanais.cria();
  e.Canais.cria();
  e.RedePropria.cria();
  e.Contas.cria();
  e.Acordos.cria();
  e.Registros.cria();
  e.Propostas.cria();
  e.Demandas.cria();
  e.Validadores.cria();
  e.Recursos.cria();
  e.Grupos.cria();
  e.Sessoes.cria();
  e.Operadores.cria();
  e.Ausencias.cria();
}

Estado NovoEstado(std::string_view chainID) {
  Estado e;
  e.Protocolo = 4;
  e.ChainID = std::string(chainID);
  e.Proximo = 1;
  e.ProxProposta = 1;
  e.ProxDemanda = 1;
  e.Params = ParametrosPadrao();
  completa(e);
  return e;
}

Estado Copia(const Estado& e) {
  // The copy behaves like a read over this fresh state, where an omitted field keeps its starting
  // value. NovoEstado must therefore give no nonzero start to a field marked omiteVazio, or a 0 in
  // e would come out changed.
  Estado c = NovoEstado(e.ChainID);
  json::copiaRegistro(e, c);
  completa(c);
  return c;
}

namespace {
// A first guess at the size of the JSON form, to spare most regrowth.
size_t tamanhoProvavel(const Estado& e) { return 4096 + 160 * e.Contas.size() + 400 * e.Registros.size(); }
}  // namespace

void EscreveEstado(json::Saida& saida, const Estado& e) { json::escreve(saida, e); }


Status LeEstado(std::string_view texto, Estado& destino, const json::OpcoesLeitura& op) {
  return json::le(texto, destino, op);
}

Status LeEstado(std::string_view texto, Estado& destino) { return LeEstado(texto, destino, json::OpcoesLeitura{}); }

Status LeEstado(const json::TextoComFolga& texto, Estado& destino, const json::OpcoesLeitura& op) {
  return json::le(texto, destino, op);
}
Status LeEstado(const json::TextoComFolga& texto, Estado& destino) {
  return LeEstado(texto, destino, json::OpcoesLeitura{});
}

// Numbers outside 5 to 8 share the v4 prefix, so HashDoJson gives the same digest for protocols 3
// and 4 over the same text.
std::string_view PrefixoHash(uint64_t protocolo) {
  switch (protocolo) {
    case 5: return "nuv-estado-v5:\n";
    case 6: return "nuv-estado-v6:\n";
    case 7: return "nuv-estado-v7:\n";
    case 8: return "nuv-estado-v8:\n";
    default: return "nuv-estado-v4:\n";
  }
}

namespace {
// Each piece of the form is hashed and handed on while it is still in the
// processor's cache.
// Where the writer's bytes go: the hash, a text, a sink, or some of these.
struct Destino {
  Sha256 h;
  bool hash = true;
  std::string* json = nullptr;
  const std::function<void(std::string_view)>* envia = nullptr;
  // Static, with the Destino passed as ctx, because json::Saida is given a plain function and a
  // pointer.
  static void escoa(void* ctx, std::string_view bytes) {
    auto* d = static_cast<Destino*>(ctx);
    if (d->hash) d->h.atualiza(bytes);
    if (d->json) d->json->append(bytes);
    if (d->envia) (*d->envia)(bytes);
  }
};
constexpr size_t kPedaco = 1 << 16;

void escreveEm(const Estado& e, Destino& d) {
  // The prefix goes to the hash alone, ahead of the first JSON byte; the string and the callback
  // receive only the JSON form.
  if (d.hash) d.h.atualiza(PrefixoHash(e.Protocolo));
  json::Saida s(kPedaco, &Destino::escoa, &d);
  EscreveEstado(s, e);
  // Pushes out what is still buffered, so that the final() called afterwards covers the whole
  // form.
  s.esvazia();
}
}  // namespace

void JsonEstado(const Estado& e, std::string& json) {
  json.clear();
  // Taking the larger of the two never asks for less than the buffer already has. With 100
  // accounts and 10 records the guess is 4096 + 16000 + 4000 = 24096 bytes.
  json.reserve(std::max(json.capacity(), tamanhoProvavel(e)));
  Destino d;
  d.json = &json;
  d.hash = false;
  escreveEm(e, d);
}

std::string JsonEstado(const Estado& e) {
  std::string json;
  JsonEstado(e, json);
  return json;
}

Digest Hash(const Estado& e) {
  Destino d;
  escreveEm(e, d);
  return d.h.final();
}

Digest HashEnviando(const Estado& e, const std::function<void(std::string_view)>& envia) {
  Destino d;
  d.envia = &envia;
  escreveEm(e, d);
  return d.h.final();
}

// Equals Hash(e) when json is JsonEstado(e) and protocolo is e.Protocolo; the prefix has to come
// first here as in escreveEm.
Digest HashDoJson(uint64_t protocolo, std::string_view json) {
  Sha256 h;
  h.atualiza(PrefixoHash(protocolo));
  h.atualiza(json);
  return h.final();
}

bool Estado::operator==(const Estado& o) const {
  bool igual = true;
  // Walks the field list instead of using a defaulted comparison, which would include
  // novosValidadores. After the first difference, && skips the remaining comparisons.
  std::apply([&](const auto&... c) { ((igual = igual && this->*(c.membro) == o.*(c.membro)), ...); }, campos());
  return igual;
}

uint64_t Estado::Saldo(std::string_view endereco) const {
  const Conta* c = contaSe(endereco);
  return c ? c->Saldo : 0;
}

Conta& Estado::conta(std::string_view endereco) {
  std::optional<Conta>& c = Contas.garante(endereco);
  if (!c) {
    // An entry read as null is replaced like a missing one.
    c.emplace();
    c->Ultimo = Tempo;
  }
  return *c;
}

const Conta* Estado::contaSe(std::string_view endereco) const { return busca(Contas, endereco); }

std::string Endereco(const uint8_t* chave, size_t n) {
  Digest d = sha256(std::string_view(reinterpret_cast<const char*>(chave), n));
  return "nuv1" + hexMinusculoDe(d.data(), 20);
}

bool EnderecoValido(std::string_view t) {
  // 44 is the 4 characters of "nuv1" plus 40 hex digits for 20 bytes. Only the form is checked,
  // not whether an account exists.
  if (t.size() != 44 || t.substr(0, 4) != "nuv1") return false;
  for (char c : t.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Skips leading letters from the set, then reads an optional sign and digits: "a12" gives 12,
// "r-5" gives -5, and "x7" gives 0. A result of 0 can thus mean zero, malformed or out of range.
int64_t numero(std::string_view id) {
  size_t i = 0;
  while (i < id.size() && std::string_view("apdsrg").find(id[i]) != std::string_view::npos) ++i;
  std::string_view r = id.substr(i);
  bool neg = false;
  if (!r.empty() && (r[0] == '+' || r[0] == '-')) {
    neg = r[0] == '-';
    r.remove_prefix(1);
  }
  if (r.empty()) return 0;
  uint64_t v = 0;
  // 2^63, one above INT64_MAX, so that the magnitude of INT64_MIN still fits.
  const uint64_t lim = uint64_t(INT64_MAX) + 1;
  for (char c : r) {
    if (c < '0' || c > '9') return 0;
    uint64_t d = uint64_t(c - '0');
    // Tests v * 10 + d > lim without overflowing. With v = 922337203685477580, a digit 8 reaches
    // lim exactly and passes, while 9 is refused.
    if (v > (lim - d) / 10) return 0;
    v = v * 10 + d;
  }
  if (!neg && v > uint64_t(INT64_MAX)) return 0;
  // Negating while unsigned avoids signed overflow when v is 2^63.
  return neg ? int64_t(0 - v) : int64_t(v);
}

}  // namespace nuv
