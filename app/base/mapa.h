// The sorted map of the ledger's records, keyed by byte order.
//
// Reading looks like std::map (find, ordered iteration, lower_bound, size),
// but an entry reached by reading is always const: every change goes through
// an explicit call (altera, garante, insere, apaga, apagaSe), so a state that
// shares its entries with another one can copy just what a change touches,
// and a pass that reads every entry copies nothing.
//
// Underneath is a persistent B+tree. Copying a map shares its root; nodes and
// entries carry reference counts, and a changing call copies, on the way down
// to its entry, each node that another map still holds, then the entry
// itself when it is shared. So a copy costs O(1) and a block then pays for
// what it changes. Each entry lives in its own allocation and leaves hold
// pointers to them, so an entry does not move when its neighbours do.
//
// A reference returned by a changing call stays valid until that entry is
// removed, the map is cleared, or the map (or the state holding it) is
// written or copied; take it again after any of those. A reference or pointer
// obtained by reading may still show the entry as it was before a later
// changing call on the same entry (the change may go to a fresh copy of a
// shared entry): read it again after changing it.
//
// Leaves also cache the JSON text of their entries (filled by the writer,
// dropped by any change), and nodes remember when their entries are known to
// be in the form a JSON round trip gives (see copia.h). Both are caches of the
// contents: they never change what the map holds. Like the rest of the state,
// a map and every map sharing nodes with it are used by one thread at a time.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace nuv {

// The JSON text of a leaf's entries, "key":value pairs joined by commas, and
// where each entry ends. Never changed once built. One allocation: these
// fields, the entries' ends, then the text.
class TextoFolha {
 public:
  static constexpr uint32_t kMaxEntradas = 32;
  struct Solta {
    void operator()(const TextoFolha* t) const { ::operator delete(const_cast<TextoFolha*>(t)); }
  };
  using Ptr = std::unique_ptr<const TextoFolha, Solta>;

  // The text of n entries, entry i ending at fim[i]; none (nothing cached)
  // when the text is too long for 32-bit offsets.
  static Ptr cria(std::string_view texto, const uint32_t* fim, uint32_t n, unsigned opcoes) {
    if (texto.size() > UINT32_MAX || n > kMaxEntradas) return nullptr;
    void* p = ::operator new(sizeof(TextoFolha) + n * sizeof(uint32_t) + texto.size());
    auto* t = new (p) TextoFolha(n, uint32_t(texto.size()), opcoes);
    std::memcpy(t->fins(), fim, n * sizeof(uint32_t));
    std::memcpy(t->bytes(), texto.data(), texto.size());
    return Ptr(t);
  }
  std::string_view texto() const { return std::string_view(bytes(), tamanho_); }
  std::string_view entrada(uint32_t i) const {
    const uint32_t ini = i == 0 ? 0 : fim(i - 1) + 1;
    return texto().substr(ini, fim(i) - ini);
  }
  unsigned opcoes() const { return opcoes_; }

 private:
  TextoFolha(uint32_t n, uint32_t tamanho, unsigned opcoes) : n_(n), tamanho_(tamanho), opcoes_(opcoes) {}
  uint32_t fim(uint32_t i) const {
    uint32_t v;
    std::memcpy(&v, fins() + i * sizeof(uint32_t), sizeof v);
    return v;
  }
  char* fins() { return reinterpret_cast<char*>(this + 1); }
  const char* fins() const { return reinterpret_cast<const char*>(this + 1); }
  char* bytes() { return fins() + n_ * sizeof(uint32_t); }
  const char* bytes() const { return fins() + n_ * sizeof(uint32_t); }
  uint32_t n_, tamanho_;
  unsigned opcoes_;
};

template <class V>
class Mapa {
 public:
  using key_type = std::string;
  using mapped_type = V;

  // Widest leaf and widest inner node; a node below a quarter of that is
  // merged with or refilled from a neighbour.
  static constexpr uint32_t kFolha = 32;
  static constexpr uint32_t kInterno = 32;
  static constexpr uint32_t kMinFolha = kFolha / 4;
  static constexpr uint32_t kMinInterno = kInterno / 4;

  // One entry: value, the number of leaves that hold it, and the key's
  // bytes stored right after them in the same allocation (most keys are
  // addresses, too long for a string's inline buffer: one allocation per
  // entry instead of two). The two counts are 16 bits so that an account and
  // its address fit the allocator's 128-byte size class: a key of 65535 bytes
  // or more is marked kLonga and carries its 32-bit length before its bytes,
  // and a leaf that would share an entry more than kMaxRefs times copies it.
  class Item {
   public:
    static constexpr uint16_t kMaxRefs = UINT16_MAX;
    V valor{};
    uint16_t refs = 1;

    static Item* cria(std::string_view k) { return constroi(k, nullptr); }
    static Item* copia(const Item& o) { return constroi(o.chave(), &o); }
    static void destroi(Item* it) {
      it->~Item();
      ::operator delete(static_cast<void*>(it));
    }
    std::string_view chave() const {
      const char* b = bytes();
      if (tamanho_ != kLonga) [[likely]]
        return std::string_view(b, tamanho_);
      uint32_t n;
      std::memcpy(&n, b, sizeof n);
      return std::string_view(b + sizeof n, n);
    }

   private:
    static constexpr uint16_t kLonga = UINT16_MAX;
    // Where the key starts: right after tamanho_, inside the object's tail
    // padding when it has some. The members before it are laid out in
    // declaration order from offset 0, so this is their end.
    static constexpr size_t kCabeca = (sizeof(V) + alignof(uint16_t) - 1) / alignof(uint16_t) * alignof(uint16_t) +
                                      2 * sizeof(uint16_t);

    Item() = default;
    Item(const Item& o) : valor(o.valor) {}
    ~Item() = default;
    // Room for the entry and the key k, then the entry built in it (a copy
    // of modelo's value, when given) and the key's bytes put after it.
    static Item* constroi(std::string_view k, const Item* modelo) {
      if (k.size() > UINT32_MAX) throw std::length_error("chave longa demais");
      const bool longa = k.size() >= kLonga;
      const size_t extra = longa ? sizeof(uint32_t) + k.size() : k.size();
      void* p = ::operator new(std::max(sizeof(Item), kCabeca + extra));
      Item* it;
      try {
        it = modelo ? new (p) Item(*modelo) : new (p) Item();
      } catch (...) {
        ::operator delete(p);
        throw;
      }
      assert(reinterpret_cast<char*>(&it->tamanho_ + 1) == it->bytes());
      char* b = it->bytes();
      if (longa) {
        it->tamanho_ = kLonga;
        const uint32_t n = uint32_t(k.size());
        std::memcpy(b, &n, sizeof n);
        b += sizeof n;
      } else {
        it->tamanho_ = uint16_t(k.size());
      }
      std::memcpy(b, k.data(), k.size());
      return it;
    }
    char* bytes() { return reinterpret_cast<char*>(this) + kCabeca; }
    const char* bytes() const { return reinterpret_cast<const char*>(this) + kCabeca; }
    uint16_t tamanho_ = 0;
  };

  struct No {
    uint32_t refs = 1;
    uint32_t n = 0;  // entries of a leaf, children of an inner node
    bool folha;
    mutable bool normal = false;  // every entry below is known to be in normal form
    explicit No(bool f) : folha(f) {}
  };

  // A leaf: its entries in key order and the cached JSON text of them. An
  // entry whose value changed since has its bit in sujos; adding or
  // removing entries drops the text. An entry known to be in normal form
  // has its bit in normais.
  struct Folha : No {
    Folha() : No(true) {}
    mutable uint32_t normais = 0;
    Item* itens[kFolha];
    mutable TextoFolha::Ptr json;
    mutable uint32_t sujos = 0;
    static_assert(kFolha <= 32 && kFolha <= TextoFolha::kMaxEntradas);

    uint32_t size() const { return this->n; }
    std::string_view chave(uint32_t i) const { return itens[i]->chave(); }
    const V& valor(uint32_t i) const { return itens[i]->valor; }
  };

  // An inner node: chaves[i] separates filhos[i] (keys below it) from
  // filhos[i + 1] (keys at or above it).
  struct Interno : No {
    Interno() : No(false) {}
    std::string chaves[kInterno - 1];
    No* filhos[kInterno];
  };

  // What iteration yields: the key and the value, both read-only. The key
  // views the entry's own bytes: it lives as long as the entry.
  struct Entrada {
    std::string_view first;
    const V& second;
  };

  class const_iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = Entrada;
    using reference = Entrada;
    using iterator_category = std::bidirectional_iterator_tag;

    struct Seta {
      Entrada e;
      const Entrada* operator->() const { return &e; }
    };

    const_iterator() = default;
    Entrada operator*() const { return Entrada{f_->itens[i_]->chave(), f_->itens[i_]->valor}; }
    Seta operator->() const { return Seta{**this}; }
    const_iterator& operator++() {
      if (++i_ == f_->n) *this = m_->folhaSeguinte(f_);
      return *this;
    }
    const_iterator operator++(int) {
      auto c = *this;
      ++*this;
      return c;
    }
    const_iterator& operator--() {
      if (f_ == nullptr || i_ == 0)
        *this = m_->folhaAnterior(f_);
      else
        --i_;
      return *this;
    }
    const_iterator operator--(int) {
      auto c = *this;
      --*this;
      return c;
    }
    bool operator==(const const_iterator& o) const { return f_ == o.f_ && i_ == o.i_; }

   private:
    friend class Mapa;
    const_iterator(const Mapa* m, const Folha* f, uint32_t i) : m_(m), f_(f), i_(i) {}
    const Mapa* m_ = nullptr;
    const Folha* f_ = nullptr;  // nullptr at the end
    uint32_t i_ = 0;
  };
  using iterator = const_iterator;

  Mapa() = default;
  Mapa(std::initializer_list<std::pair<const std::string, V>> l) {
    for (const auto& [k, v] : l) insere(k, v);
  }
  Mapa(const Mapa& o) : nulo(o.nulo), raiz_(o.raiz_), n_(o.n_) {
    if (raiz_) ++raiz_->refs;
  }
  Mapa(Mapa&& o) noexcept : nulo(o.nulo), raiz_(o.raiz_), n_(o.n_) {
    o.raiz_ = nullptr;
    o.n_ = 0;
  }
  Mapa& operator=(const Mapa& o) {
    if (this != &o) {
      if (o.raiz_) ++o.raiz_->refs;
      solta(raiz_);
      raiz_ = o.raiz_;
      n_ = o.n_;
      nulo = o.nulo;
    }
    return *this;
  }
  Mapa& operator=(Mapa&& o) noexcept {
    if (this != &o) {
      solta(raiz_);
      raiz_ = o.raiz_;
      n_ = o.n_;
      nulo = o.nulo;
      o.raiz_ = nullptr;
      o.n_ = 0;
    }
    return *this;
  }
  ~Mapa() { solta(raiz_); }

  // Like a map that was never made, it is written as null while `nulo` is
  // set and it is empty; a record that must write {} for an empty map calls
  // cria() when it is made.
  bool nulo = true;
  void cria() { nulo = false; }
  bool ehNulo() const { return nulo && n_ == 0; }

  // Reading.
  const_iterator begin() const {
    if (!raiz_) return end();
    const No* x = raiz_;
    while (!x->folha) x = static_cast<const Interno*>(x)->filhos[0];
    return const_iterator(this, static_cast<const Folha*>(x), 0);
  }
  const_iterator end() const { return const_iterator(this, nullptr, 0); }
  const_iterator find(std::string_view k) const {
    auto it = lower_bound(k);
    return it != end() && it->first == k ? it : end();
  }
  const_iterator lower_bound(std::string_view k) const { return limite(k, false); }
  const_iterator upper_bound(std::string_view k) const { return limite(k, true); }
  bool contains(std::string_view k) const { return busca(k) != nullptr; }
  size_t count(std::string_view k) const { return contains(k) ? 1 : 0; }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  // The value under k, which must exist.
  const V& at(std::string_view k) const {
    const V* v = busca(k);
    if (!v) std::abort();
    return *v;
  }
  // The value under k, or nullptr.
  const V* busca(std::string_view k) const {
    if (!raiz_) return nullptr;
    const No* x = raiz_;
    while (!x->folha) {
      auto* in = static_cast<const Interno*>(x);
      x = in->filhos[filho(in, k)];
    }
    auto* f = static_cast<const Folha*>(x);
    uint32_t i = posicao(f, k);
    return i < f->n && f->itens[i]->chave() == k ? &f->itens[i]->valor : nullptr;
  }

  // Changing.
  // The value under k, which must exist (a missing key is a program error).
  V& altera(std::string_view k) {
    V* v = alteraSe(k);
    if (!v) std::abort();
    return *v;
  }
  // The value under k, or nullptr when there is none.
  V* alteraSe(std::string_view k) {
    if (!busca(k)) return nullptr;
    return &garante(k);
  }
  // The value under k, inserted value-initialised when absent.
  V& garante(std::string_view k) { return garanteItem<false>(k)->valor; }
  // Inserts keys that usually arrive in ascending order, as a map being read
  // does. It keeps the largest key and the last leaf: a key above that key
  // is appended to that leaf without a search, and only a full leaf takes
  // the way down the tree. Any other key takes the general path. While it
  // lives, the map is changed only through it and is not copied (it views
  // the largest entry's key and writes to the last leaf in place).
  class EmOrdem {
   public:
    explicit EmOrdem(Mapa& m) : m_(m) {
      if (!m_.raiz_) return;
      const Folha* f = m_.ultimaFolha();
      maior_ = f->itens[f->n - 1]->chave();
    }
    // The value under k, inserted value-initialised when absent; novo tells
    // whether it was.
    V& garante(std::string_view k, bool& novo) {
      const bool acima = !m_.raiz_ || maior_ < k;
      if (acima && ultima_ && ultima_->n < kFolha) {
        assert(ultima_ == m_.ultimaFolha() && ultima_->refs == 1);
        // Appended in place: the leaf is this map's own and k goes last.
        Item* it = Item::cria(k);
        ultima_->itens[ultima_->n++] = it;
        ++m_.n_;
        novo = true;
        maior_ = it->chave();
        return it->valor;
      }
      const size_t antes = m_.n_;
      Item* it = acima ? m_.garanteItem<true>(k) : m_.garanteItem<false>(k);
      novo = m_.n_ != antes;
      if (!(k < maior_)) maior_ = it->chave();
      // Going down the right edge made every node on it this map's own,
      // dropped the last leaf's text and cleared the nodes' normal marks:
      // appending to that leaf now needs none of that again.
      ultima_ = acima ? m_.ultimaFolha() : nullptr;
      return it->valor;
    }

   private:
    Mapa& m_;
    std::string_view maior_;
    Folha* ultima_ = nullptr;
  };
  // Stores v under k, replacing what was there.
  V& insere(std::string_view k, V v) {
    V& r = garante(k);
    r = std::move(v);
    return r;
  }
  // Removes k; false when it was absent.
  bool apaga(std::string_view k) {
    if (!busca(k)) return false;
    apagaEm(raiz_, k);
    --n_;
    if (!raiz_->folha && raiz_->n == 1) {
      auto* in = static_cast<Interno*>(raiz_);
      No* filho = in->filhos[0];
      in->n = 0;
      delete in;
      raiz_ = filho;
    } else if (raiz_->folha && raiz_->n == 0) {
      delete static_cast<Folha*>(raiz_);
      raiz_ = nullptr;
    }
    return true;
  }
  // Removes, in ascending key order, every entry for which
  // apagar(key, value) holds; gives how many went. Leaves without such an
  // entry are only read.
  template <class F>
  size_t apagaSe(F apagar) {
    size_t n = 0;
    for (auto it = begin(); it != end();) {
      auto e = *it;
      if (!apagar(std::as_const(e.first), std::as_const(e.second))) {
        ++it;
        continue;
      }
      const std::string k(e.first);
      apaga(k);
      ++n;
      it = lower_bound(k);
    }
    return n;
  }
  // Empties the map; `nulo` is left as it is.
  void clear() {
    solta(raiz_);
    raiz_ = nullptr;
    n_ = 0;
  }

  bool operator==(const Mapa& o) const {
    if (n_ != o.n_ || ehNulo() != o.ehNulo()) return false;
    if (raiz_ == o.raiz_) return true;
    for (auto a = begin(), b = o.begin(); a != end(); ++a, ++b)
      if (a->first != b->first || !(a->second == b->second)) return false;
    return true;
  }

  // Visits the leaves in key order: f(const Folha&). For the JSON writer.
  template <class F>
  void paraCadaFolha(F&& f) const {
    if (raiz_) visita(raiz_, f);
  }

  // Makes this map, which must be empty, hold what src holds in normal form:
  // the form a JSON round trip gives. ehNormal(value) tells whether a value
  // already is in that form, normaliza(src value, fresh value) builds it.
  // Nodes and entries already in normal form are shared with src, and what
  // is learnt about src is remembered in it. Gives false, leaving this map
  // empty, when a key that is not valid UTF-8 needs replacing (the keys may
  // then collide or change order, and the caller copies entry by entry).
  // Whether every entry (key and value) is in normal form; remembers what it
  // learns.
  template <class Normal, class ChaveValida>
  bool conferidoNormal(Normal ehNormal, ChaveValida chaveValida) const {
    return !raiz_ || confere(raiz_, ehNormal, chaveValida);
  }
  template <class Normal, class Normaliza, class ChaveValida>
  bool adotaNormal(const Mapa& src, Normal ehNormal, Normaliza normaliza, ChaveValida chaveValida) {
    clear();
    if (!src.raiz_) return true;
    if (!confere(src.raiz_, ehNormal, chaveValida)) {
      if (!chavesValidas(src.raiz_, chaveValida)) return false;
    }
    raiz_ = src.raiz_;
    ++raiz_->refs;
    n_ = src.n_;
    corrige(raiz_, normaliza);
    return true;
  }

 private:
  struct Divisao {
    No* direita = nullptr;
    std::string separador;
  };

  // Index of the child of in that holds k.
  static uint32_t filho(const Interno* in, std::string_view k) {
    uint32_t lo = 0, hi = in->n - 1;  // separators [0, n-1)
    while (lo < hi) {
      uint32_t m = (lo + hi) / 2;
      if (std::string_view(in->chaves[m]) <= k)
        lo = m + 1;
      else
        hi = m;
    }
    return lo;
  }
  // First entry of f whose key is not below k.
  static uint32_t posicao(const Folha* f, std::string_view k) {
    uint32_t lo = 0, hi = f->n;
    while (lo < hi) {
      uint32_t m = (lo + hi) / 2;
      if (f->itens[m]->chave() < k)
        lo = m + 1;
      else
        hi = m;
    }
    return lo;
  }

  const_iterator limite(std::string_view k, bool acima) const {
    if (!raiz_) return end();
    const No* x = raiz_;
    while (!x->folha) {
      auto* in = static_cast<const Interno*>(x);
      x = in->filhos[filho(in, k)];
    }
    auto* f = static_cast<const Folha*>(x);
    uint32_t i = posicao(f, k);
    if (acima && i < f->n && f->itens[i]->chave() == k) ++i;
    if (i < f->n) return const_iterator(this, f, i);
    return folhaSeguinte(f);
  }

  // The first entry of the leaf after f, or end().
  const_iterator folhaSeguinte(const Folha* f) const {
    std::string_view k = f->itens[f->n - 1]->chave();
    const No* x = raiz_;
    const No* irmao = nullptr;
    while (!x->folha) {
      auto* in = static_cast<const Interno*>(x);
      uint32_t c = filho(in, k);
      if (c + 1 < in->n) irmao = in->filhos[c + 1];
      x = in->filhos[c];
    }
    if (!irmao) return end();
    while (!irmao->folha) irmao = static_cast<const Interno*>(irmao)->filhos[0];
    return const_iterator(this, static_cast<const Folha*>(irmao), 0);
  }
  // The last entry of the leaf before f (of the last leaf when f is null).
  const_iterator folhaAnterior(const Folha* f) const {
    const No* irmao = nullptr;
    if (f == nullptr) {
      irmao = raiz_;
    } else {
      std::string_view k = f->itens[0]->chave();
      const No* x = raiz_;
      while (!x->folha) {
        auto* in = static_cast<const Interno*>(x);
        uint32_t c = filho(in, k);
        if (c > 0) irmao = in->filhos[c - 1];
        x = in->filhos[c];
      }
    }
    if (!irmao) std::abort();  // before begin()
    while (!irmao->folha) {
      auto* in = static_cast<const Interno*>(irmao);
      irmao = in->filhos[in->n - 1];
    }
    auto* g = static_cast<const Folha*>(irmao);
    return const_iterator(this, g, g->n - 1);
  }

  // The entry, held by one more leaf; a copy of it once it is held by as
  // many leaves as its count can tell.
  static Item* compartilha(Item* it) {
    if (it->refs == Item::kMaxRefs) return Item::copia(*it);
    ++it->refs;
    return it;
  }
  static void soltaItem(Item* it) {
    if (--it->refs == 0) Item::destroi(it);
  }
  static void solta(No* x) {
    if (!x || --x->refs > 0) return;
    if (x->folha) {
      auto* f = static_cast<Folha*>(x);
      for (uint32_t i = 0; i < f->n; ++i) soltaItem(f->itens[i]);
      delete f;
    } else {
      auto* in = static_cast<Interno*>(x);
      for (uint32_t i = 0; i < in->n; ++i) solta(in->filhos[i]);
      delete in;
    }
  }

  // Makes the node in slot this map's own, copying it when shared; the
  // caller is about to change it.
  static void unico(No*& slot) {
    No* x = slot;
    if (x->refs > 1) {
      if (x->folha) {
        auto* f = static_cast<Folha*>(x);
        auto* c = new Folha();
        try {
          for (; c->n < f->n; ++c->n) c->itens[c->n] = compartilha(f->itens[c->n]);
        } catch (...) {
          while (c->n > 0) soltaItem(c->itens[--c->n]);
          delete c;
          throw;
        }
        c->normais = f->normais;
        // The text goes with the copy, which is the one written next (a
        // block's state, not the committed one it came from): the old text
        // is freed as soon as the copy's is rebuilt, instead of both living
        // until the commit. The original is rewritten in full if it is ever
        // written again.
        c->json = std::move(f->json);
        c->sujos = std::exchange(f->sujos, 0u);
        slot = c;
      } else {
        auto* in = static_cast<Interno*>(x);
        auto* c = new Interno();
        c->n = in->n;
        for (uint32_t i = 0; i < in->n; ++i) {
          c->filhos[i] = in->filhos[i];
          ++c->filhos[i]->refs;
        }
        for (uint32_t i = 0; i + 1 < in->n; ++i) c->chaves[i] = in->chaves[i];
        slot = c;
      }
      --x->refs;
    }
    slot->normal = false;
  }
  // The leaf's entries were added, removed or moved: what it knew of them
  // by position is gone.
  static void semTexto(Folha* f) {
    f->json.reset();
    f->sujos = 0;
    f->normais = 0;
  }

  // The leaf of the largest key; the map is not empty.
  Folha* ultimaFolha() {
    No* x = raiz_;
    while (!x->folha) {
      auto* in = static_cast<Interno*>(x);
      x = in->filhos[in->n - 1];
    }
    return static_cast<Folha*>(x);
  }

  // The entry under k, this map's own, inserted when absent. AoFim: k is
  // above every key (or the map is empty).
  template <bool AoFim>
  Item* garanteItem(std::string_view k) {
    if (!raiz_) raiz_ = new Folha();
    Divisao d;
    Item** it = garanteEm<AoFim>(raiz_, k, d);
    if (d.direita) {
      auto* r = new Interno();
      r->filhos[0] = raiz_;
      r->filhos[1] = d.direita;
      r->chaves[0] = std::move(d.separador);
      r->n = 2;
      raiz_ = r;
    }
    Item*& item = *it;
    if (item->refs > 1) {
      Item* novo = Item::copia(*item);
      --item->refs;
      item = novo;
    }
    return item;
  }

  // Finds or inserts k below slot (already this map's own or about to be);
  // sets d when the node split. Gives the leaf slot of the entry.
  // borda: slot is on the right edge of the tree, where keys read in
  // ascending order arrive; a node split there keeps the left part full.
  // AoFim: k is above every key, so it goes last at every level.
  template <bool AoFim>
  Item** garanteEm(No*& slot, std::string_view k, Divisao& d, bool borda = true) {
    if (slot->folha) {
      auto* f = static_cast<Folha*>(slot);
      uint32_t i = AoFim ? f->n : posicao(f, k);
      if (!AoFim && i < f->n && f->itens[i]->chave() == k) {
        unico(slot);
        f = static_cast<Folha*>(slot);
        f->sujos |= uint32_t(1) << i;
        f->normais &= ~(uint32_t(1) << i);
        return &f->itens[i];
      }
      unico(slot);
      f = static_cast<Folha*>(slot);
      semTexto(f);
      Item* novo = Item::cria(k);
      ++n_;
      if (f->n < kFolha) return insereNaFolha(f, i, novo);
      auto* dir = new Folha();
      d.direita = dir;
      if (borda && i == f->n) {
        dir->itens[0] = novo;
        dir->n = 1;
        d.separador = novo->chave();
        return &dir->itens[0];
      }
      // Split: the upper half goes to a new leaf on the right.
      const uint32_t fica = kFolha / 2;
      dir->n = f->n - fica;
      std::memcpy(dir->itens, f->itens + fica, dir->n * sizeof(Item*));
      f->n = fica;
      Item** r = i <= fica ? insereNaFolha(f, i, novo) : insereNaFolha(dir, i - fica, novo);
      d.separador = dir->itens[0]->chave();
      return r;
    }
    unico(slot);
    auto* in = static_cast<Interno*>(slot);
    uint32_t c = AoFim ? in->n - 1 : filho(in, k);
    Divisao sub;
    const bool naBorda = borda && c + 1 == in->n;
    Item** r = garanteEm<AoFim>(in->filhos[c], k, sub, naBorda);
    if (!sub.direita) return r;
    if (in->n < kInterno) {
      insereNoInterno(in, c, std::move(sub));
      return r;
    }
    // Split the inner node; the separator at the cut moves up.
    auto* dir = new Interno();
    const uint32_t fica = naBorda ? kInterno - 1 : kInterno / 2;
    dir->n = in->n - fica;
    std::memcpy(dir->filhos, in->filhos + fica, dir->n * sizeof(No*));
    for (uint32_t i = 0; i + 1 < dir->n; ++i) dir->chaves[i] = std::move(in->chaves[fica + i]);
    d.separador = std::move(in->chaves[fica - 1]);
    in->n = fica;
    if (c < fica)
      insereNoInterno(in, c, std::move(sub));
    else
      insereNoInterno(dir, c - fica, std::move(sub));
    d.direita = dir;
    return r;
  }
  static Item** insereNaFolha(Folha* f, uint32_t i, Item* novo) {
    std::memmove(f->itens + i + 1, f->itens + i, (f->n - i) * sizeof(Item*));
    f->itens[i] = novo;
    ++f->n;
    return &f->itens[i];
  }
  // Puts the right half of a split child c after it.
  static void insereNoInterno(Interno* in, uint32_t c, Divisao&& sub) {
    std::memmove(in->filhos + c + 2, in->filhos + c + 1, (in->n - c - 1) * sizeof(No*));
    for (uint32_t i = in->n - 1; i > c; --i) in->chaves[i] = std::move(in->chaves[i - 1]);
    in->filhos[c + 1] = sub.direita;
    in->chaves[c] = std::move(sub.separador);
    ++in->n;
  }

  // Removes k, which is present, below slot.
  void apagaEm(No*& slot, std::string_view k) {
    unico(slot);
    if (slot->folha) {
      auto* f = static_cast<Folha*>(slot);
      semTexto(f);
      uint32_t i = posicao(f, k);
      soltaItem(f->itens[i]);
      std::memmove(f->itens + i, f->itens + i + 1, (f->n - i - 1) * sizeof(Item*));
      --f->n;
      return;
    }
    auto* in = static_cast<Interno*>(slot);
    uint32_t c = filho(in, k);
    apagaEm(in->filhos[c], k);
    No* x = in->filhos[c];
    if (x->n >= (x->folha ? kMinFolha : kMinInterno)) return;
    if (in->n < 2) return;  // a lone child is lifted by the caller at the root
    // Refill from or merge with a neighbour: the pair (e, e + 1).
    uint32_t e = c > 0 ? c - 1 : c;
    unico(in->filhos[e]);
    unico(in->filhos[e + 1]);
    if (x->folha)
      equilibraFolhas(in, e);
    else
      equilibraInternos(in, e);
  }
  static void removeFilho(Interno* in, uint32_t e) {
    // Drops child e + 1 and the separator before it.
    std::memmove(in->filhos + e + 1, in->filhos + e + 2, (in->n - e - 2) * sizeof(No*));
    for (uint32_t i = e; i + 2 < in->n; ++i) in->chaves[i] = std::move(in->chaves[i + 1]);
    --in->n;
    in->chaves[in->n - 1] = std::string();
  }
  static void equilibraFolhas(Interno* in, uint32_t e) {
    auto* a = static_cast<Folha*>(in->filhos[e]);
    auto* b = static_cast<Folha*>(in->filhos[e + 1]);
    semTexto(a);
    semTexto(b);
    const uint32_t total = a->n + b->n;
    if (total <= kFolha) {
      std::memcpy(a->itens + a->n, b->itens, b->n * sizeof(Item*));
      a->n = total;
      b->n = 0;
      delete b;
      removeFilho(in, e);
      return;
    }
    const uint32_t alvo = total / 2;
    if (a->n < alvo) {
      uint32_t m = alvo - a->n;
      std::memcpy(a->itens + a->n, b->itens, m * sizeof(Item*));
      std::memmove(b->itens, b->itens + m, (b->n - m) * sizeof(Item*));
      a->n += m;
      b->n -= m;
    } else {
      uint32_t m = a->n - alvo;
      std::memmove(b->itens + m, b->itens, b->n * sizeof(Item*));
      std::memcpy(b->itens, a->itens + alvo, m * sizeof(Item*));
      a->n -= m;
      b->n += m;
    }
    in->chaves[e] = b->itens[0]->chave();
  }
  static void equilibraInternos(Interno* in, uint32_t e) {
    auto* a = static_cast<Interno*>(in->filhos[e]);
    auto* b = static_cast<Interno*>(in->filhos[e + 1]);
    const uint32_t total = a->n + b->n;
    if (total <= kInterno) {
      a->chaves[a->n - 1] = std::move(in->chaves[e]);
      for (uint32_t i = 0; i < b->n; ++i) a->filhos[a->n + i] = b->filhos[i];
      for (uint32_t i = 0; i + 1 < b->n; ++i) a->chaves[a->n + i] = std::move(b->chaves[i]);
      a->n = total;
      b->n = 0;
      delete b;
      removeFilho(in, e);
      return;
    }
    const uint32_t alvo = total / 2;
    while (a->n < alvo) {  // rotate left through the separator
      a->chaves[a->n - 1] = std::move(in->chaves[e]);
      a->filhos[a->n] = b->filhos[0];
      ++a->n;
      in->chaves[e] = std::move(b->chaves[0]);
      std::memmove(b->filhos, b->filhos + 1, (b->n - 1) * sizeof(No*));
      for (uint32_t i = 0; i + 2 < b->n; ++i) b->chaves[i] = std::move(b->chaves[i + 1]);
      --b->n;
      b->chaves[b->n - 1] = std::string();
    }
    while (a->n > alvo) {  // rotate right
      std::memmove(b->filhos + 1, b->filhos, b->n * sizeof(No*));
      for (uint32_t i = b->n - 1; i > 0; --i) b->chaves[i] = std::move(b->chaves[i - 1]);
      b->chaves[0] = std::move(in->chaves[e]);
      b->filhos[0] = a->filhos[a->n - 1];
      ++b->n;
      in->chaves[e] = std::move(a->chaves[a->n - 2]);
      a->chaves[a->n - 2] = std::string();
      --a->n;
    }
  }

  template <class F>
  static void visita(const No* x, F& f) {
    if (x->folha) {
      f(*static_cast<const Folha*>(x));
      return;
    }
    auto* in = static_cast<const Interno*>(x);
    for (uint32_t i = 0; i < in->n; ++i) visita(in->filhos[i], f);
  }

  // Learns which entries below x are in normal form; true when all are.
  template <class Normal, class ChaveValida>
  static bool confere(const No* x, Normal& ehNormal, ChaveValida& chaveValida) {
    if (x->normal) return true;
    bool tudo = true;
    if (x->folha) {
      auto* f = static_cast<const Folha*>(x);
      for (uint32_t i = 0; i < f->n; ++i) {
        const uint32_t bit = uint32_t(1) << i;
        if (f->normais & bit) continue;
        const Item* it = f->itens[i];
        if (chaveValida(it->chave()) && ehNormal(it->valor))
          f->normais |= bit;
        else
          tudo = false;
      }
    } else {
      auto* in = static_cast<const Interno*>(x);
      for (uint32_t i = 0; i < in->n; ++i) tudo = confere(in->filhos[i], ehNormal, chaveValida) && tudo;
    }
    x->normal = tudo;
    return tudo;
  }
  template <class ChaveValida>
  static bool chavesValidas(const No* x, ChaveValida& chaveValida) {
    if (x->normal) return true;
    if (x->folha) {
      auto* f = static_cast<const Folha*>(x);
      for (uint32_t i = 0; i < f->n; ++i)
        if (!((f->normais >> i) & 1u) && !chaveValida(f->itens[i]->chave())) return false;
      return true;
    }
    auto* in = static_cast<const Interno*>(x);
    for (uint32_t i = 0; i < in->n; ++i)
      if (!chavesValidas(in->filhos[i], chaveValida)) return false;
    return true;
  }
  // Replaces, on this map's own path copies, each entry confere found out
  // of normal form by its normal form.
  template <class Normaliza>
  static void corrige(No*& slot, Normaliza& normaliza) {
    if (slot->normal) return;
    unico(slot);
    if (slot->folha) {
      auto* f = static_cast<Folha*>(slot);
      for (uint32_t i = 0; i < f->n; ++i) {
        const uint32_t bit = uint32_t(1) << i;
        if (f->normais & bit) continue;
        Item* it = f->itens[i];
        Item* novo = Item::cria(it->chave());
        normaliza(it->valor, novo->valor);
        soltaItem(it);
        f->itens[i] = novo;
        f->sujos |= bit;
        f->normais |= bit;
      }
    } else {
      auto* in = static_cast<Interno*>(slot);
      for (uint32_t i = 0; i < in->n; ++i) corrige(in->filhos[i], normaliza);
    }
    slot->normal = true;
  }

  No* raiz_ = nullptr;
  size_t n_ = 0;
};

// Visits the entries in ascending key order and calls mudar(key, value&) on
// each one for which deve(key, value) holds when its turn comes; only those
// entries are changed. Entries that mudar adds behind the current one are not
// visited.
template <class V, class P, class F>
void alteraOnde(Mapa<V>& m, P deve, F mudar) {
  for (auto it = m.begin(); it != m.end();) {
    auto e = *it;
    if (!deve(e.first, e.second)) {
      ++it;
      continue;
    }
    const std::string k(e.first);
    mudar(k, m.altera(k));
    it = m.upper_bound(k);
  }
}

// Maps of records hold optional values: a state read from JSON may carry an
// entry written as null. These give the record, or nullptr when the entry is
// missing or null.
template <class T>
const T* busca(const Mapa<std::optional<T>>& m, std::string_view k) {
  const std::optional<T>* v = m.busca(k);
  return v && *v ? &**v : nullptr;
}
template <class T>
T* altera(Mapa<std::optional<T>>& m, std::string_view k) {
  if (!busca(m, k)) return nullptr;
  return &*m.altera(k);
}

}  // namespace nuv
