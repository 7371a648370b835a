// The signed transaction: envelope, body, decoding and the deadline check.
// Bodies are verified over the exact text the client signed; nothing here
// re-encodes a body or touches the state.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/estado/estado.h"
#include "app/base/json/tipos.h"
#include "app/estado/canais.h"
#include "app/base/texto.h"

namespace nuv {

// A refused transaction: the result code and the log the engine reports.
struct ErroTx {
  uint32_t Codigo = 0;
  std::string Msg;

  const std::string& texto() const { return Msg; }
  bool operator==(const ErroTx&) const = default;
};

template <class... A>
ErroTx erro(uint32_t codigo, std::string_view modelo, const A&... args) {
  return ErroTx{codigo, Formata(modelo, args...)};
}

// The body a wallet signs. Every key is optional; an absent key leaves the
// field zero (PrecoGrupo stays absent, which differs from 0). Written from
// its table, a body carries only the keys that are set.
struct Corpo {
  std::string PoliticaApp;
  std::string AppID;
  std::string PoliticaVersao;
  std::string CanalRegra;
  std::optional<BundleCanal> CanalAcordo;
  std::optional<BundleCanal> CanalRecibo;
  std::string Canal;
  std::string Tipo;
  std::string Rede;
  std::string De;
  uint64_t Nonce = 0;
  int64_t Ate = 0;
  std::string Para;
  uint64_t Valor = 0;
  std::string Provedor;
  std::string Oferta;
  std::string Recurso;
  std::string Unidade;
  uint64_t PrecoEtapa = 0;
  int64_t NumEtapas = 0;
  uint64_t Caucao = 0;
  int64_t AceiteSeg = 0;
  int64_t PrazoEtapaSeg = 0;
  int64_t JanelaSeg = 0;
  std::string Silencio;
  std::string Acordo;
  int64_t Etapa = 0;
  std::string Compromisso;
  std::string Motivo;
  int64_t JanelaPioneiro = 0;
  std::string Memo;
  std::string Chave;
  std::string Dados;
  int64_t Dias = 0;
  bool Perpetuo = false;
  std::string Proposta;
  std::string Voto;
  std::string TipoProp;
  std::string Parametro;
  int64_t NovoValor = 0;
  std::string Validador;
  int64_t Poder = 0;
  std::string VersaoNova;
  std::string Sha256;
  int64_t AtivarEm = 0;
  std::string Descricao;
  std::string Perfil;
  int64_t LeilaoSeg = 0;
  std::string Demanda;
  int64_t PontosMin = 0;
  std::string Nome;
  std::string Visibilidade;
  std::string Grupo;
  uint64_t PrecoUnidade = 0;
  std::string Sessao;
  std::string Medidor;
  uint64_t Unidades = 0;
  std::string Recibo;
  std::string ReciboChave;
  std::string Modo;
  std::string ModoPreco;
  uint64_t PrecoMinimo = 0;
  std::optional<uint64_t> PrecoGrupo;
  std::string Criterio;
  int64_t Quantos = 0;
  std::string AssinaturaValidador;
  uint64_t SeqVinculo = 0;

  bool operator==(const Corpo&) const = default;

  static constexpr auto campos() {
    using json::campo;
    constexpr unsigned o = json::omiteVazio;
    return std::make_tuple(
        campo(&Corpo::PoliticaApp, "politica_app", o),
        campo(&Corpo::AppID, "app_id", o),
        campo(&Corpo::PoliticaVersao, "politica_versao", o),
        campo(&Corpo::CanalRegra, "canal_regra", o),
        campo(&Corpo::CanalAcordo, "canal_acordo", o),
        campo(&Corpo::CanalRecibo, "canal_recibo", o),
        campo(&Corpo::Canal, "canal", o),
        campo(&Corpo::Tipo, "tipo", o),
        campo(&Corpo::Rede, "rede", o),
        campo(&Corpo::De, "de", o),
        campo(&Corpo::Nonce, "nonce", o),
        campo(&Corpo::Ate, "ate", o),
        campo(&Corpo::Para, "para", o),
        campo(&Corpo::Valor, "valor", o),
        campo(&Corpo::Provedor, "provedor", o),
        campo(&Corpo::Oferta, "oferta", o),
        campo(&Corpo::Recurso, "recurso", o),
        campo(&Corpo::Unidade, "unidade", o),
        campo(&Corpo::PrecoEtapa, "preco_etapa", o),
        campo(&Corpo::NumEtapas, "etapas", o),
        campo(&Corpo::Caucao, "caucao", o),
        campo(&Corpo::AceiteSeg, "aceite_seg", o),
        campo(&Corpo::PrazoEtapaSeg, "prazo_etapa_seg", o),
        campo(&Corpo::JanelaSeg, "janela_seg", o),
        campo(&Corpo::Silencio, "silencio", o),
        campo(&Corpo::Acordo, "acordo", o),
        campo(&Corpo::Etapa, "etapa", o),
        campo(&Corpo::Compromisso, "compromisso", o),
        campo(&Corpo::Motivo, "motivo", o),
        campo(&Corpo::JanelaPioneiro, "janela_pioneiro", o),
        campo(&Corpo::Memo, "memo", o),
        campo(&Corpo::Chave, "chave", o),
        campo(&Corpo::Dados, "dados", o),
        campo(&Corpo::Dias, "dias", o),
        campo(&Corpo::Perpetuo, "perpetuo", o),
        campo(&Corpo::Proposta, "proposta", o),
        campo(&Corpo::Voto, "voto", o),
        campo(&Corpo::TipoProp, "tipo_proposta", o),
        campo(&Corpo::Parametro, "parametro", o),
        campo(&Corpo::NovoValor, "novo_valor", o),
        campo(&Corpo::Validador, "validador", o),
        campo(&Corpo::Poder, "poder", o),
        campo(&Corpo::VersaoNova, "versao", o),
        campo(&Corpo::Sha256, "sha256", o),
        campo(&Corpo::AtivarEm, "ativar_em", o),
        campo(&Corpo::Descricao, "descricao", o),
        campo(&Corpo::Perfil, "perfil", o),
        campo(&Corpo::LeilaoSeg, "leilao_seg", o),
        campo(&Corpo::Demanda, "demanda", o),
        campo(&Corpo::PontosMin, "pontos_min", o),
        campo(&Corpo::Nome, "nome", o),
        campo(&Corpo::Visibilidade, "visibilidade", o),
        campo(&Corpo::Grupo, "grupo", o),
        campo(&Corpo::PrecoUnidade, "preco_unidade", o),
        campo(&Corpo::Sessao, "sessao", o),
        campo(&Corpo::Medidor, "medidor", o),
        campo(&Corpo::Unidades, "unidades", o),
        campo(&Corpo::Recibo, "recibo", o),
        campo(&Corpo::ReciboChave, "recibo_chave", o),
        campo(&Corpo::Modo, "modo", o),
        campo(&Corpo::ModoPreco, "modo_preco", o),
        campo(&Corpo::PrecoMinimo, "preco_minimo", o),
        campo(&Corpo::PrecoGrupo, "preco_grupo", o),
        campo(&Corpo::Criterio, "criterio", o),
        campo(&Corpo::Quantos, "quantos", o),
        campo(&Corpo::AssinaturaValidador, "assinatura_validador", o),
        campo(&Corpo::SeqVinculo, "seq_vinculo", o));
  }
};

// The envelope around a body: the body text as signed, the sender's key and
// the signature, both in hexadecimal.
struct Envelope {
  std::string Corpo;
  std::string Chave;
  std::string Assinatura;

  static constexpr auto campos() {
    using json::campo;
    return std::make_tuple(campo(&Envelope::Corpo, "corpo"), campo(&Envelope::Chave, "chave"),
                           campo(&Envelope::Assinatura, "assinatura"));
  }
};

// What a key of the body holds; the wallet uses it to type "campo=valor".
enum class TipoCampo { Texto, Inteiro, Natural, Booleano, NaturalOpcional, Bundle };

struct CampoCorpo {
  std::string_view chave;
  TipoCampo tipo;
};

// The body's keys in declared order.
const std::vector<CampoCorpo>& CamposCorpo();

inline constexpr size_t kMaxTransacao = 74240;
inline constexpr size_t kMaxCorpo = 73728;
inline constexpr size_t kMaxTextoCurto = 200;
inline constexpr size_t kMaxDescricao = 2000;
inline constexpr std::string_view kPrefixoAssinatura = "nuv-tx:";
// One hour in the message; two more minutes of tolerance in fact.
inline constexpr int64_t kValidadeMax = 3720;

// A verified body or the reason it was refused.
class CorpoOuErro {
 public:
  CorpoOuErro(Corpo c) : v_(std::move(c)) {}
  CorpoOuErro(ErroTx e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const Corpo& corpo() const& { return std::get<0>(v_); }
  Corpo&& corpo() && { return std::get<0>(std::move(v_)); }
  const ErroTx& erro() const { return std::get<1>(v_); }

 private:
  std::variant<Corpo, ErroTx> v_;
};

// Raw transaction bytes to a verified body, for the network `rede`.
CorpoOuErro Decodifica(std::string_view tx, std::string_view rede);
// The same for bytes whose Ed25519 signature this node has already seen
// verify: every step but that check, which depends on the bytes alone.
CorpoOuErro DecodificaAssinada(std::string_view tx, std::string_view rede);

// The SHA-256 of raw transactions whose signature verified at admission, so
// that the block does not verify them again; the newest `capacidade` are
// kept, the oldest dropped first. Only asked whether it holds a digest, so
// what it holds changes no result, only the work.
class AssinaturasConferidas {
 public:
  explicit AssinaturasConferidas(size_t capacidade) : cap_(capacidade) {}
  void guarda(const Digest& d);
  bool contem(const Digest& d) const { return conjunto_.count(d) > 0; }
  size_t size() const { return conjunto_.size(); }
  void clear() {
    conjunto_.clear();
    ordem_.clear();
  }

 private:
  size_t cap_;
  std::deque<Digest> ordem_;
  std::set<Digest> conjunto_;
};

// The deadline `Ate` of c against the clock `agora`.
std::optional<ErroTx> validade(const Corpo& c, int64_t agora);

}  // namespace nuv
