// Random sequences of marketplace transactions and block times over a few
// accounts: after every block the invariants hold (money conserved, records
// consistent) and the JSON form reads back to the same state.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/base/cripto.h"
#include "app/mercado/sessoes.h"
#include "tests/unit/mercado_base.h"

namespace nuv {
namespace {

using teste::kT;

// Generator of random transactions. campos picks a kind and writes its JSON from what the state
// holds at that moment, and the test wraps it with corpo and applies it. contas must be filled
// before campos is called, since um draws an index from it.
struct PropriedadeTest : teste::MercadoTest {
  teste::Sorteio s{1};
  // The seed is the number given to enderecoDe, so teste::chaves(seed) yields the key pair that
  // signs for the address.
  std::vector<std::pair<std::string, uint8_t>> contas;  // address, key seed

  // v must not be empty. The result refers into v, so callers that pass a temporary vector copy
  // the element within the same statement.
  template <class T>
  const T& um(const std::vector<T>& v) {
    return v[s.ate(v.size())];
  }
  // Gives 1 to ate + 1: with ate 3, one of "a1" to "a4" for prefix 'a'.
  std::string id(char prefixo, uint64_t ate) { return std::string(1, prefixo) + std::to_string(1 + s.ate(ate + 1)); }
  // From 0 to ate, both included.
  uint64_t n(uint64_t ate) { return s.ate(ate + 1); }
  // Mostly the id of a record that exists, so that later stages are reached;
  // sometimes any id up to one past the last.
  template <class V>
  std::string escolhe(const Mapa<V>& m, char prefixo, uint64_t prox) {
    // One draw in four ignores the existing records, and an empty map always does, which also
    // keeps s.ate from being called with 0 below.
    if (m.empty() || s.ate(4) == 0) return id(prefixo, prox);
    auto it = m.begin();
    // At most size - 1 steps, so the iterator never reaches the end.
    for (uint64_t k = s.ate(m.size()); k > 0; --k) ++it;
    return std::string(it->first);
  }

  // A body of a random marketplace kind, with fields mostly in range, and
  // its sender: mostly the party the kind expects, sometimes anyone.
  std::string campos(std::string& tipo, std::string& de) {
    de = um(contas).first;
    // Makes x the sender three times in four. An empty address leaves the random sender in place.
    auto parte = [&](std::string_view x) {
      if (!x.empty() && s.ate(4) != 0) de = x;
    };
    const std::string para(um(contas).first);
    // These ids are drawn on every call, whichever kind is chosen, and each may name a record that
    // does not exist. That is why the cases below test the result of busca.
    const std::string a = escolhe(e.Acordos, 'a', e.Proximo), r = escolhe(e.Recursos, 'r', e.ProxRecurso),
                      g = escolhe(e.Grupos, 'g', e.ProxGrupo), ss = escolhe(e.Sessoes, 's', e.ProxSessao),
                      d = escolhe(e.Demandas, 'd', e.ProxDemanda);
    const std::vector<std::string> perfis{"api/1", "site/1"}, unidades{"kb", "consulta"};
    // Draws 0 to 17. cobrar takes two of the numbers, so it comes up twice as often as the others,
    // and 17 falls to the default.
    switch (s.ate(18)) {
      case 0:
        tipo = "registrar_recurso";
        return R"({"dias":)" + std::to_string(1 + n(3)) + R"(,"nome":"Recurso","perfil":")" + um(perfis) +
               R"(","unidade":")" + um(unidades) + R"(","visibilidade":")" + (s.moeda(4) ? "grupo" : "publico") +
               R"(","grupo":")" + g + R"(","preco_unidade":)" + std::to_string(n(5)) +
               (s.moeda(3) ? R"(,"modo_preco":"gratis","preco_unidade":0)" : "") +
               (s.moeda(4) ? R"(,"preco_grupo":)" + std::to_string(n(2)) : "") + "}";
      case 1:
        tipo = "remover_recurso";
        return R"({"recurso":")" + r + "\"}";
      case 2:
        tipo = "criar_grupo";
        return R"({"nome":"Grupo"})";
      case 3:
        if (const Grupo* x = busca(e.Grupos, g)) parte(x->Dono);
        tipo = um(std::vector<std::string>{"convidar", "remover_membro", "tornar_admin"});
        return R"({"grupo":")" + g + R"(","para":")" + para + "\"}";
      case 4:
        // The sender is mostly the first invited address in key order, without which few
        // invitations would be accepted.
        if (const Grupo* x = busca(e.Grupos, g); x && !x->Convites.empty()) parte(x->Convites.begin()->first);
        tipo = um(std::vector<std::string>{"aceitar_convite", "sair_grupo"});
        return R"({"grupo":")" + g + "\"}";
      case 5:
        tipo = "abrir_sessao";
        return R"({"recurso":")" + r + R"(","valor":)" + std::to_string(n(40)) + "}";
      case 6:
        if (const Sessao* x = busca(e.Sessoes, ss)) parte(x->Consumidor);
        tipo = "recarregar_sessao";
        return R"({"sessao":")" + ss + R"(","valor":)" + std::to_string(n(20)) + "}";
      case 7:
      case 8: {
        tipo = "cobrar";
        const Sessao* x = busca(e.Sessoes, ss);
        if (x) parte(x->Provedor);
        // Falls back to the first account's key when the session does not exist or its meter is
        // none of the accounts.
        uint8_t semente = 1;
        for (const auto& [end, k] : contas)
          if (x && end == x->Medidor) semente = k;
        // The receipt states the running total, not the increase: with Usado 10 and a draw of 4 it
        // says 14. A draw of 0 repeats the total already charged.
        const uint64_t u = (x ? x->Usado : 0) + n(6);
        // The signature covers the chain id, the session and the total, so the JSON below must
        // carry the same ss and u.
        auto sig = assinaEd25519(teste::chaves(semente), MensagemRecibo(e.ChainID, ss, u));
        ParChaves k = teste::chaves(semente);
        return R"({"sessao":")" + ss + R"(","unidades":)" + std::to_string(u) + R"(,"recibo":")" +
               hexMinusculoDe(sig.data(), 64) + R"(","recibo_chave":")" + hexMinusculoDe(k.publica.data(), 32) + "\"}";
      }
      case 9:
        if (const Sessao* x = busca(e.Sessoes, ss)) parte(s.moeda() ? x->Consumidor : x->Provedor);
        tipo = "fechar_sessao";
        return R"({"sessao":")" + ss + "\"}";
      case 10:
        tipo = "abrir_acordo";
        // Deadlines and windows of 30 to 130 seconds against blocks usually 0 to 89 seconds apart:
        // some are met and others run out between two blocks.
        return R"({"provedor":")" + para + R"(","etapas":)" + std::to_string(1 + n(3)) + R"(,"preco_etapa":)" +
               std::to_string(1 + n(50)) + R"(,"caucao":)" + std::to_string(n(30)) +
               R"(,"aceite_seg":60,"prazo_etapa_seg":)" + std::to_string(30 + n(100)) + R"(,"janela_seg":)" +
               std::to_string(30 + n(100)) + R"(,"silencio":")" + (s.moeda() ? "paga" : "devolve") +
               R"(","recurso":"x","unidade":"u"})";
      case 11:
        tipo = um(std::vector<std::string>{"aceitar_acordo", "cancelar_acordo"});
        // tipo has to be drawn first, because the expected sender depends on it: the provider
        // accepts, the buyer cancels.
        if (const Acordo* x = busca(e.Acordos, a)) parte(tipo == "aceitar_acordo" ? x->Provedor : x->Comprador);
        return R"({"acordo":")" + a + "\"}";
      case 12: {
        // Mostly the next stage of an active agreement, by its provider.
        tipo = "entregar";
        // Used as they are when the loop below settles on no agreement.
        std::string acordo = a;
        uint64_t etapa = 1 + n(3);
        for (const auto& [aid, x] : e.Acordos) {
          // Skipping an active agreement one time in three lets later ones in key order be reached
          // too.
          if (!x || x->Estado != "ativo" || s.ate(3) == 0) continue;
          acordo = aid;
          parte(x->Provedor);
          for (size_t i = 0; i < x->Etapas.size(); ++i)
            if (x->Etapas[i].Estado == "pendente") {
              // Stages count from 1 in the body and from 0 in the vector, so index 1 is sent as
              // stage 2. One time in four the random stage stays, which may be out of turn.
              if (s.ate(4) != 0) etapa = i + 1;
              break;
            }
          break;
        }
        return R"({"acordo":")" + acordo + R"(","etapa":)" + std::to_string(etapa) + R"(,"compromisso":"12345678"})";
      }
      case 13:
        if (const Acordo* x = busca(e.Acordos, a)) parte(x->Comprador);
        tipo = um(std::vector<std::string>{"aceitar_etapa", "contestar"});
        return R"({"acordo":")" + a + R"(","etapa":)" + std::to_string(1 + n(3)) + "}";
      case 14:
        tipo = "demandar";
        // Two shapes of demand: by use, priced per unit, or by stages. In the first, valor is at
        // least 6, the highest preco_etapa drawn, so it covers one unit or more. An auction of 300
        // seconds spans several blocks unless time jumps by days.
        if (s.moeda())
          return R"({"perfil":")" + um(perfis) + R"(","modo":"uso","unidade":")" + um(unidades) +
                 R"(","preco_etapa":)" + std::to_string(n(6)) + R"(,"valor":)" + std::to_string(6 + n(60)) +
                 R"(,"leilao_seg":300,"quantos":)" + std::to_string(n(3)) + (s.moeda() ? R"(,"criterio":"nota")" : "") +
                 "}";
        return R"({"perfil":")" + um(perfis) + R"(","etapas":)" + std::to_string(1 + n(3)) + R"(,"preco_etapa":)" +
               std::to_string(1 + n(50)) + R"(,"caucao":)" + std::to_string(n(20)) +
               R"(,"leilao_seg":300,"prazo_etapa_seg":60,"janela_seg":60,"silencio":"paga"})";
      case 15: {
        // Mostly a bid from the owner of a resource of the kind asked for.
        tipo = "cobrir";
        std::string recurso = s.moeda(4) ? "x" : r;
        if (const Demanda* x = busca(e.Demandas, d))
          for (const auto& [rid, rec] : e.Recursos)
            if (rec && rec->Perfil == x->Perfil && rec->Unidade == x->Unidade && rec->Dono != x->Comprador &&
                s.ate(3) != 0) {
              parte(rec->Dono);
              // parte may have kept the random sender. The matching resource is named only if its
              // owner is the one bidding.
              if (de == rec->Dono) recurso = rid;
              break;
            }
        return R"({"demanda":")" + d + R"(","preco_etapa":)" + std::to_string(n(50)) + R"(,"oferta":"o","recurso":")" +
               recurso + "\"}";
      }
      case 16:
        if (const Demanda* x = busca(e.Demandas, d)) parte(x->Comprador);
        tipo = "cancelar_demanda";
        return R"({"demanda":")" + d + "\"}";
      default:
        if (const Sessao* x = busca(e.Sessoes, ss)) parte(x->Consumidor);
        tipo = "trocar_provedor";
        return R"({"sessao":")" + ss + R"(","valor":)" + std::to_string(n(30)) + "}";
    }
  }
};

TEST_F(PropriedadeTest, InvariantesEIdaEVoltaDoJsonAposCadaBloco) {
  contas = {{A, 1}, {B, 2}, {C, 3}, {D, 4}, {P, 11}, {Q, 12}};
  // Counted over all the seeds together: the check at the end asks that each listed kind was
  // accepted at least once in the whole run, not once per seed.
  std::map<std::string, uint64_t> aceitos;
  for (uint64_t semente = 1; semente <= 12; ++semente) {
    // Called by hand to rebuild the state for each seed. It replaces e, so the parameters must be
    // set after it.
    SetUp();
    // Short enough for closings and deletions to happen within the 60 blocks: a jump of two days
    // passes the one-day retention.
    e.Params.JanelaFechamentoSeg = 60;
    e.Params.DiasAcordoFechado = 1;
    s = teste::Sorteio(semente);
    int64_t agora = kT;
    for (int blocoN = 0; blocoN < 60; ++blocoN) {
      // Mostly seconds apart, sometimes past every window and retention.
      agora += s.moeda(10) ? int64_t(2 * teste::kDia) : int64_t(s.ate(90));
      e.Tempo = agora;
      // From 0 to 7 transactions, so some blocks hold only the maintenance.
      for (int t = s.ate(8); t > 0; --t) {
        std::string tipo, de;
        // campos fills tipo and de by reference, so it must finish before they are passed on. The
        // body is built after the previous transaction was applied because its nonce is read from
        // the state.
        const std::string c = campos(tipo, de);
        Corpo corpo = this->corpo(de, tipo, c, agora);
        // A refusal is a normal outcome here; an empty result means the transaction was accepted.
        if (!aplica(e, corpo, agora, agora)) ++aceitos[tipo];
      }
      Manutencao(e, agora);
      Status st = ConfereInvariantes(e);
      ASSERT_TRUE(st.ok()) << "semente " << semente << " bloco " << blocoN << ": " << st.erro().texto;
      Estado lido;
      // The state is written, read into an empty one and written again, and the two texts must
      // match. This runs after every block, so states in the middle of sessions, auctions and
      // agreements are covered too.
      ASSERT_TRUE(LeEstado(JsonEstado(e), lido).ok());
      completa(lido);
      ASSERT_EQ(JsonEstado(lido), JsonEstado(e)) << "semente " << semente << " bloco " << blocoN;
      ASSERT_TRUE(Copia(e) == e);
    }
  }
  // The sequences reach the main path of the kinds, not only their refusals.
  for (const char* tipo : {"registrar_recurso", "criar_grupo", "convidar", "aceitar_convite", "abrir_sessao", "cobrar",
                           "fechar_sessao", "abrir_acordo", "aceitar_acordo", "entregar", "demandar", "cobrir"})
    EXPECT_GT(aceitos[tipo], 0u) << tipo;
}

}  // namespace
}  // namespace nuv
