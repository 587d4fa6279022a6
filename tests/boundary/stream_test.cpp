// The host stream wrapper against a memory stream that can fail or lie.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/host/host_objects.hpp"
#include "vexkit/vst3/error.hpp"
#include "vexkit/vst3/hostdata.hpp"
#include "vexkit/vst3/stream.hpp"

namespace {

using testhost::MemoryStream;
using vexkit::vst3::ErrorCode;
using vexkit::vst3::StreamWrapper;
namespace vst3 = vexkit::vst3;
namespace abi = vexkit::abi;

std::vector<uint8_t> iota(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

TEST(FrameworkErrors, CodesAndTexts) {
  struct Case {
    int32_t code;
    const char* text;
  };
  for (const Case& c : {Case{-1, "not implemented"}, Case{-2, "invalid argument"}, Case{-3, "nil stream"},
                        Case{-4, "short read"}, Case{-5, "invalid length"}, Case{-6, "stream failure"},
                        Case{-7, "short write"}, Case{-8, "unknown error"}, Case{3, "unknown error"}}) {
    const base::Error e = vst3::CodeError(c.code);
    EXPECT_EQ(e.Message(), c.text) << c.code;
    EXPECT_EQ(ErrorCode(e), c.code);
  }
  // Named values keep their identity; wrapping keeps code and identity.
  EXPECT_TRUE(base::Is(vst3::CodeError(-3), vst3::ErrNilStream));
  const base::Error wrapped = base::Error::Wrap("set component state: nil stream", vst3::ErrNilStream);
  EXPECT_EQ(ErrorCode(wrapped), -3);
  EXPECT_EQ(ErrorCode(base::Error::New("plain")), 0);
}

TEST(StreamError, TextCodeAndIdentity) {
  const base::Error e = vst3::StreamError("read", abi::kResultFalse);
  EXPECT_EQ(e.Message(), "vst3: stream read failed with tresult 0x00000001");
  EXPECT_TRUE(base::Is(e, vst3::ErrStreamFailure));
  ASSERT_NE(e.As<vst3::StreamErrorDetail>(), nullptr);
  EXPECT_EQ(e.As<vst3::StreamErrorDetail>()->op, "read");
  EXPECT_EQ(e.As<vst3::StreamErrorDetail>()->code, 1);
  EXPECT_EQ(vst3::StreamError("seek", abi::kNoInterface).Message(), "vst3: stream seek failed with tresult 0xFFFFFFFF");
}

TEST(StreamWrapper, NilStreamFailsEveryOperation) {
  const StreamWrapper s(nullptr);
  uint8_t b[4];
  EXPECT_TRUE(base::Is(s.Read(b).err, vst3::ErrNilStream));
  EXPECT_TRUE(base::Is(s.Write(b).err, vst3::ErrNilStream));
  EXPECT_TRUE(base::Is(s.Seek(0, 0).error(), vst3::ErrNilStream));
  EXPECT_TRUE(base::Is(s.Tell().error(), vst3::ErrNilStream));
  EXPECT_TRUE(base::Is(s.ReadAll().error(), vst3::ErrNilStream));
  // A stream object without its table is no stream either.
  abi::IBStream broken{nullptr};
  EXPECT_TRUE(base::Is(StreamWrapper(&broken).ReadAll().error(), vst3::ErrNilStream));
}

TEST(StreamWrapper, ReadAndWriteResults) {
  MemoryStream m(iota(10));
  const StreamWrapper s(m.Interface());
  uint8_t buf[4];
  EXPECT_EQ(s.Read(std::span<uint8_t>()).count, 0);
  EXPECT_EQ(m.reads, 0) << "empty buffer: no host call";
  vst3::Transfer t = s.Read(buf);
  EXPECT_EQ(t.count, 4);
  EXPECT_FALSE(t.err);

  m.failRead = abi::kResultFalse;
  t = s.Read(buf);
  EXPECT_EQ(t.err.Message(), "vst3: stream read failed with tresult 0x00000001");
  m.failRead = 0;
  m.reportBogusRead = true;
  m.bogusReadCount = -1;
  EXPECT_TRUE(base::Is(s.Read(buf).err, vst3::ErrInvalidLength));

  MemoryStream w;
  const StreamWrapper sw(w.Interface());
  const std::vector<uint8_t> ten = iota(10);
  w.writeLimit = 6;
  t = sw.Write(ten);
  EXPECT_EQ(t.count, 6);
  EXPECT_TRUE(base::Is(t.err, vst3::ErrShortWrite));
  w.writeLimit = -1;
  w.failWrite = abi::kInternalError;
  t = sw.Write(ten);
  EXPECT_EQ(t.err.Message(), "vst3: stream write failed with tresult 0x00000004");
  EXPECT_EQ(m.References(), 1) << "the wrapper takes no references";
}

TEST(StreamWrapper, ReadAll) {
  struct Case {
    const char* name;
    size_t size;
    int64_t start;
    void (*arm)(MemoryStream&);
    size_t want;  // bytes from `start`
  };
  const Case cases[] = {
      {"whole stream", 10, 0, nullptr, 10},
      {"from byte 4", 10, 4, nullptr, 6},
      {"at the end", 10, 10, nullptr, 0},
      {"past the end", 10, 14, nullptr, 0},
      {"host hands out 3 bytes per read", 10, 0, [](MemoryStream& m) { m.readLimit = 3; }, 10},
      {"stream claims more than it has", 10, 2, [](MemoryStream& m) { m.lieAboutEnd = 100; }, 8},
      {"tell fails: chunked", 5000, 0, [](MemoryStream& m) { m.failTell = abi::kResultFalse; }, 5000},
      {"seek fails: chunked", 9000, 0, [](MemoryStream& m) { m.failSeek = abi::kResultFalse; }, 9000},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = iota(c.size);
    MemoryStream m(data);
    m.SetPosition(c.start);
    if (c.arm != nullptr) c.arm(m);
    auto got = StreamWrapper(m.Interface()).ReadAll();
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    const size_t from = std::min<size_t>(static_cast<size_t>(c.start), c.size);
    EXPECT_EQ(*got, std::vector<uint8_t>(data.begin() + static_cast<ptrdiff_t>(from),
                                         data.begin() + static_cast<ptrdiff_t>(from + c.want)))
        << c.name;
  }

  // At the end: nothing read and the position is where it was.
  MemoryStream atEnd(iota(10));
  atEnd.SetPosition(10);
  ASSERT_TRUE(StreamWrapper(atEnd.Interface()).ReadAll());
  EXPECT_EQ(atEnd.Position(), 10);

  // Chunked reads: 4096 + 904 bytes; the short second read ends the loop.
  MemoryStream chunked(iota(5000));
  chunked.failTell = abi::kResultFalse;
  ASSERT_TRUE(StreamWrapper(chunked.Interface()).ReadAll());
  EXPECT_EQ(chunked.reads, 2);
}

TEST(StreamWrapper, ReadAllFailures) {
  MemoryStream huge(iota(16));
  huge.lieAboutEnd = vst3::kMaxReadAll;
  EXPECT_EQ(StreamWrapper(huge.Interface()).ReadAll().error().Message(), "invalid length");
  // Positions whose distance does not fit a signed 64-bit number are still a length too large.
  MemoryStream farApart(iota(16));
  farApart.SetPosition(-1);
  farApart.lieAboutEnd = INT64_MAX - 16;
  EXPECT_EQ(StreamWrapper(farApart.Interface()).ReadAll().error().Message(), "invalid length");

  MemoryStream failing(iota(16));
  failing.failRead = abi::kResultFalse;
  EXPECT_TRUE(base::Is(StreamWrapper(failing.Interface()).ReadAll().error(), vst3::ErrStreamFailure));

  MemoryStream bogus(iota(16));
  bogus.reportBogusRead = true;
  bogus.bogusReadCount = 1 << 20;  // more than was asked for
  EXPECT_TRUE(base::Is(StreamWrapper(bogus.Interface()).ReadAll().error(), vst3::ErrInvalidLength));
}

TEST(HostData, MissingObjectsAndEntriesGiveNeutralValues) {
  namespace h = vexkit::vst3;
  EXPECT_EQ(h::getParameterChangeCount(nullptr), 0);
  EXPECT_EQ(h::getParameterData(nullptr, 0), nullptr);
  EXPECT_EQ(h::getParameterId(nullptr), 0u);
  EXPECT_EQ(h::getPointCount(nullptr), 0);
  int32_t offset = -9;
  double value = -9;
  EXPECT_EQ(h::getPoint(nullptr, 0, &offset, &value), abi::kResultFalse);
  EXPECT_EQ(h::getEventCount(nullptr), 0);
  abi::Event e{};
  EXPECT_EQ(h::getEvent(nullptr, 0, &e), abi::kResultFalse);

  // Objects whose tables are missing or have holes.
  abi::IParameterChanges noTable{nullptr};
  EXPECT_EQ(h::getParameterChangeCount(&noTable), 0);
  abi::IParamValueQueueVtbl holes{};
  abi::IParamValueQueue queue{&holes};
  EXPECT_EQ(h::getPointCount(&queue), 0);
  EXPECT_EQ(h::getPoint(&queue, 0, &offset, &value), abi::kResultFalse);
  abi::IEventListVtbl noEvents{};
  abi::IEventList events{&noEvents};
  EXPECT_EQ(h::getEvent(&events, 0, &e), abi::kResultFalse);

  // Real objects: a point is stored only on success; null outputs are refused.
  testhost::ParameterChanges changes;
  changes.Add(7, 12, 0.25);
  ASSERT_EQ(h::getParameterChangeCount(changes.Interface()), 1);
  abi::IParamValueQueue* q = h::getParameterData(changes.Interface(), 0);
  EXPECT_EQ(h::getParameterId(q), 7u);
  EXPECT_EQ(h::getPoint(q, 0, &offset, &value), abi::kResultOk);
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(value, 0.25);
  EXPECT_NE(h::getPoint(q, 5, &offset, &value), abi::kResultOk);
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(h::getPoint(q, 0, nullptr, &value), abi::kResultFalse);
  EXPECT_EQ(h::getPoint(q, 0, &offset, nullptr), abi::kResultFalse);
  testhost::EventList list;
  EXPECT_EQ(h::getEvent(list.Interface(), 0, nullptr), abi::kResultFalse);
}

}  // namespace
