// Marketplace records: resources, groups, metered sessions, staged
// agreements, demands and their bids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/base/json/tipos.h"

namespace nuv {

// Value records for the marketplace, tied together by plain string identifiers instead of
// pointers. Each has a campos() tuple giving the JSON key of every member in written order, and a
// defaulted equality over all its members. Fields marked omiteVazio vanish from the text when
// empty or zero, while the others are written even then, so moving the mark changes the stored
// form. An Acordo contains its Etapa list and a Demanda its Lance list; the other records stand
// alone. Checks on states, prices and times are left to the code that uses the records.
struct Recurso {
  std::string ID;
  std::string Dono;
  std::string Nome;
  std::string Perfil;
  std::string Unidade;
  uint64_t PrecoUnidade = 0;
  std::string Visibilidade;  // "publico" or "grupo"
  // Left out of the text when empty, whereas Visibilidade is written for every resource.
  std::string Grupo;
  std::string Oferta;
  std::string Descricao;
  int64_t Criado = 0;
  int64_t Expira = 0;
  uint64_t Servido = 0;
  uint64_t Recebido = 0;
  uint64_t Sessoes = 0;
  // The empty value is legal and is dropped from the text, so a record without the key stands for
  // "".
  std::string ModoPreco;  // "", "mercado" or "gratis"
  uint64_t PrecoMinimo = 0;
  // The optional keeps "no group price" apart from a price of 0. A plain integer under omiteVazio
  // would lose a 0 on writing, and the two cases would read alike.
  std::optional<uint64_t> PrecoGrupo;  // a present 0 means free for members

  // A new member takes part in operator== by itself but reaches the JSON only when it is added
  // here as well.
  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using R = Recurso;
    return std::tuple{
        campo(&R::ID, "id"),
        campo(&R::Dono, "dono"),
        campo(&R::Nome, "nome"),
        campo(&R::Perfil, "perfil"),
        campo(&R::Unidade, "unidade"),
        campo(&R::PrecoUnidade, "preco_unidade"),
        campo(&R::Visibilidade, "visibilidade"),
        campo(&R::Grupo, "grupo", omiteVazio),
        campo(&R::Oferta, "oferta", omiteVazio),
        campo(&R::Descricao, "descricao", omiteVazio),
        campo(&R::Criado, "criado"),
        campo(&R::Expira, "expira"),
        campo(&R::Servido, "servido"),
        campo(&R::Recebido, "recebido"),
        campo(&R::Sessoes, "sessoes"),
        campo(&R::ModoPreco, "modo_preco", omiteVazio),
        campo(&R::PrecoMinimo, "preco_minimo", omiteVazio),
        campo(&R::PrecoGrupo, "preco_grupo", omiteVazio),
    };
  }
  bool operator==(const Recurso&) const = default;
};

// A group. Both maps are made present (cria) when the group is created, so
// they are written as {} and never null.
struct Grupo {
  std::string ID;
  std::string Nome;
  std::string Dono;
  // Keyed by address, so an address holds a single role in the group.
  Mapa<std::string> Membros;  // address -> "dono", "admin" or "membro"
  Mapa<int64_t> Convites;     // address -> expiry time
  int64_t Criado = 0;

  // Neither map is marked omiteVazio, which is what keeps an empty one visible in the text.
  static constexpr auto campos() {
    using json::campo;
    using G = Grupo;
    return std::tuple{
        campo(&G::ID, "id"),           campo(&G::Nome, "nome"),         campo(&G::Dono, "dono"),
        campo(&G::Membros, "membros"), campo(&G::Convites, "convites"), campo(&G::Criado, "criado"),
    };
  }
  bool operator==(const Grupo&) const = default;
};

// A metered session between a consumer and a provider. It has its own Unidade and PrecoUnidade,
// separate from those of the Recurso record, so the two can differ.
struct Sessao {
  std::string PioneiroPerfil;
  // Written only when true, so a missing key means false.
  bool Interno = false;
  std::string ID;
  std::string Consumidor;
  std::string Provedor;
  // An identifier held as text. Inside this struct the member's name hides the type Recurso, so
  // using that type here would need the ::nuv:: prefix, as Proposta does for its tally.
  std::string Recurso;
  std::string Unidade;
  uint64_t PrecoUnidade = 0;
  std::string Medidor;
  uint64_t Deposito = 0;
  uint64_t Usado = 0;
  uint64_t Pago = 0;
  uint64_t Cobrancas = 0;
  std::string Estado;  // "aberta", "fechando" or "fechada"
  int64_t AbertaEm = 0;
  int64_t Ultima = 0;
  int64_t Expira = 0;
  int64_t FechaEm = 0;
  int64_t Fim = 0;
  std::string Demanda;

  // The first two keys appear only when set. A session without them therefore starts at "id" in
  // the text.
  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using S = Sessao;
    return std::tuple{
        campo(&S::PioneiroPerfil, "pioneiro_perfil", omiteVazio),
        campo(&S::Interno, "interno", omiteVazio),
        campo(&S::ID, "id"),
        campo(&S::Consumidor, "consumidor"),
        campo(&S::Provedor, "provedor"),
        campo(&S::Recurso, "recurso"),
        campo(&S::Unidade, "unidade"),
        campo(&S::PrecoUnidade, "preco_unidade"),
        campo(&S::Medidor, "medidor"),
        campo(&S::Deposito, "deposito"),
        campo(&S::Usado, "usado"),
        campo(&S::Pago, "pago"),
        campo(&S::Cobrancas, "cobrancas"),
        campo(&S::Estado, "estado"),
        campo(&S::AbertaEm, "aberta_em"),
        campo(&S::Ultima, "ultima", omiteVazio),
        campo(&S::Expira, "expira"),
        campo(&S::FechaEm, "fecha_em", omiteVazio),
        campo(&S::Fim, "fim", omiteVazio),
        campo(&S::Demanda, "demanda", omiteVazio),
    };
  }
  bool operator==(const Sessao&) const = default;
};

// One stage of an Acordo. Estado is the only key that is sure to be written; the commitment and
// the three times disappear while they are empty or 0, so a "pendente" stage can be as short as
// its state alone.
struct Etapa {
  std::string Estado;  // "pendente", "entregue", "paga", "devolvida", "contestada" or "falhou"
  std::string Compromisso;
  int64_t Limite = 0;
  int64_t EntregueEm = 0;
  int64_t Fim = 0;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using E = Etapa;
    return std::tuple{
        campo(&E::Estado, "estado"),
        campo(&E::Compromisso, "compromisso", omiteVazio),
        campo(&E::Limite, "limite", omiteVazio),
        campo(&E::EntregueEm, "entregue_em", omiteVazio),
        campo(&E::Fim, "fim", omiteVazio),
    };
  }
  bool operator==(const Etapa&) const = default;
};

// A staged agreement, with its stages embedded in order. Amounts are unsigned and times signed, so
// arithmetic that mixes them needs explicit conversion.
struct Acordo {
  std::string ID;
  std::string Comprador;
  std::string Provedor;
  std::string Oferta;
  std::string Recurso;
  std::string Unidade;
  uint64_t PrecoEtapa = 0;
  uint64_t Caucao = 0;
  // The deposit, the bond and the bond actually held are separate amounts, and each is written
  // even at 0.
  uint64_t Deposito = 0;
  uint64_t CaucaoPresa = 0;
  std::string Estado;  // "proposto", "ativo", "encerrado", "cancelado" or "expirado"
  int64_t CriadoEm = 0;
  int64_t AceiteAte = 0;
  int64_t AtivadoEm = 0;
  int64_t PrazoEtapa = 0;
  int64_t Janela = 0;
  std::string Silencio;  // "paga" or "devolve"
  // Not marked omiteVazio, so the key is present whatever the length. A stage has no identifier of
  // its own and is told apart only by its position, so reordering the list changes which stage is
  // which.
  Lista<Etapa> Etapas;
  uint64_t Pago = 0;
  uint64_t Devolvido = 0;
  uint64_t Multa = 0;
  int64_t EncerradoEm = 0;

  // AtivadoEm and EncerradoEm are the only members dropped at 0. A reader has to take their
  // absence as 0, while the amounts and the other times are always there.
  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using A = Acordo;
    return std::tuple{
        campo(&A::ID, "id"),
        campo(&A::Comprador, "comprador"),
        campo(&A::Provedor, "provedor"),
        campo(&A::Oferta, "oferta"),
        campo(&A::Recurso, "recurso"),
        campo(&A::Unidade, "unidade"),
        campo(&A::PrecoEtapa, "preco_etapa"),
        campo(&A::Caucao, "caucao"),
        campo(&A::Deposito, "deposito"),
        campo(&A::CaucaoPresa, "caucao_presa"),
        campo(&A::Estado, "estado"),
        campo(&A::CriadoEm, "criado_em"),
        campo(&A::AceiteAte, "aceite_ate"),
        campo(&A::AtivadoEm, "ativado_em", omiteVazio),
        campo(&A::PrazoEtapa, "prazo_etapa"),
        campo(&A::Janela, "janela"),
        campo(&A::Silencio, "silencio"),
        campo(&A::Etapas, "etapas"),
        campo(&A::Pago, "pago"),
        campo(&A::Devolvido, "devolvido"),
        campo(&A::Multa, "multa"),
        campo(&A::EncerradoEm, "encerrado_em", omiteVazio),
    };
  }
  bool operator==(const Acordo&) const = default;
};

// One bid on a Demanda. No field is marked omiteVazio, so all five keys are written even when a
// text is empty or the price is 0.
struct Lance {
  std::string Provedor;
  uint64_t Preco = 0;
  std::string Oferta;
  std::string Recurso;
  int64_t Em = 0;

  static constexpr auto campos() {
    using json::campo;
    using L = Lance;
    return std::tuple{
        campo(&L::Provedor, "provedor"), campo(&L::Preco, "preco"), campo(&L::Oferta, "oferta"),
        campo(&L::Recurso, "recurso"),   campo(&L::Em, "em"),
    };
  }
  bool operator==(const Lance&) const = default;
};

// A demand. Its bid list is made present (cria) at creation: an empty list
// is written as [] and never null.
struct Demanda {
  std::string ID;
  std::string Comprador;
  std::string Perfil;
  std::string Recurso;
  std::string Descricao;
  uint64_t PrecoMax = 0;
  // A number here, while Acordo::Etapas is the list of stages itself.
  int64_t Etapas = 0;
  uint64_t CaucaoMin = 0;
  int64_t PontosMin = 0;
  uint64_t Deposito = 0;
  int64_t CriadaEm = 0;
  int64_t FechaEm = 0;
  int64_t PrazoEtapa = 0;
  int64_t Janela = 0;
  std::string Silencio;
  // Kept in the text when empty, unlike Sessoes below, whose key disappears.
  Lista<Lance> Lances;
  std::string Estado;  // "aberta", "coberta", "sem_oferta" or "cancelada"
  // Text, like Recurso and Sessao in this struct: the three names hide the record types of the
  // same name within Demanda.
  std::string Acordo;
  int64_t FimEm = 0;
  // Empty for demands that are not usage demands, and then absent from the text.
  std::string Modo;  // "uso" for usage demands
  std::string Unidade;
  std::string Medidor;
  std::string Sessao;
  std::string Criterio;
  // 0 is dropped from the text, so a stored demand without the key cannot be told from one that
  // had 0.
  int64_t Quantos = 0;
  Lista<std::string> Sessoes;

  // Fields that apply to only some demands carry omiteVazio, so a demand that leaves them unset is
  // written without their keys. Marking one of the unmarked fields would change the text of
  // records that hold an empty value there.
  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using D = Demanda;
    return std::tuple{
        campo(&D::ID, "id"),
        campo(&D::Comprador, "comprador"),
        campo(&D::Perfil, "perfil"),
        campo(&D::Recurso, "recurso", omiteVazio),
        campo(&D::Descricao, "descricao"),
        campo(&D::PrecoMax, "preco_max"),
        campo(&D::Etapas, "etapas"),
        campo(&D::CaucaoMin, "caucao_min"),
        campo(&D::PontosMin, "pontos_min", omiteVazio),
        campo(&D::Deposito, "deposito"),
        campo(&D::CriadaEm, "criada_em"),
        campo(&D::FechaEm, "fecha_em"),
        campo(&D::PrazoEtapa, "prazo_etapa"),
        campo(&D::Janela, "janela"),
        campo(&D::Silencio, "silencio"),
        campo(&D::Lances, "lances"),
        campo(&D::Estado, "estado"),
        campo(&D::Acordo, "acordo", omiteVazio),
        campo(&D::FimEm, "fim_em", omiteVazio),
        campo(&D::Modo, "modo", omiteVazio),
        campo(&D::Unidade, "unidade", omiteVazio),
        campo(&D::Medidor, "medidor", omiteVazio),
        campo(&D::Sessao, "sessao", omiteVazio),
        campo(&D::Criterio, "criterio", omiteVazio),
        campo(&D::Quantos, "quantos", omiteVazio),
        campo(&D::Sessoes, "sessoes", omiteVazio),
    };
  }
  bool operator==(const Demanda&) const = default;
};

}  // namespace nuv
