// A protocol 7 network inside the application object, driven by signed
// transactions in blocks whose times the test chooses: a paid session
// between pioneers of two groups earns its provider a prize that the fund
// pays one day after the session closes, while the founder's lock vests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/aplicacao/aplicacao.h"
#include "app/base/cripto.h"
#include "app/economia/genese.h"
#include "app/mercado/sessoes.h"
#include "app/regras/invariantes.h"
#include "tests/unit/aplicacao_fixture.h"
#include "tests/unit/assinante.h"

namespace nuv {
namespace {

using teste::Assinante;
using namespace teste::app;

constexpr const char* kRede7 = "nuv-pioneiros-piloto-teste";
constexpr int64_t kT0 = 1700006400;  // a UTC midnight

class RedePioneiros {
 public:
  Assinante venda{10}, fundador{11}, reserva{12}, provedor{20}, cliente{21};
  DirTemporario dir{"pioneiros"};
  std::unique_ptr<Aplicacao> app = nova(dir);
  int64_t altura = 0;

  RedePioneiros() {
    const std::string eco =
        "{\"pioneiros\":{\"fundo\":500000000,\"carteira_venda\":\"" + venda.endereco + "\",\"conta_fundador\":\"" +
        fundador.endereco + "\",\"conta_reserva\":\"" + reserva.endereco + "\",\"grupos\":{\"" + provedor.endereco +
        "\":\"alfa\",\"" + cliente.endereco + "\":\"beta\"}},\"teto\":1000000000,\"bloqueios\":{\"" +
        fundador.endereco + "\":{\"total\":40000000,\"inicio\":" + std::to_string(kT0) + ",\"fim\":" +
        std::to_string(kT0 + 94608000) + "},\"" + reserva.endereco + "\":{\"total\":40000000}}}";
    auto g = genese(appState("\"" + venda.endereco + "\":400000000,\"" + fundador.endereco + "\":20000000", 7,
                             ",\"economia\":" + eco),
                    7, 4);
    g.chain_id = kRede7;
    g.tempo = {kT0, 0};
    auto r = app->InitChain(g);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erro().texto);
  }

  int64_t agora = kT0;

  // A block at time t with the given transactions; each must succeed.
  void bloco(int64_t t, std::vector<std::string> txs = {}) {
    agora = t;
    auto f = app->FinalizeBlock(teste::app::bloco(++altura, t, std::move(txs)));
    ASSERT_TRUE(f.ok()) << f.erro().texto;
    for (const auto& res : f.valor().resultados) EXPECT_EQ(res.codigo, 0u) << res.log;
    ASSERT_TRUE(app->Commit().ok());
    auto s = ConfereInvariantes(estado());
    EXPECT_TRUE(s.ok()) << s.erro().texto;
  }

  std::string tx(const Assinante& a, uint64_t nonce, Corpo c) {
    c.Rede = kRede7;
    c.De = a.endereco;
    c.Nonce = nonce;
    c.Ate = agora + 3000;  // signed just before the next block
    return a.envelope(c);
  }

  const Estado& estado() { return app->estadoConfirmado(); }
};

TEST(PremioNaRede, SessaoPagaEntrePioneirosRendePremioUmDiaDepois) {
  RedePioneiros r;
  const Estado& e0 = r.estado();
  EXPECT_EQ(e0.Emissao, 1000000000u);
  EXPECT_EQ(e0.Pioneiros->Saldo, 500000000u);
  EXPECT_TRUE(e0.contaSe(r.venda.endereco)->SemVoto);

  Corpo t;
  t.Tipo = "transferir";
  t.Valor = 5000000;
  t.Para = r.provedor.endereco;
  std::string paraProvedor = r.tx(r.fundador, 1, t);
  t.Para = r.cliente.endereco;
  r.bloco(kT0 + 10, {paraProvedor, r.tx(r.fundador, 2, t)});

  Corpo reg;
  reg.Tipo = "registrar_recurso";
  reg.Nome = "cpu";
  reg.Perfil = "cpu/1";
  reg.Unidade = "minuto";
  reg.Visibilidade = "publico";
  reg.PrecoUnidade = 100;
  reg.Dias = 30;
  r.bloco(kT0 + 20, {r.tx(r.provedor, 1, reg)});
  ASSERT_TRUE(r.estado().Recursos.contains("r1"));

  Corpo abre;
  abre.Tipo = "abrir_sessao";
  abre.Recurso = "r1";
  abre.Valor = 100000;
  r.bloco(kT0 + 30, {r.tx(r.cliente, 1, abre)});
  const Sessao* s = busca(r.estado().Sessoes, "s1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->PioneiroPerfil, "cpu/1");

  // The client is its own meter and signs the receipt of 60 minutes.
  Corpo cobra;
  cobra.Tipo = "cobrar";
  cobra.Sessao = "s1";
  cobra.Unidades = 60;
  const auto assinatura = assinaEd25519(r.cliente.par, MensagemRecibo(kRede7, "s1", 60));
  cobra.Recibo = hexMinusculoDe(assinatura.data(), assinatura.size());
  cobra.ReciboChave = r.cliente.chaveHex();
  Corpo fecha;
  fecha.Tipo = "fechar_sessao";
  fecha.Sessao = "s1";
  r.bloco(kT0 + 40, {r.tx(r.provedor, 2, cobra), r.tx(r.cliente, 2, fecha)});
  EXPECT_EQ(busca(r.estado().Sessoes, "s1")->Estado, "fechando");
  EXPECT_TRUE(r.estado().Pioneiros->Recibos.empty());

  // The closing window passes: the session closes and the prize waits a day.
  const int64_t fechou = kT0 + 40 + r.estado().Params.janelaFechamento() + 1;
  r.bloco(fechou);
  ASSERT_EQ(busca(r.estado().Sessoes, "s1")->Estado, "fechada");
  const PremioPioneiro* p = r.estado().Pioneiros->Recibos.busca("s1");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Tipo, "uso_pago");
  EXPECT_EQ(p->Estado, "pendente");
  EXPECT_EQ(p->Previsto, 6000u / 20);
  EXPECT_EQ(p->DisponivelEm, fechou + 86400);
  const uint64_t antes = r.estado().Saldo(r.provedor.endereco);

  r.bloco(fechou + 86399);
  EXPECT_EQ(r.estado().Pioneiros->Recibos.at("s1").Estado, "pendente");
  r.bloco(fechou + 86400);
  const PremioPioneiro& pago = r.estado().Pioneiros->Recibos.at("s1");
  EXPECT_EQ(pago.Estado, "pago");
  EXPECT_EQ(pago.Valor, 300u);
  EXPECT_EQ(pago.Altura, r.altura);
  EXPECT_EQ(r.estado().Saldo(r.provedor.endereco), antes + 300);
  EXPECT_EQ(r.estado().Pioneiros->Saldo, 500000000u - 300);
  EXPECT_EQ(r.estado().Pioneiros->Totais.at(r.provedor.endereco), 300u);
  // Meanwhile the founder's lock released its share of the day.
  const BloqueioInicial& b = r.estado().Economia->Bloqueios.at(r.fundador.endereco);
  EXPECT_EQ(b.Liberado, vencido(b, fechou + 86400));
  EXPECT_GT(b.Liberado, 0u);
  EXPECT_EQ(r.estado().Emissao, 1000000000u);
}

}  // namespace
}  // namespace nuv
