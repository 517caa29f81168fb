#include "core/shared_program_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sparvik {
namespace {

// Every way a change can reach a shared vector copies it first: the reader
// keeps what it was handed, the holder gets the change.
TEST(SharedProgramData, EveryChangeOfASharedVectorCopiesFirst) {
    using V = SharedVector<int>;
    const std::vector<std::pair<const char*, std::function<void(V&)>>> changes = {
        {"index", [](V& v) { v[1] = 9; }},
        {"at", [](V& v) { v.at(1) = 9; }},
        {"back", [](V& v) { v.back() = 9; }},
        {"iterator", [](V& v) { *v.begin() = 9; }},
        {"data", [](V& v) { v.data()[0] = 9; }},
        {"push_back", [](V& v) { v.push_back(9); }},
        {"erase", [](V& v) { v.erase(v.begin()); }},
        {"insert", [](V& v) { v.insert(v.end(), 9); }},
        {"resize", [](V& v) { v.resize(1); }},
        {"clear", [](V& v) { v.clear(); }},
        {"assign", [](V& v) { v.assign(5, 9); }},
        {"assign a vector", [](V& v) { v = std::vector<int>{9}; }},
        {"as a vector", [](V& v) { static_cast<std::vector<int>&>(v).push_back(9); }},
        {"swap with a vector", [](V& v) {
             std::vector<int> other{9};
             v.swap(other);
         }},
    };
    for (const auto& [name, change] : changes) {
        V v{1, 2, 3};
        const auto shared = v.Share();
        EXPECT_TRUE(v.Shared()) << name;
        change(v);
        EXPECT_EQ(*shared, (std::vector<int>{1, 2, 3})) << name;
        EXPECT_NE(&v.Get(), shared.get()) << name;
        EXPECT_FALSE(v.Shared()) << name;
    }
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
    EXPECT_EQ(*held, "G01X1");
    EXPECT_EQ(text, "g01X1Y2");
}

// A reader on another thread reads what it was handed while the holder
// changes its data: the reader sees the data of the moment it was shared.
TEST(SharedProgramData, AReaderOnAnotherThreadSeesItsMoment) {
    SharedVector<int> v;
    v.assign(100000, 1);
    long long seen = 0;
    {
        std::jthread reader([data = v.Share(), &seen] {
            for (int pass = 0; pass < 20; ++pass)
                for (int x : *data) seen += x;
        });
        for (int i = 0; i < 1000; ++i) v[static_cast<size_t>(i)] = 2;
        v.clear();
    }
    EXPECT_EQ(seen, 20LL * 100000);
    EXPECT_TRUE(v.empty());
}

}  // namespace
}  // namespace sparvik
