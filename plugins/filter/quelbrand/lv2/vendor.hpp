// The vendor's address, under which every LV2 URI of ours lives. Published URIs never change.
#pragma once

#include <string_view>

namespace quelbrand {

inline constexpr std::string_view kLV2VendorURI = "https://www.kestrun.com/lv2/";

}  // namespace quelbrand
