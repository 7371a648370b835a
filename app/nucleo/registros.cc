#include "app/nucleo/registros.h"

#include <algorithm>

#include "app/base/aritmetica.h"
#include "app/base/json/utf8.h"
#include "app/base/padroes.h"

namespace nuv {

namespace {

constexpr int64_t kDia = 86400;

}  // namespace

std::string chaveRegistro(std::string_view dono, std::string_view chave) {
  std::string k;
  k.reserve(dono.size() + 1 + chave.size());
  k.append(dono);
  k.push_back('/');
  k.append(chave);
  return k;
}

std::optional<ErroTx> transferir(Estado& e, const Corpo& c) {
  if (!EnderecoValido(c.Para)) return erro(7, "destino inválido");
  if (c.Valor < 1 || c.Valor > kValorMaximo) return erro(7, "valor inválido");
  if (e.Saldo(c.De) < c.Valor) return erro(8, "saldo insuficiente");

  // The sender has an account: its balance covers a non-zero amount.
  Conta& de = e.conta(c.De);
  de.Saldo -= c.Valor;
  // Money is conserved (checked after every block), so the recipient's
  // balance stays far below the limit.
  Conta& para = e.conta(c.Para);
  para.Saldo = somaSat(para.Saldo, c.Valor);
  para.Ultimo = e.Tempo;
  return std::nullopt;
}

std::optional<ErroTx> gravar(Estado& e, const Corpo& c, int64_t agora) {
  if (!casa(reChave(), c.Chave))
    return erro(30, "chave do registro: letras minúsculas, números, ponto, hífen ou sublinhado (até 64)");
  const int64_t maxBytes = e.Params.MaxRegistroBytes;
  if (c.Dados.empty() || maxBytes < 1 || c.Dados.size() > static_cast<uint64_t>(maxBytes) ||
      !json::utf8Valido(c.Dados))
    return erro(30, "dados de 1 a %d bytes de texto", maxBytes);

  int64_t dias;
  if (c.Perpetuo) {
    dias = e.Params.FatorPerpetuo;
  } else {
    if (c.Dias < 1 || c.Dias > kMaxDiasRegistro) return erro(30, "dias de 1 a 3650 (ou perpétuo)");
    dias = c.Dias;
  }
  // A genesis may set any factor; a negative number of days charges nothing
  // rather than wrapping into a huge price. Saturation makes a price that
  // cannot be represented one that nobody can pay.
  const uint64_t diasCobrados = static_cast<uint64_t>(std::max<int64_t>(dias, 0));
  const uint64_t preco =
      multiplicaSat(multiplicaSat(static_cast<uint64_t>(c.Dados.size()), e.Params.PrecoByteDia), diasCobrados);
  if (e.Saldo(c.De) < preco) return erro(8, "saldo insuficiente para guardar (%d)", preco);

  const std::string k = chaveRegistro(c.De, c.Chave);
  const Registro* atual = busca(e.Registros, k);
  int64_t base = agora;
  if (atual && !c.Perpetuo && agora < atual->Expira) base = atual->Expira;

  if (preco > 0) e.conta(c.De).Saldo -= preco;
  e.Taxas = somaSat(e.Taxas, preco);

  std::optional<Registro>& entrada = e.Registros.garante(k);
  if (!atual) {
    // A new record, also in place of an entry read as null.
    entrada.emplace();
    entrada->Dono = c.De;
    entrada->Chave = c.Chave;
    entrada->Criado = agora;
  }
  Registro& r = *entrada;
  r.Dados = c.Dados;
  r.Pago = somaSat(r.Pago, preco);
  r.Expira = c.Perpetuo ? 0 : somaSat(base, multiplicaSat(dias, kDia));
  return std::nullopt;
}

std::optional<ErroTx> apagarRegistro(Estado& e, const Corpo& c) {
  const std::string k = chaveRegistro(c.De, c.Chave);
  if (!busca(e.Registros, k)) return erro(31, "registro não existe");
  e.Registros.apaga(k);
  return std::nullopt;
}

}  // namespace nuv
