// Interface IDs and class IDs: 16 raw bytes.
//
// On Linux each of the four declared 32-bit words is stored most significant byte
// first, words in order (not the COM order used on Windows). Every ID below is built
// from its four words and checked against its byte string, so a slip in either form
// stops the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vexkit::abi {

struct IID {
  uint8_t bytes[16];

  // The form the interface passes around: a pointer to the first of 16 bytes.
  const char* data() const noexcept { return reinterpret_cast<const char*>(bytes); }
  friend constexpr bool operator==(const IID& a, const IID& b) noexcept {
    for (int i = 0; i < 16; ++i)
      if (a.bytes[i] != b.bytes[i]) return false;
    return true;
  }
};
static_assert(sizeof(IID) == 16 && alignof(IID) == 1);

// Builds an ID from its four declared words (Linux byte order).
constexpr IID MakeIID(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) noexcept {
  IID id{};
  const uint32_t words[4] = {w1, w2, w3, w4};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) id.bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
  return id;
}

namespace detail {
constexpr int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace detail

// True when `id` holds exactly the 16 bytes written as 32 hex digits in memory order.
constexpr bool HasBytes(const IID& id, const char (&hex)[33]) noexcept {
  for (int i = 0; i < 16; ++i) {
    const int hi = detail::HexDigit(hex[2 * i]);
    const int lo = detail::HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0 || id.bytes[i] != hi * 16 + lo) return false;
  }
  return true;
}

// Compares the 16 bytes at `p` (possibly unaligned, never null) with `id`.
inline bool SameIID(const void* p, const IID& id) noexcept { return std::memcmp(p, id.bytes, 16) == 0; }

// Copies 16 bytes from a host pointer.
inline IID IIDFromBytes(const void* p) noexcept {
  IID id;
  std::memcpy(id.bytes, p, 16);
  return id;
}

// 32 upper-case hex digits, byte 0 first (the form hosts print class IDs in).
inline std::string IIDToHex(const IID& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    s[2 * i] = kDigits[id.bytes[i] >> 4];
    s[2 * i + 1] = kDigits[id.bytes[i] & 15];
  }
  return s;
}

#define VEXKIT_ABI_IID(name, w1, w2, w3, w4, hex)      \
  inline constexpr IID name = MakeIID(w1, w2, w3, w4); \
  static_assert(HasBytes(name, hex), #name " bytes do not match its words")

VEXKIT_ABI_IID(FUnknown_iid, 0x00000000, 0x00000000, 0xC0000000, 0x00000046, "0000000000000000C000000000000046");
VEXKIT_ABI_IID(IPluginBase_iid, 0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625, "22888DDB156E45AE8358B34808190625");
VEXKIT_ABI_IID(IPluginFactory_iid, 0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F, "7A4D811C52114A1FAED9D2EE0B43BF9F");
VEXKIT_ABI_IID(IPluginFactory2_iid, 0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB, "0007B650F24B4C0BA464EDB9F00B2ABB");
VEXKIT_ABI_IID(IPluginFactory3_iid, 0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931, "4555A2ABC1234E579B12291036878931");
VEXKIT_ABI_IID(IComponent_iid, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, "E831FF31F2D54301928EBBEE25697802");
VEXKIT_ABI_IID(IAudioProcessor_iid, 0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D, "42043F99B7DA453CA569E79D9AAEC33D");
VEXKIT_ABI_IID(IEditController_iid, 0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E, "DCD7BBE37742448DA874AACC979C759E");
VEXKIT_ABI_IID(IEditController2_iid, 0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038,
               "7F4EFE59F3204967AC27A3AEAFB63038");
VEXKIT_ABI_IID(IMidiMapping_iid, 0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5, "DF0FF9F749B74669B63AB7327ADBF5E5");
VEXKIT_ABI_IID(IUnitInfo_iid, 0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1, "3D4BD6B5913A4FD2A886E768A5EB92C1");
VEXKIT_ABI_IID(IConnectionPoint_iid, 0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1,
               "70A4156F6E6E4026989148BFAA60D8D1");
VEXKIT_ABI_IID(IComponentHandler_iid, 0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6,
               "93A0BEA30BD045DB8E890B0CC1E46AC6");
VEXKIT_ABI_IID(IComponentHandler2_iid, 0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC,
               "F040B4B3A36045ECABCDC045B4D5A2CC");
VEXKIT_ABI_IID(IBStream_iid, 0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B, "C3BF6EA2309947529B6BF9901EE33E9B");
VEXKIT_ABI_IID(IParameterChanges_iid, 0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D,
               "A47796630BB64A56B44384A8466FEB9D");
VEXKIT_ABI_IID(IParamValueQueue_iid, 0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA,
               "01263A18ED074F6F98C9D3564686F9BA");
VEXKIT_ABI_IID(IEventList_iid, 0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44, "3A2C4214346349FEB2C4F397B9695A44");
VEXKIT_ABI_IID(IPlugView_iid, 0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29, "5BC32507D06049EAA6151B522B755B29");
VEXKIT_ABI_IID(IPlugFrame_iid, 0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3, "367FAF01AFA946938D4DA2A0ED0882A3");
VEXKIT_ABI_IID(IPlugViewContentScaleSupport_iid, 0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F,
               "65ED96908AC445258AADEF7A72EA703F");
VEXKIT_ABI_IID(IRunLoop_iid, 0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389, "18C3536697764F1A9C5B83857A871389");
VEXKIT_ABI_IID(ITimerHandler_iid, 0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9, "10BDD94F41424774821FAD8FECA72CA9");
VEXKIT_ABI_IID(IEventHandler_iid, 0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983, "561E65C913A0496F813A2C35654D7983");
VEXKIT_ABI_IID(IHostApplication_iid, 0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5,
               "58E595CCDB2D49698B6AAF8C36A664E5");
VEXKIT_ABI_IID(IAttributeList_iid, 0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4, "1E5F0AEBCC7F4533A254401138AD5EE4");
VEXKIT_ABI_IID(IMessage_iid, 0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613, "936F033BC6C047DBBB0882F813C1E613");
VEXKIT_ABI_IID(IProcessContextRequirements_iid, 0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0,
               "2A654303EF764E3D95B5FE83730EF6D0");
VEXKIT_ABI_IID(IAudioPresentationLatency_iid, 0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6,
               "309ECE78EB7D4FAE8B2225D909FD08B6");
VEXKIT_ABI_IID(INoteExpressionController_iid, 0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3,
               "B7F8F85941234872911695814F3721A3");

#undef VEXKIT_ABI_IID

// The Windows (COM) order must never be produced: check the one example the layout
// notes give for contrast.
static_assert(!HasBytes(IComponent_iid, "31FF31E8D5F20143928EBBEE25697802"));

}  // namespace vexkit::abi
