// The LV2 X11 UI of every registered class with an editor: the effect's own editor, opened on
// a processor copy of the UI's own. The copy's parameters follow the host's port events, the
// plug-in's notifications (patch:Set of values it set itself, the engine's editor data) arrive
// as atom events, and the editor's edits leave as port writes, so the UI never touches the
// running instance and works where a host runs it in another process.
//
// Every function runs on the host's UI thread.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include "base/format.hpp"
#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/lv2/layout.hpp"
#include "vexkit/lv2/registry.hpp"
#include "vexkit/plugin/editor.hpp"
#include "vexkit/plugin/programs.hpp"

namespace vexkit::lv2 {

namespace {

constexpr std::string_view kX11Platform = "X11EmbedWindowID";

const void* feature(const LV2_Feature* const* features, const char* uri) {
  if (features == nullptr) return nullptr;
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
    if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  }
  return nullptr;
}

// The newest child of `parent`: the window the editor just opened in it.
uint32_t newestChild(uint32_t parent) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  uint32_t child = 0;
  if (xcb_connection_has_error(c) == 0) {
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr)) {
      const int n = xcb_query_tree_children_length(tree);
      if (n > 0) child = xcb_query_tree_children(tree)[n - 1];
      std::free(tree);
    }
  }
  xcb_disconnect(c);
  return child;
}

class UI;

// The editor's edits as port writes; a gesture as ui:touch where the host offers it.
class portSink final : public plugin::EditorEditSink {
 public:
  explicit portSink(UI& ui) : ui_(ui) {}
  base::Status BeginEdit(uint32_t id) override;
  base::Status PerformEdit(uint32_t id, double normalized) override;
  base::Status EndEdit(uint32_t id) override;

 private:
  UI& ui_;
};

struct timer {
  std::chrono::nanoseconds interval;
  std::chrono::steady_clock::time_point due;
  std::function<void()> tick;
};

class UI {
 public:
  static base::Result<std::unique_ptr<UI>> Create(const Class& cls, LV2UI_Write_Function write,
                                                  LV2UI_Controller controller, const LV2_Feature* const* features) {
    const void* parent = feature(features, LV2_UI__parent);
    if (parent == nullptr) return base::Fail(base::Error::New("lv2 ui: the host gives no parent window"));
    if (write == nullptr) return base::Fail(base::Error::New("lv2 ui: the host gives no write function"));
    std::unique_ptr<UI> ui(new UI());
    ui->class_ = &cls;
    ui->write_ = write;
    ui->controller_ = controller;
    ui->parent_ = reinterpret_cast<uintptr_t>(parent);
    ui->resize_ = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
    ui->touch_ = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    if (auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
        map != nullptr && map->map != nullptr) {
      auto id = [map](const std::string& uri) { return map->map(map->handle, uri.c_str()); };
      ui->eventTransfer_ = id(LV2_ATOM__eventTransfer);
      ui->patchSet_ = id(LV2_PATCH__Set);
      ui->patchProperty_ = id(LV2_PATCH__property);
      ui->patchValue_ = id(LV2_PATCH__value);
      ui->atomFloat_ = id(LV2_ATOM__Float);
      ui->atomChunk_ = id(LV2_ATOM__Chunk);
      ui->editorData_ = id(cls.StateURI + "#EditorData");
      ui->map_ = map;
    }

    ui->processor_ = cls.Plugin->CreateProcessor();
    if (ui->processor_ == nullptr) return base::Fail(base::Error::New("lv2 ui: no processor"));
    ui->registry_ = ui->processor_->GetParameters();
    if (ui->registry_ == nullptr) return base::Fail(base::Error::New("lv2 ui: no parameters"));
    if (auto* provider = dynamic_cast<plugin::FactoryProgramProvider*>(ui->processor_.get())) {
      auto programs = plugin::newFactoryPrograms(*provider, ui->registry_);
      if (!programs) return base::Fail(programs.error());
      ui->programs_ = std::move(*programs);
    }
    // The copy processes nothing; initialising it gives the editor an engine to ask, which
    // the editor data from the running instance then stands in for.
    if (base::Status st = SelectChannels(*ui->processor_, cls.Channels); !st) return base::Fail(st.error());
    if (base::Status st = ui->processor_->Initialize(48000, 512); !st) return base::Fail(st.error());
    ui->layout_ = MakeLayout(*ui->registry_, cls.Channels, ui->processor_->GetLatencySamples() > 0);
    for (const ControlPort& p : ui->layout_.Controls) {
      ui->portOfParam_[p.ParamID] = p.Index;
      if (ui->map_ != nullptr && !p.Output) {
        ui->paramOfProperty_[ui->map_->map(ui->map_->handle, (cls.StateURI + "#" + p.Symbol).c_str())] = p.ParamID;
      }
    }

    auto* provider = dynamic_cast<plugin::EditorProvider*>(ui->processor_.get());
    if (provider == nullptr) return base::Fail(base::Error::New("lv2 ui: the effect has no editor"));
    UI* self = ui.get();
    plugin::EditorContext context(
        plugin::EditorParameters(std::shared_ptr<plugin::EditorEditSink>(std::make_shared<portSink>(*self))),
        [self](plugin::EditorSize size) { return self->requestResize(size); },
        [self](std::chrono::nanoseconds interval, std::function<void()> tick) {
          return self->startTimer(interval, std::move(tick));
        },
        [] { return base::Status{}; });
    ui->editor_ = provider->CreateEditor(std::move(context));
    if (ui->editor_ == nullptr) return base::Fail(base::Error::New("lv2 ui: no editor"));
    if (base::Status st = ui->editor_->Attach(kX11Platform, ui->parent_); !st) return base::Fail(st.error());
    ui->attached_ = true;
    ui->widget_ = newestChild(static_cast<uint32_t>(ui->parent_));
    const plugin::EditorSize size = ui->editor_->InitialSize();
    if (ui->resize_ != nullptr) ui->resize_->ui_resize(ui->resize_->handle, size.Width, size.Height);
    return ui;
  }

  ~UI() {
    timers_.clear();
    if (editor_ != nullptr && attached_) editor_->Remove();
    editor_.reset();
  }

  uintptr_t widget() const { return widget_; }

  void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (buffer == nullptr) return;
    if (format == 0) {
      if (size != sizeof(float)) return;
      float v = 0;
      std::memcpy(&v, buffer, sizeof v);
      for (const ControlPort& p : layout_.Controls) {
        if (p.Index == port) setPlain(p.ParamID, v);
      }
      return;
    }
    if (map_ == nullptr || format != eventTransfer_ || port != layout_.NotifyIndex || size < sizeof(LV2_Atom)) return;
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    if (sizeof(LV2_Atom) + atom->size > size || atom->size < sizeof(LV2_Atom_Object_Body)) return;
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (obj->body.otype == patchSet_) {
      const LV2_Atom* property = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(obj, patchProperty_, &property, patchValue_, &value, 0);
      if (property == nullptr || value == nullptr || value->type != atomFloat_ || property->size != sizeof(LV2_URID)) {
        return;
      }
      auto it = paramOfProperty_.find(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
      if (it != paramOfProperty_.end()) setPlain(it->second, reinterpret_cast<const LV2_Atom_Float*>(value)->body);
    } else if (obj->body.otype == editorData_) {
      const LV2_Atom* data = nullptr;
      lv2_atom_object_get(obj, editorData_, &data, 0);
      auto* provider = dynamic_cast<plugin::EditorDataProvider*>(processor_.get());
      if (data != nullptr && data->type == atomChunk_ && provider != nullptr) {
        provider->ApplyEditorData(
            std::span<const uint8_t>(static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(data)), data->size));
      }
    }
  }

  // The host's idle call: runs the editor's due timers.
  int idle() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<uint64_t> due;
    for (const auto& [id, t] : timers_) {
      if (t.due <= now) due.push_back(id);
    }
    for (uint64_t id : due) {
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;  // stopped by an earlier tick
      it->second.due = now + it->second.interval;
      std::function<void()> tick = it->second.tick;
      tick();
    }
    return 0;
  }

  // The host's resize of the UI.
  int hostResize(int width, int height) {
    if (editor_ == nullptr || width <= 0 || height <= 0) return 1;
    plugin::EditorSize size{width, height};
    if (auto* r = dynamic_cast<plugin::ResizableEditor*>(editor_.get())) size = r->ConstrainSize(size);
    return editor_->Resize(size) ? 0 : 1;
  }

  // ---- for the sink ----
  std::optional<uint32_t> portOf(uint32_t id) const {
    auto it = portOfParam_.find(id);
    if (it == portOfParam_.end()) return std::nullopt;
    return it->second;
  }
  param::Parameter* param(uint32_t id) const { return registry_->Get(id); }
  void write(uint32_t port, float plain) { write_(controller_, port, sizeof plain, 0, &plain); }
  void touch(uint32_t port, bool grabbed) {
    if (touch_ != nullptr) touch_->touch(touch_->handle, port, grabbed);
  }

 private:
  UI() = default;

  void setPlain(uint32_t id, float v) {
    param::Parameter* p = registry_->Get(id);
    if (p == nullptr || !std::isfinite(v)) return;
    p->SetNormalized(p->Normalize(std::clamp(static_cast<double>(v), p->Min, p->Max)));
  }

  base::Status requestResize(plugin::EditorSize size) {
    if (resize_ == nullptr) return base::Fail(base::Error::New("lv2 ui: the host cannot resize"));
    if (resize_->ui_resize(resize_->handle, size.Width, size.Height) != 0) {
      return base::Fail(base::Error::New("lv2 ui: the host refused the size"));
    }
    // The host resizes the parent; the editor follows at once.
    return editor_ != nullptr ? editor_->Resize(size) : base::Status{};
  }

  base::Result<plugin::EditorStopFunc> startTimer(std::chrono::nanoseconds interval, std::function<void()> tick) {
    if (interval.count() <= 0 || !tick) return base::Fail(base::Error::New("lv2 ui: invalid timer"));
    const uint64_t id = ++nextTimer_;
    timers_[id] = timer{interval, std::chrono::steady_clock::now() + interval, std::move(tick)};
    return plugin::EditorStopFunc([this, id] { timers_.erase(id); });
  }

  const Class* class_ = nullptr;
  LV2UI_Write_Function write_ = nullptr;
  LV2UI_Controller controller_ = nullptr;
  uintptr_t parent_ = 0;
  uintptr_t widget_ = 0;
  const LV2UI_Resize* resize_ = nullptr;
  const LV2UI_Touch* touch_ = nullptr;
  LV2_URID_Map* map_ = nullptr;
  LV2_URID eventTransfer_ = 0, patchSet_ = 0, patchProperty_ = 0, patchValue_ = 0, atomFloat_ = 0, atomChunk_ = 0,
           editorData_ = 0;
  std::unique_ptr<plugin::Processor> processor_;
  param::Registry* registry_ = nullptr;
  std::unique_ptr<plugin::factoryPrograms> programs_;
  Layout layout_;
  std::map<uint32_t, uint32_t> portOfParam_;
  std::map<LV2_URID, uint32_t> paramOfProperty_;
  std::unique_ptr<plugin::EditorView> editor_;
  bool attached_ = false;
  std::map<uint64_t, timer> timers_;
  uint64_t nextTimer_ = 0;
};

base::Status portSink::BeginEdit(uint32_t id) {
  auto port = ui_.portOf(id);
  if (!port) return base::Fail(base::Errorf("lv2 ui: parameter %d has no port", id));
  ui_.touch(*port, true);
  return {};
}

base::Status portSink::PerformEdit(uint32_t id, double normalized) {
  auto port = ui_.portOf(id);
  param::Parameter* p = ui_.param(id);
  if (!port || p == nullptr) return base::Fail(base::Errorf("lv2 ui: parameter %d has no port", id));
  p->SetNormalized(normalized);
  ui_.write(*port, static_cast<float>(p->GetPlain()));
  return {};
}

base::Status portSink::EndEdit(uint32_t id) {
  auto port = ui_.portOf(id);
  if (!port) return base::Fail(base::Errorf("lv2 ui: parameter %d has no port", id));
  ui_.touch(*port, false);
  return {};
}

UI* self(LV2UI_Handle h) { return static_cast<UI*>(h); }

LV2UI_Handle instantiate(const LV2UI_Descriptor* /*d*/, const char* pluginURI, const char* /*bundle*/,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  try {
    const Class* cls = pluginURI != nullptr ? FindClass(pluginURI) : nullptr;
    if (cls == nullptr || widget == nullptr) return nullptr;
    auto ui = UI::Create(*cls, write, controller, features);
    if (!ui) {
      std::fprintf(stderr, "%s: %s\n", cls->URI.c_str(), ui.error().Message().c_str());
      return nullptr;
    }
    // An X11 UI's widget is its window id, passed as a pointer.
    *widget = reinterpret_cast<LV2UI_Widget>((*ui)->widget());  // NOLINT(performance-no-int-to-ptr)
    return ui->release();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lv2 ui: instantiate: %s\n", e.what());
    return nullptr;
  }
}

void cleanup(LV2UI_Handle h) {
  try {
    delete self(h);
  } catch (...) {
    ReportException("cleanup");
  }
}

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  try {
    self(h)->portEvent(port, size, format, buffer);
  } catch (...) {
    ReportException("portEvent");
  }
}

int idle(LV2UI_Handle h) {
  try {
    return self(h)->idle();
  } catch (...) {
    return 1;
  }
}

int resize(LV2UI_Feature_Handle h, int width, int height) {
  try {
    return self(h)->hostResize(width, height);
  } catch (...) {
    return 1;
  }
}

const LV2UI_Idle_Interface kIdle = {idle};
const LV2UI_Resize kResize = {nullptr, resize};

const void* extensionData(const char* uri) {
  if (uri == nullptr) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
  if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResize;
  return nullptr;
}

// One descriptor per distinct UI URI.
const std::vector<LV2UI_Descriptor>& descriptors() {
  static const std::vector<LV2UI_Descriptor> list = [] {
    std::vector<LV2UI_Descriptor> v;
    for (const Class& c : Classes()) {
      if (c.UIURI.empty()) continue;
      bool seen = false;
      for (const LV2UI_Descriptor& d : v) seen = seen || c.UIURI == d.URI;
      if (!seen) v.push_back(LV2UI_Descriptor{c.UIURI.c_str(), instantiate, cleanup, portEvent, extensionData});
    }
    return v;
  }();
  return list;
}

}  // namespace

}  // namespace vexkit::lv2

// Discovery: the module's UIs, by index.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  try {
    const auto& list = vexkit::lv2::descriptors();
    return index < list.size() ? &list[index] : nullptr;
  } catch (...) {
    return nullptr;
  }
}
