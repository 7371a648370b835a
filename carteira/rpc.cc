// The JSON-RPC client: one POST per call over HTTP or HTTPS (Boost.Beast),
// every step under a deadline, and the few fields of the engine's answers
// that the wallet uses, read with the project's JSON reader.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/version.hpp>

#include <chrono>
#include <ctime>
#include <fmt/format.h>
#include <memory>

#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "carteira/carteira.h"

namespace nuv::carteira {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

Resultado<Url> LeUrl(std::string_view url) {
  Url u;
  std::string_view resto;
  if (url.rfind("http://", 0) == 0) {
    resto = url.substr(7);
  } else if (url.rfind("https://", 0) == 0) {
    u.tls = true;
    resto = url.substr(8);
  } else {
    return Erro{"endereço RPC inválido (use http:// ou https://): " + std::string(url)};
  }
  // Without a slash, barra is npos and substr(0, npos) keeps the whole rest. The path keeps its
  // leading slash because it is used unchanged as the HTTP request target.
  size_t barra = resto.find('/');
  std::string_view hostporta = resto.substr(0, barra);
  u.caminho = barra == std::string_view::npos ? "/" : std::string(resto.substr(barra));
  if (hostporta.empty()) return Erro{"endereço RPC sem máquina: " + std::string(url)};
  // A bracketed IPv6 host has colons of its own, so the port is looked for after the closing
  // bracket. After it may come nothing or a colon; anything else is refused.
  if (hostporta.front() == '[') {  // [::1]:26657
    size_t fecha = hostporta.find(']');
    if (fecha == std::string_view::npos) return Erro{"endereço RPC inválido: " + std::string(url)};
    u.host = std::string(hostporta.substr(1, fecha - 1));
    std::string_view depois = hostporta.substr(fecha + 1);
    if (!depois.empty() && depois.front() != ':') return Erro{"endereço RPC inválido: " + std::string(url)};
    u.porta = depois.empty() ? "" : std::string(depois.substr(1));
  } else {
    // With no colon, dois is npos: the host is then the whole text and the port stays empty until
    // the default is filled in below.
    size_t dois = hostporta.rfind(':');
    u.host = std::string(hostporta.substr(0, dois));
    u.porta = dois == std::string_view::npos ? "" : std::string(hostporta.substr(dois + 1));
  }
  if (u.porta.empty()) u.porta = u.tls ? "443" : "80";
  // Natural refuses signs, letters and trailing text, which leaves the range to check: 1 to 65535.
  // The port is kept as text because the resolver takes it that way.
  auto p = Natural(u.porta);
  if (u.host.empty() || !p || *p == 0 || *p > 65535) return Erro{"endereço RPC inválido: " + std::string(url)};
  return u;
}

namespace {

// One request and its answer, every step bounded by `prazo`.
template <class Fluxo>
struct Chamada : std::enable_shared_from_this<Chamada<Fluxo>> {
  tcp::resolver resolvedor;
  Fluxo fluxo;
  beast::flat_buffer buf;
  http::request<http::string_body> pedido;
  http::response<http::string_body> resposta;
  // An absolute moment fixed at construction. Setting it again before each step on the stream
  // therefore grants no extra time: the steps share one allowance.
  std::chrono::steady_clock::time_point limite;
  std::string host;
  beast::error_code erro;
  // Name of the step that failed, set together with erro and shown in the message that ChamaRpc
  // builds.
  std::string etapa;
  // True once the exchange has ended, by failure or with a complete answer. It tells a finished
  // call with no error from one that stopped without reaching either end.
  bool fim = false;

  // The deadline holds for the whole exchange: connecting, the TLS
  // handshake, writing the request and reading the answer.
  template <class... A>
  Chamada(asio::io_context& ioc, std::chrono::seconds prazo, A&&... a)
      : resolvedor(ioc), fluxo(std::forward<A>(a)...), limite(std::chrono::steady_clock::now() + prazo) {}

  beast::tcp_stream& tcpDe() { return beast::get_lowest_layer(fluxo); }

  // Records the failure and starts nothing further. With no operation pending, ioc.run() in
  // ChamaRpc returns and conclui reads these fields.
  void falhou(const char* onde, beast::error_code e) {
    erro = e;
    etapa = onde;
    fim = true;
  }

  // Starts the chain of resolve, connect, handshake if TLS, write and read; each handler starts
  // the next step. The captured eu keeps the object alive while an operation is pending, so the
  // object must already be owned by a shared_ptr when this is called. The host must be set
  // beforehand, which prepara does.
  void inicia(const std::string& porta) {
    auto eu = this->shared_from_this();
    resolvedor.async_resolve(host, porta, [eu](beast::error_code e, tcp::resolver::results_type r) {
      if (e) return eu->falhou("resolver", e);
      eu->tcpDe().expires_at(eu->limite);
      // The resolver may give several addresses, and this form of async_connect tries them in turn
      // until one accepts.
      eu->tcpDe().async_connect(r, [eu](beast::error_code e, const tcp::endpoint&) {
        if (e) return eu->falhou("conectar", e);
        eu->aposConectar();
      });
    });
  }

  void aposConectar() {
    auto eu = this->shared_from_this();
    // The choice has to be made at compile time: a plain tcp_stream has no async_handshake, so
    // that branch would not compile for it as an ordinary if.
    if constexpr (std::is_same_v<Fluxo, beast::ssl_stream<beast::tcp_stream>>) {
      tcpDe().expires_at(limite);
      fluxo.async_handshake(asio::ssl::stream_base::client, [eu](beast::error_code e) {
        if (e) return eu->falhou("TLS", e);
        eu->escreve();
      });
    } else {
      escreve();
    }
  }

  void escreve() {
    auto eu = this->shared_from_this();
    tcpDe().expires_at(limite);
    http::async_write(fluxo, pedido, [eu](beast::error_code e, size_t) {
      if (e) return eu->falhou("enviar", e);
      eu->tcpDe().expires_at(eu->limite);
      // Reads one whole HTTP message into resposta; buf must outlive the operation, which it does
      // as a member.
      http::async_read(eu->fluxo, eu->buf, eu->resposta, [eu](beast::error_code e, size_t) {
        if (e) return eu->falhou("receber", e);
        eu->fim = true;
        // The answer is already complete, so an error while closing the socket changes nothing and
        // is dropped.
        beast::error_code ignorado;
        eu->tcpDe().socket().shutdown(tcp::socket::shutdown_both, ignorado);
      });
    });
  }
};

}  // namespace

// Makes one blocking call and returns the raw body, which LeStatus, LeConsulta or LeEnvio then
// interprets. The Erro cases here concern transport; an error reported inside the JSON comes back
// as a normal body. The caller must pass params as finished JSON text, since it is inserted
// without escaping, while metodo is escaped as a string.
Resultado<std::string> ChamaRpc(const Url& url, std::string_view metodo, std::string_view params,
                                std::chrono::seconds prazo) {
  std::string corpo = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":";
  json::escreveTexto(corpo, metodo);
  corpo += ",\"params\":";
  corpo += params;
  corpo += '}';

  // A generic lambda because the plain and TLS calls are two unrelated instantiations of Chamada
  // that need the same request.
  auto prepara = [&](auto& c) {
    c.host = url.host;
    c.pedido.method(http::verb::post);
    c.pedido.target(url.caminho);
    // Beast writes the HTTP version as a number: 11 is HTTP/1.1.
    c.pedido.version(11);
    const bool padrao = url.porta == (url.tls ? "443" : "80");
    c.pedido.set(http::field::host, padrao ? url.host : url.host + ":" + url.porta);
    c.pedido.set(http::field::user_agent, "nuv-carteira");
    c.pedido.set(http::field::content_type, "application/json");
    c.pedido.set(http::field::connection, "close");
    c.pedido.body() = corpo;
    // Sets Content-Length from the body, so it must come after the body is assigned.
    c.pedido.prepare_payload();
  };
  // The order matters. An exchange that did not finish has no error recorded, so fim is checked
  // first, and a timeout gets its own message before the general one.
  auto conclui = [&](auto& c) -> Resultado<std::string> {
    if (!c.fim) return Erro{fmt::format("nó inacessível em {}: sem resposta", url.host + ":" + url.porta)};
    if (c.erro == beast::error::timeout)
      return Erro{fmt::format("nó sem resposta em {}:{} após {} s ({})", url.host, url.porta, prazo.count(), c.etapa)};
    if (c.erro)
      return Erro{fmt::format("nó inacessível em {}:{} ({}: {})", url.host, url.porta, c.etapa, c.erro.message())};
    // The HTTP status is reported when there is no body to read. With a body, the text is returned
    // whatever the status, and the JSON reader decides what it means.
    if (c.resposta.body().empty())
      return Erro{fmt::format("resposta HTTP {} vazia do nó", unsigned(c.resposta.result_int()))};
    return std::move(c.resposta.body());
  };

  // Declared before the call object, so it is destroyed after the resolver and stream that refer
  // to it. The TLS context below is placed before its stream for the same reason.
  asio::io_context ioc;
  if (url.tls) {
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.set_default_verify_paths();
    // Makes the handshake fail when the server's certificate does not chain to one of the system's
    // trusted roots.
    ctx.set_verify_mode(asio::ssl::verify_peer);
    auto c = std::make_shared<Chamada<beast::ssl_stream<beast::tcp_stream>>>(ioc, prazo, ioc, ctx);
    prepara(*c);
    // A valid chain alone would accept a certificate issued for another host, so the name is
    // compared with the one in the address as well.
    c->fluxo.set_verify_callback(asio::ssl::host_name_verification(url.host));
    // Sends the host name in the handshake (SNI), which lets a server with several names pick the
    // matching certificate. It has to be set before inicia, because the handshake runs from there.
    if (!SSL_set_tlsext_host_name(c->fluxo.native_handle(), url.host.c_str()))
      return Erro{"TLS: nome do servidor recusado: " + url.host};
    c->inicia(url.porta);
    // Runs the handlers on this thread and returns when no operation is left, which turns the
    // asynchronous chain into a blocking call.
    ioc.run();
    return conclui(*c);
  }
  auto c = std::make_shared<Chamada<beast::tcp_stream>>(ioc, prazo, ioc);
  prepara(*c);
  c->inicia(url.porta);
  ioc.run();
  return conclui(*c);
}

// ---- answers ----

namespace {

// The error object of a JSON-RPC answer; leResposta joins message and data into the text shown to
// the user.
struct ErroRpc {
  int64_t code = 0;
  std::string message;
  std::string data;
  static constexpr auto campos() {
    using json::campo;
    return std::make_tuple(campo(&ErroRpc::code, "code"), campo(&ErroRpc::message, "message"),
                           campo(&ErroRpc::data, "data"));
  }
};

// The outer JSON-RPC object around a result of type R. Both members are optional so that a missing
// key can be told from one holding default values.
template <class R>
struct Resposta {
  std::optional<ErroRpc> error;
  std::optional<R> result;
  static constexpr auto campos() {
    using json::campo;
    return std::make_tuple(campo(&Resposta::error, "error"), campo(&Resposta::result, "result"));
  }
};

struct InfoNo {
  std::string network;
  static constexpr auto campos() { return std::make_tuple(json::campo(&InfoNo::network, "network")); }
};
struct InfoSinc {
  std::string latest_block_time;
  int64_t latest_block_height = 0;
  static constexpr auto campos() {
    using json::campo;
    // The node sends block heights as quoted numbers, such as "17"; json::aspas marks a field
    // written that way.
    return std::make_tuple(campo(&InfoSinc::latest_block_time, "latest_block_time"),
                           campo(&InfoSinc::latest_block_height, "latest_block_height", json::aspas));
  }
};
struct ResultadoStatus {
  InfoNo node_info;
  InfoSinc sync_info;
  static constexpr auto campos() {
    using json::campo;
    return std::make_tuple(campo(&ResultadoStatus::node_info, "node_info"),
                           campo(&ResultadoStatus::sync_info, "sync_info"));
  }
};

struct RespostaAbci {
  uint32_t code = 0;
  std::string log;
  // Arrives as base64 text and is decoded by the reader; a null value ends up empty.
  Bytes value;
  int64_t height = 0;
  static constexpr auto campos() {
    using json::campo;
    return std::make_tuple(campo(&RespostaAbci::code, "code"), campo(&RespostaAbci::log, "log"),
                           campo(&RespostaAbci::value, "value"),
                           campo(&RespostaAbci::height, "height", json::aspas));
  }
};
struct ResultadoConsulta {
  RespostaAbci response;
  static constexpr auto campos() { return std::make_tuple(json::campo(&ResultadoConsulta::response, "response")); }
};

struct ResultadoTxRpc {
  uint32_t code = 0;
  std::string log;
  Lista<Evento> events;
  static constexpr auto campos() {
    using json::campo;
    return std::make_tuple(campo(&ResultadoTxRpc::code, "code"), campo(&ResultadoTxRpc::log, "log"),
                           campo(&ResultadoTxRpc::events, "events"));
  }
};
struct ResultadoCommit {
  ResultadoTxRpc check_tx;
  // Optional because a default ResultadoTxRpc has code 0, which would look like success. An absent
  // or null result must stay distinguishable from that.
  std::optional<ResultadoTxRpc> tx_result;
  std::string hash;
  // Stays 0 when the key is missing, which LeEnvio treats as no block.
  int64_t height = 0;
  static constexpr auto campos() {
    using json::campo;
    using R = ResultadoCommit;
    return std::make_tuple(campo(&R::check_tx, "check_tx"), campo(&R::tx_result, "tx_result"),
                           campo(&R::hash, "hash"), campo(&R::height, "height", json::aspas));
  }
};

// Common first step of the three readers below. The default reading options let keys not listed in
// campos() pass, which is needed since the node's answers carry many more, such as "jsonrpc" and
// "id". A reported error is checked before the result, so the node's own reason is what the user
// sees.
template <class R>
Resultado<R> leResposta(std::string_view texto) {
  Resposta<R> r;
  if (auto s = json::le(texto, r); !s.ok()) return Erro{"resposta inválida do nó: " + s.erro().texto};
  if (r.error) {
    std::string t = "o nó recusou o pedido: " + r.error->message;
    if (!r.error->data.empty()) t += ": " + r.error->data;
    return Erro{t};
  }
  if (!r.result) return Erro{"resposta inválida do nó: sem resultado"};
  return std::move(*r.result);
}

}  // namespace

// Converts a block time to Unix seconds, dropping any fraction, and gives nullopt when the text
// does not have the expected form.
std::optional<int64_t> SegundosRfc3339(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  auto num = [&](size_t pos, size_t n) -> std::optional<int> {
    // Refuses to read past the end, so callers may ask for positions they have not checked
    // themselves.
    if (pos + n > t.size()) return std::nullopt;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  // The shortest accepted text, "YYYY-MM-DDTHH:MM:SSZ", has 20 characters. Checking the length
  // first makes the fixed positions after it valid to index.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
      t[16] != ':')
    return std::nullopt;
  // The comma declares six separate optionals; all are checked before any is dereferenced.
  auto ano = num(0, 4), mes = num(5, 2), dia = num(8, 2), h = num(11, 2), m = num(14, 2), s = num(17, 2);
  // Second 60 is let through for leap seconds and counts the same as second 00 of the next minute.
  if (!ano || !mes || !dia || !h || !m || !s || *mes < 1 || *mes > 12 || *dia < 1 || *dia > 31 || *h > 23 ||
      *m > 59 || *s > 60)
    return std::nullopt;
  size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    ++i;
    // Remembers where the digits start, so a dot with none after it is refused.
    size_t ini = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == ini) return std::nullopt;
  }
  int64_t desvio = 0;
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    // With i on the sign, the hours start at i + 1, the colon is at i + 3 and the minutes start at
    // i + 4.
    auto dh = num(i + 1, 2), dm = num(i + 4, 2);
    if (!dh || !dm || i + 3 >= t.size() || t[i + 3] != ':') return std::nullopt;
    // A zone ahead of UTC has a positive offset, which is subtracted at the end: 01:59:59+02:00 on
    // 1 March 2000 is 23:59:59Z on 29 February.
    desvio = (int64_t(*dh) * 3600 + int64_t(*dm) * 60) * (t[i] == '+' ? 1 : -1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone makes the whole text invalid.
  if (i != t.size()) return std::nullopt;
  // Days from the civil date (proleptic Gregorian), without the local zone.
  int64_t a = *ano - (*mes <= 2 ? 1 : 0);
  // Integer division truncates toward zero, so 399 is taken off a negative year to round down.
  // That happens for January and February of year 0, where a is -1 and the era must be -1.
  int64_t era = (a >= 0 ? a : a - 399) / 400;
  int64_t yoe = a - era * 400;
  // Day of a year that starts on 1 March, so the leap day falls at its end and the month formula
  // needs no special case. For 29 February 2000 the month index is 11, and 337 + 29 - 1 gives 365.
  int64_t doy = (153 * (*mes + (*mes > 2 ? -3 : 9)) + 2) / 5 + *dia - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the count at 1970-01-01. That date has a =
  // 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 is 0.
  int64_t dias = era * 146097 + doe - 719468;
  return dias * 86400 + int64_t(*h) * 3600 + int64_t(*m) * 60 + *s - desvio;
}

// Takes the network name, height and last block time from a status answer. A missing name or
// unreadable time is an error.
Resultado<StatusNo> LeStatus(std::string_view resposta) {
  auto r = leResposta<ResultadoStatus>(resposta);
  if (!r) return r.erro();
  StatusNo s;
  s.rede = r.valor().node_info.network;
  s.altura = r.valor().sync_info.latest_block_height;
  auto t = SegundosRfc3339(r.valor().sync_info.latest_block_time);
  if (s.rede.empty() || !t) return Erro{"resposta inválida do nó: status sem rede ou sem hora do último bloco"};
  s.tempo = *t;
  return s;
}

// A non-zero code is not an Erro here: the query was answered, and codigo and log carry the
// refusal for the caller to check.
Resultado<RespostaConsulta> LeConsulta(std::string_view resposta) {
  auto r = leResposta<ResultadoConsulta>(resposta);
  if (!r) return r.erro();
  const RespostaAbci& a = r.valor().response;
  RespostaConsulta c;
  c.codigo = a.code;
  c.log = a.log;
  c.valor.assign(a.value.begin(), a.value.end());
  c.altura = a.height;
  return c;
}

// Tells apart three outcomes. An Erro means the result is unknown or the request failed; a
// non-zero codigo with altura 0 means refused on admission; otherwise codigo is the block's
// verdict at altura.
Resultado<ResultadoEnvio> LeEnvio(std::string_view resposta) {
  auto r = leResposta<ResultadoCommit>(resposta);
  if (!r) return r.erro();
  ResultadoCommit& c = r.valor();
  ResultadoEnvio e;
  e.hash = c.hash;
  // Must come before tx_result is looked at: a transaction refused on admission can arrive with a
  // tx_result of code 0 and height 0, which says nothing about it.
  if (c.check_tx.code != 0) {
    e.codigo = c.check_tx.code;
    e.log = c.check_tx.log;
    return e;
  }
  // Admitted is not applied: only a block result at a real height says
  // what became of the transaction.
  if (!c.tx_result || c.height <= 0)
    return Erro{fmt::format("o nó não informou o resultado do bloco (altura {}); a transação {} pode não ter sido "
                            "aplicada: consulte a conta antes de reenviar",
                            c.height, c.hash.empty() ? "enviada" : c.hash)};
  e.altura = c.height;
  e.codigo = c.tx_result->code;
  e.log = c.tx_result->log;
  e.eventos.assign(c.tx_result->events.begin(), c.tx_result->events.end());
  return e;
}

// Makes text from the node printable without letting it control the terminal. Control characters,
// line breaks and tabs included, become visible escapes, as do bytes that do not form a valid
// sequence.
std::string EscapaTerminal(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  // The format text is a parameter here, so fmt cannot check it while compiling and needs
  // fmt::runtime.
  auto hex = [&](const char* forma, unsigned v) { r += fmt::format(fmt::runtime(forma), v); };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) {
      hex("\\x{:02x}", c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence passes, except the C1 controls
    // (U+0080 to U+009F), which terminals obey as well.
    size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    uint32_t cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    // A sequence cut off by the end of the text fails here, before any byte beyond it is read.
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xc0) == 0x80;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Refuses code points written longer than needed, such as e0 80 af for "/", the surrogates,
    // and values above 0x10ffff. Two-byte forms need no such test because their lead byte starts
    // at 0xc2.
    ok = ok && !(n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) && !(n == 4 && (cp < 0x10000 || cp > 0x10ffff));
    if (!ok) {
      // Escapes one byte and moves on by one, so the bytes after it are judged afresh. A truncated
      // e2 82 becomes \xe2 and then \x82, and valid text that follows is kept.
      hex("\\x{:02x}", c);
      ++i;
      continue;
    }
    if (cp >= 0x80 && cp <= 0x9f) {
      hex("\\u{:04x}", cp);
    } else {
      r.append(s.substr(i, n));
    }
    i += n;
  }
  return r;
}

// Writes the result as one line of JSON with a fixed key order. Text from the node goes through
// escreveTexto, so quotes or line breaks in a log cannot break the structure.
std::string JsonEnvio(const ResultadoEnvio& r) {
  std::string s = "{\"hash\":";
  json::escreveTexto(s, r.hash);
  s += ",\"altura\":";
  s += std::to_string(r.altura);
  s += ",\"codigo\":";
  s += std::to_string(r.codigo);
  s += ",\"log\":";
  json::escreveTexto(s, r.log);
  s += ",\"eventos\":[";
  for (size_t i = 0; i < r.eventos.size(); ++i) {
    if (i) s += ',';
    s += "{\"tipo\":";
    json::escreveTexto(s, r.eventos[i].type);
    // A list, not an object: an event may carry the same key twice, and
    // the order of its attributes is part of what the node reports.
    s += ",\"atributos\":[";
    bool primeiro = true;
    for (const auto& a : r.eventos[i].attributes) {
      if (!primeiro) s += ',';
      primeiro = false;
      s += "{\"chave\":";
      json::escreveTexto(s, a.key);
      s += ",\"valor\":";
      json::escreveTexto(s, a.value);
      s += '}';
    }
    s += "]}";
  }
  s += "]}";
  return s;
}

}  // namespace nuv::carteira
