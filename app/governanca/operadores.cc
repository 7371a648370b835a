/*
 * Links validator keys to the accounts that run them and guards the bond and the balance of power.
 * vincularValidador proves control of the key by a signature and takes the bond,
 * iniciaRetencaoOperadores starts the holding period once the key has lost its power, and
 * retirarCaucao gives the bond back. limitePoder decides whether a power change may go ahead,
 * using confereQuorumPioneiros for protocols 7 and 8. Refusals are returned before balances or
 * operator records are changed, so a refused link or withdrawal leaves both intact.
 */
#include "app/governanca/operadores.h"

#include <algorithm>

#include "app/base/aritmetica.h"
#include "app/base/base64.h"
#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/canais/textos.h"

namespace nuv {

namespace {

constexpr int64_t kRetencaoBlocos = 100000;
constexpr int64_t kRetencaoSegundos = 172800;

// Signature text: 64 bytes as hex digits of either case.
bool deHexAssinatura(std::string_view s, std::array<uint8_t, 64>& saida) {
  if (s.size() != 128) return false;
  // Gives -1 for a character that is not a hex digit, which the loop tests before the two halves
  // are joined.
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 64; i++) {
    int a = v(s[2 * i]), b = v(s[2 * i + 1]);
    if (a < 0 || b < 0) return false;
    saida[i] = uint8_t(a << 4 | b);
  }
  return true;
}

// A key outside the set counts as power 0, so callers need not tell the two cases apart.
int64_t poderDe(const Estado& e, std::string_view chave) {
  const int64_t* p = e.Validadores.busca(chave);
  return p ? *p : 0;
}

}  // namespace

// The exact bytes the validator key signs outside production; changing them makes signatures
// already produced fail.
std::string MensagemOperador(std::string_view chainID, std::string_view operador) {
  std::string s = "nuv-operador:";
  s += chainID;
  s += ':';
  s += operador;
  return s;
}

// Also binds the channel domain, the key, the previous operator, the sequence and `ate`, so a
// signature made for one link does not fit another.
std::string MensagemOperadorProducao(std::string_view chainID, std::string_view dominio, std::string_view chave,
                                     std::string_view anterior, std::string_view operador, uint64_t seq, int64_t ate) {
  std::string s = "nuv-operador-v2:";
  for (std::string_view parte : {chainID, dominio, chave, anterior, operador}) {
    s += parte;
    s += ':';
  }
  s += std::to_string(seq);
  s += ':';
  s += std::to_string(ate);
  return s;
}

std::optional<ErroTx> vincularValidador(Estado& e, const Corpo& c, int64_t) {
  const std::string& k = c.Validador;
  const Operador* o = busca(e.Operadores, k);
  const bool producao = e.Protocolo == 8;
  std::string texto;
  if (producao) {
    auto bytes = deBase64(k);
    // Encoding the bytes again must give the same text. Otherwise two spellings of one key could
    // become two entries in the operator map.
    if (!bytes || json::base64(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()) != k ||
        !hexMinusculo(e.DominioCanais, 32))
      return erro(22, "chave pública ou domínio da gênese inválido");
    if (o && o->Afastado != 0) return erro(22, "chave de validador afastada não pode ser vinculada");
    const uint64_t s = o ? o->SeqVinculo : 0;
    // The first link carries 1, since a missing record counts as 0. The maximum is refused first
    // because s + 1 would wrap to 0.
    if (s == UINT64_MAX || c.SeqVinculo != s + 1) return erro(22, "sequência de vínculo fora de ordem");
    texto = MensagemOperadorProducao(e.ChainID, e.DominioCanais, k, o ? o->Endereco : "", c.De, c.SeqVinculo, c.Ate);
  } else {
    texto = MensagemOperador(e.ChainID, c.De);
  }
  auto chave = deBase64(k);
  std::array<uint8_t, 64> assinatura;
  if (!chave || chave->size() != 32 || !deHexAssinatura(c.AssinaturaValidador, assinatura) ||
      !verificaEd25519(reinterpret_cast<const uint8_t*>(chave->data()), texto, assinatura.data()))
    return erro(22, "a assinatura da chave do validador não confere (gere com: nuv-cadeia vincular <sua carteira>)");
  // In production the same owner may link again once the bond is 0, that is, after withdrawing it
  // or losing it whole.
  if (o && o->Endereco == c.De && o->Afastado == 0 && (o->Caucao > 0 || !producao))
    return erro(22, "este validador já está vinculado a você");
  if (producao && o && o->Caucao > 0)
    return erro(22, "o operador anterior precisa retirar a caução antes de trocar o vínculo");
  const uint64_t caucao = e.Params.caucaoValidador();
  if (e.Saldo(c.De) < caucao) return erro(8, "saldo insuficiente para a caução de validador (%d)", caucao);

  e.conta(c.De).Saldo -= caucao;
  // Gives the replaced operator what is left of its bond. Production does not get here with a
  // bond, having refused above. It must run before the insert below, which replaces the record
  // that `o` points to.
  if (o && o->Caucao > 0) {
    Conta& anterior = e.conta(o->Endereco);
    anterior.Saldo = somaSat(anterior.Saldo, o->Caucao);
  }
  Operador n;
  n.Endereco = c.De;
  n.Caucao = caucao;
  if (producao) n.SeqVinculo = c.SeqVinculo;
  e.Operadores.insere(k, std::move(n));
  return std::nullopt;
}

// Outside production the record is erased with the refund. Production keeps it with a bond of 0,
// so that the link sequence goes on.
std::optional<ErroTx> retirarCaucao(Estado& e, const Corpo& c, int64_t tempoCommit) {
  const Operador* o = busca(e.Operadores, c.Validador);
  if (!o || o->Endereco != c.De) return erro(22, "você não opera este validador");
  if (poderDe(e, c.Validador) > 0)
    return erro(22, "o validador ainda está ativo: proponha poder 0 antes de retirar a caução");
  if (e.Protocolo != 8) {
    Conta& dono = e.conta(c.De);
    dono.Saldo = somaSat(dono.Saldo, o->Caucao);
    e.Operadores.apaga(c.Validador);
    return std::nullopt;
  }
  if (o->Caucao == 0) return erro(22, "não há caução restante para retirar");
  if (o->UltimaAlturaAtiva > 0) {
    // Both limits must be passed, and the period must have started. A key last active at height
    // 500 is free from height 100501, provided more than 172800 seconds have also gone by since
    // InicioRetencao.
    const bool aberta = o->InicioRetencao == 0 ||
                        __int128(e.Altura) - o->UltimaAlturaAtiva <= kRetencaoBlocos ||
                        __int128(tempoCommit) - o->InicioRetencao <= kRetencaoSegundos;
    if (aberta) return erro(22, "a caução permanece bloqueada durante a janela de provas");
  }
  // Copied before the record is zeroed, as the refund is paid afterwards.
  const uint64_t caucao = o->Caucao;
  Operador& m = *e.Operadores.altera(c.Validador);
  m.Caucao = 0;
  m.UltimaAlturaAtiva = 0;
  m.InicioRetencao = 0;
  // Spends a number, so a signature prepared before the withdrawal no longer fits: at 4 the next
  // link needed 5, now it needs 6. At the maximum it stays put instead of wrapping to 0.
  if (m.SeqVinculo != UINT64_MAX) m.SeqVinculo++;
  Conta& dono = e.conta(c.De);
  dono.Saldo = somaSat(dono.Saldo, caucao);
  return std::nullopt;
}

// Picks operators that were active at some height, have no power now and have no start recorded.
// Running it again does not move a start already set.
void iniciaRetencaoOperadores(Estado& e, int64_t agora) {
  alteraOnde(
      e.Operadores,
      [&](std::string_view chave, const std::optional<Operador>& op) {
        if (!op || op->UltimaAlturaAtiva <= 0 || op->UltimaAlturaAtiva > e.Altura || op->InicioRetencao != 0)
          return false;
        return poderDe(e, chave) <= 0;
      },
      // A set retention start is never 0, which means "not started".
      [&](std::string_view, std::optional<Operador>& op) { op->InicioRetencao = agora < 2 ? 1 : agora; });
}

// Judges the set as it would be with `chave` at `poder`: the key's present power is skipped and
// the new one added, so 0 stands for its removal.
Status confereQuorumPioneiros(const Estado& e, std::string_view chave, int64_t poder) {
  int64_t n = 0, maior = 0;
  __int128 soma = 0;
  for (const auto& [k, p] : e.Validadores) {
    if (k == chave) continue;
    if (p < 1 || p > 1000) return Erro{"poder de validador fora do intervalo do piloto"};
    n++;
    maior = std::max(maior, p);
    soma += p;
  }
  if (poder > 0) {
    n++;
    maior = std::max(maior, poder);
    soma += poder;
  }
  // Four powers of 10 pass, as 30 is below 40; with 20, 20, 10 and 10 the largest gives 60 against
  // 60 and is refused.
  if (n < 4 || __int128(3) * maior >= soma)
    return Erro{"o piloto precisa de quatro validadores e cada um deve ter menos de um terço do poder"};
  return sucesso();
}

std::optional<ErroTx> limitePoder(const Estado& e, std::string_view chave, int64_t poder) {
  const int64_t atual = poderDe(e, chave);
  // A removal may bring the set from 8 down to 7, but not from 7 to 6.
  if (e.Protocolo == 8 && poder == 0 && atual > 0 && e.Validadores.size() <= 7)
    return erro(20, "adicione um substituto antes de reduzir o conjunto mínimo de produção");
  if (e.Protocolo == 7 || e.Protocolo == 8)
    if (auto s = confereQuorumPioneiros(e, chave, poder); !s) return ErroTx{20, s.erro().texto};
  // Only growth is capped here; keeping or lowering the power skips this limit.
  if (poder > atual) {
    __int128 resto = 0;
    for (const auto& [k, p] : e.Validadores)
      if (k != chave) resto += p;
    // Half of what the others hold is one third of the new total: with 10 held by the others the
    // cap is 5, and 5 of 15 is a third. When the others hold 0 or 1 the half rounds to 0, so 1 is
    // allowed.
    __int128 teto = resto / 2;
    if (teto <= 0) teto = 1;
    if (poder > teto) {
      const int64_t mostra = teto > INT64_MAX ? INT64_MAX : int64_t(teto);
      return erro(20, "poder máximo para este validador agora: %d (nenhum validador novo ou que cresce passa de 1/3 do total)",
                  mostra);
    }
  }
  return std::nullopt;
}

// An account may run several keys; one with power is enough.
bool operadorAtivo(const Estado& e, std::string_view endereco) {
  for (const auto& [chave, op] : e.Operadores)
    if (op && op->Endereco == endereco && poderDe(e, chave) > 0) return true;
  return false;
}

// Takes the decoded key bytes, not their base64 text, and gives the first 20 bytes of the hash as
// 40 hex digits.
std::string EnderecoValidador(std::string_view chavePublica) {
  Digest d = sha256(chavePublica);
  return hexMinusculoDe(d.data(), 20);
}

// Includes the keys of operators as well as the current set, so a validator that has already left
// it can still be found by its address. Keys that are not valid base64 are skipped.
Mapa<std::string> chavesPorEndereco(const Estado& e) {
  Mapa<std::string> m;
  auto poe = [&](std::string_view chave) {
    auto bytes = deBase64(chave);
    if (bytes) m.insere(EnderecoValidador(*bytes), std::string(chave));
  };
  for (const auto& [chave, poder] : e.Validadores) poe(chave);
  for (const auto& [chave, op] : e.Operadores) poe(chave);
  return m;
}

}  // namespace nuv
