// Program data that a reader on another thread can hold without a copy: an
// element set's elements, lines and text live behind a shared pointer. A
// copy of the holder is a copy of the data, as with the standard containers;
// only Share() hands the data out, as a snapshot that reads the holder's
// data in place. The save of the configuration shares the device programs
// this way instead of copying them on the user-interface thread.
//
// While a snapshot is held, a change keeps for it only the pieces it is
// about to change (pieces of about 256 KB): changing an element of a
// 2,000,000-element program keeps one piece, appending within the capacity
// keeps nothing. The snapshot reads its kept pieces and the holder's data
// for the rest, each piece under the snapshot's lock, so that it never sees
// a piece half changed. Only a change the holder cannot name in advance (the
// whole data as a container, an iterator, data(), an insertion) keeps every
// piece, and a growth past the capacity copies the data for the holder,
// as the container's own growth would.
//
// Reading through a const holder never copies and never locks. Until the
// data was handed out, a non-const access costs one test more than the
// container's own.
//
// Threads: Share() and every non-const access belong to the holder's own
// thread (the user-interface thread for a device's program); the snapshot
// is read on any thread, and may be let go on any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sparvik {

namespace shared_data_detail {

// What a snapshot and its holder share: the data as handed out, read in
// place, and the pieces the holder kept before it changed them.
template <class Data>
struct SnapshotState {
    using T = typename Data::value_type;
    static constexpr size_t kPiece = std::max<size_t>(1, (size_t(256) << 10) / sizeof(T));

    explicit SnapshotState(std::shared_ptr<const Data> d)
        : data(std::move(d)), size(data->size()), kept((size + kPiece - 1) / kPiece) {}

    // The holder's thread, before it changes [from, to) of its data.
    void Keep(size_t from, size_t to) {
        to = std::min(to, size);
        if (from >= to) return;
        std::lock_guard lock(mutex);
        for (size_t k = from / kPiece; k * kPiece < to; ++k)
            if (!kept[k]) {
                const size_t b = k * kPiece, e = std::min(size, b + kPiece);
                kept[k] = std::make_unique<const Data>(data->begin() + static_cast<std::ptrdiff_t>(b),
                                                       data->begin() + static_cast<std::ptrdiff_t>(e));
                keptCount += e - b;
            }
    }

    const std::shared_ptr<const Data> data;  // the holder's data while it lives
    const size_t size;
    std::mutex mutex;
    std::vector<std::unique_ptr<const Data>> kept;  // by piece, under the mutex
    size_t keptCount = 0;                           // under the mutex
    std::atomic<bool> released{false};              // the snapshot let go
};

}  // namespace shared_data_detail

// The data of a holder as it was when it was shared. Read it piece by
// piece; pieces are read in place from the holder's data where the holder
// has not changed them since.
template <class Data>
class SharedSnapshot {
public:
    using State = shared_data_detail::SnapshotState<Data>;
    using T = typename Data::value_type;

    explicit SharedSnapshot(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    SharedSnapshot(const SharedSnapshot&) = delete;
    SharedSnapshot& operator=(const SharedSnapshot&) = delete;
    ~SharedSnapshot() { m_state->released.store(true, std::memory_order_release); }

    size_t size() const { return m_state->size; }
    bool empty() const { return m_state->size == 0; }

    // Calls piece(p, n) for each piece in order, then after() once the piece
    // is let go. A piece read in place is read under the lock the holder
    // takes before it changes a piece, so piece() only copies what it needs
    // and after() does the slow part (a write to a file).
    template <class Piece, class After>
    void Read(Piece&& piece, After&& after) const {
        State& s = *m_state;
        for (size_t k = 0; k * State::kPiece < s.size; ++k) {
            const size_t b = k * State::kPiece, n = std::min(State::kPiece, s.size - b);
            std::unique_lock lock(s.mutex);
            if (const Data* kept = s.kept[k].get()) {
                lock.unlock();
                piece(kept->data(), n);
            } else {
                piece(s.data->data() + b, n);
                lock.unlock();
            }
            after();
        }
    }
    template <class Piece>
    void Read(Piece&& piece) const {
        Read(std::forward<Piece>(piece), [] {});
    }
    // The whole data as it was shared.
    Data Copy() const {
        Data d;
        d.reserve(size());
        Read([&](const T* p, size_t n) { d.insert(d.end(), p, p + n); });
        return d;
    }
    // Whether the snapshot still reads this data in place, and how many of
    // its values the holder kept for it (for tests and benchmarks).
    bool ReadsInPlace(const Data& d) const { return m_state->data.get() == &d; }
    size_t KeptCount() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->keptCount;
    }

private:
    std::shared_ptr<State> m_state;
};

namespace shared_data_detail {

// The data of one holder: made on first write; while snapshots of it are
// held, a change keeps the pieces it touches for them first.
template <class Data>
class Slot {
public:
    using State = SnapshotState<Data>;
    static constexpr size_t kToEnd = static_cast<size_t>(-1);

    Slot() = default;
    Slot(const Slot& o) : m_p(o.m_p && !o.m_p->empty() ? std::make_shared<Data>(*o.m_p) : nullptr) {}
    Slot(Slot&& o) noexcept : m_p(std::move(o.m_p)), m_snapshots(std::move(o.m_snapshots)) { o.m_snapshots.clear(); }
    explicit Slot(Data d) : m_p(std::make_shared<Data>(std::move(d))) {}
    Slot& operator=(const Slot& o) {
        if (this != &o) Replace(o.Get());
        return *this;
    }
    Slot& operator=(Slot&& o) noexcept {
        // The snapshots of the data given up keep it; nothing changes it.
        m_p = std::move(o.m_p);
        m_snapshots = std::move(o.m_snapshots);
        o.m_snapshots.clear();
        return *this;
    }

    const Data& Get() const { return m_p ? *m_p : Empty(); }
    // The data for a change the holder cannot name: every piece is kept for
    // the snapshots first, which then no longer read the data in place.
    Data& Whole() {
        if (!m_p) m_p = std::make_shared<Data>();
        if (Held())
            for (const auto& s : m_snapshots) s->Keep(0, kToEnd);
        m_snapshots.clear();
        return *m_p;
    }
    // The data for a change of [from, to) that leaves at most grow values
    // (0: no growth): the pieces it touches are kept first; a growth past
    // the capacity moves the holder to a copy, since the container's own
    // growth would free what the snapshots read.
    Data& Touch(size_t from, size_t to, size_t grow = 0) {
        if (!m_p) m_p = std::make_shared<Data>();
        if (!Held()) return *m_p;
        if (grow > m_p->capacity()) {
            auto copy = std::make_shared<Data>();
            copy->reserve(std::max(grow, 2 * m_p->capacity()));
            copy->insert(copy->end(), m_p->begin(), m_p->end());
            m_p = std::move(copy);
            m_snapshots.clear();
        } else {
            for (const auto& s : m_snapshots) s->Keep(from, to);
        }
        return *m_p;
    }
    // Replaces the data whole: nothing is copied or kept for the change.
    Data& Fresh() {
        if (!m_p || Held()) {
            m_p = std::make_shared<Data>();
            m_snapshots.clear();
        }
        return *m_p;
    }
    void Replace(const Data& d) { Fresh() = d; }
    void Replace(Data&& d) { Fresh() = std::move(d); }
    // Called on the holder's own thread only.
    std::shared_ptr<const SharedSnapshot<Data>> Share() const {
        if (!m_p) {
            static const std::shared_ptr<const SharedSnapshot<Data>> empty =
                std::make_shared<const SharedSnapshot<Data>>(std::make_shared<State>(std::make_shared<const Data>()));
            return empty;
        }
        auto state = std::make_shared<State>(m_p);
        m_snapshots.push_back(state);
        return std::make_shared<const SharedSnapshot<Data>>(std::move(state));
    }
    // Whether a snapshot of the holder's data is held now.
    bool Shared() const { return Held(); }
    // Whether snapshots are held (a test without a change to prepare).
    bool Held() const {
        // A snapshot let go on another thread: what it read happens before
        // what is written now.
        std::erase_if(m_snapshots,
                      [](const std::shared_ptr<State>& s) { return s->released.load(std::memory_order_acquire); });
        return !m_snapshots.empty();
    }

private:
    static const Data& Empty() {
        static const Data empty;
        return empty;
    }
    std::shared_ptr<Data> m_p;
    // The snapshots of m_p that may still be read; empty until it is shared.
    mutable std::vector<std::shared_ptr<State>> m_snapshots;
};

}  // namespace shared_data_detail

template <class T>
using VectorSnapshot = SharedSnapshot<std::vector<T>>;
using TextSnapshot = SharedSnapshot<std::string>;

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

    // ---- changing (keeps what it changes for the snapshots first) ----
    Vector& Mutable() { return m_slot.Whole(); }
    operator Vector&() { return Mutable(); }  // NOLINT: changes as the vector it holds
    T& operator[](size_type i) { return m_slot.Touch(i, i + 1)[i]; }
    T& at(size_type i) {
        if (i >= size()) return Mutable().at(i);  // throws
        return m_slot.Touch(i, i + 1)[i];
    }
    T& front() { return m_slot.Touch(0, 1).front(); }
    T& back() { return m_slot.Touch(size() - 1, size()).back(); }
    T* data() { return Mutable().data(); }
    iterator begin() { return Mutable().begin(); }
    iterator end() { return Mutable().end(); }
    reverse_iterator rbegin() { return Mutable().rbegin(); }
    reverse_iterator rend() { return Mutable().rend(); }
    void push_back(const T& v) { m_slot.Touch(size(), size() + 1, size() + 1).push_back(v); }
    void push_back(T&& v) { m_slot.Touch(size(), size() + 1, size() + 1).push_back(std::move(v)); }
    template <class... A>
    T& emplace_back(A&&... a) {
        return m_slot.Touch(size(), size() + 1, size() + 1).emplace_back(std::forward<A>(a)...);
    }
    void pop_back() { m_slot.Touch(size() - 1, size()).pop_back(); }
    template <class... A>
    iterator insert(A&&... a) {
        return Mutable().insert(std::forward<A>(a)...);
    }
    iterator insert(const_iterator at, std::initializer_list<T> il) { return Mutable().insert(at, il); }
    // What follows the first erased value moves down.
    iterator erase(const_iterator at) { return m_slot.Touch(Index(at), Slot::kToEnd).erase(at); }
    iterator erase(const_iterator first, const_iterator last) {
        return m_slot.Touch(Index(first), Slot::kToEnd).erase(first, last);
    }
    void resize(size_type n) { Resized(n).resize(n); }
    void resize(size_type n, const T& v) { Resized(n).resize(n, v); }
    void reserve(size_type n) { m_slot.Touch(size(), size(), n).reserve(n); }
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
    std::shared_ptr<const VectorSnapshot<T>> Share() const { return m_slot.Share(); }
    bool Shared() const { return m_slot.Shared(); }

    friend bool operator==(const SharedVector& a, const SharedVector& b) { return a.Get() == b.Get(); }
    friend bool operator==(const SharedVector& a, const Vector& b) { return a.Get() == b; }

private:
    using Slot = shared_data_detail::Slot<Vector>;
    size_type Index(const_iterator at) const { return static_cast<size_type>(at - Get().cbegin()); }
    Vector& Resized(size_type n) {
        const size_type now = size();
        return n < now ? m_slot.Touch(n, Slot::kToEnd) : m_slot.Touch(now, n, n);
    }
    Slot m_slot;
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

    // ---- changing (keeps what it changes for the snapshots first) ----
    std::string& Mutable() { return m_slot.Whole(); }
    operator std::string&() { return Mutable(); }  // NOLINT: changes as the string it holds
    void clear() { m_slot.Fresh().clear(); }
    char& operator[](size_type i) { return m_slot.Touch(i, i + 1)[i]; }
    char& front() { return m_slot.Touch(0, 1).front(); }
    char& back() { return m_slot.Touch(size() - 1, size()).back(); }
    void reserve(size_type n) { m_slot.Touch(size(), size(), n).reserve(n); }
    void resize(size_type n) {
        const size_type now = size();
        (n < now ? m_slot.Touch(n, npos) : m_slot.Touch(now, n, n)).resize(n);
    }
    template <class... A>
    SharedText& assign(A&&... a) {
        m_slot.Fresh().assign(std::forward<A>(a)...);
        return *this;
    }
    // An appended piece changes nothing before the end.
    template <class... A>
    SharedText& append(A&&... a) {
        if (!m_slot.Held()) {
            m_slot.Touch(0, 0).append(std::forward<A>(a)...);
            return *this;
        }
        std::string piece;
        piece.append(std::forward<A>(a)...);
        const size_type now = size();
        m_slot.Touch(now, now + piece.size(), now + piece.size()).append(piece);
        return *this;
    }
    void push_back(char c) { m_slot.Touch(size(), size() + 1, size() + 1).push_back(c); }
    SharedText& operator+=(std::string_view s) { return append(s); }
    SharedText& operator+=(const std::string& s) { return append(s); }
    SharedText& operator+=(const char* s) { return append(s); }
    SharedText& operator+=(char c) {
        push_back(c);
        return *this;
    }
    void swap(SharedText& o) noexcept { std::swap(m_slot, o.m_slot); }
    void swap(std::string& s) { Mutable().swap(s); }
    friend void swap(SharedText& a, SharedText& b) noexcept { a.swap(b); }

    // ---- sharing ----
    std::shared_ptr<const TextSnapshot> Share() const { return m_slot.Share(); }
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
