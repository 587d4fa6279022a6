#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "vexkit/host/changes.hpp"
#include "vexkit/host/events.hpp"
#include "vexkit/host/handler.hpp"
#include "vexkit/host/module.hpp"

namespace {

namespace abi = vexkit::abi;
namespace host = vexkit::host;

TEST(HostModule, LoadFailuresNameTheirCause) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qb-host-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Text.vst3/Contents/x86_64-linux");
  std::FILE* f = std::fopen((dir / "Text.vst3/Contents/x86_64-linux/Text.so").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a shared object\n", f);
  std::fclose(f);

  const struct {
    const char* name;
    std::string path;
    const base::Error& want;
  } cases[] = {
      {"no such file", (dir / "Missing.vst3").string(), host::ErrDlopen},
      {"not a shared object", (dir / "Text.vst3").string(), host::ErrDlopen},
      {"a library without the entry points", "libm.so.6", host::ErrEntryPoints},
  };
  for (const auto& c : cases) {
    auto m = host::Module::Load(c.path, RTLD_NOW);
    ASSERT_FALSE(m) << c.name;
    EXPECT_TRUE(base::Is(m.error(), c.want)) << c.name << ": " << m.error().Message();
  }
  // A folder is a bundle; anything else is taken as the shared object itself.
  EXPECT_EQ(host::SharedObjectOf((dir / "Text.vst3").string()),
            (dir / "Text.vst3/Contents/x86_64-linux/Text.so").string());
  EXPECT_EQ(host::SharedObjectOf((dir / "Missing.vst3").string()), (dir / "Missing.vst3").string());
  std::filesystem::remove_all(dir);
}

TEST(HostParameterChanges, ListsAsAHostSendsThem) {
  host::ParameterChanges changes(2);
  abi::IParameterChanges* list = changes.Interface();
  changes.Add(7, 0, 0.1);
  changes.Add(7, 10, 0.2);                                  // the same parameter: the same queue
  changes.AddQueue(host::ParamValueQueue(7, {{20, 0.3}}));  // a careless host's second queue
  ASSERT_EQ(list->vtbl->getParameterCount(list), 2);
  EXPECT_EQ(changes.Queue(0).Points().size(), 2u);
  EXPECT_EQ(changes.LastValue(7), 0.2) << "the first queue of the ID";
  EXPECT_TRUE(std::isnan(changes.LastValue(8)));

  changes.missing = {1};
  EXPECT_NE(list->vtbl->getParameterData(list, 0), nullptr);
  EXPECT_EQ(list->vtbl->getParameterData(list, 1), nullptr) << "a queue the host cannot give";
  EXPECT_EQ(list->vtbl->getParameterData(list, 2), nullptr);
  EXPECT_EQ(list->vtbl->getParameterData(list, -1), nullptr);

  abi::IParamValueQueue* q = list->vtbl->getParameterData(list, 0);
  changes.Queue(0).unreadable = {1};
  int32_t offset = -1;
  double value = -1;
  EXPECT_EQ(q->vtbl->getPoint(q, 0, &offset, &value), abi::kResultOk);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(q->vtbl->getPoint(q, 1, &offset, &value), abi::kResultFalse);
  EXPECT_EQ(q->vtbl->getPoint(q, 2, &offset, &value), abi::kInvalidArgument);
  EXPECT_EQ(offset, 0) << "nothing written for a point not given";
}

TEST(HostParameterChanges, ModuleOutputNeverGrowsTheLists) {
  host::ParameterChanges out(1);
  abi::IParameterChanges* list = out.Interface();
  const abi::ParamID first = 3, second = 4;
  int32_t index = 9;
  abi::IParamValueQueue* q = list->vtbl->addParameterData(list, &first, &index);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list->vtbl->addParameterData(list, &first, &index), q) << "the ID's queue again";
  EXPECT_EQ(list->vtbl->addParameterData(list, &second, &index), nullptr) << "no room for a second ID";
  EXPECT_EQ(index, -1);
  int32_t point = -1;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(q->vtbl->addPoint(q, i, 0.5, &point), abi::kResultOk);
  EXPECT_EQ(point, 63);
  EXPECT_EQ(q->vtbl->addPoint(q, 64, 0.5, &point), abi::kResultFalse) << "the queue's room is spent";
  EXPECT_EQ(out.Queue(0).Points().size(), 64u);

  host::ParameterChanges none(0);
  EXPECT_EQ(none.Interface()->vtbl->addParameterData(none.Interface(), &first, &index), nullptr);
}

TEST(HostParamValueQueue, ACopyAnswersForItself) {
  host::ParamValueQueue a(5, {{1, 0.5}});
  host::ParamValueQueue b = a;
  a.Reset(6);
  abi::IParamValueQueue* qb = b.Interface();
  EXPECT_NE(qb, a.Interface());
  EXPECT_EQ(qb->vtbl->getParameterId(qb), 5u);
  EXPECT_EQ(qb->vtbl->getPointCount(qb), 1);
}

TEST(HostEventList, AddsWithinItsRoomAndHidesUnreadableEvents) {
  host::EventList list(2);
  abi::IEventList* l = list.Interface();
  abi::Event e = host::NoteOn(3, 1, 60, 0.5f);
  EXPECT_EQ(e.noteOn.noteId, -1);
  EXPECT_EQ(l->vtbl->addEvent(l, &e), abi::kResultOk);
  EXPECT_EQ(l->vtbl->addEvent(l, &e), abi::kResultOk);
  EXPECT_EQ(l->vtbl->addEvent(l, &e), abi::kResultFalse) << "full: never grows during a block";
  EXPECT_EQ(l->vtbl->getEventCount(l), 2);
  list.unreadable = {1};
  abi::Event got{};
  EXPECT_EQ(l->vtbl->getEvent(l, 0, &got), abi::kResultOk);
  EXPECT_EQ(got.sampleOffset, 3);
  EXPECT_EQ(l->vtbl->getEvent(l, 1, &got), abi::kResultFalse);
  EXPECT_EQ(l->vtbl->getEvent(l, 2, &got), abi::kInvalidArgument);
}

TEST(HostComponentHandler, HookRunsOutsideTheRecordAndMayCallBack) {
  host::ComponentHandler handler;
  abi::IComponentHandler* h = handler.Interface();
  int hooked = 0;
  handler.onCall = [&](const host::ComponentHandler::Call& c) {
    ++hooked;
    // A host reacting at once may itself cause another call: no deadlock on the record.
    if (c.method == "beginEdit") h->vtbl->performEdit(h, c.arg, 0.25);
  };
  EXPECT_EQ(h->vtbl->beginEdit(h, 4), abi::kResultOk);
  ASSERT_EQ(handler.Calls().size(), 2u);
  EXPECT_EQ(handler.CallsOf("performEdit")[0].value, 0.25);
  EXPECT_EQ(hooked, 2);

  handler.record = false;
  handler.ClearCalls();
  EXPECT_EQ(h->vtbl->endEdit(h, 4), abi::kResultOk);
  EXPECT_TRUE(handler.Calls().empty());
  EXPECT_EQ(hooked, 3) << "not kept, still seen";

  handler.answerHandler2 = false;
  void* obj = &hooked;
  EXPECT_EQ(h->vtbl->queryInterface(h, abi::IComponentHandler2_iid.data(), &obj), abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(handler.References(), 0);
}

TEST(HostApplication, GivesItsNameAndMakesNothing) {
  host::HostApplication app(u"quelbrand-batch");
  abi::IHostApplication* a = app.Interface();
  abi::String128 name;
  std::fill(std::begin(name), std::end(name), u'#');
  ASSERT_EQ(a->vtbl->getName(a, name), abi::kResultOk);
  EXPECT_EQ(std::u16string(name), u"quelbrand-batch");
  EXPECT_EQ(a->vtbl->getName(a, nullptr), abi::kInvalidArgument);

  host::HostApplication longName(std::u16string(300, u'x'));
  ASSERT_EQ(longName.Interface()->vtbl->getName(longName.Interface(), name), abi::kResultOk);
  EXPECT_EQ(std::u16string(name).size(), 127u) << "cut to the field";

  void* obj = &name;
  EXPECT_EQ(a->vtbl->createInstance(a, nullptr, nullptr, &obj), abi::kResultFalse);
  EXPECT_EQ(obj, nullptr);
  void* self = nullptr;
  EXPECT_EQ(a->vtbl->queryInterface(a, abi::IHostApplication_iid.data(), &self), abi::kResultOk);
  EXPECT_EQ(self, a);
}

}  // namespace
