// Snapshots of the committed state for nodes that join by state sync: the
// state's JSON form cut into fixed chunks, kept on disk for the two latest
// heights, and the restore that collects and checks offered chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/base/erro.h"
#include "app/base/interface_motor.h"
#include "app/base/json/tipos.h"
#include "app/estado/estado.h"

namespace nuv {

inline constexpr size_t kTamanhoPedaco = 524288;
inline constexpr uint32_t kMaxPedacos = 128;
inline constexpr size_t kLimiteFoto = kTamanhoPedaco * kMaxPedacos;  // 64 MiB
inline constexpr size_t kLimiteMetadados = 1024;

// The ".meta" file beside each snapshot.
struct MetaFoto {
  uint32_t Formato = 0;
  int64_t Altura = 0;
  Bytes Hash;
  uint32_t Partes = 0;

  static constexpr auto campos() {
    using json::campo;
    return std::tuple{campo(&MetaFoto::Formato, "formato"), campo(&MetaFoto::Altura, "altura"),
                      campo(&MetaFoto::Hash, "hash"), campo(&MetaFoto::Partes, "partes")};
  }
};

// Chunks needed for a file of n bytes.
uint32_t partesDe(size_t n);

// Writes the snapshot of a committed state from its JSON bytes into the
// directory, then keeps only the two highest valid snapshots.
Status tiraFoto(const std::string& dirFotos, uint64_t protocolo, int64_t altura, std::string_view json);
// The same from the state file just committed: it is linked (the state file
// is replaced by rename at every commit, so the linked inode keeps these
// bytes), or copied where linking is not possible.
Status tiraFotoDoArquivo(const std::string& dirFotos, uint64_t protocolo, int64_t altura,
                         const std::string& estadoJson);

// The valid snapshots of a protocol on disk, in ascending height.
std::vector<MetaFoto> fotos(const std::string& dirFotos, uint64_t protocolo);

// Chunk `indice` of the snapshot at a height; empty when it cannot be served.
std::string pedacoFoto(const std::string& dirFotos, uint64_t protocolo, uint64_t altura, uint32_t formato,
                       uint32_t indice);

// A restore in progress: the offer, the chunks received so far and the
// trusted application hash.
struct Restauro {
  motor::Foto foto;
  std::vector<std::optional<std::string>> pedacos;
  std::string appHash;
  size_t bytes = 0;
};

// The answer to an offer given what the node already is: accepting starts a
// restore in `restauro` (any previous one is dropped first).
motor::ResultadoOferta ofereceFoto(const motor::PedidoOfferSnapshot& oferta, uint64_t protocoloNo,
                                   const Estado& confirmado, std::optional<Restauro>& restauro);

// A restored state that passed every check, with its JSON bytes.
struct FotoRestaurada {
  Estado estado;
  std::string json;
  Digest hash;
};

// Stores one chunk. Answers accept while chunks are missing; once all are in,
// `pronta` gets the checked state and the answer is accept. A refused chunk or
// snapshot drops the restore.
motor::ResultadoPedaco recebePedaco(std::optional<Restauro>& restauro, uint32_t indice, std::string_view pedaco,
                                    const Estado& confirmado, std::optional<FotoRestaurada>& pronta);

// Joins and checks a complete restore against the trusted hash and the node's
// committed state; the error says which check failed.
Resultado<FotoRestaurada> verificaRestauro(const Restauro& r, const Estado& confirmado);

}  // namespace nuv
