/* The files under assets/ as read-only data. The assembler finds them through
   the include path the build passes with -Wa,-I<assets dir>. Each asset gets a
   begin and an end symbol; embedded_assets.cpp turns them into spans. */

/* Built with -fcf-protection (the Debian package), the compiler's cet.h marks
   this object as compatible with indirect branch tracking and shadow stacks
   (a .note.gnu.property section); without the mark the linker would drop it
   from the whole program. Data only, so the claim holds. */
#if defined(__CET__) && defined(__ELF__)
#include <cet.h>
#endif

#if defined(__wasm__)
/* WebAssembly objects: data sections take no flags, and every data symbol
   needs a type and a size. */
#define ORBIT_ASSET(name, file)                                      \
  .section .rodata.orbit_##name,"",@;                                 \
  .p2align 4;                                                         \
  .globl orbit_asset_##name##_begin;                                  \
  .globl orbit_asset_##name##_end;                                    \
  .type orbit_asset_##name##_begin,@object;                           \
  .type orbit_asset_##name##_end,@object;                             \
orbit_asset_##name##_begin:                                           \
  .incbin file;                                                       \
  .size orbit_asset_##name##_begin, . - orbit_asset_##name##_begin;   \
orbit_asset_##name##_end:                                             \
  .byte 0;                                                            \
  .size orbit_asset_##name##_end, 1
#else
/* Read-only data: "a" (allocated) in ELF; "dr" (data, read-only) in COFF. */
#ifdef __ELF__
#define ORBIT_RODATA_FLAGS "a"
#else
#define ORBIT_RODATA_FLAGS "dr"
#endif
#define ORBIT_ASSET(name, file)          \
  .section .rodata.orbit_##name, ORBIT_RODATA_FLAGS; \
  .balign 16;                             \
  .global orbit_asset_##name##_begin;     \
  .global orbit_asset_##name##_end;       \
orbit_asset_##name##_begin:               \
  .incbin file;                           \
orbit_asset_##name##_end:                 \
  .byte 0
#endif

ORBIT_ASSET(music, "music.ogg")
ORBIT_ASSET(cue_ticks, "cue_ticks.bin")
ORBIT_ASSET(object_a, "object_a.bin")
ORBIT_ASSET(object_a_uv, "object_a_uv.bin")
ORBIT_ASSET(object_a_edges, "object_a_edges.bin")
ORBIT_ASSET(object_b, "object_b.bin")
ORBIT_ASSET(object_b_edges, "object_b_edges.bin")
ORBIT_ASSET(earth_texture, "earth_texture.bin")
ORBIT_ASSET(title_idx, "title.idx")
ORBIT_ASSET(title_pal, "title.pal")
ORBIT_ASSET(credits_idx, "credits.idx")
ORBIT_ASSET(credits_pal, "credits.pal")
ORBIT_ASSET(greetings1_idx, "greetings1.idx")
ORBIT_ASSET(greetings1_pal, "greetings1.pal")
ORBIT_ASSET(greetings2_idx, "greetings2.idx")
ORBIT_ASSET(greetings2_pal, "greetings2.pal")

#if defined(__ELF__)
/* No executable stack (an ELF note: WebAssembly and COFF have no such section). */
.section .note.GNU-stack, "", @progbits
#endif
