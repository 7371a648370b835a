/*
 * Ties the protocol a genesis declares to the chain id and application version it needs; the pilot
 * prefixes serve both the check and its error text.
 */
#include "app/economia/protocolo.h"

#include "app/base/texto.h"

namespace nuv {

std::string_view PrefixoRedePiloto(uint64_t protocolo) {
  switch (protocolo) {
    case 5:
      return "nuv-governanca-piloto-";
    case 6:
      return "nuv-economia-piloto-";
    case 7:
      return "nuv-pioneiros-piloto-";
    default:
      return {};
  }
}

Status ConfereProtocoloGenese(std::string_view chain_id, uint64_t protocolo, uint64_t versao_app) {
  switch (protocolo) {
    // Protocol 4 accepts whatever chain id and version are given.
    case 4:
      return sucesso();
    case 5:
    case 6:
    case 7: {
      std::string_view prefixo = PrefixoRedePiloto(protocolo);
      // The strict size test demands a name after the prefix: for protocol 6,
      // "nuv-economia-piloto-" alone is refused, while "nuv-economia-piloto-a" passes with
      // application version 6.
      if (chain_id.size() > prefixo.size() && chain_id.substr(0, prefixo.size()) == prefixo && versao_app == protocolo)
        return sucesso();
      return Erro{Formata("o protocolo %d requer rede %sNOME e a mesma versão de app na gênese", protocolo, prefixo)};
    }
    case 8:
      if (chain_id == kRedeProducao && versao_app == 8) return sucesso();
      return Erro{"gênese de produção incompatível com a rede ou versão declarada"};
    default:
      return Erro{Formata("gênese protocolo %d incompatível; não há migração automática", protocolo)};
  }
}

}  // namespace nuv
