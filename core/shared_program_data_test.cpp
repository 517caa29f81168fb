#include "core/shared_program_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string_view>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

namespace sparvik {
namespace {

// Every way a change can reach a shared vector leaves the snapshot with
// what it was handed and gives the holder the change; over several pieces,
// at the start, in the middle and at the end, within the capacity and past it.
TEST(SharedProgramData, EveryChangeOfASharedVectorLeavesTheSnapshotItsMoment) {
    using V = SharedVector<int>;
    using Plain = std::vector<int>;
    constexpr size_t kPiece = shared_data_detail::SnapshotState<Plain>::kPiece;
    const size_t n = 3 * kPiece + 17;
    struct Change {
        const char* name;
        std::function<void(Plain&)> plain;
        std::function<void(V&)> held;
    };
    // The same change on a plain vector and on the holder.
#define SPARVIK_CHANGE(name, ...) Change{name, [](Plain& v) { __VA_ARGS__; }, [](V& v) { __VA_ARGS__; }}
    const std::vector<Change> changes = {
        SPARVIK_CHANGE("index", v[kPiece + 1] = -9),
        SPARVIK_CHANGE("at", v.at(1) = -9),
        SPARVIK_CHANGE("front", v.front() = -9),
        SPARVIK_CHANGE("back", v.back() = -9),
        SPARVIK_CHANGE("iterator", *(v.begin() + 2 * kPiece) = -9),
        SPARVIK_CHANGE("data", v.data()[0] = -9),
        SPARVIK_CHANGE("push_back", v.push_back(-9)),
        SPARVIK_CHANGE("pop_back and push_back", v.pop_back(); v.pop_back(); v.push_back(-9)),
        SPARVIK_CHANGE("erase one", v.erase(v.cbegin() + kPiece + 5)),
        SPARVIK_CHANGE("erase a range", v.erase(v.cbegin() + 3, v.cbegin() + 2 * kPiece)),
        SPARVIK_CHANGE("insert", v.insert(v.cbegin() + 7, -9)),
        SPARVIK_CHANGE("resize smaller then larger", v.resize(kPiece); v.resize(2 * kPiece, -9)),
        SPARVIK_CHANGE("resize larger", v.resize(v.size() + 5)),
        SPARVIK_CHANGE("reserve past the capacity", v.reserve(v.capacity() * 3); v[0] = -9),
        SPARVIK_CHANGE("clear", v.clear()),
        SPARVIK_CHANGE("assign", v.assign(5, -9)),
        SPARVIK_CHANGE("shrink_to_fit", v.pop_back(); v.shrink_to_fit()),
        SPARVIK_CHANGE("as a vector", static_cast<std::vector<int>&>(v).push_back(-9)),
    };
#undef SPARVIK_CHANGE
    Plain original(n);
    for (size_t i = 0; i < n; ++i) original[i] = static_cast<int>(i);
    for (const Change& c : changes) {
        V v(original);
        const auto shared = v.Share();
        EXPECT_TRUE(v.Shared()) << c.name;
        Plain expected = original;
        c.plain(expected);
        c.held(v);
        EXPECT_TRUE(shared->Copy() == original) << c.name;
        EXPECT_TRUE(v.Get() == expected) << c.name;
        // A second reading of the same snapshot reads the same.
        EXPECT_TRUE(shared->Copy() == original) << c.name;
    }
}

// A change keeps for the snapshot only the pieces it changes: an element
// keeps its piece, an append within the capacity nothing, an erasure what
// moves down; only a change the holder cannot name keeps everything.
TEST(SharedProgramData, AChangeKeepsOnlyThePiecesItTouches) {
    using Plain = std::vector<int>;
    constexpr size_t kPiece = shared_data_detail::SnapshotState<Plain>::kPiece;
    const size_t n = 8 * kPiece;
    const std::vector<std::tuple<const char*, std::function<void(SharedVector<int>&)>, size_t>> cases = {
        {"one element", [](SharedVector<int>& v) { v[5 * kPiece + 3] = 1; }, kPiece},
        {"two elements of one piece", [](SharedVector<int>& v) { v[3] = v[4] = 1; }, kPiece},
        {"elements of two pieces", [](SharedVector<int>& v) { v[0] = v[7 * kPiece] = 1; }, 2 * kPiece},
        {"an append within the capacity", [](SharedVector<int>& v) { v.push_back(1); }, 0},
        {"the last erased", [](SharedVector<int>& v) { v.pop_back(); }, kPiece},
        {"an erasure in the seventh piece", [](SharedVector<int>& v) { v.erase(v.Get().begin() + 6 * kPiece + 1); },
         2 * kPiece},
        {"the whole vector", [](SharedVector<int>& v) { std::vector<int>& all = v; all[0] = 1; }, 8 * kPiece},
        {"a new vector", [](SharedVector<int>& v) { v.assign(3, 1); }, 0},
    };
    for (const auto& [name, change, kept] : cases) {
        SharedVector<int> v;
        v.reserve(n + 1);
        v.resize(n, 7);
        const auto shared = v.Share();
        change(v);
        EXPECT_EQ(shared->KeptCount(), kept) << name;
        EXPECT_TRUE(shared->Copy() == Plain(n, 7)) << name;
    }

    SharedText text(std::string(3 * shared_data_detail::SnapshotState<std::string>::kPiece, 'B'));
    text.reserve(text.size() + 16);
    const auto held = text.Share();
    text += "M02";
    EXPECT_EQ(held->KeptCount(), 0u);
    text[0] = 'G';
    EXPECT_EQ(held->KeptCount(), shared_data_detail::SnapshotState<std::string>::kPiece);
    EXPECT_EQ(held->Copy(), std::string(text.size() - 3, 'B'));
    EXPECT_TRUE(text.starts_with("GBB") && text.ends_with("BM02"));
}

// Reading never copies; once the reader lets go, a change works in place
// again; a copy of the holder is a copy of the data, never shared with it.
TEST(SharedProgramData, ReadsAndLetGoDataCostNoCopy) {
    SharedVector<std::string> lines{"N1", "N2"};
    const std::vector<std::string>* before = &lines.Get();
    auto shared = lines.Share();
    const SharedVector<std::string>& reader = lines;
    EXPECT_EQ(reader[0], "N1");
    EXPECT_EQ(reader.size(), 2u);
    for (const std::string& line : reader) EXPECT_FALSE(line.empty());
    EXPECT_EQ(&lines.Get(), before);
    shared.reset();
    lines.push_back("N3");
    EXPECT_EQ(&lines.Get(), before);

    SharedVector<std::string> copy = lines;
    EXPECT_NE(&copy.Get(), &lines.Get());
    copy[0] = "X";
    EXPECT_EQ(lines[0], "N1");

    SharedText text("G01X1");
    const auto held = text.Share();
    std::string& s = text;
    s += "Y2";
    text[0] = 'g';
    EXPECT_EQ(held->Copy(), "G01X1");
    EXPECT_EQ(text, "g01X1Y2");
}

// A reader on another thread reads what it was handed, again and again,
// while the holder changes elements all over its data, appends, erases and
// at last replaces it: every reading sees the data of the moment it was
// shared, never a piece half changed.
TEST(SharedProgramData, AReaderOnAnotherThreadSeesItsMoment) {
    constexpr size_t n = 1'000'000;
    SharedVector<int64_t> v;
    v.reserve(n + 1000);
    for (size_t i = 0; i < n; ++i) v.push_back(static_cast<int64_t>(i));
    const int64_t sum = static_cast<int64_t>(n) * (n - 1) / 2;
    std::atomic<int> passes{0}, wrong{0};
    {
        std::jthread reader([data = v.Share(), &passes, &wrong] {
            for (int pass = 0; pass < 30; ++pass) {
                int64_t seen = 0, at = 0;
                bool inOrder = true;
                data->Read([&](const int64_t* p, size_t k) {
                    for (size_t i = 0; i < k; ++i) {
                        seen += p[i];
                        inOrder = inOrder && p[i] == at++;
                    }
                });
                if (seen != sum || !inOrder) ++wrong;
                ++passes;
            }
        });
        std::mt19937 rng(7);
        while (passes < 3) {
            for (int i = 0; i < 1000; ++i) v[rng() % v.size()] = -1;
            v.push_back(-1);
            if (v.size() > n / 2) v.erase(v.Get().begin() + static_cast<std::ptrdiff_t>(rng() % (v.size() / 2)));
        }
        v.clear();
    }
    EXPECT_EQ(passes, 30);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(v.empty());
}

}  // namespace
}  // namespace sparvik
