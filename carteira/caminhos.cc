// The node's query paths, one line each, for `consultar --caminhos`.
#include "carteira/carteira.h"

namespace nuv::carteira {

// The caller gets a pointer to one string literal with static lifetime, so there is nothing to
// free and the pointer stays valid until the program ends. The text is written by hand and derived
// from no table, so a query path added or renamed in the node has to be changed here as well.
const char* CaminhosConsulta() {
  // Adjacent literals are joined into one string, so each needs its own \n, the last included;
  // leaving one out would run two entries together. Words in capitals are placeholders to be
  // filled in, the rest is typed as it stands. Descriptions start at column 28: the longest path,
  // preco/RECURSO/CONSUMIDOR, has 24 characters and gets 4 spaces.
  return "estado                      resumo do livro: contas, totais, taxas, versão\n"
         "parametros                  parâmetros governáveis em vigor\n"
         "validadores                 chave de cada validador e seu poder\n"
         "operadores                  validadores com operador, caução e ausências\n"
         "conta/ENDERECO              saldo, nonce, reputação e peso de voto\n"
         "registro/DONO/CHAVE         um registro de dados\n"
         "registros/ENDERECO          registros de dados de um dono\n"
         "recursos                    todos os recursos\n"
         "recursos/ENDERECO           recursos de um dono\n"
         "recurso/ID                  um recurso\n"
         "preco/RECURSO/CONSUMIDOR    preço que uma sessão aberta agora pagaria\n"
         "grupos/ENDERECO             grupos em que o endereço é membro ou convidado\n"
         "grupo/ID                    um grupo\n"
         "sessoes/ENDERECO            sessões do consumidor, provedor ou medidor (mais novas primeiro)\n"
         "sessao/ID                   uma sessão\n"
         "demandas                    todas as demandas (mais novas primeiro)\n"
         "demanda/ID                  uma demanda\n"
         "acordos                     os 200 acordos mais novos\n"
         "acordos/ENDERECO            os 200 acordos mais novos de um comprador ou provedor\n"
         "acordo/ID                   um acordo\n"
         "regra_canal/RECURSO         regra de preço de canal de um recurso\n"
         "canal/ID                    um canal de pagamento\n"
         "canais/ENDERECO             canais de um consumidor ou provedor\n"
         "politica_app/APP            política de um app\n"
         "politicas_app/ENDERECO      políticas de app de um dono\n"
         "propostas                   todas as propostas (mais novas primeiro)\n"
         "proposta/ID                 uma proposta\n"
         "economia                    economia de gênese (redes com economia)\n"
         "incentivos                  resumo do fundo pioneiro (redes com fundo)\n"
         "incentivos/ENDERECO         prêmios de um provedor pioneiro\n";
}

}  // namespace nuv::carteira
