// An account, its reputation counters and the governable parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/base/caixa.h"
#include "app/base/json/tipos.h"

namespace nuv {

// Reputation counters of one account, as provider and as buyer. Each field is left out when empty,
// so a fresh record adds no keys of its own to the JSON form.
struct Rep {
  uint64_t PagasProv = 0;
  uint64_t RecebidoProv = 0;
  uint64_t FalhasProv = 0;
  uint64_t ContestProv = 0;
  uint64_t PagasComp = 0;
  uint64_t PagoComp = 0;
  uint64_t ContestComp = 0;
  // The struct enforces neither the order nor the cap; both are left to the code that inserts.
  Lista<std::string> Parceiros;  // newest first, at most 32

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    return std::tuple{
        campo(&Rep::PagasProv, "pagas_prov", omiteVazio),     campo(&Rep::RecebidoProv, "recebido_prov", omiteVazio),
        campo(&Rep::FalhasProv, "falhas_prov", omiteVazio),   campo(&Rep::ContestProv, "contest_prov", omiteVazio),
        campo(&Rep::PagasComp, "pagas_comp", omiteVazio),     campo(&Rep::PagoComp, "pago_comp", omiteVazio),
        campo(&Rep::ContestComp, "contest_comp", omiteVazio), campo(&Rep::Parceiros, "parceiros", omiteVazio),
    };
  }
  bool operator==(const Rep&) const = default;
};

// One account of Estado::Contas. Estado::conta creates a missing one, while Estado::contaSe and
// Estado::Saldo only look.
struct Conta {
  // Estado::Saldo also answers 0 for an address without an account, so a balance of 0 does not
  // prove that an account exists.
  uint64_t Saldo = 0;
  uint64_t Nonce = 0;
  // Estado::conta starts this at the state's Tempo, so a new account does not look idle since time
  // 0.
  int64_t Ultimo = 0;
  int64_t UsoP = 0;
  uint64_t UsoAtual = 0;
  uint64_t UsoAnterior = 0;
  bool SemVoto = false;
  // The type is written ::nuv::Rep because the member takes the same name; inside the struct a
  // plain Rep means the member.
  Caixa<::nuv::Rep> Rep;  // absent until first needed; most accounts never need it

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    // Balance and nonce are written even at 0; the other fields appear only when they hold
    // something.
    return std::tuple{
        campo(&Conta::Saldo, "saldo"),
        campo(&Conta::Nonce, "nonce"),
        campo(&Conta::Ultimo, "ultimo", omiteVazio),
        campo(&Conta::UsoP, "uso_p", omiteVazio),
        campo(&Conta::UsoAtual, "uso_atual", omiteVazio),
        campo(&Conta::UsoAnterior, "uso_anterior", omiteVazio),
        campo(&Conta::SemVoto, "sem_voto", omiteVazio),
        campo(&Conta::Rep, "rep", omiteVazio),
    };
  }
  bool operator==(const Conta&) const = default;
};

// Governable parameters. The last six are left out of the JSON form when 0
// and are read through the accessors below, which give the effective value.
struct Parametros {
  uint64_t Taxa = 0;
  uint64_t PrecoByteDia = 0;
  int64_t FatorPerpetuo = 0;
  int64_t MaxRegistroBytes = 0;
  int64_t BlocosGuardados = 0;
  int64_t DiasAcordoFechado = 0;
  int64_t DiasContaVazia = 0;
  int64_t VotacaoSeg = 0;
  int64_t AtrasoSeg = 0;
  int64_t QuorumBP = 0;
  int64_t AprovacaoBP = 0;
  uint64_t DepositoProposta = 0;
  uint64_t AluguelRecursoDia = 0;
  int64_t JanelaFechamentoSeg = 0;
  int64_t MaxSessaoDias = 0;
  uint64_t CaucaoValidador = 0;
  int64_t MaxAusencias = 0;
  int64_t MultaAusenciaBP = 0;

  // A stored 0 means unset and reads as 10000, so the rent cannot be switched off this way: the
  // lowest effective value is 1.
  uint64_t aluguelRecursoDia() const { return AluguelRecursoDia == 0 ? 10000 : AluguelRecursoDia; }
  // The field is signed, so negative values count as unset too: -5 and 0 both give 600, while 1
  // stays 1.
  int64_t janelaFechamento() const { return JanelaFechamentoSeg <= 0 ? 600 : JanelaFechamentoSeg; }
  int64_t maxSessaoDias() const { return MaxSessaoDias <= 0 ? 30 : MaxSessaoDias; }
  uint64_t caucaoValidador() const { return CaucaoValidador == 0 ? 50000000 : CaucaoValidador; }
  int64_t maxAusencias() const { return MaxAusencias < 1 ? 8640 : MaxAusencias; }
  // A penalty of 0 cannot be expressed: 0 reads as 1000, and the smallest value kept is 1.
  int64_t multaAusenciaBP() const { return MultaAusenciaBP < 1 ? 1000 : MultaAusenciaBP; }

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using P = Parametros;
    // The raw fields are written, not the accessors' results. Changing a fallback above therefore
    // changes how existing states behave without changing their JSON form or hash.
    return std::tuple{
        campo(&P::Taxa, "taxa"),
        campo(&P::PrecoByteDia, "preco_byte_dia"),
        campo(&P::FatorPerpetuo, "fator_perpetuo"),
        campo(&P::MaxRegistroBytes, "max_registro_bytes"),
        campo(&P::BlocosGuardados, "blocos_guardados"),
        campo(&P::DiasAcordoFechado, "dias_acordo_fechado"),
        campo(&P::DiasContaVazia, "dias_conta_vazia"),
        campo(&P::VotacaoSeg, "votacao_seg"),
        campo(&P::AtrasoSeg, "atraso_seg"),
        campo(&P::QuorumBP, "quorum_bp"),
        campo(&P::AprovacaoBP, "aprovacao_bp"),
        campo(&P::DepositoProposta, "deposito_proposta"),
        campo(&P::AluguelRecursoDia, "aluguel_recurso_dia", omiteVazio),
        campo(&P::JanelaFechamentoSeg, "janela_fechamento_seg", omiteVazio),
        campo(&P::MaxSessaoDias, "max_sessao_dias", omiteVazio),
        campo(&P::CaucaoValidador, "caucao_validador", omiteVazio),
        campo(&P::MaxAusencias, "max_ausencias", omiteVazio),
        campo(&P::MultaAusenciaBP, "multa_ausencia_bp", omiteVazio),
    };
  }
  // Compares stored values, not effective ones: a rent stored as 0 and one stored as 10000 are
  // unequal, though aluguelRecursoDia gives 10000 for both.
  bool operator==(const Parametros&) const = default;
};

// The default parameters.
Parametros ParametrosPadrao();

}  // namespace nuv
