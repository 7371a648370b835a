// An optional value kept on the heap: a record that most entries of a large
// map lack costs one pointer in each of them instead of its full size. It is
// a value like std::optional (copies are deep, equality compares contents)
// and offers the part of its interface the state code and the JSON layer use.
#pragma once

#include <memory>
#include <utility>

namespace nuv {

template <class T>
class Caixa {
 public:
  Caixa() = default;
  Caixa(const T& v) : p_(std::make_unique<T>(v)) {}  // NOLINT: implicit like std::optional
  Caixa(T&& v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT
  Caixa(const Caixa& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Caixa(Caixa&&) noexcept = default;
  Caixa& operator=(const Caixa& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Caixa& operator=(Caixa&&) noexcept = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }

  template <class... A>
  T& emplace(A&&... a) {
    p_ = std::make_unique<T>(std::forward<A>(a)...);
    return *p_;
  }
  void reset() { p_.reset(); }

  friend bool operator==(const Caixa& a, const Caixa& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace nuv
