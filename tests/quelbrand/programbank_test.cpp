// The program bank as memory slots, its payload codec and its rejection of bad payloads.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "internal/programbank/bank.hpp"
#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/framework/state/stream.hpp"

namespace {

using programbank::Bank;
using vexkit::param::Builder;
using vexkit::param::Parameter;

// Three plain 0..1 controls and a three-entry program-change parameter; slot s starts with
// every control at 0.1 * (s + 1) + 0.01 * i, so every stored value is distinguishable.
struct fixture {
  static constexpr int kControls = 3;
  static constexpr int kSlots = 3;
  std::vector<std::shared_ptr<Parameter>> controls;
  std::shared_ptr<Parameter> selector;
  std::unique_ptr<Bank> bank;

  static double initial(int slot, int index) { return 0.1 * (slot + 1) + 0.01 * index; }

  fixture() {
    for (int i = 0; i < kControls; ++i) {
      controls.push_back(Builder::New(i, "p" + std::to_string(i)).Range(0, 1).Build());
    }
    selector = Builder::New(8, "Program").Range(0, kSlots - 1).Steps(kSlots - 1).Build();
    bank = Bank::New(controls, kSlots, initial);
  }

  std::vector<double> values() const {
    std::vector<double> v;
    for (auto& c : controls) v.push_back(c->GetNormalized());
    return v;
  }
  std::vector<double> slot(int s) const {
    std::vector<double> v;
    for (int i = 0; i < kControls; ++i) v.push_back(bank->SlotValue(s, i));
    return v;
  }
  void set(std::vector<double> v) {
    for (size_t i = 0; i < v.size(); ++i) controls[i]->SetNormalized(v[i]);
  }
  std::vector<uint8_t> save() const {
    vexkit::state::BufferWriter w;
    EXPECT_TRUE(bank->Save(w).has_value());
    return w.Take();
  }
  base::Status load(const std::vector<uint8_t>& bytes) {
    vexkit::state::MemoryReader r(bytes);
    return bank->Load(r);
  }
  // What the framework does around a program change: the bank first, then the parameter.
  void selectAsFramework(int index) {
    bank->Select(index);
    selector->SetPlain(index);
  }
};

std::vector<double> initialSlot(int s) {
  std::vector<double> v;
  for (int i = 0; i < fixture::kControls; ++i) v.push_back(fixture::initial(s, i));
  return v;
}

TEST(ProgramBank, NewFillsSlotsFromDefaultsAndDoesNotTouchParameters) {
  fixture f;
  f.set({0.5, 0.5, 0.5});
  for (int s = 0; s < fixture::kSlots; ++s) EXPECT_EQ(f.slot(s), initialSlot(s)) << s;
  EXPECT_EQ(f.values(), (std::vector<double>{0.5, 0.5, 0.5}));
  EXPECT_EQ(f.bank->Active(), 0);
}

TEST(ProgramBank, SelectStoresTheSlotBeingLeftAndLoadsTheChosenOne) {
  fixture f;
  f.set({0.9, 0.8, 0.7});  // an edit made while program 0 is active
  f.bank->Select(2);
  EXPECT_EQ(f.values(), initialSlot(2));
  EXPECT_EQ(f.slot(0), (std::vector<double>{0.9, 0.8, 0.7}));

  f.set({0.25, 0.5, 0.75});  // an edit under program 2
  f.bank->Select(0);
  EXPECT_EQ(f.values(), (std::vector<double>{0.9, 0.8, 0.7}));
  f.bank->Select(2);
  EXPECT_EQ(f.values(), (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(f.slot(1), initialSlot(1));
}

TEST(ProgramBank, OutOfRangeAndCurrentIndicesChangeNothing) {
  for (int index : {-1, 3, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0}) {
    fixture f;
    f.set({0.9, 0.8, 0.7});
    f.bank->Select(index);
    EXPECT_EQ(f.values(), (std::vector<double>{0.9, 0.8, 0.7})) << index;
    EXPECT_EQ(f.slot(0), initialSlot(0)) << index;
    EXPECT_EQ(f.bank->Active(), 0) << index;
  }
}

TEST(ProgramBank, BoundSelectorNamesTheProgramBeingLeft) {
  fixture f;
  f.bank->BindSelector(f.selector.get());
  f.selectAsFramework(1);
  f.set({0.3, 0.3, 0.3});
  // The host restored a state naming program 2 (the bank's own index is still 1): leaving it
  // must store into slot 2, not slot 1.
  f.selector->SetPlain(2);
  f.bank->Select(0);
  EXPECT_EQ(f.slot(2), (std::vector<double>{0.3, 0.3, 0.3}));
  EXPECT_EQ(f.slot(1), initialSlot(1));
  // Slot 0 holds what was current when it was first left: every control at its default, 0.
  EXPECT_EQ(f.values(), (std::vector<double>{0, 0, 0}));

  // Selecting what the selector already names does nothing, whatever `active` says.
  f.selector->SetPlain(1);
  f.set({0.6, 0.6, 0.6});
  f.bank->Select(1);
  EXPECT_EQ(f.values(), (std::vector<double>{0.6, 0.6, 0.6}));
}

TEST(ProgramBank, SingleSlotBankNeverChangesAnything) {
  auto p = Builder::New(0, "p").Range(0, 1).Build();
  auto bank = Bank::New({p}, 1, [](int, int) { return 0.25; });
  p->SetNormalized(0.75);
  bank->Select(0);
  bank->Select(2);
  EXPECT_EQ(p->GetNormalized(), 0.75);
  EXPECT_EQ(bank->SlotValue(0, 0), 0.25);
}

TEST(ProgramBank, SavesMagicAndLittleEndianSlotMajorValues) {
  fixture f;
  const std::vector<uint8_t> bytes = f.save();
  ASSERT_EQ(bytes.size(), 4u + 8u * fixture::kSlots * fixture::kControls);
  EXPECT_EQ(std::memcmp(bytes.data(), "PB01", 4), 0);
  for (int s = 0; s < fixture::kSlots; ++s) {
    for (int i = 0; i < fixture::kControls; ++i) {
      uint64_t bits = 0;
      const size_t at = 4 + 8 * static_cast<size_t>(s * fixture::kControls + i);
      for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>(bytes[at + b]) << (8 * b);
      EXPECT_EQ(std::bit_cast<double>(bits), fixture::initial(s, i)) << s << "," << i;
    }
  }
}

TEST(ProgramBank, LoadReplacesSlotsBitExactlyButNotParametersOrActive) {
  fixture source;
  source.set({0.123456789, std::nextafter(0.5, 1.0), 1.0});
  source.bank->Select(1);
  const auto saved = source.save();

  fixture f;
  f.set({0.9, 0.9, 0.9});
  ASSERT_TRUE(f.load(saved).has_value());
  EXPECT_EQ(f.values(), (std::vector<double>{0.9, 0.9, 0.9}));
  EXPECT_EQ(f.bank->Active(), 0);
  EXPECT_EQ(f.slot(0), (std::vector<double>{0.123456789, std::nextafter(0.5, 1.0), 1.0}));
  EXPECT_EQ(f.save(), saved);
}

TEST(ProgramBank, EmptyPayloadSucceedsAndChangesNothing) {
  fixture f;
  const auto before = f.save();
  EXPECT_TRUE(f.load({}).has_value());
  EXPECT_EQ(f.save(), before);
}

TEST(ProgramBank, MalformedPayloadsAreRejectedWhole) {
  fixture f;
  const auto valid = f.save();
  auto withValue = [&](size_t index, double v) {
    auto b = valid;
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[4 + 8 * index + i] = static_cast<uint8_t>(bits >> (8 * i));
    return b;
  };
  const std::vector<uint8_t> truncated(valid.begin(), valid.end() - 1);
  auto extended = valid;
  extended.push_back(0);
  auto badMagic = valid;
  badMagic[3] = '2';
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"one byte short", truncated},
      {"one byte long", extended},
      {"magic only", {'P', 'B', '0', '1'}},
      {"wrong magic", badMagic},
      {"value above 1", withValue(4, 1.5)},
      {"negative value", withValue(8, -0.001)},
      {"NaN", withValue(0, std::numeric_limits<double>::quiet_NaN())},
      {"infinity", withValue(0, std::numeric_limits<double>::infinity())},
  };
  // Make the current slots differ from what any of the payloads would carry.
  f.set({0.77, 0.77, 0.77});
  f.bank->Select(1);
  const auto before = f.save();
  for (const auto& c : cases) {
    auto err = f.load(c.bytes);
    ASSERT_FALSE(err.has_value()) << c.name;
    EXPECT_TRUE(base::Is(err.error(), programbank::errInvalidState)) << c.name;
    EXPECT_EQ(err.error().Message(), "invalid program bank state") << c.name;
    EXPECT_EQ(f.save(), before) << c.name;
  }
}

TEST(ProgramBank, PayloadOfAnotherSlotCountIsRejected) {
  fixture three;
  std::vector<std::shared_ptr<Parameter>> one(three.controls.begin(), three.controls.end());
  auto single = Bank::New(one, 1, fixture::initial);
  vexkit::state::BufferWriter w;
  ASSERT_TRUE(single->Save(w).has_value());
  EXPECT_FALSE(three.load(w.Bytes()).has_value());

  const auto payload = three.save();
  vexkit::state::MemoryReader r(payload);
  auto err = single->Load(r);
  ASSERT_FALSE(err.has_value());
  EXPECT_TRUE(base::Is(err.error(), programbank::errInvalidState));
}

class failingWriter final : public vexkit::state::Writer {
 public:
  explicit failingWriter(base::Result<size_t> answer) : answer_(std::move(answer)) {}
  base::Result<size_t> Write(std::span<const uint8_t> data) override {
    ++calls;
    size = data.size();
    return answer_;
  }
  int calls = 0;
  size_t size = 0;

 private:
  base::Result<size_t> answer_;
};

class failingReader final : public vexkit::state::Reader {
 public:
  base::Result<size_t> Read(std::span<uint8_t>) override { return base::Fail(err); }
  base::Error err = base::Error::New("disk on fire");
};

TEST(ProgramBank, StreamFailuresAreReported) {
  fixture f;
  const base::Error broken = base::Error::New("broken pipe");
  failingWriter errors{base::Fail(broken)};
  auto err = f.bank->Save(errors);
  ASSERT_FALSE(err.has_value());
  EXPECT_TRUE(base::Is(err.error(), broken));
  EXPECT_EQ(errors.calls, 1);  // the whole payload in one write
  EXPECT_EQ(errors.size, 4u + 8u * 9u);

  failingWriter shortWrite{size_t{10}};
  err = f.bank->Save(shortWrite);
  ASSERT_FALSE(err.has_value());
  EXPECT_TRUE(base::Is(err.error(), vexkit::state::ErrShortWrite));

  failingReader reader;
  const auto before = f.save();
  err = f.bank->Load(reader);
  ASSERT_FALSE(err.has_value());
  EXPECT_TRUE(base::Is(err.error(), reader.err));
  EXPECT_EQ(f.save(), before);
}

// Save runs on a host thread while program changes run on the audio thread: a saved slot is
// never half old, half new. Slot values are written so that a torn slot is visible: every
// control of a slot holds the same value.
TEST(ProgramBankThreads, SaveNeverSeesAHalfWrittenSlot) {
  fixture f;
  for (int s = 0; s < fixture::kSlots; ++s) {
    f.set({0.0, 0.0, 0.0});
    f.bank->Select((s + 1) % fixture::kSlots);
  }
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    uint64_t n = 0;
    while (!stop.load()) {
      const double v = static_cast<double>(++n % 1000) / 1000.0;
      f.set({v, v, v});
      f.bank->Select(static_cast<int>(n % fixture::kSlots));
    }
  });
  std::thread loader([&] {
    const auto payload = f.save();
    for (int i = 0; i < 200 && !stop.load(); ++i) {
      vexkit::state::MemoryReader r(payload);
      EXPECT_TRUE(f.bank->Load(r).has_value());
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const auto bytes = f.save();
    for (int s = 0; s < fixture::kSlots; ++s) {
      double first = 0;
      for (int c = 0; c < fixture::kControls; ++c) {
        uint64_t bits = 0;
        const size_t at = 4 + 8 * static_cast<size_t>(s * fixture::kControls + c);
        for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>(bytes[at + b]) << (8 * b);
        const double v = std::bit_cast<double>(bits);
        if (c == 0) first = v;
        ASSERT_EQ(v, first) << "slot " << s << " torn";
      }
    }
  }
  stop.store(true);
  audio.join();
  loader.join();
}

}  // namespace
