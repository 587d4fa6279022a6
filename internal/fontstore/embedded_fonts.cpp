// The Liberation Sans files, assembled into the object at build time (see FONTS.md).
#include "internal/fontstore/fontstore.hpp"

#ifndef QB_FONT_REGULAR
#error "QB_FONT_REGULAR must name LiberationSans-Regular.ttf"
#endif
#ifndef QB_FONT_BOLD
#error "QB_FONT_BOLD must name LiberationSans-Bold.ttf"
#endif

// Hidden symbols: the module exports nothing but its entry points.
__asm__(
    ".pushsection .rodata.qb_fonts,\"a\",@progbits\n"
    ".balign 16\n"
    ".hidden qb_liberation_sans_regular\n"
    ".hidden qb_liberation_sans_regular_end\n"
    "qb_liberation_sans_regular:\n"
    ".incbin \"" QB_FONT_REGULAR
    "\"\n"
    "qb_liberation_sans_regular_end:\n"
    ".balign 16\n"
    ".hidden qb_liberation_sans_bold\n"
    ".hidden qb_liberation_sans_bold_end\n"
    "qb_liberation_sans_bold:\n"
    ".incbin \"" QB_FONT_BOLD
    "\"\n"
    "qb_liberation_sans_bold_end:\n"
    ".popsection\n");

extern "C" {
__attribute__((visibility("hidden"))) extern const std::uint8_t qb_liberation_sans_regular[];
__attribute__((visibility("hidden"))) extern const std::uint8_t qb_liberation_sans_regular_end[];
__attribute__((visibility("hidden"))) extern const std::uint8_t qb_liberation_sans_bold[];
__attribute__((visibility("hidden"))) extern const std::uint8_t qb_liberation_sans_bold_end[];
}

namespace fontstore {

std::span<const std::uint8_t> LiberationSansRegular() {
  return {qb_liberation_sans_regular, qb_liberation_sans_regular_end};
}

std::span<const std::uint8_t> LiberationSansBold() { return {qb_liberation_sans_bold, qb_liberation_sans_bold_end}; }

}  // namespace fontstore
