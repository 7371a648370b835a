// The C++ end of the engine's application calls: decodes the engine's
// protobuf request, calls Aplicacao with plain structs and encodes the
// response. Block preparation and vote extensions keep the engine's default
// answers here; they read no state and take no application lock.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/aplicacao/aplicacao.h"
#include "motor/abci.pb.h"
#include "motor/motor.h"

namespace nuv::motor {

namespace {

// One application for the whole process, not owned here. It is atomic because engine threads read
// it while another thread may set it.
std::atomic<Aplicacao*> g_app{nullptr};
// Null until DefineAoFalhaConsenso is called; until then a reported failure is dropped without a
// message.
std::atomic<AoFalhaConsenso> g_ao_falha{nullptr};

namespace pb = ::nuv::abci;

// These numbers are the `metodo` values the engine side passes, so both sides must agree on them.
// They count up from 1, which makes kFinalizeBlock 7 and kCommit 10; inserting a name in the
// middle would shift every later one.
enum Metodo {
  kInfo = 1,
  kQuery,
  kCheckTx,
  kInitChain,
  kPrepareProposal,
  kProcessProposal,
  kFinalizeBlock,
  kExtendVote,
  kVerifyVoteExtension,
  kCommit,
  kListSnapshots,
  kOfferSnapshot,
  kLoadSnapshotChunk,
  kApplySnapshotChunk,
};

Instante instante(const pb::Timestamp& t) { return Instante{t.seconds(), t.nanos()}; }

// Appends to `saida` in the order given and does not clear it first.
void paraPb(const std::vector<Evento>& eventos, google::protobuf::RepeatedPtrField<pb::Event>* saida) {
  for (const auto& e : eventos) {
    auto* pe = saida->Add();
    pe->set_type(e.tipo);
    for (const auto& a : e.atributos) {
      auto* pa = pe->add_attributes();
      pa->set_key(a.chave);
      pa->set_value(a.valor);
      pa->set_index(a.indexar);
    }
  }
}

// A template because the same fields fill two message types: the CheckTx response and each
// transaction result of a finalized block.
template <class R>
void paraPb(const ResultadoTx& r, R* p) {
  p->set_code(r.codigo);
  p->set_data(r.dados);
  p->set_log(r.log);
  p->set_info(r.info);
  p->set_gas_wanted(r.gas_pedido);
  p->set_gas_used(r.gas_usado);
  paraPb(r.eventos, p->mutable_events());
  p->set_codespace(r.codespace);
}

// Only the exact text "secp256k1" selects that key field. Any other type, the empty one included,
// is written as ed25519.
void paraPb(const ValidadorGenese& v, pb::ValidatorUpdate* p) {
  if (v.tipo_chave == "secp256k1")
    p->mutable_pub_key()->set_secp256k1(v.chave);
  else
    p->mutable_pub_key()->set_ed25519(v.chave);
  p->set_power(v.poder);
}

// A key of neither kind leaves both type and key bytes empty. Nothing is refused here; the entry
// still reaches the application.
ValidadorGenese dePb(const pb::ValidatorUpdate& p) {
  ValidadorGenese v;
  switch (p.pub_key().sum_case()) {
    case pb::PublicKey::kEd25519:
      v.tipo_chave = "ed25519";
      v.chave = p.pub_key().ed25519();
      break;
    case pb::PublicKey::kSecp256K1:
      v.tipo_chave = "secp256k1";
      v.chave = p.pub_key().secp256k1();
      break;
    default:
      break;
  }
  v.poder = p.power();
  return v;
}

// Outcome of one call: the encoded response, or an error text.
struct Saida {
  // Says how to read `bytes`: the encoded response when true, an error text when false.
  bool ok = true;
  std::string bytes;
};

// Call only on a result that holds an error.
template <class T>
Saida erroDe(const Resultado<T>& r) {
  return Saida{false, r.erro().texto};
}

// A message whose fields all have default values encodes to zero bytes, so an empty `bytes` with
// `ok` set is a normal answer.
Saida codifica(const google::protobuf::MessageLite& m) {
  Saida s;
  m.SerializeToString(&s.bytes);
  return s;
}

template <class M>
bool decodifica(M& m, const uint8_t* p, size_t n) {
  return m.ParseFromArray(p, static_cast<int>(n));
}

// Keeps the longest run of transactions from the start that fits the limit, in their order. With a
// limit of 100 and sizes 60, 30 and 20, the running total goes 60, 90, 110, so the first two stay.
// It stops at the first that does not fit, even if a later one would; a total equal to the limit
// still fits.
Saida prepareProposal(const uint8_t* p, size_t n) {
  pb::RequestPrepareProposal q;
  if (!decodifica(q, p, n)) return Saida{false, "pedido PrepareProposal ilegível"};
  pb::ResponsePrepareProposal r;
  int64_t total = 0;
  for (const auto& tx : q.txs()) {
    total += static_cast<int64_t>(tx.size());
    if (total > q.max_tx_bytes()) break;
    r.add_txs(tx);
  }
  return codifica(r);
}

// The engine's default answers: block preparation keeps the pool's
// transactions up to the byte limit, vote extensions are empty and accepted.
bool padrao(int metodo, const uint8_t* p, size_t n, Saida* s) {
  // True means the method was answered here, not that it succeeded: an unreadable PrepareProposal
  // request also returns true, with the error in `s`. False leaves `s` untouched for the caller to
  // fill.
  switch (metodo) {
    case kPrepareProposal:
      *s = prepareProposal(p, n);
      return true;
    case kExtendVote:
      *s = codifica(pb::ResponseExtendVote{});
      return true;
    case kVerifyVoteExtension: {
      pb::ResponseVerifyVoteExtension r;
      // Status 1 is ABCI's accept. The request is not decoded, so the extension's content has no
      // influence.
      r.set_status(1);
      *s = codifica(r);
      return true;
    }
    default:
      return false;
  }
}

// Each case decodes the request, calls the application and encodes its answer. A `break` is used
// only when decoding fails and leads to the unreadable-request error after the switch, so a new
// case must return on its other paths. An error from the application is passed on as text, without
// a response message.
Saida despacha(Aplicacao& app, int metodo, const uint8_t* p, size_t n) {
  switch (metodo) {
    case kInfo: {
      pb::RequestInfo q;
      if (!decodifica(q, p, n)) break;
      auto r = app.Info(PedidoInfo{q.version(), q.block_version(), q.p2p_version(), q.abci_version()});
      if (!r) return erroDe(r);
      pb::ResponseInfo s;
      s.set_data(r.valor().dados);
      s.set_version(r.valor().versao);
      s.set_app_version(r.valor().versao_app);
      // ABCI engines compare this height and hash with their own stores at start-up to decide
      // which blocks to replay, so the two must describe the same saved state.
      s.set_last_block_height(r.valor().ultima_altura);
      s.set_last_block_app_hash(r.valor().ultimo_hash);
      return codifica(s);
    }
    case kQuery: {
      pb::RequestQuery q;
      if (!decodifica(q, p, n)) break;
      auto r = app.Query(PedidoQuery{q.data(), q.path(), q.height(), q.prove()});
      if (!r) return erroDe(r);
      const auto& v = r.valor();
      pb::ResponseQuery s;
      s.set_code(v.codigo);
      s.set_log(v.log);
      s.set_info(v.info);
      s.set_key(v.chave);
      s.set_value(v.valor);
      s.set_height(v.altura);
      s.set_codespace(v.codespace);
      return codifica(s);
    }
    case kCheckTx: {
      pb::RequestCheckTx q;
      if (!decodifica(q, p, n)) break;
      // In ABCI, type 1 is the recheck of a transaction already in the pool and 0 is a new one.
      auto r = app.CheckTx(PedidoCheckTx{q.tx(), q.type() == 1});
      if (!r) return erroDe(r);
      pb::ResponseCheckTx s;
      paraPb(r.valor(), &s);
      return codifica(s);
    }
    case kInitChain: {
      pb::RequestInitChain q;
      if (!decodifica(q, p, n)) break;
      PedidoInitChain pedido;
      pedido.tempo = instante(q.time());
      pedido.chain_id = q.chain_id();
      // The presence flags let the application tell a parameter group that was not sent from one
      // sent with zeros.
      if (q.has_consensus_params()) {
        const auto& cp = q.consensus_params();
        if (cp.has_evidence()) {
          pedido.params.tem_evidencia = true;
          pedido.params.evidencia_idade_blocos = cp.evidence().max_age_num_blocks();
          // The duration stays split as protobuf carries it: 1.5 s arrives as 1 second and
          // 500000000 nanoseconds, so neither field alone is the whole age.
          pedido.params.evidencia_idade_segundos = cp.evidence().max_age_duration().seconds();
          pedido.params.evidencia_idade_nanos = cp.evidence().max_age_duration().nanos();
        }
        if (cp.has_version()) {
          pedido.params.tem_versao = true;
          pedido.params.versao_app = cp.version().app();
        }
      }
      for (const auto& v : q.validators()) pedido.validadores.push_back(dePb(v));
      pedido.app_state = q.app_state_bytes();
      pedido.altura_inicial = q.initial_height();
      auto r = app.InitChain(pedido);
      if (!r) return erroDe(r);
      pb::ResponseInitChain s;
      for (const auto& v : r.valor().validadores) paraPb(v, s.add_validators());
      s.set_app_hash(r.valor().app_hash);
      return codifica(s);
    }
    case kProcessProposal: {
      pb::RequestProcessProposal q;
      if (!decodifica(q, p, n)) break;
      PedidoProcessProposal pedido;
      pedido.txs.assign(q.txs().begin(), q.txs().end());
      pedido.hash = q.hash();
      pedido.altura = q.height();
      pedido.tempo = instante(q.time());
      pedido.proponente = q.proposer_address();
      auto r = app.ProcessProposal(pedido);
      if (!r) return erroDe(r);
      pb::ResponseProcessProposal s;
      // ABCI's codes: 1 accepts the proposal and 2 rejects it. A rejection is a normal answer,
      // unlike the error returned above.
      s.set_status(r.valor() ? 1 : 2);
      return codifica(s);
    }
    case kFinalizeBlock: {
      pb::RequestFinalizeBlock q;
      if (!decodifica(q, p, n)) break;
      PedidoFinalizeBlock pedido;
      pedido.txs.assign(q.txs().begin(), q.txs().end());
      pedido.rodada_commit = q.decided_last_commit().round();
      // The flags and misconduct types below are cast by number without a check, so the
      // application's enums must keep the protocol's numbering.
      for (const auto& v : q.decided_last_commit().votes())
        pedido.votos.push_back(
            VotoCommit{v.validator().address(), v.validator().power(), static_cast<FlagVoto>(v.block_id_flag())});
      for (const auto& m : q.misbehavior())
        pedido.ma_condutas.push_back(MaConduta{static_cast<TipoMaConduta>(m.type()), m.validator().address(),
                                               m.validator().power(), m.height(), instante(m.time()),
                                               m.total_voting_power()});
      pedido.hash = q.hash();
      pedido.altura = q.height();
      pedido.tempo = instante(q.time());
      pedido.proponente = q.proposer_address();
      auto r = app.FinalizeBlock(pedido);
      if (!r) return erroDe(r);
      pb::ResponseFinalizeBlock s;
      paraPb(r.valor().eventos, s.mutable_events());
      // Order matters: the engine pairs results with the block's transactions by position.
      for (const auto& t : r.valor().resultados) paraPb(t, s.add_tx_results());
      for (const auto& v : r.valor().atualizacoes_validadores) paraPb(v, s.add_validator_updates());
      s.set_app_hash(r.valor().app_hash);
      return codifica(s);
    }
    case kCommit: {
      // Commit carries no request fields, so `p` and `n` are not read; kListSnapshots does the
      // same.
      auto r = app.Commit();
      if (!r) return erroDe(r);
      pb::ResponseCommit s;
      s.set_retain_height(r.valor().altura_retida);
      return codifica(s);
    }
    case kListSnapshots: {
      auto r = app.ListSnapshots();
      if (!r) return erroDe(r);
      pb::ResponseListSnapshots s;
      for (const auto& f : r.valor()) {
        auto* pf = s.add_snapshots();
        pf->set_height(f.altura);
        pf->set_format(f.formato);
        pf->set_chunks(f.pedacos);
        pf->set_hash(f.hash);
        pf->set_metadata(f.metadados);
      }
      return codifica(s);
    }
    case kOfferSnapshot: {
      pb::RequestOfferSnapshot q;
      if (!decodifica(q, p, n)) break;
      PedidoOfferSnapshot pedido;
      // When no snapshot was sent, protobuf's accessor returns a default instance. Reading it is
      // valid but yields zeros and empty texts, and `tem_foto` is what tells the two cases apart.
      pedido.tem_foto = q.has_snapshot();
      const auto& f = q.snapshot();
      pedido.foto = Foto{f.height(), f.format(), f.chunks(), f.hash(), f.metadata()};
      pedido.app_hash = q.app_hash();
      auto r = app.OfferSnapshot(pedido);
      if (!r) return erroDe(r);
      pb::ResponseOfferSnapshot s;
      // The application's enum value goes out as the protocol's result code without translation,
      // so the two numberings must stay equal. The same holds for the chunk result below.
      s.set_result(static_cast<int32_t>(r.valor()));
      return codifica(s);
    }
    case kLoadSnapshotChunk: {
      pb::RequestLoadSnapshotChunk q;
      if (!decodifica(q, p, n)) break;
      auto r = app.LoadSnapshotChunk(PedidoLoadSnapshotChunk{q.height(), q.format(), q.chunk()});
      if (!r) return erroDe(r);
      pb::ResponseLoadSnapshotChunk s;
      s.set_chunk(r.valor());
      return codifica(s);
    }
    case kApplySnapshotChunk: {
      pb::RequestApplySnapshotChunk q;
      if (!decodifica(q, p, n)) break;
      auto r = app.ApplySnapshotChunk(PedidoApplySnapshotChunk{q.index(), q.chunk(), q.sender()});
      if (!r) return erroDe(r);
      pb::ResponseApplySnapshotChunk s;
      s.set_result(static_cast<int32_t>(r.valor().resultado));
      for (auto c : r.valor().repetir_pedacos) s.add_refetch_chunks(c);
      for (const auto& x : r.valor().rejeitar_remetentes) s.add_reject_senders(x);
      return codifica(s);
    }
    default:
      // The three methods that padrao answers have no case here and would end up in this branch if
      // padrao stopped handling them.
      return Saida{false, "chamada do motor desconhecida: " + std::to_string(metodo)};
  }
  return Saida{false, "pedido do motor ilegível na chamada " + std::to_string(metodo)};
}

}  // namespace

// Stores the bare pointer, so the application must stay alive for as long as the engine can make
// calls.
void conectaAplicacao(Aplicacao* app) { g_app.store(app); }

void DefineAoFalhaConsenso(AoFalhaConsenso f) { g_ao_falha.store(f); }

}  // namespace nuv::motor

extern "C" void nuv_motor_falha(int metodo, char* texto, int imediato) {
  using namespace nuv::motor;
  // Loaded once, so the pointer tested is the one called even if another thread replaces the
  // handler in between.
  auto f = g_ao_falha.load();
  if (f == nullptr) return;
  // Any method other than the two named is reported as a failed proposal check.
  const char* etapa = metodo == kFinalizeBlock ? "a execução do bloco falhou"
                      : metodo == kCommit      ? "a gravação do bloco confirmado falhou"
                                               : "a avaliação da proposta falhou";
  // A null `texto` becomes an empty cause. The text is only copied here, not freed.
  f(std::string("nó parado: ") + etapa + ": " + (texto ? texto : ""), imediato != 0);
}

// Entry point for the engine's calls. It returns 0 with the encoded response in the buffer, or 1
// with an error text in that same buffer, so the caller must look at the return value before
// decoding.
extern "C" int nuv_motor_chamada(int metodo, uint8_t* pedido, size_t n, uint8_t** resposta, size_t* m) {
  using namespace nuv::motor;
  using nuv::Aplicacao;
  Saida s;
  try {
    Aplicacao* app = g_app.load();
    // Tried before the application is looked at, so the default answers work even when none is
    // connected. The empty branch is intended: `s` is already filled.
    if (padrao(metodo, pedido, n, &s)) {
    } else if (app != nullptr) {
      s = despacha(*app, metodo, pedido, n);
    } else {
      s = Saida{false, "aplicação não conectada ao motor"};
    }
  } catch (const std::exception& e) {
    // Turned into an error text here because a C++ exception must not unwind into the engine's Go
    // frames.
    s = Saida{false, std::string("falha interna da aplicação: ") + e.what()};
  }
  // Go frees this buffer; an empty response still gets a valid pointer.
  auto* buf = static_cast<uint8_t*>(std::malloc(s.bytes.size() + 1));
  // Without a buffer not even an error text can be handed back, so the process ends.
  if (buf == nullptr) std::abort();
  // An empty response copies nothing: one byte is allocated and the reported size is 0.
  if (!s.bytes.empty()) std::memcpy(buf, s.bytes.data(), s.bytes.size());
  *resposta = buf;
  *m = s.bytes.size();
  return s.ok ? 0 : 1;
}
