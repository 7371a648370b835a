// The ledger state: one record of maps, its JSON form, its hash, its copy,
// and the small operations on accounts and addresses that everything uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/cripto.h"
#include "app/base/erro.h"
#include "app/base/json/tipos.h"
#include "app/estado/canais.h"
#include "app/estado/conta.h"
#include "app/estado/economia.h"
#include "app/estado/governanca.h"
#include "app/estado/mercado.h"
#include "app/estado/registro.h"

namespace nuv {

namespace json {
struct OpcoesLeitura;
struct TextoComFolga;
class Saida;
}

// Maps of records hold std::optional values: a state read from JSON may
// carry an entry written as null, which the invariants refuse.
struct Estado {
  Mapa<std::optional<PoliticaApp>> PoliticasApps;
  std::string DominioCanais;
  Mapa<std::optional<RegraCanal>> RegrasCanais;
  Mapa<std::optional<Canal>> Canais;
  Mapa<bool> RedePropria;  // a key present means true
  uint64_t Protocolo = 0;
  std::string ChainID;
  int64_t Altura = 0;
  int64_t Tempo = 0;
  uint64_t Emissao = 0;
  std::optional<LivroPioneiros> Pioneiros;
  std::optional<DisponibilidadePioneiros> Disponibilidade;
  std::optional<EconomiaGenese> Economia;
  uint64_t Taxas = 0;
  uint64_t Proximo = 0;       // next agreement number
  uint64_t ProxProposta = 0;  // next proposal number
  Parametros Params;
  Mapa<std::optional<Conta>> Contas;
  Mapa<std::optional<Acordo>> Acordos;
  Mapa<std::optional<Registro>> Registros;
  Mapa<std::optional<Proposta>> Propostas;
  Mapa<std::optional<Demanda>> Demandas;
  uint64_t ProxDemanda = 0;  // next demand number
  Mapa<std::optional<Recurso>> Recursos;
  Mapa<std::optional<Grupo>> Grupos;
  Mapa<std::optional<Sessao>> Sessoes;
  uint64_t ProxRecurso = 0;  // last resource number issued
  uint64_t ProxGrupo = 0;    // last group number issued
  uint64_t ProxSessao = 0;   // last session number issued
  Mapa<int64_t> Validadores;  // validator key (base64) -> power
  std::string VersaoMinima;
  int64_t VersaoEm = 0;
  std::string VersaoSha;
  Mapa<std::optional<Operador>> Operadores;
  uint64_t TaxaAtual = 0;
  Mapa<int64_t> Ausencias;

  // Validator power changes of the current block; never written, hashed or copied.
  Mapa<int64_t> novosValidadores;

  // Balance of an address; 0 without an account.
  uint64_t Saldo(std::string_view endereco) const;
  // The account of an address, created (balance 0, nonce 0, last activity at
  // the state's time) when there is none.
  Conta& conta(std::string_view endereco);
  // The account of an address, or nullptr; creates nothing.
  const Conta* contaSe(std::string_view endereco) const;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using E = Estado;
    return std::tuple{
        campo(&E::PoliticasApps, "politicas_apps", omiteVazio),
        campo(&E::DominioCanais, "dominio_canais"),
        campo(&E::RegrasCanais, "regras_canais", omiteVazio),
        campo(&E::Canais, "canais", omiteVazio),
        campo(&E::RedePropria, "rede_propria", omiteVazio),
        campo(&E::Protocolo, "protocolo"),
        campo(&E::ChainID, "chain_id"),
        campo(&E::Altura, "altura"),
        campo(&E::Tempo, "tempo"),
        campo(&E::Emissao, "emissao"),
        campo(&E::Pioneiros, "pioneiros", omiteVazio),
        campo(&E::Disponibilidade, "disponibilidade_pioneiros", omiteVazio),
        campo(&E::Economia, "economia", omiteVazio),
        campo(&E::Taxas, "taxas"),
        campo(&E::Proximo, "proximo"),
        campo(&E::ProxProposta, "prox_proposta"),
        campo(&E::Params, "params"),
        campo(&E::Contas, "contas"),
        campo(&E::Acordos, "acordos"),
        campo(&E::Registros, "registros"),
        campo(&E::Propostas, "propostas"),
        campo(&E::Demandas, "demandas"),
        campo(&E::ProxDemanda, "prox_demanda"),
        campo(&E::Recursos, "recursos", omiteVazio),
        campo(&E::Grupos, "grupos", omiteVazio),
        campo(&E::Sessoes, "sessoes", omiteVazio),
        campo(&E::ProxRecurso, "prox_recurso", omiteVazio),
        campo(&E::ProxGrupo, "prox_grupo", omiteVazio),
        campo(&E::ProxSessao, "prox_sessao", omiteVazio),
        campo(&E::Validadores, "validadores"),
        campo(&E::VersaoMinima, "versao_minima", omiteVazio),
        campo(&E::VersaoEm, "versao_em", omiteVazio),
        campo(&E::VersaoSha, "versao_sha", omiteVazio),
        campo(&E::Operadores, "operadores", omiteVazio),
        campo(&E::TaxaAtual, "taxa_atual", omiteVazio),
        campo(&E::Ausencias, "ausencias", omiteVazio),
    };
  }
  // Equal JSON forms; novosValidadores is not compared.
  bool operator==(const Estado& o) const;
};

// A fresh state for a network identifier.
Estado NovoEstado(std::string_view chainID);

// Makes each of the fifteen maps present when it is absent (after decoding).
void completa(Estado& e);

// A deep copy equal to writing the state in its JSON form and reading it
// back over NovoEstado(ChainID), then completa; novosValidadores stays empty.
Estado Copia(const Estado& e);

// The JSON form of the state.
std::string JsonEstado(const Estado& e);
// The same into json, replacing what it held and keeping its capacity: a
// buffer used again for each block is not faulted in afresh.
void JsonEstado(const Estado& e, std::string& json);
void EscreveEstado(json::Saida& saida, const Estado& e);

// Reads the JSON form over destino (Estado{} for a state read from disk).
Status LeEstado(std::string_view texto, Estado& destino, const json::OpcoesLeitura& op);
Status LeEstado(std::string_view texto, Estado& destino);
// The same for a text read by arquivos::le (read where it lies).
Status LeEstado(const json::TextoComFolga& texto, Estado& destino, const json::OpcoesLeitura& op);
Status LeEstado(const json::TextoComFolga& texto, Estado& destino);

// The state hash: SHA-256 of the protocol's prefix and the JSON form.
Digest Hash(const Estado& e);
// The same hash over a JSON form already written (a block writes it once).
Digest HashDoJson(uint64_t protocolo, std::string_view json);
// The hash, handing the JSON form's bytes to `envia` piece by piece in the
// same pass: a block writes its state file without holding the whole text.
Digest HashEnviando(const Estado& e, const std::function<void(std::string_view)>& envia);
// The 15-byte prefix of the hash for a protocol number.
std::string_view PrefixoHash(uint64_t protocolo);

// "nuv1" and the lowercase hex of the first 20 bytes of SHA-256(chave).
std::string Endereco(const uint8_t* chave, size_t n);
inline std::string Endereco(std::string_view chave) {
  return Endereco(reinterpret_cast<const uint8_t*>(chave.data()), chave.size());
}
bool EnderecoValido(std::string_view texto);

// The number of an object identifier ("a12" -> 12); 0 when it has none.
int64_t numero(std::string_view id);

}  // namespace nuv
