// `iniciar`: creates a new network with one validator on this machine.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "app/estado/estado.h"
#include "app/estado/genese.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "app/economia/genese.h"
#include "app/economia/protocolo.h"
#include "app/base/arquivos.h"
#include "comum/bandeiras.h"
#include "lancador/lancador.h"

namespace nuv::lancador {

namespace {

constexpr int64_t kMaxArquivoEconomia = 65536;
constexpr int64_t kMaxAtrasoPiloto = 2592000;  // 30 days

struct Flags {
  std::string home, rede, nome, economia;
  // The defaults differ because 0 is a real delay: -1 marks atraso as not given, while a votacao
  // of 0 itself means the default.
  int64_t votacao = 0, atraso = -1;
  bool governanca_creditos = false;
  bandeiras::Lista contas_proprias, genese;
};

// Reads the pilot economy file: a regular file of at most 64 KiB holding a
// genesis economy object.
Resultado<EconomiaGenese> leEconomia(const std::string& caminho) {
  struct stat st;
  // The size is tested before the read, so an oversized file is never loaded. stat follows
  // symbolic links, so a link to a regular file is accepted.
  if (::stat(caminho.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxArquivoEconomia)
    return Erro{"arquivo de economia inválido"};
  auto texto = arquivos::le(caminho);
  if (!texto) return texto.erro();
  std::optional<EconomiaGenese> economia;
  if (!json::le(texto.valor(), economia) || !economia) return Erro{"economia inválida"};
  return *economia;
}

// A base-10 unsigned 64-bit amount: digits only, leading zeros allowed.
bool quantiaDe(std::string_view s, uint64_t* v) {
  if (s.empty()) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests n * 10 + d against the limit without computing it. For 18446744073709551615 the last
    // step has n = 1844674407370955161 and d = 5, which just passes; a final 6 lowers the bound by
    // one and is refused.
    if (n > (UINT64_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  *v = n;
  return true;
}

}  // namespace

// Flags, balances and economy are all checked before the first file is written. After that the
// order is configuration, keys, genesis, since the genesis holds the new validator's public key.
Status iniciar(const Args& args) {
  Flags f;
  bandeiras::Conjunto flags("iniciar");
  flags.texto(&f.home, "home", "", "diretório do nó");
  flags.texto(&f.rede, "rede", "nuv-agentes-lab-1", "chain-id da rede (prefixo nuv-governanca-piloto- para o protocolo 5)");
  flags.texto(&f.nome, "nome", "pc-cinema", "nome do nó");
  flags.inteiro(&f.votacao, "votacao", 0, "duração da votação em segundos (0 = padrão de 3 dias)");
  flags.inteiro(&f.atraso, "atraso", -1, "atraso entre aprovar e valer em segundos (-1 = padrão de 1 dia)");
  flags.booleano(&f.governanca_creditos, "governanca-creditos", false, "inicia nova rede piloto com o protocolo 5");
  flags.texto(&f.economia, "economia-piloto", "",
              "arquivo JSON público com teto e bloqueios para o piloto econômico ou de pioneiros");
  flags.lista(&f.contas_proprias, "conta-propria",
              "carteira dos próprios equipamentos: uso interno gratuito (repetível, confiança na gênese)");
  flags.lista(&f.genese, "genese", "conta=saldo_em_unidades (repetível)");
  bandeiras::analisaOuSai(flags, args);

  if (f.home.empty()) return Erro{"--home obrigatório"};
  // Each of the two options picks its own protocol number, so they cannot be combined.
  if (f.governanca_creditos && !f.economia.empty())
    return Erro{"escolha o protocolo de crédito ou o piloto econômico"};

  // Ends as 4 with no option, 5 for credit governance, 6 for a pilot economy and 7 when that
  // economy has Pioneiros.
  uint64_t protocolo = 4;
  std::optional<EconomiaGenese> economia;
  if (!f.economia.empty()) {
    auto e = leEconomia(f.economia);
    if (!e) return e.erro();
    economia = std::move(e.valor());
    protocolo = economia->Pioneiros ? 7 : 6;
  }
  if (f.governanca_creditos) {
    // An atraso of -1 passes and leaves the default delay in force; 0 is refused, 2592000 accepted
    // and 2592001 refused.
    if (f.atraso == 0 || f.atraso > kMaxAtrasoPiloto) return Erro{"o piloto requer atraso positivo de até 30 dias"};
    protocolo = 5;
  }
  if (auto s = ConfereProtocoloGenese(f.rede, protocolo, protocolo); !s) return s.erro();

  std::string arquivo_genese = motor::Configuracao::Padrao(f.home).Info().arquivo_genese;
  // Stops before any key or configuration is touched, so an existing network's home is not
  // overwritten.
  if (arquivos::existe(arquivo_genese)) return Erro{"já iniciado em " + f.home};

  AppStateGenese app_state;
  app_state.protocolo = protocolo;
  app_state.contas.cria();
  for (const auto& c : f.contas_proprias.valores) {
    bool repetida = false;
    // A repeated account fails the whole command instead of being dropped, and the list keeps the
    // order of the flags.
    for (const auto& x : app_state.contas_proprias) repetida = repetida || x == c;
    if (!EnderecoValido(c) || repetida) return Erro{"--conta-propria inválida ou duplicada: " + c};
    app_state.contas_proprias.push_back(c);
  }
  for (const auto& g : f.genese.valores) {
    // The first '=' splits the entry. "conta=" leaves an empty amount, which quantiaDe refuses.
    auto igual = g.find('=');
    uint64_t quantia = 0;
    if (igual == std::string::npos || !quantiaDe(std::string_view(g).substr(igual + 1), &quantia) ||
        !EnderecoValido(g.substr(0, igual)))
      return Erro{"--genese inválido: " + g};
    uint64_t& saldo = app_state.contas.garante(g.substr(0, igual));
    // Entries for the same account add up, 5 and then 7 giving 12. The room left is tested before
    // the addition because unsigned arithmetic would wrap silently.
    if (saldo > UINT64_MAX - quantia) return Erro{"saldo da gênese excede o limite inteiro"};
    saldo += quantia;
  }
  if (app_state.contas.empty() && f.contas_proprias.valores.empty())
    return Erro{"pelo menos uma --genese ou --conta-propria"};

  Parametros params = ParametrosPadrao();
  if (f.votacao > 0) params.VotacaoSeg = f.votacao;
  // Zero replaces the default delay here, whereas the voting time above changes only for a
  // positive value.
  if (f.atraso >= 0) params.AtrasoSeg = f.atraso;
  app_state.params = params;
  // One instant serves both the economy check and the genesis time, so the economy is judged
  // against the very time the document carries.
  motor::Instante agora = motor::Agora();
  if (economia)
    if (auto s = ValidaEconomiaGenese(*economia, app_state.contas, agora.segundos, params.AtrasoSeg); !s)
      return s.erro();
  // Moves the economy away, so the validation above has to come first and the local must not be
  // read afterwards.
  app_state.economia = std::move(economia);

  auto cfg = configBase(f.home, f.nome);
  if (!cfg) return cfg.erro();
  auto info = cfg.valor().Info();
  cfg.valor().Escreve((std::filesystem::path(f.home) / "config" / "config.toml").string());

  auto chave = motor::GeraValidador(info.arquivo_chave_validador, info.arquivo_estado_validador);
  if (!chave) return chave.erro();
  if (auto no = motor::CarregaChaveNo(info.arquivo_chave_no, true); !no) return no.erro();

  motor::DescricaoGenese d = descricaoGenese(f.rede, agora, protocolo);
  d.validadores.push_back(motor::ValidadorDocumentoGenese{"", "", chave.valor().chave, 10, f.nome});
  // Serialises the state as it stands; later changes to app_state would not reach the genesis.
  d.app_state = json::paraJson(app_state);
  auto genese = motor::Genese::Constroi(d);
  if (!genese) return genese.erro();
  // Saved last because this file is what marks the home as started: a run that fails earlier
  // leaves none, and the check above does not block another attempt.
  if (auto s = genese.valor().Salva(info.arquivo_genese); !s) return s.erro();

  std::printf("nó iniciado em %s (rede %s, %zu conta(s) na gênese)\n", f.home.c_str(), f.rede.c_str(),
              app_state.contas.size());
  return sucesso();
}

}  // namespace nuv::lancador
