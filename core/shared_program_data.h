// Program data that a reader on another thread can hold without a copy: an
// element set's elements, lines and text live behind a shared pointer. A
// copy of the holder is a copy of the data, as with the standard containers;
// only Share() hands the data out, and the holder's next change then copies
// it first (copy on write), so what was handed out never changes under its
// reader. The save of the configuration shares the device programs this way
// instead of copying them on the user-interface thread.
//
// Reading through a const holder never copies. Any non-const access (an
// element reached by a non-const index, an iterator, a change) copies while
// the data is shared; references and pointers taken before that point at
// what was handed out, as they would after any change of a std::vector.
// Until the data was handed out once, a non-const access costs one flag
// test more than the vector's own.
//
// Threads: Share() and every non-const access belong to the holder's own
// thread (the user-interface thread for a device's program); the holders of
// what was handed out only read it, and may let it go on any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sparvik {

namespace shared_data_detail {

// The data of one holder: made on first write, replaced by a copy when a
// write finds it shared.
template <class Data>
class Slot {
public:
    Slot() = default;
    Slot(const Slot& o) : m_p(o.m_p && !o.m_p->empty() ? std::make_shared<Data>(*o.m_p) : nullptr) {}
    Slot(Slot&& o) noexcept : m_p(std::move(o.m_p)), m_handedOut(o.m_handedOut) { o.m_handedOut = false; }
    explicit Slot(Data d) : m_p(std::make_shared<Data>(std::move(d))) {}
    Slot& operator=(const Slot& o) {
        if (this != &o) Replace(o.Get());
        return *this;
    }
    Slot& operator=(Slot&& o) noexcept {
        m_p = std::move(o.m_p);
        m_handedOut = o.m_handedOut;
        o.m_handedOut = false;
        return *this;
    }

    const Data& Get() const { return m_p ? *m_p : Empty(); }
    // The data for a change, copied first while anyone else holds it.
    Data& Mutable() {
        if (!m_p)
            m_p = std::make_shared<Data>();
        else if (m_handedOut)
            Unshare(true);
        return *m_p;
    }
    // Replaces the data whole: nothing is copied for the change.
    Data& Fresh() {
        if (!m_p)
            m_p = std::make_shared<Data>();
        else if (m_handedOut)
            Unshare(false);
        return *m_p;
    }
    void Replace(const Data& d) { Fresh() = d; }
    void Replace(Data&& d) { Fresh() = std::move(d); }
    // Called on the holder's own thread only.
    std::shared_ptr<const Data> Share() const {
        if (!m_p) {
            static const std::shared_ptr<const Data> empty = std::make_shared<const Data>();
            return empty;
        }
        m_handedOut = true;
        return m_p;
    }
    // Whether the holder's data is handed out now (for tests).
    bool Shared() const { return m_handedOut && m_p.use_count() > 1; }

private:
    static const Data& Empty() {
        static const Data empty;
        return empty;
    }
    // Only the holder's thread takes new references (Share), so a count of
    // one means every reader has let go.
    void Unshare(bool keep) {
        if (m_p.use_count() != 1)
            m_p = keep ? std::make_shared<Data>(*m_p) : std::make_shared<Data>();
        else
            // The last reader let go on another thread: what it read
            // happens before what is written now.
            std::atomic_thread_fence(std::memory_order_acquire);
        m_handedOut = false;
    }
    std::shared_ptr<Data> m_p;
    // Set once the data was handed out; until then a change needs no look
    // at the shared count.
    mutable bool m_handedOut = false;
};

}  // namespace shared_data_detail

// A std::vector behind a shared pointer, with the vector's interface.
template <class T>
class SharedVector {
public:
    using Vector = std::vector<T>;
    using value_type = T;
    using size_type = typename Vector::size_type;
    using difference_type = typename Vector::difference_type;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = typename Vector::iterator;
    using const_iterator = typename Vector::const_iterator;
    using reverse_iterator = typename Vector::reverse_iterator;
    using const_reverse_iterator = typename Vector::const_reverse_iterator;

    SharedVector() = default;
    SharedVector(const SharedVector&) = default;
    SharedVector(SharedVector&&) noexcept = default;
    SharedVector& operator=(const SharedVector&) = default;
    SharedVector& operator=(SharedVector&&) noexcept = default;
    explicit SharedVector(Vector v) : m_slot(std::move(v)) {}
    SharedVector(std::initializer_list<T> il) : m_slot(Vector(il)) {}
    SharedVector& operator=(const Vector& v) {
        m_slot.Replace(v);
        return *this;
    }
    SharedVector& operator=(Vector&& v) {
        m_slot.Replace(std::move(v));
        return *this;
    }
    SharedVector& operator=(std::initializer_list<T> il) {
        m_slot.Fresh().assign(il);
        return *this;
    }

    // ---- reading ----
    const Vector& Get() const { return m_slot.Get(); }
    operator const Vector&() const { return Get(); }  // NOLINT: reads as the vector it holds
    size_type size() const { return Get().size(); }
    bool empty() const { return Get().empty(); }
    size_type capacity() const { return Get().capacity(); }
    size_type max_size() const { return Get().max_size(); }
    const T& operator[](size_type i) const { return Get()[i]; }
    const T& at(size_type i) const { return Get().at(i); }
    const T& front() const { return Get().front(); }
    const T& back() const { return Get().back(); }
    const T* data() const { return Get().data(); }
    const_iterator begin() const { return Get().begin(); }
    const_iterator end() const { return Get().end(); }
    const_iterator cbegin() const { return Get().cbegin(); }
    const_iterator cend() const { return Get().cend(); }
    const_reverse_iterator rbegin() const { return Get().rbegin(); }
    const_reverse_iterator rend() const { return Get().rend(); }

    // ---- changing (copies first while shared) ----
    Vector& Mutable() { return m_slot.Mutable(); }
    operator Vector&() { return Mutable(); }  // NOLINT: changes as the vector it holds
    T& operator[](size_type i) { return Mutable()[i]; }
    T& at(size_type i) { return Mutable().at(i); }
    T& front() { return Mutable().front(); }
    T& back() { return Mutable().back(); }
    T* data() { return Mutable().data(); }
    iterator begin() { return Mutable().begin(); }
    iterator end() { return Mutable().end(); }
    reverse_iterator rbegin() { return Mutable().rbegin(); }
    reverse_iterator rend() { return Mutable().rend(); }
    void push_back(const T& v) { Mutable().push_back(v); }
    void push_back(T&& v) { Mutable().push_back(std::move(v)); }
    template <class... A>
    T& emplace_back(A&&... a) {
        return Mutable().emplace_back(std::forward<A>(a)...);
    }
    void pop_back() { Mutable().pop_back(); }
    template <class... A>
    iterator insert(A&&... a) {
        return Mutable().insert(std::forward<A>(a)...);
    }
    iterator insert(const_iterator at, std::initializer_list<T> il) { return Mutable().insert(at, il); }
    template <class... A>
    iterator erase(A&&... a) {
        return Mutable().erase(std::forward<A>(a)...);
    }
    void resize(size_type n) { Mutable().resize(n); }
    void resize(size_type n, const T& v) { Mutable().resize(n, v); }
    void reserve(size_type n) { Mutable().reserve(n); }
    void shrink_to_fit() { Mutable().shrink_to_fit(); }
    void clear() { m_slot.Fresh().clear(); }
    template <class... A>
    void assign(A&&... a) {
        m_slot.Fresh().assign(std::forward<A>(a)...);
    }
    void assign(std::initializer_list<T> il) { m_slot.Fresh().assign(il); }
    void swap(SharedVector& o) noexcept { std::swap(m_slot, o.m_slot); }
    void swap(Vector& v) { Mutable().swap(v); }
    friend void swap(SharedVector& a, SharedVector& b) noexcept { a.swap(b); }

    // ---- sharing ----
    // The data as it is now, for a reader on any thread; it never changes.
    std::shared_ptr<const Vector> Share() const { return m_slot.Share(); }
    bool Shared() const { return m_slot.Shared(); }

    friend bool operator==(const SharedVector& a, const SharedVector& b) { return a.Get() == b.Get(); }
    friend bool operator==(const SharedVector& a, const Vector& b) { return a.Get() == b; }

private:
    shared_data_detail::Slot<Vector> m_slot;
};

// A std::string behind a shared pointer, with the parts of the string's
// interface that program texts use.
class SharedText {
public:
    using size_type = std::string::size_type;
    static constexpr size_type npos = std::string::npos;

    SharedText() = default;
    SharedText(const SharedText&) = default;
    SharedText(SharedText&&) noexcept = default;
    SharedText& operator=(const SharedText&) = default;
    SharedText& operator=(SharedText&&) noexcept = default;
    // Explicit, so that a choice between a held text and a string is a string.
    explicit SharedText(std::string s) : m_slot(std::move(s)) {}
    SharedText(const char* s) : m_slot(std::string(s)) {}  // NOLINT
    SharedText& operator=(const std::string& s) {
        m_slot.Replace(s);
        return *this;
    }
    SharedText& operator=(std::string&& s) {
        m_slot.Replace(std::move(s));
        return *this;
    }
    SharedText& operator=(std::string_view s) {
        m_slot.Fresh().assign(s);
        return *this;
    }
    SharedText& operator=(const char* s) {
        m_slot.Fresh().assign(s);
        return *this;
    }

    // ---- reading ----
    const std::string& Get() const { return m_slot.Get(); }
    operator const std::string&() const { return Get(); }  // NOLINT: reads as the string it holds
    operator std::string_view() const { return Get(); }    // NOLINT
    size_type size() const { return Get().size(); }
    size_type length() const { return Get().size(); }
    bool empty() const { return Get().empty(); }
    const char* data() const { return Get().data(); }
    const char* c_str() const { return Get().c_str(); }
    char operator[](size_type i) const { return Get()[i]; }
    char front() const { return Get().front(); }
    char back() const { return Get().back(); }
    std::string::const_iterator begin() const { return Get().begin(); }
    std::string::const_iterator end() const { return Get().end(); }
    template <class... A>
    size_type find(A&&... a) const {
        return Get().find(std::forward<A>(a)...);
    }
    template <class... A>
    size_type rfind(A&&... a) const {
        return Get().rfind(std::forward<A>(a)...);
    }
    std::string substr(size_type pos = 0, size_type n = npos) const { return Get().substr(pos, n); }
    bool starts_with(std::string_view s) const { return Get().starts_with(s); }
    bool starts_with(char c) const { return Get().starts_with(c); }
    bool ends_with(std::string_view s) const { return Get().ends_with(s); }
    bool ends_with(char c) const { return Get().ends_with(c); }
    int compare(std::string_view s) const { return Get().compare(s); }

    // ---- changing (copies first while shared) ----
    std::string& Mutable() { return m_slot.Mutable(); }
    operator std::string&() { return Mutable(); }  // NOLINT: changes as the string it holds
    void clear() { m_slot.Fresh().clear(); }
    char& operator[](size_type i) { return Mutable()[i]; }
    char& front() { return Mutable().front(); }
    char& back() { return Mutable().back(); }
    void reserve(size_type n) { Mutable().reserve(n); }
    void resize(size_type n) { Mutable().resize(n); }
    template <class... A>
    SharedText& assign(A&&... a) {
        m_slot.Fresh().assign(std::forward<A>(a)...);
        return *this;
    }
    template <class... A>
    SharedText& append(A&&... a) {
        Mutable().append(std::forward<A>(a)...);
        return *this;
    }
    void push_back(char c) { Mutable().push_back(c); }
    SharedText& operator+=(std::string_view s) {
        Mutable() += s;
        return *this;
    }
    SharedText& operator+=(const std::string& s) {
        Mutable() += s;
        return *this;
    }
    SharedText& operator+=(const char* s) {
        Mutable() += s;
        return *this;
    }
    SharedText& operator+=(char c) {
        Mutable() += c;
        return *this;
    }
    void swap(SharedText& o) noexcept { std::swap(m_slot, o.m_slot); }
    void swap(std::string& s) { Mutable().swap(s); }
    friend void swap(SharedText& a, SharedText& b) noexcept { a.swap(b); }

    // ---- sharing ----
    std::shared_ptr<const std::string> Share() const { return m_slot.Share(); }
    bool Shared() const { return m_slot.Shared(); }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.Get() == b.Get(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.Get() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.Get() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.Get() == b; }
    // Constrained on the stream alone: a return type that names the class
    // (decltype(os << t.Get())) asks for it before it is complete.
    template <class Stream>
        requires requires(Stream& s, const std::string& text) { s << text; }
    friend decltype(auto) operator<<(Stream& os, const SharedText& t) {
        return os << t.Get();
    }
    friend std::string operator+(const SharedText& a, std::string_view b) {
        std::string s = a.Get();
        s += b;
        return s;
    }
    friend std::string operator+(std::string_view a, const SharedText& b) {
        std::string s(a);
        s += b.Get();
        return s;
    }

private:
    shared_data_detail::Slot<std::string> m_slot;
};

}  // namespace sparvik
