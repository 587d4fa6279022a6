/*
 * Turns a product's plugins into factory classes and publishes them in one step. MustRegister
 * calls Register, which hands the list to RegisterClasses; there each text ID is checked, hashed
 * into a 16-byte class ID and compared with the ones before it. Errors travel back as a Status
 * that gains the class index and the product name, until MustRegister prints it and aborts.
 */
#include "internal/product/product.hpp"

#include <md5.h>

#include <cstdio>
#include <cstdlib>

#include "base/format.hpp"

namespace product {

std::array<uint8_t, 16> generateDeterministicUID(std::string_view id) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const uint8_t*>(id.data()), id.size());
  std::array<uint8_t, 16> uid{};
  MD5Final(uid.data(), &ctx);
  // The mask keeps the low four bits and the OR sets the high four: a digest byte 0xAB becomes
  // 0x4B.
  uid[6] = static_cast<uint8_t>((uid[6] & 0x0F) | 0x40);
  uid[8] = static_cast<uint8_t>((uid[8] & 0x3F) | 0x80);
  return uid;
}

base::Status ValidateUID(std::string_view id) {
  if (id.empty()) return base::Fail(base::Error::New("plugin ID cannot be empty"));
  return {};
}

base::Status RegisterClasses(const std::vector<std::shared_ptr<Plugin>>& plugins) {
  if (plugins.empty()) return base::Fail(base::Error::New("register classes: at least one plugin is required"));
  std::vector<vexkit::plugin::factoryClass> classes;
  classes.reserve(plugins.size());
  for (size_t i = 0; i < plugins.size(); ++i) {
    const std::shared_ptr<Plugin>& p = plugins[i];
    if (p == nullptr) return base::Fail(base::Errorf("register class %d: plugin is nil", i));
    const vexkit::plugin::Info info = p->GetInfo();
    if (base::Status st = ValidateUID(info.ID); !st)
      return base::Fail(base::Errorf("register class %d: %w", i, st.error()));
    const std::array<uint8_t, 16> cid = generateDeterministicUID(info.ID);
    // Compares the derived IDs, since those are what is published; two equal text IDs hash alike
    // and are caught here too.
    for (const auto& earlier : classes) {
      if (earlier.cid == cid)
        return base::Fail(base::Errorf("register class %d: duplicate class ID for %q", i, info.ID));
    }
    classes.push_back({p, cid, info.Name});
  }
  vexkit::plugin::publishFactoryClasses(std::move(classes));
  return {};
}

base::Status Product::Register() const {
  // Success, not an error: the empty-list failure in RegisterClasses is reached only by calling
  // that function directly.
  if (Classes.empty()) return {};
  if (!Factory.Vendor.empty() || !Factory.URL.empty() || !Factory.Email.empty())
    vexkit::plugin::setGlobalFactoryInfo(Factory);
  if (base::Status st = RegisterClasses(Classes); !st) return base::Fail(base::Errorf("%s: %w", Name, st.error()));
  return {};
}

void Product::MustRegister() const {
  if (base::Status st = Register(); !st) {
    std::fprintf(stderr, "vexkit: %s\n", st.error().Message().c_str());
    std::abort();
  }
}

}  // namespace product
