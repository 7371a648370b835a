/*
 * Checks how the node writes, lists, prunes and serves snapshots of its state, and how a peer
 * restores one. The first tests call the snapshot functions on a temporary directory. The next
 * ones use Oferta, which turns a state into the offer and chunks a peer would send, and pass them
 * to ofereceFoto and then recebePedaco. Those two share an optional Restauro: an accepted offer
 * fills it, a refusal clears it, and the last missing chunk puts the result in a FotoRestaurada.
 * The final test runs the same path between two whole nodes, through the engine calls.
 */
#include "app/aplicacao/fotos.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "tests/unit/aplicacao_fixture.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using namespace teste::app;
using motor::ResultadoOferta;
using motor::ResultadoPedaco;

// Gives the raw digest bytes, not hex, because the offer carries its snapshot hash and app hash as
// plain byte strings.
std::string bytesDe(const Digest& d) { return std::string(reinterpret_cast<const char*>(d.data()), d.size()); }

// The count rounds up, so one byte past a full chunk opens a second one. The size limit comes to
// exactly 128 chunks, and the offer test below refuses 129.
TEST(Fotos, PartesPorTamanho) {
  EXPECT_EQ(partesDe(1), 1u);
  EXPECT_EQ(partesDe(kTamanhoPedaco), 1u);
  EXPECT_EQ(partesDe(kTamanhoPedaco + 1), 2u);
  EXPECT_EQ(partesDe(kLimiteFoto), 128u);
}

TEST(Fotos, GuardaAsDuasMaisAltasEServePedacos) {
  DirTemporario d("fotos");
  fs::create_directories(d.str());
  // One byte over a chunk, so chunk 0 is full and chunk 1 is the single "x" read back below.
  const std::string grande(kTamanhoPedaco + 1, 'x');
  // Only two snapshots of a protocol are kept, so writing height 3000 drops height 1000.
  for (int64_t h : {1000, 2000, 3000}) ASSERT_TRUE(tiraFoto(d.str(), 4, h, grande).ok());
  // A snapshot of another protocol is neither listed nor counted when pruning.
  ASSERT_TRUE(tiraFoto(d.str(), 5, 4000, "{}").ok());
  // The list runs from the lowest height to the highest.
  auto lista = fotos(d.str(), 4);
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].Altura, 2000);
  EXPECT_EQ(lista[1].Altura, 3000);
  EXPECT_EQ(lista[1].Partes, 2u);
  EXPECT_EQ(std::string(lista[1].Hash.begin(), lista[1].Hash.end()), bytesDe(sha256(grande)));
  // File names pad the height with zeros to 12 digits.
  EXPECT_FALSE(fs::exists(d.str() + "/000000001000.json"));
  EXPECT_TRUE(fs::exists(d.str() + "/000000004000.meta"));
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // hash value open.
  EXPECT_EQ(le(d.str() + "/000000003000.meta").rfind(R"({"formato":4,"altura":3000,"hash":")", 0), 0u);

  EXPECT_EQ(pedacoFoto(d.str(), 4, 3000, 4, 0).size(), kTamanhoPedaco);
  EXPECT_EQ(pedacoFoto(d.str(), 4, 3000, 4, 1), "x");
  EXPECT_EQ(pedacoFoto(d.str(), 4, 3000, 4, 2), "");  // index == partes
  EXPECT_EQ(pedacoFoto(d.str(), 4, 3000, 5, 0), "");  // another format
  EXPECT_EQ(pedacoFoto(d.str(), 4, 1000, 4, 0), "");  // pruned

  // Empty input gets the same error as input one byte over the limit.
  EXPECT_EQ(tiraFoto(d.str(), 4, 5000, "").erro().texto, "foto excede limite de 67108864 bytes");
  EXPECT_EQ(tiraFoto(d.str(), 4, 5000, std::string(kLimiteFoto + 1, ' ')).erro().texto,
            "foto excede limite de 67108864 bytes");
}

// From the committed state file: the same ".meta" as from the bytes, and the
// snapshot is that file linked.
TEST(Fotos, DoArquivoDeEstado) {
  DirTemporario d("fotos-arquivo");
  // The snapshots sit in a subdirectory of the one that holds the state file, so both are on one
  // file system, which a hard link needs.
  const std::string dir = d.str() + "/fotos";
  fs::create_directories(dir);
  const std::string estado = d.str() + "/estado.json";
  // Two bytes past a full chunk, hence the two parts expected below.
  const std::string bytes = std::string(kTamanhoPedaco, 'e') + "{}";
  ASSERT_TRUE(gravaAtomico(estado, bytes).ok());
  ASSERT_TRUE(tiraFotoDoArquivo(dir, 4, 1000, estado).ok());
  ASSERT_TRUE(tiraFoto(dir, 4, 2000, bytes).ok());
  auto lista = fotos(dir, 4);
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].Hash, lista[1].Hash);
  EXPECT_EQ(lista[0].Partes, 2u);
  EXPECT_EQ(le(dir + "/000000001000.json"), bytes);
  // equivalent compares file identity rather than content, so a copy with the same bytes would
  // fail here.
  EXPECT_TRUE(fs::equivalent(dir + "/000000001000.json", estado));

  EXPECT_EQ(tiraFotoDoArquivo(dir, 4, 3000, d.str() + "/falta.json").erro().texto,
            "open " + d.str() + "/falta.json: no such file or directory");
  ASSERT_TRUE(gravaAtomico(estado, "").ok());
  EXPECT_EQ(tiraFotoDoArquivo(dir, 4, 3000, estado).erro().texto, "foto excede limite de 67108864 bytes");
  // Neither failed call added an entry or pruned an older one.
  EXPECT_EQ(fotos(dir, 4).size(), 2u);
}

// A committed state and the snapshot of it that another node offers.
struct Oferta {
  Estado estado;
  // The exact bytes that are hashed and cut into chunks. A case that edits them directly leaves
  // the hashes in the offer as they were.
  std::string json;
  motor::PedidoOfferSnapshot pedido;

  explicit Oferta(Estado e) : estado(std::move(e)) { refaz(); }
  // Rebuilds the JSON and the whole offer from the state, so call it after each change to the
  // state or the hashes go stale. A negative height means the state's own; any other value offers
  // that height while both hashes stay right.
  void refaz(int64_t altura = -1) {
    json = JsonEstado(estado);
    pedido = {};
    pedido.tem_foto = true;
    pedido.foto.altura = uint64_t(altura < 0 ? estado.Altura : altura);
    pedido.foto.formato = uint32_t(estado.Protocolo);
    pedido.foto.pedacos = partesDe(json.size());
    // Two hashes travel in the offer: this one covers the JSON bytes, and app_hash below is the
    // hash of the state itself.
    pedido.foto.hash = bytesDe(sha256(json));
    pedido.app_hash = bytesDe(Hash(estado));
  }
  // The last chunk comes out shorter because substr stops at the end of the text. Keep i below the
  // chunk count: a start past the end throws.
  std::string pedaco(uint32_t i) const { return json.substr(size_t(i) * kTamanhoPedaco, kTamanhoPedaco); }
};

// A consistent state: its money adds up to the issue.
Estado estadoComContas(size_t contas) {
  Estado e = teste::estadoGrande(contas);
  e.Altura = 50;
  e.DominioCanais = std::string(64, 'a');
  // The issue is recomputed from the balances, since a restore refuses a state whose money does
  // not add up. The loop reads each account without a null check, which holds because estadoGrande
  // creates them all through conta.
  e.Emissao = 0;
  for (const auto& [k, c] : e.Contas) e.Emissao += c->Saldo;
  return e;
}

TEST(Fotos, OfertaRecusadaPorFormatoOuMetadados) {
  Oferta o(estadoComContas(3));
  Estado vazio = NovoEstado("");
  std::optional<Restauro> r;
  // Each case makes one change to a copy of a valid offer, so the answer can be traced to that
  // change. The lambdas capture nothing, which lets them convert to plain function pointers.
  struct Caso {
    const char* nome;
    void (*muda)(motor::PedidoOfferSnapshot&);
    uint64_t protocoloNo;
    ResultadoOferta esperado;
  };
  const Caso casos[] = {
      {"valida", [](motor::PedidoOfferSnapshot&) {}, 0, ResultadoOferta::aceita},
      {"sem foto", [](motor::PedidoOfferSnapshot& p) { p.tem_foto = false; }, 0, ResultadoOferta::rejeita_formato},
      {"formato 3", [](motor::PedidoOfferSnapshot& p) { p.foto.formato = 3; }, 0, ResultadoOferta::rejeita_formato},
      {"outro protocolo do nó", [](motor::PedidoOfferSnapshot&) {}, 5, ResultadoOferta::rejeita_formato},
      {"altura 0", [](motor::PedidoOfferSnapshot& p) { p.foto.altura = 0; }, 0, ResultadoOferta::rejeita},
      {"altura acima de int64", [](motor::PedidoOfferSnapshot& p) { p.foto.altura = uint64_t(1) << 63; }, 0,
       ResultadoOferta::rejeita},
      {"129 pedaços", [](motor::PedidoOfferSnapshot& p) { p.foto.pedacos = 129; }, 0, ResultadoOferta::rejeita},
      {"0 pedaços", [](motor::PedidoOfferSnapshot& p) { p.foto.pedacos = 0; }, 0, ResultadoOferta::rejeita},
      {"hash curto", [](motor::PedidoOfferSnapshot& p) { p.foto.hash.pop_back(); }, 0, ResultadoOferta::rejeita},
      {"app hash curto", [](motor::PedidoOfferSnapshot& p) { p.app_hash.clear(); }, 0, ResultadoOferta::rejeita},
      {"metadados grandes", [](motor::PedidoOfferSnapshot& p) { p.foto.metadados.assign(1025, 'm'); }, 0,
       ResultadoOferta::rejeita},
  };
  // The error stream names the case, as the assertion line is the same for all of them.
  for (const auto& c : casos) {
    motor::PedidoOfferSnapshot p = o.pedido;
    c.muda(p);
    r.emplace();  // an earlier restore is always dropped
    EXPECT_EQ(ofereceFoto(p, c.protocoloNo, vazio, r), c.esperado) << c.nome;
    // Only an accepted offer may leave a restore open; after any refusal the optional must be
    // empty.
    EXPECT_EQ(r.has_value(), c.esperado == ResultadoOferta::aceita) << c.nome;
  }
  // A node past genesis takes only its own protocol.
  Estado meu = NovoEstado("outra");
  // The mismatch now comes from the committed state, since the protocol argument is 0.
  meu.Protocolo = 5;
  EXPECT_EQ(ofereceFoto(o.pedido, 0, meu, r), ResultadoOferta::rejeita_formato);
}

// Offers a snapshot and sends its chunks in order; returns the last answer.
ResultadoPedaco restaura(const Oferta& o, const Estado& confirmado, std::optional<FotoRestaurada>& pronta) {
  // The restore is local, so each call starts from nothing and only pronta outlives it.
  std::optional<Restauro> r;
  EXPECT_EQ(ofereceFoto(o.pedido, 0, confirmado, r), ResultadoOferta::aceita);
  // This answer is returned if the offer has no chunks.
  ResultadoPedaco ultimo = ResultadoPedaco::aborta;
  for (uint32_t i = 0; i < o.pedido.foto.pedacos; ++i) {
    ultimo = recebePedaco(r, i, o.pedaco(i), confirmado, pronta);
    // A refusal drops the restore, so sending further chunks would hide the first answer behind an
    // abort.
    if (ultimo != ResultadoPedaco::aceita) break;
  }
  return ultimo;
}

TEST(Fotos, PedacosForaDaRegra) {
  Oferta o(estadoComContas(9000));  // over 1 MiB: three chunks or more
  const uint32_t n = o.pedido.foto.pedacos;
  // With three chunks, index 1 is a full chunk that is not the last, as the repeated-chunk steps
  // need.
  ASSERT_GE(n, 3u);
  const Estado vazio = NovoEstado("");
  std::optional<FotoRestaurada> pronta;
  std::optional<Restauro> r;
  // Starts a new restore in r. An ASSERT inside the lambda leaves only the lambda, not the test.
  auto oferece = [&] { ASSERT_EQ(ofereceFoto(o.pedido, 0, vazio, r), ResultadoOferta::aceita); };

  // No restore, or an index past the count: abort.
  std::optional<Restauro> nenhum;
  EXPECT_EQ(recebePedaco(nenhum, 0, o.pedaco(0), vazio, pronta), ResultadoPedaco::aborta);
  oferece();
  EXPECT_EQ(recebePedaco(r, n, o.pedaco(0), vazio, pronta), ResultadoPedaco::aborta);
  // An abort for a bad index keeps the restore open, while the refusals below clear it.
  EXPECT_TRUE(r.has_value());

  // A non-final chunk one byte short, an empty chunk, an oversize chunk.
  for (std::string ruim : {o.pedaco(0).substr(1), std::string(), std::string(kTamanhoPedaco + 1, 'x')}) {
    // A new offer each time, because the previous refusal emptied r.
    oferece();
    EXPECT_EQ(recebePedaco(r, 0, ruim, vazio, pronta), ResultadoPedaco::rejeita_foto) << ruim.size();
    EXPECT_FALSE(r.has_value());
  }
  // The same chunk twice: accepted when identical, refused when it differs.
  oferece();
  EXPECT_EQ(recebePedaco(r, 1, o.pedaco(1), vazio, pronta), ResultadoPedaco::aceita);
  EXPECT_EQ(recebePedaco(r, 1, o.pedaco(1), vazio, pronta), ResultadoPedaco::aceita);
  // The repeated chunk is counted once; adding it twice would give two chunk sizes here.
  EXPECT_EQ(r->bytes, kTamanhoPedaco);
  std::string outro = o.pedaco(1);
  // Flipping one bit keeps the length, so only the content can cause the refusal.
  outro[7] ^= 1;
  EXPECT_EQ(recebePedaco(r, 1, outro, vazio, pronta), ResultadoPedaco::rejeita_foto);
  EXPECT_FALSE(r.has_value());

  // Out of order is fine; the last one missing completes the restore.
  oferece();
  // Counts down from n - 1 to 0 without the unsigned index wrapping: for n = 3 it sends 2, 1, 0.
  // Nothing may be ready before the last of them arrives.
  for (uint32_t i = n; i-- > 0;) {
    EXPECT_FALSE(pronta.has_value());
    EXPECT_EQ(recebePedaco(r, i, o.pedaco(i), vazio, pronta), ResultadoPedaco::aceita);
  }
  ASSERT_TRUE(pronta.has_value());
  EXPECT_EQ(pronta->json, o.json);
  // The restored hash is that of the state, so it matches app_hash and not the hash of the JSON.
  EXPECT_EQ(bytesDe(pronta->hash), o.pedido.app_hash);
  EXPECT_TRUE(pronta->estado == o.estado);
}

// Every offer here is accepted, because its metadata is well formed. The fault shows only once the
// chunks are in and the content is checked.
TEST(Fotos, RestauroQueNaoConfereEhRecusado) {
  const Estado vazio = NovoEstado("");
  struct Caso {
    const char* nome;
    void (*prepara)(Oferta&);
    bool confirmadoDeOutraRede;
  };
  const Caso casos[] = {
      {"bytes que não batem com o hash", [](Oferta& o) { o.json[o.json.size() / 2] = ' '; }, false},
      {"app hash de outro estado", [](Oferta& o) { o.pedido.app_hash[0] ^= 1; }, false},
      {"chave desconhecida",
       [](Oferta& o) {
         // Position 1 is just after the opening brace, so the text stays valid JSON. The byte hash
         // is then renewed, or the mismatch there would be refused before the unknown key
         // mattered.
         o.json.insert(1, R"("extra":1,)");
         o.pedido.foto.hash = bytesDe(sha256(o.json));
       },
       false},
      {"mapa obrigatório nulo",
       [](Oferta& o) {
         // Emptied and marked null, which is a different value from an empty map. refaz then makes
         // both hashes agree with it.
         o.estado.Contas.clear();
         o.estado.Contas.nulo = true;
         o.refaz();
       },
       false},
      {"viola invariante",
       [](Oferta& o) {
         // The balance grows by one while the issue stays, and refaz renews the hashes so that
         // they cannot be the cause.
         o.estado.conta(teste::enderecoDe(1)).Saldo += 1;  // money from nowhere
         o.refaz();
       },
       false},
      {"altura diferente da oferta", [](Oferta& o) { o.refaz(o.estado.Altura + 1); }, false},
      {"sem rede",
       [](Oferta& o) {
         o.estado.ChainID.clear();
         o.refaz();
       },
       false},
      {"outra rede que a do nó", [](Oferta&) {}, true},
  };
  for (const auto& c : casos) {
    // Built anew for each case, since prepara changes it in place.
    Oferta o(estadoComContas(3));
    c.prepara(o);
    Estado confirmado = c.confirmadoDeOutraRede ? NovoEstado("outra-rede") : vazio;
    std::optional<FotoRestaurada> pronta;
    EXPECT_EQ(restaura(o, confirmado, pronta), ResultadoPedaco::rejeita_foto) << c.nome;
    EXPECT_FALSE(pronta.has_value()) << c.nome;
  }
}

// A node commits with a short interval; a second node restores its latest
// snapshot through the engine calls and ends at the same state and hash.
TEST(Fotos, DeUmNoParaOutroPelasChamadasDoMotor) {
  ::setenv("NUV_INTERVALO_FOTO", "2", 1);
  DirTemporario d1("origem"), d2("destino");
  // The variable must be set before this node is created. The node keeps the interval after it is
  // unset, and the second node, created later, does not see it.
  auto origem = nova(d1);
  ::unsetenv("NUV_INTERVALO_FOTO");
  ASSERT_EQ(origem->intervaloFoto(), 2);
  const std::string conta = teste::enderecoDe(1);
  ASSERT_TRUE(origem->InitChain(genese(appState("\"" + conta + "\":1000000"))).ok());
  // With an interval of 2, heights 2, 4 and 6 are captured and the oldest is pruned, leaving 4 and
  // 6. Block 7 then replaces the state file without a new snapshot.
  for (int64_t h = 1; h <= 7; ++h) {
    ASSERT_TRUE(origem->FinalizeBlock(bloco(h, kGenese + h)).ok());
    ASSERT_TRUE(origem->Commit().ok());
  }
  auto lista = origem->ListSnapshots();
  ASSERT_TRUE(lista.ok());
  ASSERT_EQ(lista.valor().size(), 2u);
  EXPECT_EQ(lista.valor()[0].altura, 4u);
  EXPECT_EQ(lista.valor()[1].altura, 6u);
  // The snapshot keeps its bytes after later commits replaced the state file.
  const motor::Foto foto = lista.valor()[1];
  motor::PedidoLoadSnapshotChunk p{foto.altura, foto.formato, 0};
  std::string pedaco = origem->LoadSnapshotChunk(p).valor();
  // Chunk 0 alone hashes to the snapshot hash, so this small state fits in one chunk.
  ASSERT_EQ(bytesDe(sha256(pedaco)), foto.hash);

  // The origin is already at height 7, so the app hash for height 6 has to be computed from the
  // snapshot itself.
  Estado em6;
  ASSERT_TRUE(LeEstado(pedaco, em6).ok());
  auto destino = nova(d2);
  motor::PedidoOfferSnapshot oferta{true, foto, bytesDe(Hash(em6))};
  ASSERT_EQ(destino->OfferSnapshot(oferta).valor(), ResultadoOferta::aceita);
  auto r = destino->ApplySnapshotChunk({0, pedaco, "par"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valor().resultado, ResultadoPedaco::aceita);
  EXPECT_EQ(destino->estadoConfirmado().Altura, 6);
  // The restore also writes the state file, with the same bytes that were received.
  EXPECT_EQ(le(d2.str() + "/estado.json"), pedaco);
  auto info = destino->Info({});
  EXPECT_EQ(info.valor().ultima_altura, 6);
  EXPECT_EQ(info.valor().ultimo_hash, oferta.app_hash);
  // The restored node follows the next block to the same hash as the origin.
  auto b7 = destino->FinalizeBlock(bloco(7, kGenese + 7));
  ASSERT_TRUE(b7.ok());
  ASSERT_TRUE(destino->Commit().ok());
  EXPECT_EQ(destino->Info({}).valor().ultimo_hash, origem->Info({}).valor().ultimo_hash);
  // The restore has ended: a chunk without a new offer aborts.
  EXPECT_EQ(destino->ApplySnapshotChunk({0, pedaco, "par"}).valor().resultado, ResultadoPedaco::aborta);
}

}  // namespace
}  // namespace nuv
