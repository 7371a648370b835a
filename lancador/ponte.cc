// The node's side of the network's bridge: one JSON-RPC call over HTTP(S),
// and the local relay that carries the engine's peer connections as
// websocket binary messages. The relay reads nothing of what it carries: the
// engine's own authenticated handshake runs end to end through it.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <simdjson.h>

#include "lancador/json_bruto.h"
#include "lancador/lancador.h"

namespace nuv::lancador {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::chrono::seconds kPrazoRpc{30};
constexpr size_t kMaxRespostaRpc = 8388608;
// Also caps one upstream websocket message, since each TCP read is sent as one message.
constexpr size_t kBufferPassagem = 65536;

struct Destino {
  bool tls = false;
  std::string host;  // without brackets
  std::string porta;
  std::string alvo;  // path, at least "/"
  std::string cabecalho_host;
};

// The scheme must equal seguro or simples exactly, so the caller picks the pair: rpcPonte takes
// https and http, passagemP2P takes wss and ws. An unreadable URL, another scheme or an empty host
// gives an Erro.
Resultado<Destino> destinoDe(const std::string& url, const char* seguro, const char* simples) {
  auto u = LeUrlRede(url);
  if (!u) return Erro{"URL inválida " + url + ": " + u.erro().texto};
  Destino d;
  if (u.valor().esquema == seguro) {
    d.tls = true;
  } else if (u.valor().esquema != simples) {
    return Erro{"URL inválida " + url + ": use " + seguro + ":// ou " + simples + "://"};
  }
  d.host = u.valor().host;
  if (d.host.empty()) return Erro{"URL inválida " + url + ": sem host"};
  // Copied before the brackets are dropped: an IPv6 literal keeps them in the Host header, while
  // the resolver and the certificate check take the bare address.
  d.cabecalho_host = d.host;
  if (d.host.front() == '[') d.host = d.host.substr(1, d.host.size() - 2);
  // The default port is used for connecting but stays out of the Host header. For https with host
  // h and no port, porta is 443 and cabecalho_host is h; with port 8443 given, cabecalho_host is
  // h:8443.
  d.porta = u.valor().porta.empty() ? (d.tls ? "443" : "80") : u.valor().porta;
  if (!u.valor().porta.empty()) d.cabecalho_host += ":" + u.valor().porta;
  d.alvo = u.valor().caminho.empty() ? "/" : u.valor().caminho;
  if (u.valor().tem_consulta) d.alvo += "?" + u.valor().consulta;
  return d;
}

// TLS that verifies the server's certificate against the system's roots
// (or SSL_CERT_FILE) and the host name it was dialled by.
std::shared_ptr<asio::ssl::context> contextoTls() {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  ctx->set_default_verify_paths();
  // This checks the certificate chain; the match with the host name is added for each connection
  // by preparaTls.
  ctx->set_verify_mode(asio::ssl::verify_peer);
  return ctx;
}

// Has to run before the handshake, because both settings act during it. The name sent to the
// server lets one that hosts several names present the matching certificate.
template <class Fluxo>
Status preparaTls(Fluxo& f, const std::string& host) {
  f.set_verify_callback(asio::ssl::host_name_verification(host));
  if (!SSL_set_tlsext_host_name(f.native_handle(), host.c_str()))
    return Erro{"TLS: nome do servidor recusado: " + host};
  return sucesso();
}

std::string textoErro(const beast::error_code& e) {
  if (e == beast::error::timeout) return "tempo esgotado";
  return e.message();
}

// The decoded answer: `result` as raw bytes, or the error's texts.
struct RespostaRpc {
  // Set as the last step of leRespostaRpc, so the other fields mean something only when this is
  // true; an early return may leave them half filled.
  bool valida = false;
  bool tem_erro = false;
  std::string mensagem, dados, resultado;
};

// Walks the top-level object once and skips keys it does not know. If a key is repeated, the later
// value replaces the earlier one.
RespostaRpc leRespostaRpc(const std::string& corpo) {
  RespostaRpc r;
  simdjson::padded_string texto(corpo);
  {
    // The whole body must be one JSON value, nothing after it.
    simdjson::dom::parser dom;
    simdjson::dom::element ignorado;
    if (dom.parse(texto).get(ignorado)) return r;
  }
  // On-demand parsing checks only what it visits, which is why the full parse above comes first.
  // It is used here because it can give the text of `result` as it was received.
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (parser.iterate(texto).get(doc)) return r;
  simdjson::ondemand::object obj;
  if (doc.get_object().get(obj)) return r;
  for (auto campo : obj) {
    std::string_view chave;
    if (campo.unescaped_key().get(chave)) return r;
    simdjson::ondemand::value v;
    if (campo.value().get(v)) return r;
    if (chave == "result") {
      std::string_view bruto;
      if (JsonBruto(v, bruto)) return r;
      // Copied because the view must not outlive the local text and parser.
      r.resultado = std::string(bruto);
    } else if (chave == "error") {
      bool nulo = false;
      // A null error counts as no error: {"result":5,"error":null} ends valid, with resultado 5
      // and tem_erro false.
      if (!v.is_null().get(nulo) && nulo) continue;
      simdjson::ondemand::object erro;
      if (v.get_object().get(erro)) return r;
      r.tem_erro = true;
      for (auto c : erro) {
        std::string_view k;
        if (c.unescaped_key().get(k)) return r;
        simdjson::ondemand::value x;
        if (c.value().get(x)) return r;
        if (k != "message" && k != "data") continue;
        bool xnulo = false;
        if (!x.is_null().get(xnulo) && xnulo) continue;
        std::string_view t;
        // A message or data that is neither null nor a string makes the whole answer invalid, so
        // rpcPonte then reports an invalid answer instead of the server's error.
        if (x.get_string().get(t)) return r;
        (k == "message" ? r.mensagem : r.dados) = std::string(t);
      }
    }
  }
  r.valida = true;
  return r;
}

// One POST under a deadline for the whole exchange; gives the status code
// and the body (at most kMaxRespostaRpc bytes).
template <class Fluxo>
Resultado<std::pair<unsigned, std::string>> troca(Fluxo& fluxo, const Destino& d, const std::string& corpo,
                                                   asio::io_context& ioc, bool* corpo_invalido) {
  // A fixed point in time, not a duration for each step: if connecting takes 20 seconds, 10 are
  // left for TLS, sending and receiving together.
  auto limite = std::chrono::steady_clock::now() + kPrazoRpc;
  auto& tcpf = beast::get_lowest_layer(fluxo);
  beast::error_code e;
  tcp::resolver resolvedor(ioc);
  auto destinos = resolvedor.resolve(d.host, d.porta, e);
  if (e) return Erro{"resolver " + d.host + ": " + e.message()};
  tcpf.expires_at(limite);
  bool ok = false;
  tcpf.async_connect(destinos, [&](beast::error_code x, const tcp::endpoint&) {
    e = x;
    ok = !x;
  });
  // Each step is started asynchronously and then run to its end, because the stream's deadline
  // acts only on asynchronous operations. When run returns the context is stopped; without restart
  // the next run would return at once, before its handler had set e.
  ioc.run();
  ioc.restart();
  if (!ok) return Erro{"conectar " + d.host + ":" + d.porta + ": " + textoErro(e)};
  // Resolved at compile time: a plain tcp_stream has no handshake to call, so this block must not
  // be compiled for it.
  if constexpr (!std::is_same_v<Fluxo, beast::tcp_stream>) {
    if (auto s = preparaTls(fluxo, d.host); !s) return s.erro();
    tcpf.expires_at(limite);
    fluxo.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code x) { e = x; });
    ioc.run();
    ioc.restart();
    if (e) return Erro{"TLS " + d.host + ": " + textoErro(e)};
  }
  http::request<http::string_body> pedido{http::verb::post, d.alvo, 11};
  pedido.set(http::field::host, d.cabecalho_host);
  pedido.set(http::field::content_type, "application/json");
  pedido.set(http::field::user_agent, "nuv-cadeia");
  pedido.set(http::field::connection, "close");
  pedido.body() = corpo;
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  pedido.prepare_payload();
  tcpf.expires_at(limite);
  http::async_write(fluxo, pedido, [&](beast::error_code x, size_t) { e = x; });
  ioc.run();
  ioc.restart();
  if (e) return Erro{"enviar a " + d.host + ": " + textoErro(e)};
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kMaxRespostaRpc);
  parser.header_limit(65536);
  tcpf.expires_at(limite);
  http::async_read(fluxo, buf, parser, [&](beast::error_code x, size_t) { e = x; });
  ioc.run();
  ioc.restart();
  // Zero stands for an answer whose header never arrived in full.
  unsigned status = parser.is_header_done() ? parser.get().result_int() : 0;
  // An oversized body is not treated as a transport failure: the flag makes rpcPonte skip decoding
  // and report an invalid answer together with the status.
  if (e == http::error::body_limit) {
    *corpo_invalido = true;
    return std::pair<unsigned, std::string>{status, ""};
  }
  if (e == http::error::end_of_stream && !parser.is_header_done()) return Erro{"receber de " + d.host + ": conexão fechada sem resposta"};
  if (e) return Erro{"receber de " + d.host + ": " + textoErro(e)};
  beast::error_code ignorado;
  // The answer is already complete, so an error while shutting down changes nothing and is
  // dropped.
  tcpf.socket().shutdown(tcp::socket::shutdown_both, ignorado);
  return std::pair<unsigned, std::string>{status, parser.release().body()};
}

}  // namespace

// params goes into the request as it is and must already be JSON text, while metodo is quoted
// here. The HTTP status alone does not decide failure: a 500 with a readable JSON-RPC body is
// handled like a 200. An object with neither result nor error gives an empty string.
Resultado<std::string> rpcPonte(const std::string& endpoint, const std::string& metodo, const std::string& params) {
  auto d = destinoDe(endpoint, "https", "http");
  if (!d) return d.erro();
  std::string corpo = "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":" + TextoJson(metodo) + ",\"params\":" + params + "}";
  asio::io_context ioc;
  bool corpo_invalido = false;
  Resultado<std::pair<unsigned, std::string>> r = Erro{""};
  if (d.valor().tls) {
    // Declared before the stream that refers to it, so it is destroyed after it.
    auto ctx = contextoTls();
    beast::ssl_stream<beast::tcp_stream> fluxo(ioc, *ctx);
    r = troca(fluxo, d.valor(), corpo, ioc, &corpo_invalido);
  } else {
    beast::tcp_stream fluxo(ioc);
    r = troca(fluxo, d.valor(), corpo, ioc, &corpo_invalido);
  }
  if (!r) return r.erro();
  const auto& [status, texto] = r.valor();
  RespostaRpc resposta;
  if (!corpo_invalido) resposta = leRespostaRpc(texto);
  if (!resposta.valida) return Erro{"resposta inválida de " + metodo + " (" + std::to_string(status) + ")"};
  if (resposta.tem_erro) return Erro{metodo + ": " + resposta.mensagem + " " + resposta.dados};
  return resposta.resultado;
}

// ---- the peer-to-peer relay ----

namespace {

// One relayed connection: the local engine's TCP connection and the
// websocket to the bridge. Upstream has one reader (TCP) and one writer
// (websocket), downstream the reverse, all on one thread.
template <class Ws>
struct Passagem : std::enable_shared_from_this<Passagem<Ws>> {
  tcp::socket local;
  Ws ws;
  Destino destino;
  // Built from the executor of `local`, so it must stay declared after it: members are initialised
  // in order of declaration.
  tcp::resolver resolvedor;
  // Holds one read until its websocket write has finished; sobe reads again only then, so the
  // bytes are not overwritten while being sent.
  std::array<char, kBufferPassagem> subida{};
  beast::flat_buffer descida;

  template <class... A>
  Passagem(tcp::socket s, const Destino& d, A&&... a)
      : local(std::move(s)), ws(std::forward<A>(a)...), destino(d), resolvedor(local.get_executor()) {}

  // For failures before any data is relayed. Closing the local socket is how the engine learns
  // that this peer cannot be reached.
  void falhaPonte(const std::string& causa) {
    std::fprintf(stderr, "passagem P2P: ponte indisponível: %s\n", causa.c_str());
    std::fflush(stderr);
    beast::error_code ignorado;
    local.close(ignorado);
  }

  // Closing both sockets makes operations still pending on either side finish with an error, which
  // releases the references their handlers hold.
  void fechaTudo() {
    beast::error_code ignorado;
    beast::get_lowest_layer(ws).close();
    local.close(ignorado);
  }

  // The object must already be owned by a shared_ptr. Nothing else keeps it: each pending handler
  // holds a reference, and the connection is destroyed when the last handler ends without starting
  // another operation.
  void inicia() {
    auto eu = this->shared_from_this();
    resolvedor.async_resolve(destino.host, destino.porta, [eu](beast::error_code e, tcp::resolver::results_type r) {
      if (e) return eu->falhaPonte(e.message());
      // Set once for connecting and the TLS handshake together; apertaMao clears it.
      beast::get_lowest_layer(eu->ws).expires_after(std::chrono::seconds(30));
      beast::get_lowest_layer(eu->ws).async_connect(r, [eu](beast::error_code e, const tcp::endpoint&) {
        if (e) return eu->falhaPonte(textoErro(e));
        eu->aposConectar();
      });
    });
  }

  void aposConectar() {
    auto eu = this->shared_from_this();
    if constexpr (!std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>) {
      if (auto s = preparaTls(ws.next_layer(), destino.host); !s) return falhaPonte(s.erro().texto);
      ws.next_layer().async_handshake(asio::ssl::stream_base::client, [eu](beast::error_code e) {
        if (e) return eu->falhaPonte(textoErro(e));
        eu->apertaMao();
      });
    } else {
      apertaMao();
    }
  }

  void apertaMao() {
    auto eu = this->shared_from_this();
    // The websocket stream has its own timeouts, set on the next line. If the 30-second deadline
    // stayed in force, it would cut off a working relay.
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& p) { p.set(http::field::user_agent, "nuv-cadeia"); }));
    // The relayed bytes are arbitrary, and text messages have to be valid UTF-8.
    ws.binary(true);
    ws.async_handshake(destino.cabecalho_host, destino.alvo, [eu](beast::error_code e) {
      if (e) return eu->falhaPonte(textoErro(e));
      // Both loops start only after the handshake. Each keeps a single operation in flight, as a
      // websocket stream allows one read and one write at a time.
      eu->sobe();
      eu->desce();
    });
  }

  // TCP -> websocket: each read becomes one binary message.
  void sobe() {
    auto eu = this->shared_from_this();
    // Takes whatever has arrived, from 1 to 65536 bytes. Waiting for a full buffer would stall the
    // engine's handshake, whose messages are short.
    local.async_read_some(asio::buffer(subida), [eu](beast::error_code e, size_t n) {
      if (e) {
        // End of the local stream: close the websocket's connection, which
        // ends the other direction too.
        beast::get_lowest_layer(eu->ws).close();
        return;
      }
      // The next TCP read waits for this write, so a slow bridge slows the local engine down
      // instead of filling memory.
      eu->ws.async_write(asio::buffer(eu->subida.data(), n), [eu](beast::error_code e, size_t) {
        if (e) return;
        eu->sobe();
      });
    });
  }

  // websocket -> TCP: each message's payload, back to back.
  void desce() {
    auto eu = this->shared_from_this();
    // Drops the message already written; otherwise its bytes would be sent to the engine again
    // with the next one.
    eu->descida.clear();
    ws.async_read(descida, [eu](beast::error_code e, size_t) {
      if (e) return eu->fechaTudo();
      asio::async_write(eu->local, eu->descida.data(), [eu](beast::error_code e, size_t) {
        if (e) return eu->fechaTudo();
        eu->desce();
      });
    });
  }
};

// The io_context is declared first because the acceptor is built from it. One thread runs it, so
// the handlers of all connections take turns and need no locks.
struct Ouvinte {
  asio::io_context ioc;
  tcp::acceptor aceitador{ioc};
  Destino destino;
  std::shared_ptr<asio::ssl::context> tls;

  // The handler keeps a bare `this`, so the object must not be deleted once this has been called.
  void aceita() {
    aceitador.async_accept([this](beast::error_code e, tcp::socket s) {
      if (e) return;  // the loop ends with the listener
      if (destino.tls) {
        using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
        // The temporary shared_ptr ends with this statement; from then on the handler started by
        // inicia keeps the connection alive.
        std::make_shared<Passagem<Ws>>(std::move(s), destino, ioc, *tls)->inicia();
      } else {
        using Ws = websocket::stream<beast::tcp_stream>;
        std::make_shared<Passagem<Ws>>(std::move(s), destino, ioc)->inicia();
      }
      aceita();
    });
  }
};

}  // namespace

// Binds and listens before returning, so a port already in use is reported to the caller; from
// then on connections are accepted in the background.
Status passagemP2P(int64_t porta, const std::string& url) {
  auto d = destinoDe(url, "wss", "ws");
  if (!d) return d.erro();
  // Lives for the rest of the process, like its thread.
  auto* o = new Ouvinte;
  o->destino = d.valor();
  if (o->destino.tls) o->tls = contextoTls();
  beast::error_code e;
  // Frees the listener, so it may be used only before aceita and the thread start, and its result
  // must be returned at once.
  auto ocupada = [&](const beast::error_code& x) {
    delete o;
    return Erro{"porta local " + std::to_string(porta) + " ocupada: " + x.message()};
  };
  // Checked before the cast to 16 bits: 65536 would become 0, which asks the system for an
  // arbitrary port.
  if (porta < 0 || porta > 65535) return ocupada(asio::error::make_error_code(asio::error::invalid_argument));
  tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(porta));
  o->aceitador.open(local.protocol(), e);
  // Each step runs only if the previous one worked, so e keeps the first error.
  if (!e) o->aceitador.set_option(asio::socket_base::reuse_address(true), e);
  if (!e) o->aceitador.bind(local, e);
  if (!e) o->aceitador.listen(asio::socket_base::max_listen_connections, e);
  if (e) return ocupada(e);
  // Must come before the thread starts: run returns immediately when no operation is pending.
  o->aceita();
  std::thread([o] { o->ioc.run(); }).detach();
  return sucesso();
}

}  // namespace nuv::lancador
