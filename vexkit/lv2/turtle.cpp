/*
 * Generates the Turtle files of an LV2 bundle from the registered classes. The manifest, plug-in
 * and preset builders each work from a fresh probe, a processor prepared in the same order as in
 * Instance::Create, so port numbers and symbols come from the same MakeLayout. WriteBundle writes
 * one manifest and two files per class. Errors travel back as results, and the first one ends the
 * bundle, leaving the files already written in place.
 */
#include "vexkit/lv2/turtle.hpp"

#include <cmath>
#include <cstdio>
#include <memory>

#include "base/format.hpp"
#include "vexkit/framework/param/parameter.hpp"
#include "vexkit/lv2/layout.hpp"
#include "vexkit/plugin/programs.hpp"

namespace vexkit::lv2 {

namespace {

// Each generated file begins with this whole list, whether or not it uses every name, so the
// builders below can use any of the prefixes.
constexpr const char* kPrefixes =
    "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix patch:  <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:   <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix bufsz:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix rsz:    <http://lv2plug.in/ns/ext/resize-port#> .\n\n";

// The effect of a class with its program-change parameter registered, as an instance has it.
struct Probe {
  std::unique_ptr<plugin::Processor> processor;
  // Declared after processor and therefore destroyed before it, which matters because it was
  // created from that processor and its registry.
  std::unique_ptr<plugin::factoryPrograms> programs;
  param::Registry* registry = nullptr;
  Layout layout;
};

// Keeps the order of Instance::Create: programs first, then the buses, then Initialize and last
// the layout. A failure at any step returns the error and frees what was built.
base::Result<Probe> probe(const Class& cls) {
  Probe p;
  p.processor = cls.Plugin->CreateProcessor();
  if (p.processor == nullptr) return base::Fail(base::Errorf("%s: no processor", cls.URI));
  p.registry = p.processor->GetParameters();
  if (p.registry == nullptr) return base::Fail(base::Errorf("%s: no parameters", cls.URI));
  if (auto* provider = dynamic_cast<plugin::FactoryProgramProvider*>(p.processor.get())) {
    auto programs = plugin::newFactoryPrograms(*provider, p.registry);
    if (!programs) return base::Fail(programs.error());
    p.programs = std::move(*programs);
  }
  if (base::Status st = SelectChannels(*p.processor, cls.Channels); !st) return base::Fail(st.error());
  // No host is there to name a rate or block length, so fixed ones are used. The call comes before
  // the layout because the latency is read next.
  if (base::Status st = p.processor->Initialize(48000, 4096); !st) return base::Fail(st.error());
  p.layout = MakeLayout(*p.registry, cls.Channels, p.processor->GetLatencySamples() > 0);
  return p;
}

// Makes a Turtle string literal. Quotes and backslashes get a backslash in front, and a line break
// becomes an escape because a string in single double-quotes cannot span lines.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

// A decimal literal that reads back as exactly this float.
std::string number(double v) {
  char buf[40];
  // Ports carry floats, so the value is narrowed first; nine significant digits tell any two
  // floats apart. 0.1 is written as 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(static_cast<float>(v)));
  std::string s = buf;
  // Turtle would read bare digits as an integer, so 20 is written as 20.0.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// Makes the preset part of a URI: "Warm & Wide!" gives warm-wide, with each run of other
// characters as one hyphen and none at the ends. The manifest and the preset file both use it, so
// their preset URIs agree.
std::string slug(std::string_view name) {
  std::string s;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      s.push_back(c);
    } else if (c >= 'A' && c <= 'Z') {
      s.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (!s.empty() && s.back() != '-') {
      s.push_back('-');
    }
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  return s;
}

// A known unit must match exactly, including case. Any other text becomes a unit defined in place,
// with that text as its label and symbol.
std::string unitTurtle(std::string_view unit) {
  static const std::pair<std::string_view, std::string_view> kKnown[] = {
      {"Hz", "hz"}, {"kHz", "khz"}, {"dB", "db"},   {"ms", "ms"},           {"s", "s"},
      {"%", "pc"},  {"Oct", "oct"}, {"ct", "cent"}, {"st", "semitone12TET"}};
  for (const auto& [text, name] : kKnown) {
    if (unit == text) return base::Sprintf("units:unit units:%s ;\n", name);
  }
  // The %f is inside an argument, not the format, so it reaches the Turtle text as it stands and
  // the host puts the value there: a unit "x" renders as "%f x".
  return base::Sprintf("units:unit [ a units:Unit ; rdfs:label %s ; units:symbol %s ; units:render %s ] ;\n",
                       quoted(unit), quoted(unit), quoted("%f " + std::string(unit)));
}

std::string pluginClass(std::string_view category) {
  // EQ is tested first, so a category containing both words, such as "Filter|EQ", becomes an
  // EQPlugin.
  if (category.find("EQ") != std::string_view::npos) return "lv2:EQPlugin";
  if (category.find("Filter") != std::string_view::npos) return "lv2:FilterPlugin";
  return "lv2:Plugin";
}

std::string channelName(int32_t channels, int32_t c, std::string_view io) {
  if (channels == 1) return std::string(io);
  return std::string(c == 0 ? "Left " : "Right ") + std::string(io);
}

// The four stereo and two mono symbols made here are among those MakeLayout reserves, so no
// parameter port gets the same one.
std::string audioSymbol(int32_t channels, int32_t c, std::string_view io) {
  if (channels == 1) return std::string(io);
  return std::string(io) + (c == 0 ? "_l" : "_r");
}

// Describes one control port in plain values. The block ends without a separator because
// PluginTurtle adds the comma or the full stop.
std::string controlPortTurtle(const ControlPort& port, const param::Parameter& p) {
  std::string t = base::Sprintf(
      "  [\n    a lv2:%s , lv2:ControlPort ;\n    lv2:index %d ;\n    lv2:symbol %s ;\n"
      "    lv2:name %s ;\n",
      port.Output ? "OutputPort" : "InputPort", port.Index, quoted(port.Symbol), quoted(p.Name));
  if (!p.ShortName.empty() && p.ShortName != p.Name)
    t += "    lv2:shortName " + quoted(p.ShortName.substr(0, 16)) + " ;\n";
  // DefaultValue is normalized while Min and Max are plain, so only the default needs converting.
  t += "    lv2:default " + number(p.Denormalize(p.DefaultValue)) + " ;\n";
  t += "    lv2:minimum " + number(p.Min) + " ;\n";
  t += "    lv2:maximum " + number(p.Max) + " ;\n";
  if (!p.Unit.empty()) t += "    " + unitTurtle(p.Unit);
  const bool list = (p.Flags & param::kIsList) != 0;
  // Toggled is kept for a single step between exactly 0 and 1. One step from 1 to 2 is described
  // as an integer port, and a two-entry list stays an enumeration.
  const bool toggle = !list && p.StepCount == 1 && p.Min == 0 && p.Max == 1;
  if (toggle) {
    t += "    lv2:portProperty lv2:toggled ;\n";
  } else if (p.StepCount > 0) {
    t += list ? "    lv2:portProperty lv2:integer , lv2:enumeration ;\n" : "    lv2:portProperty lv2:integer ;\n";
  } else if (p.LogarithmicFactor() > 0 && p.Min > 0) {
    // Reached only by stepless parameters with a minimum above zero, since a logarithmic scale
    // cannot start at zero.
    t += "    lv2:portProperty pprops:logarithmic ;\n";
  }
  // The hint concerns what a host may automate, so outputs do not get it.
  if ((p.Flags & param::kCanAutomate) == 0 && !port.Output) t += "    lv2:portProperty pprops:notAutomatic ;\n";
  if (list) {
    for (int32_t i = 0; i <= p.StepCount; ++i) {
      // StepCount counts steps, not values: with 2 the loop writes three points, at 0, 0.5 and 1
      // normalized.
      const double n = static_cast<double>(i) / p.StepCount;
      t += base::Sprintf("    lv2:scalePoint [ rdfs:label %s ; rdf:value %s ] ;\n", quoted(p.FormatValue(n)),
                         number(p.Denormalize(n)));
    }
  }
  return t + "  ]";
}

}  // namespace

base::Result<std::string> ManifestTurtle(const BundleNames& names) {
  std::string t = kPrefixes;
  for (const Class& cls : Classes()) {
    t += base::Sprintf("<%s>\n  a lv2:Plugin ;\n  lv2:binary <%s> ;\n  rdfs:seeAlso <%s.ttl> .\n\n", cls.URI,
                       names.Binary, cls.File);
    // A UI needs both its own URI and a binary. PluginTurtle makes the same test, so the two files
    // agree on whether one exists.
    if (!cls.UIURI.empty() && !names.UIBinary.empty()) {
      t += base::Sprintf("<%s>\n  a ui:X11UI ;\n  ui:binary <%s> ;\n  rdfs:seeAlso <%s.ttl> .\n\n", cls.UIURI,
                         names.UIBinary, cls.File);
    }
    // Needed here only for the program names, yet a class that cannot be probed fails the whole
    // manifest.
    auto p = probe(cls);
    if (!p) return base::Fail(p.error());
    if (p->programs == nullptr) continue;
    // Each program is listed with its target and the file that holds its values, which
    // PresetTurtle writes under the same URI.
    for (const std::string& name : p->programs->list().Names) {
      t += base::Sprintf(
          "<%s#preset-%s>\n  a pset:Preset ;\n  lv2:appliesTo <%s> ;\n  rdfs:seeAlso <%s_presets.ttl> .\n\n", cls.URI,
          slug(name), cls.URI, cls.File);
    }
  }
  return t;
}

base::Result<std::string> PluginTurtle(const Class& cls, const BundleNames& names) {
  auto p = probe(cls);
  if (!p) return base::Fail(p.error());
  const plugin::Info info = cls.Plugin->GetInfo();
  const Layout& l = p->layout;
  std::string t = kPrefixes;
  t += base::Sprintf("<%s>\n  a %s ;\n  doap:name %s ;\n", cls.URI, pluginClass(info.Category), quoted(cls.Name));
  if (!info.Vendor.empty()) t += base::Sprintf("  doap:maintainer [ foaf:name %s ] ;\n", quoted(info.Vendor));
  int major = 0, minor = 0, micro = 0;
  // sscanf returns how many numbers it read, and two are enough: "1.4" gives minor 4 and micro 0.
  // With fewer than two, no version is written.
  if (std::sscanf(info.Version.c_str(), "%d.%d.%d", &major, &minor, &micro) >= 2) {
    t += base::Sprintf("  lv2:minorVersion %d ;\n  lv2:microVersion %d ;\n", minor, micro);
  }
  // The host features are listed as optional because Create also accepts a host that offers none
  // of them.
  t += "  lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufsz:boundedBlockLength ;\n"
       "  opts:supportedOption bufsz:maxBlockLength ;\n"
       "  lv2:extensionData state:interface ;\n";
  if (!cls.UIURI.empty() && !names.UIBinary.empty()) t += base::Sprintf("  ui:ui <%s> ;\n", cls.UIURI);
  t += "  lv2:port\n";
  std::vector<std::string> ports;
  // The two extra places are for latency and notify; a stereo class with five controls reserves
  // 11.
  ports.reserve(2 * static_cast<size_t>(l.Channels) + l.Controls.size() + 2);
  for (int32_t c = 0; c < l.Channels; ++c) {
    ports.push_back(base::Sprintf(
        "  [\n    a lv2:AudioPort , lv2:InputPort ;\n    lv2:index %d ;\n    lv2:symbol %s ;\n    lv2:name %s ;\n  ]",
        l.AudioIn(c), quoted(audioSymbol(l.Channels, c, "in")), quoted(channelName(l.Channels, c, "In"))));
  }
  for (int32_t c = 0; c < l.Channels; ++c) {
    ports.push_back(base::Sprintf(
        "  [\n    a lv2:AudioPort , lv2:OutputPort ;\n    lv2:index %d ;\n    lv2:symbol %s ;\n    lv2:name %s ;\n  ]",
        l.AudioOut(c), quoted(audioSymbol(l.Channels, c, "out")), quoted(channelName(l.Channels, c, "Out"))));
  }
  // l.Controls already holds inputs before outputs in index order, so appending keeps the text in
  // port order. The IDs were taken from this same registry.
  for (const ControlPort& port : l.Controls) ports.push_back(controlPortTurtle(port, *p->registry->Get(port.ParamID)));
  if (l.HasLatency) {
    ports.push_back(base::Sprintf(
        "  [\n    a lv2:OutputPort , lv2:ControlPort ;\n    lv2:index %d ;\n    lv2:symbol \"latency\" ;\n"
        "    lv2:name \"Latency\" ;\n    lv2:designation lv2:latency ;\n    lv2:portProperty lv2:reportsLatency , "
        "lv2:integer ;\n    units:unit units:frame ;\n  ]",
        l.LatencyIndex));
  }
  // The requested buffer has room for the longest editor data, 4160 bytes, along with patch:Set
  // messages. The connection may be optional because Run skips forging when the port is null.
  ports.push_back(base::Sprintf(
      "  [\n    a lv2:OutputPort , atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n    atom:supports "
      "patch:Message ;\n    lv2:designation lv2:control ;\n    lv2:portProperty lv2:connectionOptional ;\n    "
      "rsz:minimumSize 16384 ;\n    lv2:index %d ;\n    lv2:symbol \"notify\" ;\n"
      "    lv2:name \"Notify\" ;\n  ]",
      l.NotifyIndex));
  // The ports are gathered first because the last one must end the statement with a full stop
  // instead of a comma.
  for (size_t i = 0; i < ports.size(); ++i) t += ports[i] + (i + 1 < ports.size() ? " ,\n" : " .\n");

  if (!cls.UIURI.empty() && !names.UIBinary.empty()) {
    t += base::Sprintf(
        "\n<%s>\n  a ui:X11UI ;\n  lv2:requiredFeature ui:parent ;\n"
        "  lv2:optionalFeature ui:resize , ui:touch , ui:idleInterface , urid:map ;\n"
        "  lv2:extensionData ui:idleInterface , ui:resize ;\n"
        "  ui:portNotification [ ui:plugin <%s> ; lv2:symbol \"notify\" ; ui:notifyType atom:Object ] .\n",
        cls.UIURI, cls.URI);
  }

  // The values the plug-in may set itself, as patch:Set on the notify port names them.
  for (int32_t i = 0; i < l.ControlInputs; ++i) {
    const ControlPort& port = l.Controls[static_cast<size_t>(i)];
    const param::Parameter& prm = *p->registry->Get(port.ParamID);
    // The subject is the same StateURI and symbol that Create maps into propertyURIDs_, so a host
    // can look up the property a patch:Set names. Outputs are left out, as announceOwnChanges does
    // not report them.
    t += base::Sprintf(
        "\n<%s#%s>\n  a lv2:Parameter ;\n  rdfs:label %s ;\n  rdfs:range atom:Float ;\n"
        "  lv2:minimum %s ;\n  lv2:maximum %s .\n",
        cls.StateURI, port.Symbol, quoted(prm.Name), number(prm.Min), number(prm.Max));
  }
  return t;
}

base::Result<std::string> PresetTurtle(const Class& cls) {
  auto p = probe(cls);
  if (!p) return base::Fail(p.error());
  std::string t = kPrefixes;
  // A class without programs still gets a valid file, holding the prefixes alone.
  if (p->programs == nullptr) return t;
  const auto& names = p->programs->list().Names;
  for (size_t i = 0; i < names.size(); ++i) {
    // The program's values as the effect sets them, read back as port values.
    p->programs->applyIndex(static_cast<int32_t>(i));
    t += base::Sprintf("<%s#preset-%s>\n  a pset:Preset ;\n  lv2:appliesTo <%s> ;\n  rdfs:label %s ;\n  lv2:port\n",
                       cls.URI, slug(names[i]), cls.URI, quoted(names[i]));
    const Layout& l = p->layout;
    for (int32_t k = 0; k < l.ControlInputs; ++k) {
      const ControlPort& port = l.Controls[static_cast<size_t>(k)];
      t += base::Sprintf("    [ lv2:symbol %s ; pset:value %s ]%s\n", quoted(port.Symbol),
                         number(p->registry->Get(port.ParamID)->GetPlain()), k + 1 < l.ControlInputs ? " ," : " .");
    }
    t += "\n";
  }
  return t;
}

base::Status WriteBundle(const std::string& dir, const BundleNames& names) {
  auto write = [&dir](const std::string& file, const base::Result<std::string>& text) -> base::Status {
    // Checked before fopen, so a failed generator does not empty a file that is already there.
    if (!text) return base::Fail(text.error());
    const std::string path = dir + "/" + file;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return base::Fail(base::Errorf("cannot write %s", path));
    const bool ok = std::fwrite(text->data(), 1, text->size(), f) == text->size();
    // fclose stands first in the test so that the file is closed even after a short write. Its own
    // result counts too, because buffered text may fail only when it is flushed.
    if (std::fclose(f) != 0 || !ok) return base::Fail(base::Errorf("cannot write %s", path));
    return {};
  };
  if (base::Status st = write("manifest.ttl", ManifestTurtle(names)); !st) return st;
  for (const Class& cls : Classes()) {
    if (base::Status st = write(cls.File + ".ttl", PluginTurtle(cls, names)); !st) return st;
    if (base::Status st = write(cls.File + "_presets.ttl", PresetTurtle(cls)); !st) return st;
  }
  return {};
}

}  // namespace vexkit::lv2
