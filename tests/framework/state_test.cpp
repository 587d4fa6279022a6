#include <bit>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "vexkit/framework/param/registry.hpp"
#include "vexkit/framework/state/manager.hpp"

namespace {

using namespace vexkit;
using state::Manager;

// A registry shaped like a real effect's: eight values and a program selector.
struct fixture {
  param::Registry registry;
  std::vector<std::shared_ptr<param::Parameter>> params;

  fixture() {
    for (uint32_t id = 0; id < 8; ++id) {
      params.push_back(param::Builder::New(id, "P" + std::to_string(id)).Range(0, 10).Default(id).Build());
    }
    params[0]->SetNormalized(1.0);
    params.push_back(param::Builder::New(8, "Program").Range(0, 2).Steps(2).Build());
    EXPECT_TRUE(registry.Add(params));
  }

  std::vector<double> values() const {
    std::vector<double> v;
    for (const auto& p : params) v.push_back(p->GetNormalized());
    return v;
  }
};

std::vector<uint8_t> save(const Manager& m) {
  state::BufferWriter w;
  auto st = m.Save(w);
  EXPECT_TRUE(st) << st.error().Message();
  return w.Take();
}

base::Status load(const Manager& m, const std::vector<uint8_t>& bytes) {
  state::MemoryReader r(bytes);
  return m.Load(r);
}

template <class T>
void put(std::vector<uint8_t>& b, T v) {
  auto u = std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(v);
  for (size_t i = 0; i < sizeof(T); ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

template <class T>
T get(const std::vector<uint8_t>& b, size_t at) {
  std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t> u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<decltype(u)>(b[at + i]) << (8 * i);
  return std::bit_cast<T>(u);
}

// A stream header with `count` and the given (id, value) records, without the custom marker.
std::vector<uint8_t> header(uint32_t version, int32_t count, std::vector<std::pair<uint32_t, double>> records = {}) {
  std::vector<uint8_t> b = {'V', 'E', 'X', 'K', 'I', 'T'};
  put<uint32_t>(b, version);
  put<int32_t>(b, count);
  for (auto [id, v] : records) {
    put<uint32_t>(b, id);
    put<double>(b, v);
  }
  return b;
}

const std::vector<uint8_t> kPayload = [] {
  std::vector<uint8_t> p = {'P', 'B', '0', '1'};
  p.resize(196, 0x5A);
  return p;
}();

TEST(State, SaveLaysOutTheStreamExactly) {
  fixture f;
  std::vector<uint8_t> seen;
  Manager m(
      &f.registry, [](state::Writer& w) { return state::WriteAll(w, kPayload); },
      [&seen](state::Reader& r) -> base::Status {
        auto all = state::ReadAtMost(r, 1000);
        if (!all) return base::Fail(all.error());
        seen = *all;
        return {};
      });
  const std::vector<uint8_t> bytes = save(m);
  ASSERT_EQ(bytes.size(), 330u);
  EXPECT_EQ(std::memcmp(bytes.data(), "VEXKIT", 6), 0);
  EXPECT_EQ(get<uint32_t>(bytes, 6), 2u);
  EXPECT_EQ(get<int32_t>(bytes, 10), 9);
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(get<uint32_t>(bytes, 14 + 12 * i), i);
    EXPECT_EQ(get<double>(bytes, 18 + 12 * i), f.params[i]->GetNormalized());
  }
  EXPECT_EQ(get<double>(bytes, 18), 1.0);
  EXPECT_EQ(get<double>(bytes, 18 + 12 * 8), 0.0);
  EXPECT_EQ(get<uint32_t>(bytes, 122), 1u);
  EXPECT_EQ(get<uint64_t>(bytes, 126), 196u);
  EXPECT_TRUE(std::equal(kPayload.begin(), kPayload.end(), bytes.begin() + 134));

  // Round trip into a fresh registry, bit for bit, and the payload reaches the loader whole.
  fixture g;
  for (auto& p : g.params) p->SetNormalized(0.123456789);
  Manager loader(&g.registry, {}, [&seen](state::Reader& r) -> base::Status {
    auto all = state::ReadAtMost(r, 1000);
    seen = *all;
    return {};
  });
  ASSERT_TRUE(load(loader, bytes));
  EXPECT_EQ(g.values(), f.values());
  EXPECT_EQ(seen, kPayload);
}

TEST(State, WithoutCustomSectionWritesMarkerZero) {
  fixture f;
  const std::vector<uint8_t> bytes = save(Manager(&f.registry));
  ASSERT_EQ(bytes.size(), 14u + 9 * 12 + 4);
  EXPECT_EQ(get<uint32_t>(bytes, 122), 0u);
  fixture g;
  ASSERT_TRUE(load(Manager(&g.registry), bytes));
  EXPECT_EQ(g.values(), f.values());
}

TEST(State, BadStreamsFailWithoutChangingAnyParameter) {
  fixture source;
  const std::vector<uint8_t> good = save(Manager(&source.registry));
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'W';
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 14 + 12 * 4 + 4 + 3);
  std::vector<uint8_t> noMarker(good.begin(), good.begin() + 122);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;
    base::Error identity;
  } cases[] = {
      {"empty", {}, "read state header: EOF", state::ErrEOF},
      {"short header", {'V', 'E', 'X'}, "read state header: unexpected EOF", state::ErrUnexpectedEOF},
      {"bad magic", badMagic, "invalid state format: bad magic header", state::ErrInvalidFormat},
      {"version 3", header(3, 0), "unsupported state version: 3 (supported: 1..2)", state::ErrUnsupportedVersion},
      {"version 0", header(0, 0), "unsupported state version: 0 (supported: 1..2)", state::ErrUnsupportedVersion},
      {"no version", {'V', 'E', 'X', 'K', 'I', 'T', 2}, "read state version: unexpected EOF", state::ErrUnexpectedEOF},
      {"negative count", header(2, -1), "invalid state format: negative parameter count -1", state::ErrInvalidFormat},
      {"ends inside a value", truncated, "read parameter 4 value: unexpected EOF", state::ErrUnexpectedEOF},
      {"ends before an id", header(2, 2, {{1, 0.5}}), "read parameter id: EOF", state::ErrEOF},
      {"no marker", noMarker, "read custom state marker: EOF", state::ErrEOF},
  };
  for (const Case& c : cases) {
    fixture f;
    for (auto& p : f.params) p->SetNormalized(0.25);
    const std::vector<double> before = f.values();
    auto st = load(Manager(&f.registry), c.bytes);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Message(), c.message) << c.what;
    EXPECT_TRUE(st.error().Is(c.identity)) << c.what;
    EXPECT_EQ(f.values(), before) << c.what;
  }
}

TEST(State, RecordsAreFilteredClampedAndMayBeMissing) {
  fixture f;
  for (auto& p : f.params) p->SetNormalized(0.25);
  std::vector<uint8_t> bytes =
      header(2, 4, {{99, 0.9}, {1, 1.7}, {2, std::numeric_limits<double>::quiet_NaN()}, {3, 0.1 + 0.2}});
  put<uint32_t>(bytes, 0);
  bytes.push_back(0xEE);  // trailing bytes are ignored
  ASSERT_TRUE(load(Manager(&f.registry), bytes));
  EXPECT_EQ(f.params[1]->GetNormalized(), 1.0);
  EXPECT_EQ(f.params[2]->GetNormalized(), 0.25);
  EXPECT_EQ(f.params[3]->GetNormalized(), 0.1 + 0.2);  // bit-exact
  EXPECT_EQ(f.params[4]->GetNormalized(), 0.25);       // absent: unchanged
}

TEST(State, CustomSectionRules) {
  auto v2 = [](uint32_t marker, std::optional<uint64_t> length, std::vector<uint8_t> payload) {
    std::vector<uint8_t> b = header(2, 1, {{1, 0.75}});
    put<uint32_t>(b, marker);
    if (length) put<uint64_t>(b, *length);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  auto v1 = [](std::vector<uint8_t> payload) {
    std::vector<uint8_t> b = header(1, 1, {{1, 0.75}});
    put<uint32_t>(b, 1);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool withLoader;
    bool loaderFails;
    std::string message;  // empty: success
    bool applied;
    std::vector<uint8_t> delivered;
  } cases[] = {
      {"v2 payload, loader", v2(1, 3, {1, 2, 3, 9, 9}), true, false, "", true, {1, 2, 3}},
      {"v2 any non-zero marker", v2(7, 2, {4, 5}), true, false, "", true, {4, 5}},
      {"v2 loader reads little, rest skipped", v2(1, 3, {1, 2, 3}), true, false, "", true, {1, 2, 3}},
      {"v2 loader fails", v2(1, 2, {1, 2}), true, true, "load custom state: payload rejected", false, {1, 2}},
      {"v2 no loader",
       v2(1, 2, {1, 2}),
       false,
       false,
       "state contains custom data but no custom load function is registered",
       true,
       {}},
      {"v2 no loader, short payload", v2(1, 5, {1, 2}), false, false, "skip custom state: EOF", false, {}},
      {"v2 loader, stream ends inside the payload", v2(1, 5, {1, 2}), true, false, "read custom state: EOF", false, {}},
      {"v2 no length", v2(1, std::nullopt, {}), true, false, "read custom state length: EOF", false, {}},
      {"v2 length above limit",
       v2(1, 67108865, {}),
       true,
       false,
       "invalid state format: custom state length 67108865 exceeds limit 67108864",
       false,
       {}},
      {"v1 rest of stream", v1({8, 7, 6}), true, false, "", true, {8, 7, 6}},
      {"v1 no loader",
       v1({8}),
       false,
       false,
       "state contains custom data but no custom load function is registered",
       true,
       {}},
  };
  for (const Case& c : cases) {
    fixture f;
    std::vector<uint8_t> delivered;
    state::CustomLoadFunc loader;
    if (c.withLoader) {
      loader = [&c, &delivered](state::Reader& r) -> base::Status {
        auto all = state::ReadAtMost(r, 1000);
        if (!all) return base::Fail(all.error());
        delivered = *all;
        if (c.loaderFails) return base::Fail(base::Error::New("payload rejected"));
        return {};
      };
    }
    auto st = load(Manager(&f.registry, {}, loader), c.bytes);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << c.what << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error().Message(), c.message) << c.what;
    }
    EXPECT_EQ(f.params[1]->GetNormalized() == 0.75, c.applied) << c.what;
    EXPECT_EQ(delivered, c.delivered) << c.what;
  }
  // The limit itself is allowed (the stream then ends early: nothing is applied).
  fixture f;
  auto st = load(Manager(&f.registry), v2(1, 67108864, {}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "skip custom state: EOF");
}

TEST(State, NoCustomLoaderIsRecognisable) {
  fixture f;
  std::vector<uint8_t> b = header(2, 0);
  put<uint32_t>(b, 1);
  put<uint64_t>(b, 0);
  auto st = load(Manager(&f.registry), b);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(state::ErrNoCustomLoader));
}

// A writer that fails after a given number of bytes, or takes fewer bytes than offered.
struct failingWriter : state::Writer {
  size_t budget;
  bool silent;
  failingWriter(size_t b, bool s) : budget(b), silent(s) {}
  base::Result<size_t> Write(std::span<const uint8_t> data) override {
    if (data.size() <= budget) {
      budget -= data.size();
      return data.size();
    }
    if (silent) {
      const size_t n = budget;
      budget = 0;
      return n;
    }
    return base::Fail(base::Error::New("disk full"));
  }
};

TEST(State, SaveFailuresNameTheStep) {
  fixture f;
  Manager withCustom(&f.registry, [](state::Writer& w) { return state::WriteAll(w, kPayload); });
  struct Case {
    size_t budget;
    bool silent;
    std::string message;
  } cases[] = {
      {0, false, "write state header: disk full"},
      {6, false, "write state version: disk full"},
      {10, false, "write parameter count: disk full"},
      {14, false, "write parameter 0 id: disk full"},
      {14 + 12 + 4, false, "write parameter 1 value: disk full"},
      {122, false, "write custom state marker: disk full"},
      {126, false, "write custom state length: disk full"},
      {134, false, "write custom state: disk full"},
      {134, true, "write custom state: short write"},
  };
  for (const Case& c : cases) {
    failingWriter w(c.budget, c.silent);
    auto st = withCustom.Save(w);
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error().Message(), c.message);
  }
  Manager failingCustom(&f.registry, [](state::Writer&) { return base::Fail(base::Error::New("bank busy")); });
  failingWriter w(1000, false);
  auto st = failingCustom.Save(w);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "save custom state: bank busy");
  EXPECT_EQ(w.budget, 1000u - 122);  // nothing of the custom section was written
}

TEST(State, NilRegistry) {
  Manager m(nullptr);
  state::BufferWriter w;
  EXPECT_TRUE(m.Save(w).error().Is(state::ErrNilRegistry));
  state::MemoryReader r({});
  EXPECT_EQ(m.Load(r).error().Message(), "state manager requires a parameter registry");
}

}  // namespace
