// A query path on the first line, a saved state after it. Whatever the
// state holds, the invariants, the queries and a block's maintenance must not
// crash; and maintenance of a consistent state must leave it consistent,
// since it only removes objects that hold no money.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/aplicacao/consultas.h"
#include "app/estado/estado.h"
#include "app/regras/invariantes.h"
#include "app/regras/manutencao.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  std::string_view texto(reinterpret_cast<const char*>(dados), n);
  size_t fim = texto.find('\n');
  if (fim == std::string_view::npos) return 0;
  std::string_view caminho = texto.substr(0, fim);
  nuv::Estado e;
  if (!nuv::LeEstado(texto.substr(fim + 1), e).ok()) return 0;
  nuv::completa(e);

  nuv::motor::RespostaQuery r = nuv::Consulta(e, caminho);
  if (r.codigo != 0 && r.codigo != 9 && r.codigo != 404) std::abort();
  nuv::Consulta(e, "estado");

  const bool consistente = nuv::ConfereInvariantes(e).ok();
  for (int64_t passo : {int64_t(0), int64_t(86400), int64_t(40) * 86400, INT64_MAX}) {
    nuv::Estado c = nuv::Copia(e);
    int64_t agora = c.Tempo > INT64_MAX - passo ? INT64_MAX : c.Tempo + passo;
    nuv::Manutencao(c, agora);
    if (consistente && !nuv::ConfereInvariantes(c).ok()) std::abort();
  }
  return 0;
}
