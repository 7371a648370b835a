/*
 * Writes, lists, serves and restores snapshots of the state. A snapshot is a pair of files named
 * by height: the ".json" with the state's bytes, and the ".meta" that describes them and is
 * written last, so a snapshot is listed only once its data is in place. To restore, ofereceFoto
 * opens a Restauro, recebePedaco fills its slots in whatever order the pieces come, and when none
 * is empty verificaRestauro joins and checks them. The caller holds the Restauro between calls; a
 * refused piece discards it.
 */
#include "app/aplicacao/fotos.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "app/aplicacao/aplicacao.h"
#include "app/base/arquivos.h"
#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "app/base/texto.h"
#include "app/canais/canais.h"
#include "app/regras/invariantes.h"

namespace nuv {

namespace fs = std::filesystem;

namespace {

// Pads the height with zeros, 1000 giving "000000001000", so that sorting names as text sorts them
// by height up to twelve digits; fotos relies on this.
std::string nomeFoto(const std::string& dir, int64_t altura, const char* extensao) {
  char nome[40];
  std::snprintf(nome, sizeof nome, "%012lld%s", static_cast<long long>(altura), extensao);
  return (fs::path(dir) / nome).string();
}

// Links a file under the snapshot's name. False when linking is not possible
// here.
bool ligaArquivo(const std::string& origem, const std::string& destino) {
  // link fails if its target exists, so it goes to a temporary name, cleared first of any
  // leftover, and rename then replaces the final name in one step.
  const std::string tmp = destino + ".tmp";
  ::unlink(tmp.c_str());
  // Both names now share one file. The source must later be replaced, not rewritten in place, or
  // the snapshot would change with it.
  if (::link(origem.c_str(), tmp.c_str()) != 0) return false;
  if (::rename(tmp.c_str(), destino.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// A digest against raw bytes received from the engine.
bool igual(const Digest& d, std::string_view bytes) {
  // The length is compared first, so memcmp never reads past a short input.
  return bytes.size() == d.size() && std::memcmp(d.data(), bytes.data(), d.size()) == 0;
}

}  // namespace

// Division rounded up: one byte more than kTamanhoPedaco needs 2 pieces, an exact multiple needs
// no extra one, and 0 bytes give 0.
uint32_t partesDe(size_t n) { return static_cast<uint32_t>((n + kTamanhoPedaco - 1) / kTamanhoPedaco); }

namespace {

Status excedeLimite() { return Erro{Formata("foto excede limite de %d bytes", kLimiteFoto)}; }

// Writes the ".meta" of a snapshot whose ".json" is in place, then keeps only
// the two highest valid snapshots.
Status registraFoto(const std::string& dirFotos, uint64_t protocolo, int64_t altura, const Digest& h,
                    size_t tamanho) {
  MetaFoto meta;
  meta.Formato = static_cast<uint32_t>(protocolo);
  meta.Altura = altura;
  meta.Hash.assign(h.begin(), h.end());
  meta.Hash.nulo = false;
  meta.Partes = partesDe(tamanho);
  if (auto s = gravaAtomico(nomeFoto(dirFotos, altura, ".meta"), json::paraJson(meta)); !s) return s;

  // Only snapshots valid for this protocol are counted and pruned; other files in the directory
  // stay.
  std::vector<MetaFoto> validas = fotos(dirFotos, protocolo);
  // The list ascends by height, so the front is the oldest: of five, indexes 0 to 2 go. Writing i
  // + 2 on the left avoids the wrap that size() - 2 would have with fewer than two.
  for (size_t i = 0; i + 2 < validas.size(); ++i) {
    ::unlink(nomeFoto(dirFotos, validas[i].Altura, ".json").c_str());
    ::unlink(nomeFoto(dirFotos, validas[i].Altura, ".meta").c_str());
  }
  return sucesso();
}

}  // namespace

Status tiraFoto(const std::string& dirFotos, uint64_t protocolo, int64_t altura, std::string_view json) {
  // An empty state is refused with the same message as one that is too large.
  if (json.empty() || json.size() > kLimiteFoto) return excedeLimite();
  if (auto s = gravaAtomico(nomeFoto(dirFotos, altura, ".json"), json); !s) return s;
  return registraFoto(dirFotos, protocolo, altura, sha256(json), json.size());
}

Status tiraFotoDoArquivo(const std::string& dirFotos, uint64_t protocolo, int64_t altura,
                         const std::string& estadoJson) {
  // The bytes are hashed from the file itself, so the ".meta" describes
  // exactly what is linked or copied.
  Sha256 h;
  size_t tamanho = 0;
  auto soma = [&](std::string_view p) {
    h.atualiza(p);
    tamanho += p.size();
  };
  if (auto s = arquivos::percorre(estadoJson, soma); !s) return s;
  // Checked before linking, so a refused file leaves nothing under the snapshot's name.
  if (tamanho == 0 || tamanho > kLimiteFoto) return excedeLimite();
  const std::string arquivo = nomeFoto(dirFotos, altura, ".json");
  // Falls back to a full copy when a link cannot be made, for instance across file systems.
  if (!ligaArquivo(estadoJson, arquivo)) {
    arquivos::GravacaoAtomica copia(arquivo);
    if (auto s = arquivos::percorre(estadoJson, [&](std::string_view p) { copia.escreve(p); }); !s) return s;
    if (auto s = copia.conclui(); !s) return s;
  }
  return registraFoto(dirFotos, protocolo, altura, h.final(), tamanho);
}

std::vector<MetaFoto> fotos(const std::string& dirFotos, uint64_t protocolo) {
  std::vector<std::string> nomes;
  std::error_code ec;
  // Errors go to ec instead of being thrown, so a directory that does not exist gives an empty
  // list.
  for (fs::directory_iterator it(dirFotos, ec), fim; !ec && it != fim; it.increment(ec)) {
    std::string nome = it->path().filename().string();
    if (nome.size() > 5 && nome.compare(nome.size() - 5, 5, ".meta") == 0) nomes.push_back(std::move(nome));
  }
  // Directory order is unspecified, and registraFoto needs ascending heights to know which are
  // oldest.
  std::sort(nomes.begin(), nomes.end());
  std::vector<MetaFoto> validas;
  for (const std::string& nome : nomes) {
    auto texto = arquivos::le((fs::path(dirFotos) / nome).string());
    if (!texto) continue;
    MetaFoto m;
    if (!json::le(texto.valor(), m)) continue;
    if (m.Formato != protocolo || m.Altura <= 0 || m.Hash.size() != 32 || m.Partes < 1 || m.Partes > kMaxPedacos)
      continue;
    validas.push_back(std::move(m));
  }
  return validas;
}

std::string pedacoFoto(const std::string& dirFotos, uint64_t protocolo, uint64_t altura, uint32_t formato,
                       uint32_t indice) {
  // Refused before the cast below, which would turn a larger height negative.
  if (altura > uint64_t(std::numeric_limits<int64_t>::max())) return {};
  auto texto = arquivos::le(nomeFoto(dirFotos, int64_t(altura), ".json"));
  // An empty result stands for every refusal: no file, another format, or an index past the last
  // piece.
  if (!texto || formato != protocolo || indice >= partesDe(texto.valor().size())) return {};
  // substr stops at the end of the text, so the last piece may be shorter. The whole file is read
  // again for each piece.
  return texto.valor().substr(size_t(indice) * kTamanhoPedaco, kTamanhoPedaco);
}

motor::ResultadoOferta ofereceFoto(const motor::PedidoOfferSnapshot& oferta, uint64_t protocoloNo,
                                   const Estado& confirmado, std::optional<Restauro>& restauro) {
  using motor::ResultadoOferta;
  // A new offer drops the progress of an earlier one, even if the new one is then refused.
  restauro.reset();
  const motor::Foto& f = oferta.foto;
  // A protocoloNo of 0 accepts any format from 4 to 8; a node that already has a network also
  // requires its state's protocol.
  if (!oferta.tem_foto || f.formato < 4 || f.formato > 8 || (protocoloNo != 0 && f.formato != protocoloNo) ||
      (!confirmado.ChainID.empty() && f.formato != confirmado.Protocolo))
    return ResultadoOferta::rejeita_formato;
  // The piece count is bounded here, before it sizes the slot vector, and the height before
  // verificaRestauro casts it to a signed number.
  if (f.altura == 0 || f.altura > uint64_t(std::numeric_limits<int64_t>::max()) || f.pedacos == 0 ||
      f.pedacos > kMaxPedacos || f.hash.size() != 32 || oferta.app_hash.size() != 32 ||
      f.metadados.size() > kLimiteMetadados)
    return ResultadoOferta::rejeita;
  Restauro r;
  r.foto = f;
  r.pedacos.resize(f.pedacos);
  r.appHash = oferta.app_hash;
  restauro = std::move(r);
  return ResultadoOferta::aceita;
}

motor::ResultadoPedaco recebePedaco(std::optional<Restauro>& restauro, uint32_t indice, std::string_view pedaco,
                                    const Estado& confirmado, std::optional<FotoRestaurada>& pronta) {
  using motor::ResultadoPedaco;
  if (!restauro || indice >= restauro->pedacos.size()) return ResultadoPedaco::aborta;
  // Destroys the object that r refers to, so each use must return at once.
  auto rejeita = [&] {
    restauro.reset();
    return ResultadoPedaco::rejeita_foto;
  };
  Restauro& r = *restauro;
  // Only the last piece may be short. Since the others are full, a wrong length is caught on
  // arrival, before the pieces are joined.
  const bool ultimo = indice + 1 == r.pedacos.size();
  if (pedaco.empty() || pedaco.size() > kTamanhoPedaco || (!ultimo && pedaco.size() != kTamanhoPedaco))
    return rejeita();
  std::optional<std::string>& vaga = r.pedacos[indice];
  // A repeated piece is accepted if identical and its bytes are not counted again; a different one
  // for the same slot ends the restore.
  if (vaga) {
    if (*vaga != pedaco) return rejeita();
  } else {
    if (r.bytes + pedaco.size() > kLimiteFoto) return rejeita();
    vaga = std::string(pedaco);
    r.bytes += pedaco.size();
  }
  // Until every slot is filled the piece is merely accepted; pronta is set only after the whole
  // has been verified.
  for (const auto& p : r.pedacos)
    if (!p) return ResultadoPedaco::aceita;
  auto restaurada = verificaRestauro(r, confirmado);
  if (!restaurada) return rejeita();
  pronta = std::move(restaurada).valor();
  return ResultadoPedaco::aceita;
}

Resultado<FotoRestaurada> verificaRestauro(const Restauro& r, const Estado& confirmado) {
  FotoRestaurada f;
  f.json.reserve(r.bytes + arquivos::kFolgaLeitura);
  // Requires every slot to be filled, which recebePedaco checks before calling.
  for (const auto& p : r.pedacos) f.json += *p;
  if (!igual(sha256(f.json), r.foto.hash)) return Erro{"hash da foto não confere"};

  json::OpcoesLeitura op;
  op.recusaDesconhecidas = true;
  if (auto s = LeEstado(json::TextoComFolga(f.json), f.estado, op); !s) return envolve("foto ilegível", s.erro());
  f.hash = Hash(f.estado);
  // The first hash covers the bytes as sent; this one is recomputed from the parsed state and must
  // equal the offer's app hash.
  if (!igual(f.hash, r.appHash)) return Erro{"hash do estado difere do app hash confiável"};
  completa(f.estado);
  // completa may fill in what was left out, but if that changes the hash the snapshot did not hold
  // the full state.
  if (Hash(f.estado) != f.hash) return Erro{"estado da foto incompleto"};
  if (auto s = ConfereInvariantes(f.estado); !s) return envolve("foto viola invariante", s.erro());
  if (f.estado.Altura != int64_t(r.foto.altura) || f.estado.ChainID.empty() || r.foto.formato != f.estado.Protocolo)
    return Erro{"altura, rede ou formato da foto não conferem"};
  if (auto s = confereProvasCanais(f.estado); !s) return envolve("provas da foto inválidas", s.erro());
  // A node with no network yet accepts the snapshot's; one that has a network accepts only its
  // own.
  if (!confirmado.ChainID.empty() && confirmado.ChainID != f.estado.ChainID) return Erro{"foto de outra rede"};
  return f;
}

}  // namespace nuv
