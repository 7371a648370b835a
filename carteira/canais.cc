// Off-ledger texts of channels and policies: what a provider and a consumer
// build and sign on their own machines before one of them sends it. Every
// text and bundle printed here has first been read back with the node's own
// parsers.
#include <sodium.h>

#include <fmt/format.h>

#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "app/canais/politicas.h"
#include "app/canais/textos.h"
#include "app/estado/estado.h"
#include "carteira/carteira.h"

namespace nuv::carteira {

namespace {

// Unsigned values only. The int64_t times below go straight to std::to_string to keep their sign:
// -1 passed through here would come out as 18446744073709551615.
std::string numero(uint64_t v) { return std::to_string(v); }

}  // namespace

Resultado<std::string> TextoRegra(const std::string& rede, const std::string& dominio, const std::string& recurso,
                                  uint64_t versao, uint64_t lote, uint64_t valor, const std::string& formato) {
  // Checked first because the next statement turns whatever is not "v2" into a v1 rule.
  if (formato != "v1" && formato != "v2") return Erro{"formato: v1 (lotes inteiros) ou v2 (proporcional)"};
  std::string t = montaArrayCanal({formato == "v2" ? "nuv-regra-v2" : "nuv-regra-v1", rede, dominio, recurso,
                                   numero(versao), numero(lote), numero(valor)});
  // versao, lote and valor are not checked in this function; any limits on them come from this
  // parser.
  if (auto r = leRegraCanal(t); !r) return Erro{"regra: " + r.erro().texto};
  return t;
}

Resultado<std::string> TextoTermos(const std::string& regra, const DadosTermos& d) {
  auto r = leRegraCanal(regra);
  if (!r) return Erro{"regra: " + r.erro().texto};
  // Elements 1, 2 and 3 of the rule (network, domain, resource) are copied into the terms below,
  // so the caller cannot give terms that disagree with their rule on them.
  const auto& el = r.valor().elementos;
  const std::string formato = el[0] == "nuv-regra-v2" ? "v2" : "v1";
  // The test is on whether valorLote is present, not on its value: an explicit 0 stays 0 and does
  // not fall back to the rule's value. The same choice is repeated in the array below, and both
  // must agree or the reserve would not match the price stated.
  auto reserva = valorCanalFormato(d.limite, r.valor().lote, d.valorLote ? *d.valorLote : r.valor().valor, formato);
  if (!reserva) return Erro{"termos: " + reserva.erro().texto};
  // The rule's hash is taken over the string passed in, not over its parsed form, so both parties
  // must keep that exact text.
  std::string t = montaArrayCanal({formato == "v2" ? "nuv-canal-v2" : "nuv-canal-v1", el[1], el[2], d.id,
                                   d.consumidor, d.provedor, el[3], d.unidade, hashTextoCanal(regra),
                                   numero(r.valor().lote), numero(d.valorLote ? *d.valorLote : r.valor().valor),
                                   numero(d.limite), numero(reserva.valor()), std::to_string(d.inicio),
                                   std::to_string(d.expira), std::to_string(d.janela)});
  if (auto x = leTermosCanal(t); !x) return Erro{"termos: " + x.erro().texto};
  return t;
}

Resultado<std::string> TextoRecibo(const std::string& termos, uint64_t seq, uint64_t unidades, int64_t emitido,
                                   const std::string& resultado) {
  auto t = leTermosCanal(termos);
  if (!t) return Erro{"termos: " + t.erro().texto};
  const TermosCanal& x = t.valor();
  // The price, batch and format come from the terms, so the caller gives units and never an
  // amount. Since unidades is cumulative, the value is the total so far, not the increase since
  // the last receipt.
  auto valor = valorCanalFormato(unidades, x.LoteUnidades, x.ValorLote, x.Formato);
  if (!valor) return Erro{"recibo: " + valor.erro().texto};
  if (emitido < 0) return Erro{"recibo: o tempo de emissão não pode ser negativo"};
  std::string r = montaArrayCanal({"nuv-recibo-v1", x.Rede, x.Dominio, x.ID, hashTextoCanal(termos), numero(seq),
                                   numero(unidades), numero(valor.valor()), resultado, std::to_string(emitido)});
  if (auto y = leReciboCanal(r); !y) return Erro{"recibo: " + y.erro().texto};
  return r;
}

Resultado<std::string> TextoPolitica(const DadosPolitica& d) {
  std::string t = montaArrayCanal({"nuv-politica-app-v1", d.rede, d.dominio, d.app, d.dono, numero(d.versao),
                                   d.manifesto, d.chaveDelegada, std::to_string(d.inicio), std::to_string(d.expira)});
  if (auto p = lePoliticaApp(t); !p) return Erro{"política: " + p.erro().texto};
  return t;
}

Resultado<std::string> AssinaBundle(const ParChaves& par, const std::string& entrada, bool provedor) {
  BundleCanal b;
  size_t i = entrada.find_first_not_of(" \t\r\n");
  // The first character that is not white space decides: '{' means a bundle, perhaps already
  // signed by the other party, and the rest is taken as a bare text to start a new one.
  if (i != std::string::npos && entrada[i] == '{') {
    json::OpcoesLeitura op;
    op.recusaDesconhecidas = true;
    if (auto s = json::le(entrada, b, op); !s) return Erro{"bundle inválido: " + s.erro().texto};
  } else {
    // The signature covers exact bytes, so a newline left at the end of a file must not become
    // part of the text. When the input is blank, i is npos and substr is not reached.
    size_t fim = entrada.find_last_not_of(" \t\r\n");
    b.Texto = i == std::string::npos ? "" : entrada.substr(i, fim - i + 1);
  }
  std::string_view prefixo;
  std::string consumidor, provedorEnd;
  if (auto t = leTermosCanal(b.Texto)) {
    prefixo = kPrefixoAcordo;
    consumidor = t.valor().Consumidor;
    provedorEnd = t.valor().Provedor;
  } else if (auto r = leReciboCanal(b.Texto)) {
    // Both addresses stay empty for a receipt, so the comparison with this key's address and the
    // final bundle check apply to terms only.
    prefixo = kPrefixoRecibo;
  } else {
    return Erro{"o texto não é um termo de canal (" + t.erro().texto + ") nem um recibo (" + r.erro().texto + ")"};
  }
  const std::string eu = Endereco(par.publica.data(), par.publica.size());
  const std::string& esperado = provedor ? provedorEnd : consumidor;
  if (!esperado.empty() && eu != esperado)
    return Erro{fmt::format("esta chave ({}) não é a do {} nos termos ({})", eu, provedor ? "provedor" : "consumidor",
                            esperado)};
  // The prefix is signed together with the text but not stored in the bundle; whoever verifies has
  // to put it back in front.
  std::string msg(prefixo);
  msg += b.Texto;
  auto a = assinaEd25519(par, msg);
  (provedor ? b.ChaveProvedor : b.ChaveConsumidor) = hexMinusculoDe(par.publica.data(), par.publica.size());
  (provedor ? b.AssinaturaProvedor : b.AssinaturaConsumidor) = hexMinusculoDe(a.data(), a.size());
  // Both signatures present: the bundle must be one the node accepts.
  if (!b.ChaveConsumidor.empty() && !b.ChaveProvedor.empty() && !consumidor.empty())
    if (auto s = confereBundleCanal(&b, prefixo, consumidor, provedorEnd); !s) return s.erro();
  return json::paraJson(b);
}

}  // namespace nuv::carteira
