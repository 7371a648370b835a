// The sorted map of the ledger's records, keyed by byte order.
//
// Reading looks like std::map (find, ordered iteration, lower_bound, size),
// but an entry reached by reading is always const: every change goes through
// an explicit call (altera, garante, insere, apaga, apagaSe), so a state that
// shares its entries with another one can copy just what a change touches,
// and a pass that reads every entry copies nothing.
//
// A reference returned by a changing call stays valid until that entry is
// removed, the map is cleared, or the map (or the state holding it) is
// written or copied; take it again after any of those.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nuv {

template <class V>
class Mapa {
  using Base = std::map<std::string, V, std::less<>>;

 public:
  using key_type = std::string;
  using mapped_type = V;

  // What iteration yields: the key and the value, both read-only.
  struct Entrada {
    const std::string& first;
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
    Entrada operator*() const { return Entrada{it_->first, it_->second}; }
    Seta operator->() const { return Seta{**this}; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      auto c = *this;
      ++it_;
      return c;
    }
    const_iterator& operator--() {
      --it_;
      return *this;
    }
    const_iterator operator--(int) {
      auto c = *this;
      --it_;
      return c;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }

   private:
    friend class Mapa;
    explicit const_iterator(typename Base::const_iterator it) : it_(it) {}
    typename Base::const_iterator it_;
  };
  using iterator = const_iterator;

  Mapa() = default;
  Mapa(std::initializer_list<std::pair<const std::string, V>> l) : m_(l) {}

  // Like a map that was never made, it is written as null while `nulo` is
  // set and it is empty; a record that must write {} for an empty map calls
  // cria() when it is made.
  bool nulo = true;
  void cria() { nulo = false; }
  bool ehNulo() const { return nulo && m_.empty(); }

  // Reading.
  const_iterator begin() const { return const_iterator(m_.begin()); }
  const_iterator end() const { return const_iterator(m_.end()); }
  const_iterator find(std::string_view k) const { return const_iterator(m_.find(k)); }
  const_iterator lower_bound(std::string_view k) const { return const_iterator(m_.lower_bound(k)); }
  const_iterator upper_bound(std::string_view k) const { return const_iterator(m_.upper_bound(k)); }
  bool contains(std::string_view k) const { return m_.find(k) != m_.end(); }
  size_t count(std::string_view k) const { return contains(k) ? 1 : 0; }
  size_t size() const { return m_.size(); }
  bool empty() const { return m_.empty(); }
  // The value under k, which must exist.
  const V& at(std::string_view k) const {
    const V* v = busca(k);
    if (!v) std::abort();
    return *v;
  }
  // The value under k, or nullptr.
  const V* busca(std::string_view k) const {
    auto it = m_.find(k);
    return it == m_.end() ? nullptr : &it->second;
  }

  // Changing.
  // The value under k, which must exist (a missing key is a program error).
  V& altera(std::string_view k) {
    auto it = m_.find(k);
    if (it == m_.end()) std::abort();
    return it->second;
  }
  // The value under k, or nullptr when there is none.
  V* alteraSe(std::string_view k) {
    auto it = m_.find(k);
    return it == m_.end() ? nullptr : &it->second;
  }
  // The value under k, inserted value-initialised when absent. Fastest when
  // k sorts after every key already present (reading a sorted text).
  V& garante(std::string_view k) {
    if (m_.empty() || m_.rbegin()->first < k)
      return m_.emplace_hint(m_.end(), std::piecewise_construct, std::forward_as_tuple(k), std::tuple<>())->second;
    auto it = m_.find(k);
    if (it != m_.end()) return it->second;
    return m_.emplace(std::piecewise_construct, std::forward_as_tuple(k), std::tuple<>()).first->second;
  }
  // Stores v under k, replacing what was there.
  V& insere(std::string_view k, V v) {
    V& r = garante(k);
    r = std::move(v);
    return r;
  }
  // Removes k; false when it was absent.
  bool apaga(std::string_view k) {
    auto it = m_.find(k);
    if (it == m_.end()) return false;
    m_.erase(it);
    return true;
  }
  // Removes, in ascending key order, every entry for which
  // apagar(key, value) holds; gives how many went.
  template <class F>
  size_t apagaSe(F apagar) {
    size_t n = 0;
    for (auto it = m_.begin(); it != m_.end();) {
      if (apagar(std::as_const(it->first), std::as_const(it->second))) {
        it = m_.erase(it);
        ++n;
      } else {
        ++it;
      }
    }
    return n;
  }
  // Empties the map; `nulo` is left as it is.
  void clear() { m_.clear(); }

  bool operator==(const Mapa& o) const { return m_ == o.m_ && ehNulo() == o.ehNulo(); }

 private:
  Base m_;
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
    const std::string k = e.first;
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
