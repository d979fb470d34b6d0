// A vector for members that most objects leave empty: one pointer while it is empty, its
// elements in a std::vector made on first need (and let go again once emptied).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

template <class T>
class CFVSparseVector {
 public:
  using Vector = std::vector<T>;
  using iterator = typename Vector::iterator;
  using const_iterator = typename Vector::const_iterator;

  CFVSparseVector() = default;
  CFVSparseVector(const CFVSparseVector& other) : m_p(Copy(other)) {}
  CFVSparseVector& operator=(const CFVSparseVector& other) {
    if (this != &other) m_p = Copy(other);
    return *this;
  }
  CFVSparseVector(CFVSparseVector&&) noexcept = default;
  CFVSparseVector& operator=(CFVSparseVector&&) noexcept = default;

  size_t size() const { return m_p ? m_p->size() : 0; }
  bool empty() const { return !m_p || m_p->empty(); }
  void clear() { m_p.reset(); }
  void push_back(const T& value) { Get().push_back(value); }
  void push_back(T&& value) { Get().push_back(std::move(value)); }
  void resize(size_t n) {
    if (n == 0) m_p.reset();
    else Get().resize(n);
  }
  void erase(iterator at) {
    m_p->erase(at);
    if (m_p->empty()) m_p.reset();
  }
  template <class F>
  void EraseIf(const F& f) {
    if (!m_p) return;
    std::erase_if(*m_p, f);
    if (m_p->empty()) m_p.reset();
  }
  // Iterators of an empty vector are value-initialised: equal, and never to be dereferenced.
  iterator begin() { return m_p ? m_p->begin() : iterator(); }
  iterator end() { return m_p ? m_p->end() : iterator(); }
  const_iterator begin() const { return m_p ? m_p->cbegin() : const_iterator(); }
  const_iterator end() const { return m_p ? m_p->cend() : const_iterator(); }
  T& operator[](size_t i) { return (*m_p)[i]; }
  const T& operator[](size_t i) const { return (*m_p)[i]; }
  operator const Vector&() const { return m_p ? *m_p : Empty(); }

 private:
  static std::unique_ptr<Vector> Copy(const CFVSparseVector& other) {
    return other.empty() ? nullptr : std::make_unique<Vector>(*other.m_p);
  }
  static const Vector& Empty() {
    static const Vector empty;
    return empty;
  }
  Vector& Get() {
    if (!m_p) m_p = std::make_unique<Vector>();
    return *m_p;
  }
  std::unique_ptr<Vector> m_p;
};

// A vector of pointers for members that as a rule hold no element or one: that one in place, more
// in a std::vector made on need (and let go again once one is left). One pointer in size: a
// vector's address is kept with its lowest bit set, which no element's address has.
template <class T>
class CFVPointerVector {
 public:
  using Vector = std::vector<T*>;

  CFVPointerVector() = default;
  CFVPointerVector(const CFVPointerVector& other) { Assign(other); }
  CFVPointerVector& operator=(const CFVPointerVector& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  ~CFVPointerVector() { Reset(); }

  size_t size() const { return IsMany() ? Many()->size() : m_pOne != nullptr ? 1 : 0; }
  bool empty() const { return size() == 0; }
  T* operator[](size_t i) const { return IsMany() ? (*Many())[i] : m_pOne; }
  T* front() const { return (*this)[0]; }
  T** begin() { return IsMany() ? Many()->data() : &m_pOne; }
  T** end() { return begin() + size(); }
  T* const* begin() const { return IsMany() ? Many()->data() : &m_pOne; }
  T* const* end() const { return begin() + size(); }
  // Elements are never null.
  void push_back(T* value) {
    static_assert(alignof(T) >= 2, "the lowest bit of an element's address tells a vector");
    if (value == nullptr) return;
    if (IsMany()) {
      Many()->push_back(value);
    } else if (m_pOne == nullptr) {
      m_pOne = value;
    } else {
      auto* many = new Vector{m_pOne, value};
      m_pOne = reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(many) | 1u);
    }
  }
  void erase(T* const* at) {
    if (!IsMany()) {
      if (at == &m_pOne) m_pOne = nullptr;
      return;
    }
    Vector* many = Many();
    many->erase(many->begin() + (at - many->data()));
    if (many->size() <= 1) {
      T* last = many->empty() ? nullptr : many->front();
      delete many;
      m_pOne = last;
    }
  }
  operator Vector() const { return Vector(begin(), end()); }

 private:
  bool IsMany() const { return (reinterpret_cast<uintptr_t>(m_pOne) & 1u) != 0; }
  Vector* Many() const { return reinterpret_cast<Vector*>(reinterpret_cast<uintptr_t>(m_pOne) & ~uintptr_t{1}); }
  void Reset() {
    if (IsMany()) delete Many();
    m_pOne = nullptr;
  }
  void Assign(const CFVPointerVector& other) {
    Reset();
    for (T* value : other) push_back(value);
  }
  T* m_pOne = nullptr;  // the element, or a tagged vector
};
