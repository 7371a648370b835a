// Bodies, envelopes and meter receipts. A "campo=valor" argument becomes a
// one-key JSON object read by the node's own reader into the body, so the
// types and the refusal of unknown keys are exactly the node's.
#include <charconv>

#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "carteira/carteira.h"

namespace nuv::carteira {

namespace {

json::OpcoesLeitura leituraEstrita() {
  json::OpcoesLeitura op;
  op.recusaDesconhecidas = true;
  return op;
}

const CampoCorpo* campoDe(std::string_view chave) {
  for (const auto& c : CamposCorpo())
    if (c.chave == chave) return &c;
  return nullptr;
}

}  // namespace

std::optional<uint64_t> Natural(std::string_view s) {
  uint64_t v = 0;
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> Inteiro(std::string_view s) {
  int64_t v = 0;
  if (s.empty() || s.front() == '+') return std::nullopt;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

Status DefineCampo(Corpo& c, std::string_view argumento) {
  auto igual = argumento.find('=');
  if (argumento.starts_with("-") && (igual == std::string_view::npos || argumento.starts_with("--")))
    return Erro{"as opções vêm antes do tipo da transação: " + std::string(argumento)};
  if (igual == std::string_view::npos || igual == 0)
    return Erro{"argumento sem a forma campo=valor: " + std::string(argumento)};
  std::string_view chave = argumento.substr(0, igual);
  std::string_view valor = argumento.substr(igual + 1);
  const CampoCorpo* campo = campoDe(chave);
  if (!campo) return Erro{"campo desconhecido no corpo: " + std::string(chave)};

  std::string doc = "{";
  json::escreveTexto(doc, chave);
  doc += ':';
  switch (campo->tipo) {
    case TipoCampo::Texto:
      json::escreveTexto(doc, valor);
      break;
    case TipoCampo::Natural:
    case TipoCampo::NaturalOpcional: {
      auto v = Natural(valor);
      if (!v) return Erro{"o campo " + std::string(chave) + " espera um inteiro sem sinal: " + std::string(valor)};
      doc += std::to_string(*v);
      break;
    }
    case TipoCampo::Inteiro: {
      auto v = Inteiro(valor);
      if (!v) return Erro{"o campo " + std::string(chave) + " espera um inteiro: " + std::string(valor)};
      doc += std::to_string(*v);
      break;
    }
    case TipoCampo::Booleano:
      if (valor != "true" && valor != "false")
        return Erro{"o campo " + std::string(chave) + " espera true ou false: " + std::string(valor)};
      doc += valor;
      break;
    case TipoCampo::Bundle: {
      // A bundle replaces what an earlier argument or the body file set.
      std::string limpa = "{";
      json::escreveTexto(limpa, chave);
      limpa += ":null}";
      if (auto s = json::le(limpa, c, leituraEstrita()); !s.ok()) return s.erro();
      // Read on its own first: the text must be exactly one object, so it
      // cannot close this key and open others.
      std::optional<BundleCanal> b;
      size_t i = valor.find_first_not_of(" \t\r\n");
      if (i == std::string_view::npos || valor[i] != '{')
        return Erro{"o campo " + std::string(chave) + " espera um objeto JSON: " + std::string(valor)};
      if (auto s = json::le(valor, b, leituraEstrita()); !s.ok())
        return Erro{"valor inválido para o campo " + std::string(chave) + ": " + s.erro().texto};
      doc += valor;
      break;
    }
  }
  doc += '}';
  if (auto s = json::le(doc, c, leituraEstrita()); !s.ok())
    return Erro{"valor inválido para o campo " + std::string(chave) + ": " + s.erro().texto};
  return sucesso();
}

Status AcrescentaCorpo(Corpo& c, std::string_view texto) {
  // Only an object: a bare null would read as "nothing" without complaint.
  size_t i = texto.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || texto[i] != '{') return Erro{"o corpo precisa ser um objeto JSON"};
  if (auto s = json::le(texto, c, leituraEstrita()); !s.ok()) return Erro{"corpo inválido: " + s.erro().texto};
  return sucesso();
}

std::string TextoCorpo(const Corpo& c) { return json::paraJson(c); }

Resultado<std::string> Envelope(const ParChaves& par, const Corpo& c) {
  nuv::Envelope env;
  env.Corpo = TextoCorpo(c);
  std::string msg(kPrefixoAssinatura);
  msg += env.Corpo;
  const auto a = assinaEd25519(par, msg);
  env.Chave = hexMinusculoDe(par.publica.data(), par.publica.size());
  env.Assinatura = hexMinusculoDe(a.data(), a.size());
  std::string tx = json::paraJson(env);
  // Whatever the node would refuse before looking at the ledger is refused
  // here, with the node's own words.
  auto d = Decodifica(tx, c.Rede);
  if (!d) return Erro{d.erro().Msg};
  return tx;
}

std::string MensagemRecibo(std::string_view rede, std::string_view sessao, uint64_t unidades) {
  std::string m = "nuv-recibo:";
  m += rede;
  m += ':';
  m += sessao;
  m += ':';
  m += std::to_string(unidades);
  return m;
}

std::string Recibo(const ParChaves& par, std::string_view rede, std::string_view sessao, uint64_t unidades) {
  const auto a = assinaEd25519(par, MensagemRecibo(rede, sessao, unidades));
  std::string s = "{\"recibo_chave\":";
  json::escreveTexto(s, hexMinusculoDe(par.publica.data(), par.publica.size()));
  s += ",\"recibo\":";
  json::escreveTexto(s, hexMinusculoDe(a.data(), a.size()));
  s += '}';
  return s;
}

}  // namespace nuv::carteira
