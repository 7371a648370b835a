// Governance records: proposals and their votes, the frozen credit tally and
// validator operators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/base/json/tipos.h"

namespace nuv {

// Value records for the governance part of the state, each paired with a campos() tuple that binds
// its members to JSON keys in the order they are written. A Proposta carries its own votes and its
// optional ApuracaoCreditos, so the frozen tally stays with the proposal it belongs to, while
// Operador records are looked up by validator key. Fields marked omiteVazio leave the text when
// empty, so that mark is part of the written format. The records enforce nothing themselves;
// limits and state changes belong to the functions that use them.
struct Voto {
  std::string Opcao;  // as sent: "sim", "nao" or "abstencao"
  uint64_t Peso = 0;

  static constexpr auto campos() {
    using json::campo;
    return std::tuple{campo(&Voto::Opcao, "opcao"), campo(&Voto::Peso, "peso")};
  }
  bool operator==(const Voto&) const = default;
};

// A validator's vote, stored under its validator key. It holds no weight, unlike Voto: only the
// choice and the operator address that sent it are kept.
struct VotoValidador {
  std::string Operador;
  std::string Opcao;

  static constexpr auto campos() {
    using json::campo;
    return std::tuple{campo(&VotoValidador::Operador, "operador"), campo(&VotoValidador::Opcao, "opcao")};
  }
  bool operator==(const VotoValidador&) const = default;
};

// Snapshot taken by preparaApuracao, so later changes to balances or parameters do not move the
// thresholds of a vote already open. Shares are in basis points: 10000 is the whole, 6667 is
// 66.67%.
struct ApuracaoCreditos {
  Mapa<uint64_t> Pesos;  // address -> frozen weight; left out once counted
  // SHA-256, in lowercase hex, of the JSON text of Pesos at freezing time. It stays in the record
  // after the weights are cleared.
  std::string HashPesos;
  // Share of PesoTotal that must take part; 0 switches to the rule that some "sim" or "nao" weight
  // is enough.
  int64_t QuorumBP = 0;
  int64_t AprovacaoBP = 0;
  int64_t AtrasoSeg = 0;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using A = ApuracaoCreditos;
    return std::tuple{
        campo(&A::Pesos, "pesos", omiteVazio), campo(&A::HashPesos, "hash_pesos"),
        campo(&A::QuorumBP, "quorum_bp"),      campo(&A::AprovacaoBP, "aprovacao_bp"),
        campo(&A::AtrasoSeg, "atraso_seg"),
    };
  }
  bool operator==(const ApuracaoCreditos&) const = default;
};

// A proposal. Its vote map is made present (cria) when it is tabled and is
// written as null once cleared.
struct Proposta {
  std::string ID;
  std::string Tipo;  // "parametro", "validador", "versao" or "pioneiro"
  std::string Autor;
  std::string Descricao;
  std::string Parametro;
  int64_t NovoValor = 0;
  std::string Validador;
  int64_t Poder = 0;
  std::string Versao;
  std::string Sha256;
  // For a "versao" proposal that passed, AplicarEm may not be earlier than this.
  int64_t AtivarEm = 0;
  std::string PioneiroEndereco;
  std::string PioneiroGrupo;
  uint64_t Deposito = 0;
  int64_t CriadaEm = 0;
  int64_t FimVotacao = 0;
  int64_t AplicarEm = 0;
  std::string Estado;
  Mapa<Voto> Votos;
  uint64_t Sim = 0;
  uint64_t Nao = 0;
  uint64_t Abstencao = 0;
  // Sum of the frozen weights, and so the ceiling for Sim, Nao and Abstencao together.
  uint64_t PesoTotal = 0;
  int64_t SimValidadores = 0;
  int64_t PoderValidadores = 0;
  std::string Motivo;
  // The type is written with ::nuv:: because the member takes the same name inside the struct.
  // Without a value, neither quorumTitulares nor apuracaoDuplaAprovada can succeed.
  std::optional<::nuv::ApuracaoCreditos> ApuracaoCreditos;
  Mapa<VotoValidador> VotosValidadores;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using P = Proposta;
    return std::tuple{
        campo(&P::ID, "id"),
        campo(&P::Tipo, "tipo"),
        campo(&P::Autor, "autor"),
        campo(&P::Descricao, "descricao"),
        campo(&P::Parametro, "parametro", omiteVazio),
        campo(&P::NovoValor, "novo_valor", omiteVazio),
        campo(&P::Validador, "validador", omiteVazio),
        campo(&P::Poder, "poder", omiteVazio),
        campo(&P::Versao, "versao", omiteVazio),
        campo(&P::Sha256, "sha256", omiteVazio),
        campo(&P::AtivarEm, "ativar_em", omiteVazio),
        campo(&P::PioneiroEndereco, "pioneiro_endereco", omiteVazio),
        campo(&P::PioneiroGrupo, "pioneiro_grupo", omiteVazio),
        campo(&P::Deposito, "deposito"),
        campo(&P::CriadaEm, "criada_em"),
        campo(&P::FimVotacao, "fim_votacao"),
        campo(&P::AplicarEm, "aplicar_em", omiteVazio),
        campo(&P::Estado, "estado"),
        campo(&P::Votos, "votos"),
        campo(&P::Sim, "sim"),
        campo(&P::Nao, "nao"),
        campo(&P::Abstencao, "abstencao"),
        campo(&P::PesoTotal, "peso_total"),
        campo(&P::SimValidadores, "sim_validadores", omiteVazio),
        campo(&P::PoderValidadores, "poder_validadores", omiteVazio),
        campo(&P::Motivo, "motivo", omiteVazio),
        campo(&P::ApuracaoCreditos, "apuracao_creditos", omiteVazio),
        campo(&P::VotosValidadores, "votos_validadores", omiteVazio),
    };
  }
  bool operator==(const Proposta&) const = default;
};

// The link between a validator key and the account that runs it. Endereco may be empty: punir
// creates such a record in production for a key that has power but no operator.
struct Operador {
  std::string Endereco;
  uint64_t Caucao = 0;
  // 0 means in service; another value is the time of removal.
  int64_t Afastado = 0;
  std::string Motivo;
  uint64_t Recebido = 0;
  // Number of the last link in production: a new link must carry this value plus one.
  uint64_t SeqVinculo = 0;
  int64_t UltimaAlturaAtiva = 0;
  int64_t InicioRetencao = 0;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using O = Operador;
    return std::tuple{
        campo(&O::Endereco, "endereco"),
        campo(&O::Caucao, "caucao"),
        campo(&O::Afastado, "afastado", omiteVazio),
        campo(&O::Motivo, "motivo", omiteVazio),
        campo(&O::Recebido, "recebido", omiteVazio),
        campo(&O::SeqVinculo, "seq_vinculo", omiteVazio),
        campo(&O::UltimaAlturaAtiva, "ultima_altura_ativa", omiteVazio),
        campo(&O::InicioRetencao, "inicio_retencao", omiteVazio),
    };
  }
  bool operator==(const Operador&) const = default;
};

}  // namespace nuv
