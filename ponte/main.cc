// nuv-ponte: the network's bridge in front of one node. It serves
//   POST /rede/rpc  the JSON-RPC calls "status" and "genesis", forwarded to
//                   the node's RPC server (no other method passes);
//   GET  /rede/p2p  a websocket whose binary messages carry one connection
//                   to the node's peer-to-peer port, byte for byte.
// The bridge reads nothing of the peer-to-peer stream: the engine's own
// authenticated handshake runs end to end through it. TLS is left to the
// front server that publishes the bridge (the node checks the certificate).
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <functional>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <simdjson.h>

#include "comum/bandeiras.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The limit is set afresh for reading the request, for writing the reply and for the exchange with
// the node. It applies to asynchronous operations only, so the blocking name lookups are not
// covered by it.
constexpr std::chrono::seconds kPrazo{30};
constexpr size_t kMaxPedido = 65536;
constexpr size_t kMaxRespostaNo = 16 * 1024 * 1024;
constexpr size_t kBuffer = 65536;

// Ports stay as text because the resolver takes them that way. main owns the single instance, and
// each Sessao keeps only a reference to it.
struct Config {
  std::string rpc_host, rpc_porta, rpc_alvo;
  std::string p2p_host, p2p_porta;
};

// Splits at the last colon, so "[::1]:8080" gives "::1" and "8080". A missing colon, an empty host
// or an empty port is refused before the outputs are touched. A bad port is found later, so on
// false the outputs may already be written.
bool hostPorta(const std::string& s, std::string* host, std::string* porta) {
  size_t p = s.rfind(':');
  if (p == std::string::npos || p == 0 || p + 1 == s.size()) return false;
  *host = s.substr(0, p);
  *porta = s.substr(p + 1);
  // The brackets only set an IPv6 address apart from its port; address parsing and name lookup
  // want it bare.
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  for (char c : *porta)
    if (c < '0' || c > '9') return false;
  // The length test must come first: with at most five digits std::stoul cannot overflow and
  // throw. "65536" passes the length test and fails the range; "0" fails the lower bound.
  return porta->size() <= 5 && std::stoul(*porta) >= 1 && std::stoul(*porta) <= 65535;
}

void log(const std::string& s) {
  std::fprintf(stderr, "ponte: %s\n", s.c_str());
  std::fflush(stderr);
}

// Builds the JSON-RPC error by hand, under the same id 1 that chamaNo sends. dados can hold text
// taken from the client's body, so both strings go through the escaping below.
std::string respostaErro(const std::string& mensagem, const std::string& dados) {
  auto txt = [](const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        r += '\\';
        r += static_cast<char>(c);
      } else if (c < 0x20) {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", c);
        r += b;
      } else {
        r += static_cast<char>(c);
      }
    }
    return r + "\"";
  };
  return "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32601,\"message\":" + txt(mensagem) +
         ",\"data\":" + txt(dados) + "}}";
}

// The method of a JSON-RPC request, or empty when the body is not one.
std::string metodoDe(const std::string& corpo) {
  simdjson::ondemand::parser parser;
  // simdjson reads beyond the end of its input, hence the padded copy.
  simdjson::padded_string t(corpo);
  simdjson::ondemand::document doc;
  std::string_view m;
  if (parser.iterate(t).get(doc) || doc["method"].get_string().get(m)) return "";
  // The view points into memory owned by the parser, which dies with this function, so the name is
  // copied out.
  return std::string(m);
}

// One connection from outside, on its own thread and io_context.
class Sessao {
 public:
  // The connection moves to this session's own io_context.
  Sessao(tcp::socket s, const Config& c) : cfg_(c) {
    // The protocol has to be read before release(), which detaches the native handle and leaves
    // the old socket with no endpoint to ask.
    auto protocolo = s.local_endpoint().protocol();
    beast::error_code e;
    fluxo_.socket().assign(protocolo, s.release(), e);
  }

  // Serves exactly one request and returns. Upgrades are sorted out first, so one aimed at another
  // path gets a 404 and never reaches the RPC branch. Targets are compared whole, so even a query
  // string after the path means 404.
  void roda() {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxPedido);
    parser.header_limit(16384);
    beast::error_code e;
    fluxo_.expires_after(kPrazo);
    http::async_read(fluxo_, buf_, parser, [&](beast::error_code x, size_t) { e = x; });
    executa();
    // A request that is late, malformed or over the limits gets no reply; the connection closes
    // when the session is destroyed.
    if (e) return;
    auto pedido = parser.release();
    if (websocket::is_upgrade(pedido)) {
      if (pedido.target() != "/rede/p2p") return responde(http::status::not_found, "text/plain", "não encontrado\n");
      return passagem(std::move(pedido));
    }
    if (pedido.target() != "/rede/rpc") return responde(http::status::not_found, "text/plain", "não encontrado\n");
    if (pedido.method() != http::verb::post)
      return responde(http::status::method_not_allowed, "text/plain", "use POST\n");
    std::string metodo = metodoDe(pedido.body());
    // This test also protects chamaNo, which pastes the name into JSON without escaping: only
    // these two literals get that far. The refusal travels under HTTP 200 because the error is in
    // the JSON-RPC body.
    if (metodo != "status" && metodo != "genesis")
      return responde(http::status::ok, "application/json", respostaErro("método não servido pela ponte", metodo));
    auto r = chamaNo(metodo);
    if (r.empty()) return responde(http::status::bad_gateway, "application/json",
                                   respostaErro("nó indisponível atrás da ponte", metodo));
    responde(http::status::ok, "application/json", r);
  }

 private:
  // Declared before fluxo_, which is built on it and must be destroyed first.
  asio::io_context ioc_;
  beast::tcp_stream fluxo_{ioc_};
  beast::flat_buffer buf_;
  const Config& cfg_;

  // Runs the operations just started until none is left, which turns asynchronous calls into
  // sequential steps that can still have deadlines. Handlers may capture the caller's locals by
  // reference because the caller waits here. Without restart() the next run() would return at
  // once.
  void executa() {
    ioc_.run();
    ioc_.restart();
  }

  void responde(http::status s, const char* tipo, std::string corpo) {
    http::response<http::string_body> r{s, 11};
    r.set(http::field::server, "nuv-ponte");
    r.set(http::field::content_type, tipo);
    r.set(http::field::connection, "close");
    r.body() = std::move(corpo);
    // Works out Content-Length from the body, so it has to follow the assignment above.
    r.prepare_payload();
    fluxo_.expires_after(kPrazo);
    http::async_write(fluxo_, r, [](beast::error_code, size_t) {});
    executa();
    beast::error_code ignorado;
    // Closing only the sending side tells the client that the reply is complete.
    fluxo_.socket().shutdown(tcp::socket::shutdown_send, ignorado);
  }

  // Forwards the call to the node; empty when the node does not answer.
  std::string chamaNo(const std::string& metodo) {
    beast::tcp_stream no(ioc_);
    beast::error_code e;
    tcp::resolver resolvedor(ioc_);
    auto destinos = resolvedor.resolve(cfg_.rpc_host, cfg_.rpc_porta, e);
    if (e) return "";
    // Set once for connecting, writing and reading together: if connecting takes 10 seconds, 20
    // remain for the rest.
    no.expires_after(kPrazo);
    no.async_connect(destinos, [&](beast::error_code x, const tcp::endpoint&) { e = x; });
    executa();
    if (e) return "";
    http::request<http::string_body> q{http::verb::post, cfg_.rpc_alvo, 11};
    q.set(http::field::host, cfg_.rpc_host + ":" + cfg_.rpc_porta);
    q.set(http::field::content_type, "application/json");
    q.set(http::field::connection, "close");
    q.body() = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + metodo + "\",\"params\":{}}";
    q.prepare_payload();
    http::async_write(no, q, [&](beast::error_code x, size_t) { e = x; });
    executa();
    if (e) return "";
    beast::flat_buffer b;
    http::response_parser<http::string_body> p;
    // A genesis can be large, so the limit is raised above Beast's default for responses.
    p.body_limit(kMaxRespostaNo);
    http::async_read(no, b, p, [&](beast::error_code x, size_t) { e = x; });
    executa();
    if (e) return "";
    return p.release().body();
  }

  // websocket <-> the node's peer-to-peer port, until either side ends.
  void passagem(http::request<http::string_body> pedido) {
    // fluxo_ is moved away here, so responde can no longer be used; later failures are told by
    // closing the websocket.
    websocket::stream<beast::tcp_stream> ws(std::move(fluxo_));
    // The request's deadline must not outlive it: from here on the
    // websocket's own time-outs apply.
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // 262144 bytes. A longer message makes the read fail, which ends the whole passage.
    ws.read_message_max(kBuffer * 4);
    beast::error_code e;
    ws.async_accept(pedido, [&](beast::error_code x) { e = x; });
    executa();
    if (e) return;
    ws.binary(true);
    tcp::socket no(ioc_);
    tcp::resolver resolvedor(ioc_);
    auto destinos = resolvedor.resolve(cfg_.p2p_host, cfg_.p2p_porta, e);
    if (!e) asio::connect(no, destinos, e);
    if (e) {
      log("nó P2P indisponível: " + e.message());
      ws.async_close(websocket::close_code::try_again_later, [](beast::error_code) {});
      executa();
      return;
    }
    std::array<char, kBuffer> subida{};
    beast::flat_buffer descida;
    bool fim = false;
    // Closing both ends makes the operation still pending in the other direction fail, so that
    // loop stops too and executa can return. fim turns the second call into a no-op.
    auto fecha = [&] {
      if (fim) return;
      fim = true;
      beast::error_code ignorado;
      no.close(ignorado);
      beast::get_lowest_layer(ws).close();
    };
    // node -> websocket
    std::function<void()> sobe = [&] {
      // The next read starts only after the write has finished. subida is therefore never
      // overwritten while being sent, the websocket has one write at a time, and a slow client
      // slows down reading from the node.
      no.async_read_some(asio::buffer(subida), [&](beast::error_code x, size_t n) {
        if (x) return fecha();
        ws.async_write(asio::buffer(subida.data(), n), [&](beast::error_code y, size_t) {
          if (y) return fecha();
          sobe();
        });
      });
    };
    // websocket -> node
    std::function<void()> desce = [&] {
      // async_read appends to the buffer, so without this the node would receive earlier messages
      // again.
      descida.clear();
      ws.async_read(descida, [&](beast::error_code x, size_t) {
        if (x) return fecha();
        asio::async_write(no, descida.data(), [&](beast::error_code y, size_t) {
          if (y) return fecha();
          desce();
        });
      });
    };
    sobe();
    desce();
    // Blocks until both loops have ended, which keeps alive the buffers and lambdas that the
    // handlers hold by reference.
    executa();
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string escuta, rpc, p2p;
  nuv::bandeiras::Conjunto f("nuv-ponte");
  f.texto(&escuta, "escuta", "127.0.0.1:8080", "endereço HOST:PORTA onde a ponte atende");
  f.texto(&rpc, "rpc", "127.0.0.1:26657", "HOST:PORTA do RPC do nó por trás da ponte");
  f.texto(&p2p, "p2p", "127.0.0.1:26656", "HOST:PORTA do P2P do nó por trás da ponte");
  nuv::bandeiras::analisaOuSai(f, std::vector<std::string>(argv + 1, argv + argc));

  Config cfg;
  std::string host_escuta, porta_escuta;
  cfg.rpc_alvo = "/";
  if (!hostPorta(escuta, &host_escuta, &porta_escuta)) {
    std::fprintf(stderr, "erro: --escuta inválido: %s\n", escuta.c_str());
    return 1;
  }
  if (!hostPorta(rpc, &cfg.rpc_host, &cfg.rpc_porta)) {
    std::fprintf(stderr, "erro: --rpc inválido: %s\n", rpc.c_str());
    return 1;
  }
  if (!hostPorta(p2p, &cfg.p2p_host, &cfg.p2p_porta)) {
    std::fprintf(stderr, "erro: --p2p inválido: %s\n", p2p.c_str());
    return 1;
  }

  asio::io_context ioc;
  tcp::acceptor aceitador(ioc);
  beast::error_code e;
  // Accepts only a literal address: "localhost:8080" passes hostPorta and is refused here.
  auto endereco = asio::ip::make_address(host_escuta, e);
  if (e) {
    std::fprintf(stderr, "erro: --escuta inválido: %s\n", escuta.c_str());
    return 1;
  }
  tcp::endpoint local(endereco, static_cast<unsigned short>(std::stoul(porta_escuta)));
  aceitador.open(local.protocol(), e);
  // Must come before bind; it lets a restarted bridge take the port while old connections linger.
  // Each step runs only if the previous ones succeeded, so e keeps the first failure.
  if (!e) aceitador.set_option(asio::socket_base::reuse_address(true), e);
  if (!e) aceitador.bind(local, e);
  if (!e) aceitador.listen(asio::socket_base::max_listen_connections, e);
  if (e) {
    std::fprintf(stderr, "erro: escutar em %s: %s\n", escuta.c_str(), e.message().c_str());
    return 1;
  }
  std::printf("ponte em http://%s (RPC do nó %s, P2P do nó %s)\n", escuta.c_str(), rpc.c_str(), p2p.c_str());
  std::fflush(stdout);

  asio::signal_set sinais(ioc, SIGINT, SIGTERM);
  // Closing the acceptor completes the pending accept with an error, so aceita is not called
  // again, run() has no work left and main returns.
  sinais.async_wait([&](beast::error_code, int) { aceitador.close(); });
  std::function<void()> aceita = [&] {
    aceitador.async_accept([&](beast::error_code x, tcp::socket s) {
      if (x) return;
      // mutable is needed to move the socket out of the lambda. A session blocks its thread, so
      // each gets its own and the accept loop goes on.
      std::thread([s = std::move(s), &cfg]() mutable { Sessao(std::move(s), cfg).roda(); }).detach();
      aceita();
    });
  };
  aceita();
  ioc.run();
  return 0;
}
