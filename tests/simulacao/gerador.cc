/*
 * Produces repeatable blocks of signed transactions for the simulation: the same seed, wallets,
 * state, height, time and count give the same bytes. For each transaction bloco draws a wallet and
 * a type, corpo fills the fields, using ids from the current state where it can, and assina wraps
 * the result in a signed envelope. All choices in a block come from one Sorteio in sequence, so
 * adding, removing or moving a draw changes everything after it in that block. Some transactions
 * are spoiled on purpose, and bloco keeps its own nonces so that the ones after them can still be
 * valid.
 */
#include "tests/simulacao/gerador.h"

#include <array>
#include <map>

#include "app/base/json/escrita.h"
#include "app/base/texto.h"
#include "app/regras/tipos.h"

namespace nuv::simulacao {

uint64_t Sorteio::proximo() {
  // The step is odd, so the state goes through all 2^64 values before repeating, whatever the
  // seed, zero included. The lines below scramble it so that neighbouring states give unrelated
  // results.
  uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::vector<Carteira> carteiras(uint64_t semente, size_t n) {
  std::vector<Carteira> v;
  for (size_t i = 0; i < n; ++i) {
    // Each wallet has its own generator, so wallet i does not depend on n: asking for 100 wallets
    // gives the first 10 unchanged. Seed 2 and i = 1 start from 2000007. Seeds next to each other
    // would share wallets only if n went beyond 1000003.
    Sorteio s(semente * 1000003 + i);
    std::array<uint8_t, 32> bytes{};
    for (size_t j = 0; j < bytes.size(); j += 8) {
      uint64_t x = s.proximo();
      // Shifts fix the byte order, lowest first, so the keys do not depend on the machine.
      for (size_t k = 0; k < 8; ++k) bytes[j + k] = uint8_t(x >> (8 * k));
    }
    Carteira c;
    c.par = chavesDeSemente(bytes);
    c.endereco = Endereco(c.par.publica.data(), c.par.publica.size());
    v.push_back(std::move(c));
  }
  return v;
}

Gerador::Gerador(uint64_t semente, std::vector<Carteira> carteiras, std::string rede)
    : semente_(semente), carteiras_(std::move(carteiras)), rede_(std::move(rede)) {}

namespace {

// An id of a record present in the map, or a made-up one.
template <class M>
std::string algumId(Sorteio& s, const M& mapa, const char* prefixo) {
  // The made-up number may name a missing record or happen to hit a real one. An empty map must
  // take this path, as there is no entry to point at.
  if (mapa.empty() || s.chance(10)) return prefixo + std::to_string(s.ate(50));
  auto it = mapa.begin();
  // Walks through the first 64 entries at most, which bounds the cost on a large state; records
  // further on are never chosen.
  for (uint64_t n = s.ate(std::min<uint64_t>(mapa.size(), 64)); n > 0; --n) ++it;
  return std::string(it->first);
}

// Listing an option twice doubles its weight: with {"", "", "mercado", "gratis"} half of the
// positions give the empty string.
const char* escolhe(Sorteio& s, std::initializer_list<const char*> opcoes) {
  return opcoes.begin()[s.ate(opcoes.size())];
}

}  // namespace

// Fills the common fields, then those of the type's family, and finally spoils a few bodies. Types
// in one family share a branch, so a body may carry fields its type has no use for.
Corpo Gerador::corpo(Sorteio& s, const Estado& e, const Carteira& de, uint64_t nonce, int64_t tempo,
                     std::string_view tipo) {
  Corpo c;
  c.Tipo = std::string(tipo);
  c.Rede = rede_;
  c.De = de.endereco;
  c.Nonce = nonce;
  c.Ate = tempo + 300;
  // May be the sender's own address, so transfers and invitations to oneself occur too.
  const std::string& outro = carteiras_[s.ate(carteiras_.size())].endereco;
  // The added 1 keeps amounts from being zero.
  auto valor = [&](uint64_t teto) { return 1 + s.ate(teto); };
  if (tipo == "transferir") {
    c.Para = outro;
    c.Valor = valor(100000);
  } else if (tipo == "gravar" || tipo == "apagar_registro") {
    c.Chave = "k" + std::to_string(s.ate(8));
    c.Dados = std::string(s.ate(64), 'x');
    c.Dias = int64_t(s.ate(3));
    c.Perpetuo = s.chance(5);
  } else if (tipo == "registrar_recurso" || tipo == "remover_recurso") {
    // Otherwise Recurso stays empty.
    if (s.chance(40)) c.Recurso = algumId(s, e.Recursos, "r");
    c.Nome = "recurso " + std::to_string(s.ate(100));
    c.Perfil = escolhe(s, {"cpu", "gpu", "dados"});
    c.Unidade = escolhe(s, {"min", "mib", "req"});
    c.PrecoUnidade = s.ate(50);
    c.Visibilidade = s.chance(70) ? "publico" : "grupo";
    if (c.Visibilidade == "grupo") c.Grupo = algumId(s, e.Grupos, "g");
    c.ModoPreco = escolhe(s, {"", "", "mercado", "gratis"});
    c.Dias = 1 + int64_t(s.ate(30));
  } else if (tipo == "criar_grupo") {
    c.Nome = "grupo " + std::to_string(s.ate(100));
  } else if (tipo == "convidar" || tipo == "remover_membro" || tipo == "tornar_admin" ||
             tipo == "aceitar_convite" || tipo == "sair_grupo") {
    c.Grupo = algumId(s, e.Grupos, "g");
    c.Para = outro;
  } else if (tipo == "abrir_sessao" || tipo == "recarregar_sessao" || tipo == "cobrar" || tipo == "fechar_sessao") {
    // Resource and session are drawn separately, so they often do not belong together.
    c.Recurso = algumId(s, e.Recursos, "r");
    c.Sessao = algumId(s, e.Sessoes, "s");
    c.Medidor = outro;
    c.Valor = valor(20000);
    c.Unidades = s.ate(100);
  } else if (tipo == "abrir_acordo") {
    c.Provedor = outro;
    c.Oferta = "oferta";
    c.Unidade = "etapa";
    c.PrecoEtapa = valor(5000);
    c.NumEtapas = 1 + int64_t(s.ate(4));
    c.Caucao = s.ate(5000);
    c.AceiteSeg = 60 + int64_t(s.ate(600));
    c.PrazoEtapaSeg = 60 + int64_t(s.ate(600));
    c.JanelaSeg = 60 + int64_t(s.ate(600));
    c.Silencio = escolhe(s, {"paga", "devolve"});
  } else if (tipo == "cancelar_acordo" || tipo == "aceitar_acordo" || tipo == "entregar" || tipo == "aceitar_etapa" ||
             tipo == "contestar") {
    c.Acordo = algumId(s, e.Acordos, "a");
    // Drawn without looking at the agreement, so the step may lie outside its NumEtapas.
    c.Etapa = int64_t(s.ate(4));
    c.Compromisso = "h" + std::to_string(s.ate(1000));
    c.Motivo = "motivo";
  } else if (tipo == "demandar") {
    c.Descricao = "preciso de algo";
    c.Perfil = escolhe(s, {"cpu", "gpu"});
    c.Valor = valor(20000);
    c.LeilaoSeg = 60 + int64_t(s.ate(600));
    c.Criterio = escolhe(s, {"preco", "reputacao"});
  } else if (tipo == "cobrir" || tipo == "cancelar_demanda" || tipo == "trocar_provedor") {
    c.Demanda = algumId(s, e.Demandas, "d");
    c.Recurso = algumId(s, e.Recursos, "r");
    c.PrecoUnidade = s.ate(50);
  } else if (tipo == "propor") {
    c.TipoProp = escolhe(s, {"parametro", "validador", "versao"});
    c.Parametro = escolhe(s, {"taxa", "max_ausencias", "quorum_bp"});
    c.NovoValor = int64_t(s.ate(5000));
    c.Descricao = "mudança";
  } else if (tipo == "votar" || tipo == "renunciar_voto" || tipo == "votar_validador") {
    c.Proposta = algumId(s, e.Propostas, "p");
    c.Voto = escolhe(s, {"sim", "nao"});
  } else {
    // Channels, policies, validator bonds and attestations: the fields a
    // handler reads first, filled from the state where it has them.
    c.Recurso = algumId(s, e.Recursos, "r");
    c.Canal = algumId(s, e.Canais, "c");
    c.AppID = "app" + std::to_string(s.ate(5));
    c.Valor = valor(1000);
    c.Validador = "v" + std::to_string(s.ate(5));
  }
  // A share of the bodies is wrong on purpose: stale nonce, expired, another network.
  if (s.chance(3)) c.Nonce += 1 + s.ate(3);
  // The three faults are drawn independently and can coincide. They are set before assina runs, so
  // the signature still matches the spoiled body.
  if (s.chance(2)) c.Ate = tempo - 1;
  if (s.chance(1)) c.Rede = rede_ + "-x";
  return c;
}

std::string Gerador::assina(const Carteira& de, const Corpo& c) const {
  // The body is serialized once, and that same text is both signed and embedded as a JSON string.
  // Embedding it as an object would lose the exact bytes that the signature covers.
  const std::string corpo = json::paraJson(c);
  std::string msg = "nuv-tx:" + corpo;
  const auto a = assinaEd25519(de.par, msg);
  std::string s = "{\"corpo\":";
  json::escreveTexto(s, corpo);
  s += ",\"chave\":";
  json::escreveTexto(s, hexMinusculoDe(de.par.publica.data(), de.par.publica.size()));
  s += ",\"assinatura\":";
  json::escreveTexto(s, hexMinusculoDe(a.data(), a.size()));
  s += '}';
  return s;
}

std::string_view Gerador::tipoAleatorio(Sorteio& s) {
  const auto tipos = TiposTransacao();
  // Transfers and writes get an extra share here and can also come up in the even draw below.
  if (s.chance(40)) return s.chance(70) ? "transferir" : "gravar";
  return tipos[s.ate(tipos.size())].tipo;
}

std::vector<std::string> Gerador::bloco(const Estado& e, int64_t altura, int64_t tempo, size_t quantos) {
  // Seeding by height makes a block independent of the draws spent on earlier ones, so a single
  // height can be generated again from its state.
  Sorteio s(semente_ ^ (uint64_t(altura) * 0x2545f4914f6cdd1dull));
  std::map<size_t, uint64_t> nonces;  // wallet index -> next nonce in this block
  std::vector<std::string> txs;
  for (size_t i = 0; i < quantos; ++i) {
    size_t quem = s.ate(carteiras_.size());
    auto [it, novo] = nonces.try_emplace(quem, 0);
    if (novo) {
      // The state does not change while the block is built, so it is read only at a wallet's first
      // use and the map counts on from there. An account at nonce 4 sends 5, then 6; an address
      // with no account starts at 1.
      const Conta* c = e.contaSe(carteiras_[quem].endereco);
      it->second = (c ? c->Nonce : 0) + 1;
    }
    std::string_view tipo = tipoAleatorio(s);
    Corpo c = corpo(s, e, carteiras_[quem], it->second, tempo, tipo);
    std::string env = assina(carteiras_[quem], c);
    const bool danificado = s.chance(1);
    // Flips one bit in the middle of the finished envelope, after signing, so what arrives is no
    // longer what was signed.
    if (danificado) env[env.size() / 2] ^= 1;
    // A body refused at admission leaves the nonce where it was.
    if (!danificado && c.Nonce == it->second && c.Ate >= tempo && c.Rede == rede_) ++it->second;
    txs.push_back(std::move(env));
  }
  return txs;
}

}  // namespace nuv::simulacao
