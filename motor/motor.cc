/*
 * Wraps the engine's C functions in C++ types that own what those functions hand out. Engine
 * objects travel as integer handles kept in Handle, while texts come back as malloc'd C strings
 * that toma copies and frees. Structured data crosses as JSON, written by descricaoJson and read
 * back with texto and inteiro. A null error string means success, and factories wrap a handle only
 * after that check. To run a node, the configuration, validator, node key and logger are made
 * first and passed to No::Cria, which registers the application before it calls the engine.
 */
#include "motor/motor.h"

#include <cstdlib>
#include <memory>

#include <rapidjson/document.h>
#include <sodium.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "motor/motor_go.h"

namespace nuv::motor {

namespace {

// Takes ownership of a C string from the engine side.
std::string toma(char* c) {
  // Null gives an empty string, so an output the engine left unset needs no check by the caller.
  if (c == nullptr) return {};
  std::string s(c);
  std::free(c);
  return s;
}

// An error text from the engine side, or success when there is none.
Status status(char* erro) {
  if (erro == nullptr) return sucesso();
  return Erro{toma(erro)};
}

// The C functions take `char*`, hence the cast. The pointer is valid only while `s` lives: a
// temporary argument lasts to the end of the full expression, which covers the engine call it is
// passed to. The text also ends at its first NUL, so document contents go by pointer and length
// instead.
char* cstr(const std::string& s) { return const_cast<char*>(s.c_str()); }

// A missing member or one of another type gives an empty text, so callers cannot tell it from a
// present but empty one. `o` must be an object.
std::string texto(const rapidjson::Value& o, const char* chave) {
  auto it = o.FindMember(chave);
  return it != o.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                      : std::string();
}

// Gives 0 for a missing member, a non-integer or a number outside the int64 range.
int64_t inteiro(const rapidjson::Value& o, const char* chave) {
  auto it = o.FindMember(chave);
  return it != o.MemberEnd() && it->value.IsInt64() ? it->value.GetInt64() : 0;
}

ChavePublica chavePublica(const std::string& json) {
  rapidjson::Document d;
  d.Parse(json.c_str());
  return ChavePublica{texto(d, "endereco"), texto(d, "chave"), texto(d, "tipo")};
}

}  // namespace

// Releases the handle held so far, then takes the other's and zeroes it so that one owner remains.
// Holding 3 and assigned from 7, it releases 3, keeps 7 and leaves the source at 0. Without the
// self check, the handle would be released and then lost.
Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    if (h_ != 0) nuvmotor_libera(h_);
    h_ = o.h_;
    o.h_ = 0;
  }
  return *this;
}

// Zero means nothing is owned, which is how default-built and moved-from handles end up here
// without a second release.
Handle::~Handle() {
  if (h_ != 0) nuvmotor_libera(h_);
}

Configuracao Configuracao::Padrao(const std::string& raiz) {
  Configuracao c;
  c.h_ = Handle(nuvmotor_config_padrao(cstr(raiz)));
  return c;
}

void Configuracao::DefineRaiz(const std::string& raiz) { nuvmotor_config_raiz(h_.get(), cstr(raiz)); }

Status Configuracao::Define(const std::string& json) { return status(nuvmotor_config_define(h_.get(), cstr(json))); }

Status Configuracao::LeArquivo(const std::string& t, Falha* falha) {
  // Read only when the call fails: 1 reports that the text could not be read, and any other value,
  // the initial 0 included, that its values were not applied. `falha` is written on success too,
  // so it must not be null.
  int etapa = 0;
  auto s = status(nuvmotor_config_le_toml(h_.get(), const_cast<char*>(t.data()), t.size(), &etapa));
  *falha = s.ok() ? Falha::nenhuma : (etapa == 1 ? Falha::leitura : Falha::valores);
  return s;
}

Status Configuracao::Valida() const { return status(nuvmotor_config_valida(h_.get())); }

void Configuracao::Escreve(const std::string& caminho) const { nuvmotor_config_escreve(h_.get(), cstr(caminho)); }

InfoConfig Configuracao::Info() const {
  rapidjson::Document d;
  std::string json = toma(nuvmotor_config_info(h_.get()));
  d.Parse(json.c_str());
  // Positional initialisation: the order must follow the fields of InfoConfig. All of them are
  // strings, so two swapped entries would still compile and send a caller to the wrong file.
  return InfoConfig{texto(d, "root_dir"),          texto(d, "moniker"),
                    texto(d, "log_level"),         texto(d, "genesis_file"),
                    texto(d, "priv_validator_key_file"), texto(d, "priv_validator_state_file"),
                    texto(d, "node_key_file"),     texto(d, "rpc_laddr"),
                    texto(d, "p2p_laddr")};
}

Status GaranteRaiz(const std::string& raiz) { return status(nuvmotor_garante_raiz(cstr(raiz))); }

Resultado<ChavePublica> GeraValidador(const std::string& arquivo_chave, const std::string& arquivo_estado) {
  char* info = nullptr;
  auto s = status(nuvmotor_privval_gera(cstr(arquivo_chave), cstr(arquivo_estado), &info));
  if (!s) return s.erro();
  return chavePublica(toma(info));
}

// There is no error to return, because the engine ends the process when a file is unreadable.
// Callers may use the result without a check.
Validador CarregaValidador(const std::string& arquivo_chave, const std::string& arquivo_estado) {
  char* info = nullptr;
  Validador v;
  v.h = Handle(nuvmotor_privval_carrega(cstr(arquivo_chave), cstr(arquivo_estado), &info));
  v.chave = chavePublica(toma(info));
  return v;
}

Resultado<ChaveNo> CarregaChaveNo(const std::string& arquivo, bool gerar) {
  char* id = nullptr;
  uint64_t h = 0;
  auto s = status(nuvmotor_chave_no(cstr(arquivo), gerar ? 1 : 0, &id, &h));
  if (!s) return s.erro();
  return ChaveNo{Handle(h), toma(id)};
}

Instante Agora() {
  int64_t s = 0;
  int32_t ns = 0;
  nuvmotor_agora(&s, &ns);
  return Instante{s, ns};
}

namespace {

// Writes the fields under the key names the engine reads. A validator's `endereco` and `tipo` are
// left out, as they are filled only when a document is read back.
std::string descricaoJson(const DescricaoGenese& d) {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  auto str = [&](const char* k, const std::string& v) {
    w.Key(k);
    w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
  };
  auto i64 = [&](const char* k, int64_t v) {
    w.Key(k);
    w.Int64(v);
  };
  w.StartObject();
  w.Key("tempo");
  w.StartObject();
  i64("s", d.tempo.segundos);
  i64("ns", d.tempo.nanos);
  w.EndObject();
  str("chain_id", d.chain_id);
  i64("altura_inicial", d.altura_inicial);
  i64("bloco_max_bytes", d.bloco_max_bytes);
  i64("bloco_max_gas", d.bloco_max_gas);
  i64("evidencia_idade_blocos", d.evidencia_idade_blocos);
  i64("evidencia_idade_nanos", d.evidencia_idade_nanos);
  i64("evidencia_max_bytes", d.evidencia_max_bytes);
  w.Key("tipos_chave");
  w.StartArray();
  for (const auto& t : d.tipos_chave) w.String(t.data(), static_cast<rapidjson::SizeType>(t.size()));
  w.EndArray();
  w.Key("versao_app");
  w.Uint64(d.versao_app);
  i64("altura_extensao_votos", d.altura_extensao_votos);
  w.Key("validadores");
  w.StartArray();
  for (const auto& v : d.validadores) {
    w.StartObject();
    str("chave", v.chave);
    i64("poder", v.poder);
    str("nome", v.nome);
    w.EndObject();
  }
  w.EndArray();
  str("app_hash", d.app_hash_hex);
  // The state is inserted as raw text without being parsed, so it must already be valid JSON. When
  // it is empty the key is left out, since a key without a value would break the document.
  if (!d.app_state.empty()) {
    w.Key("app_state");
    w.RawValue(d.app_state.data(), d.app_state.size(), rapidjson::kObjectType);
  }
  w.EndObject();
  return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace

Resultado<Genese> Genese::Constroi(const DescricaoGenese& d) {
  uint64_t h = 0;
  auto s = status(nuvmotor_genese_nova(cstr(descricaoJson(d)), &h));
  if (!s) return s.erro();
  Genese g;
  g.h_ = Handle(h);
  return g;
}

Resultado<Genese> Genese::Le(const std::string& json) {
  uint64_t h = 0;
  auto s = status(nuvmotor_genese_le(const_cast<char*>(json.data()), json.size(), &h));
  if (!s) return s.erro();
  Genese g;
  g.h_ = Handle(h);
  return g;
}

// The way back from a handle to plain fields. It is not an exact mirror of descricaoJson:
// validators gain address and type, and the state arrives under another key, as base64.
DescricaoGenese Genese::Descreve() const {
  std::string json = toma(nuvmotor_genese_descreve(h_.get()));
  rapidjson::Document d;
  d.Parse(json.c_str(), json.size());
  DescricaoGenese r;
  const auto& t = d["tempo"];
  r.tempo = Instante{inteiro(t, "s"), static_cast<int32_t>(inteiro(t, "ns"))};
  r.chain_id = texto(d, "chain_id");
  r.altura_inicial = inteiro(d, "altura_inicial");
  r.bloco_max_bytes = inteiro(d, "bloco_max_bytes");
  r.bloco_max_gas = inteiro(d, "bloco_max_gas");
  r.evidencia_idade_blocos = inteiro(d, "evidencia_idade_blocos");
  r.evidencia_idade_nanos = inteiro(d, "evidencia_idade_nanos");
  r.evidencia_max_bytes = inteiro(d, "evidencia_max_bytes");
  if (d.HasMember("tipos_chave") && d["tipos_chave"].IsArray())
    for (const auto& x : d["tipos_chave"].GetArray()) r.tipos_chave.emplace_back(x.GetString(), x.GetStringLength());
  r.versao_app = d.HasMember("versao_app") && d["versao_app"].IsUint64() ? d["versao_app"].GetUint64() : 0;
  r.altura_extensao_votos = inteiro(d, "altura_extensao_votos");
  for (const auto& v : d["validadores"].GetArray())
    r.validadores.push_back(
        ValidadorDocumentoGenese{texto(v, "endereco"), texto(v, "tipo"), texto(v, "chave"), inteiro(v, "poder"), texto(v, "nome")});
  r.app_hash_hex = texto(d, "app_hash");
  // The application state comes back byte for byte, in base64.
  std::string b64 = texto(d, "app_state_bruto");
  if (!b64.empty()) {
    // Base64 never decodes to more bytes than it has characters, so its length is enough room: 8
    // characters give at most 6 bytes. The second resize trims to the count decoded, and a failed
    // decode leaves the state empty.
    r.app_state.resize(b64.size());
    size_t n = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(r.app_state.data()), r.app_state.size(), b64.data(),
                          b64.size(), nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
      n = 0;
    r.app_state.resize(n);
  }
  return r;
}

Resultado<std::string> Genese::Json() const {
  char* saida = nullptr;
  auto s = status(nuvmotor_genese_json(h_.get(), &saida));
  if (!s) return s.erro();
  return toma(saida);
}

Status Genese::Salva(const std::string& caminho) const { return status(nuvmotor_genese_salva(h_.get(), cstr(caminho))); }

Resultado<Logger> Logger::Cria(const std::string& nivel) {
  uint64_t h = 0;
  auto s = status(nuvmotor_logger(cstr(nivel), &h));
  if (!s) return s.erro();
  Logger l;
  l.h_ = Handle(h);
  return l;
}

void conectaAplicacao(Aplicacao* app);  // ponte_abci.cc

std::string TextoPanico(const std::string& panico, bool foi_panico) {
  // One line: the engine's texts span several.
  std::string linha;
  // Each run of whitespace becomes one space and leading whitespace is dropped, so "a\n\t b"
  // becomes "a b".
  for (char c : panico) {
    bool espaco = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (espaco) {
      if (!linha.empty() && linha.back() != ' ') linha += ' ';
    } else {
      linha += c;
    }
  }
  while (!linha.empty() && linha.back() == ' ') linha.pop_back();
  // The search runs on the joined line, so a phrase the engine split over two lines is still
  // found. The known causes are tested before `foi_panico`, and so are named for ordinary errors
  // too.
  auto tem = [&](const char* t) { return linha.find(t) != std::string::npos; };
  if (tem("AppHash does not match AppHash after replay"))
    return "o estado da aplicação (app/estado.json) não corresponde aos blocos gravados pelo motor (motor: " + linha +
           ")";
  if (tem("height mismatch") || tem("StoreBlockHeight") || tem("StateBlockHeight") || tem("uncovered case"))
    return "os bancos do motor em data/ estão incompletos ou não correspondem entre si (motor: " + linha + ")";
  // An ordinary error returns the original argument, line breaks included, not the joined line.
  return foi_panico ? "falha interna do motor: " + linha : panico;
}

namespace {

// Same contract as status, but the text goes through TextoPanico, which needs to know whether it
// came from a panic.
Status statusMotor(char* erro, int panico) {
  if (erro == nullptr) return sucesso();
  std::string t = toma(erro);
  return Erro{TextoPanico(t, panico != 0)};
}

}  // namespace

Resultado<No> No::Cria(const Configuracao& cfg, const Validador& pv, const ChaveNo& chave, const Logger& log,
                       Aplicacao& app) {
  // Registered first, so that a call the engine makes while the node is being created finds the
  // application. There is one registration per process: a second Cria redirects the calls of an
  // earlier node as well, and a failed creation does not undo it.
  conectaAplicacao(&app);
  uint64_t h = 0;
  int panico = 0;
  auto s = statusMotor(nuvmotor_no_cria(cfg.handle(), pv.h.get(), chave.h.get(), log.handle(), &h, &panico), panico);
  if (!s) return s.erro();
  No n;
  n.h_ = Handle(h);
  return n;
}

Status No::Inicia() {
  int panico = 0;
  return statusMotor(nuvmotor_no_inicia(h_.get(), &panico), panico);
}
// Uses the plain status, so an error on stopping reaches the caller in the engine's own words.
Status No::Para() { return status(nuvmotor_no_para(h_.get())); }
void No::Espera() { nuvmotor_no_espera(h_.get()); }

}  // namespace nuv::motor
