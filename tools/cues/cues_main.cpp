// cues_main.cpp — the cue table: 104 tick positions (50 ms ticks) at which the
// music's phrases start; a few of them switch the scene's pictures. Written as
// big-endian uint16, strictly increasing.
//
//   cues_gen <assets dir>   cue_ticks.bin (208 bytes)
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "asset_io.h"

namespace {

constexpr std::uint16_t kCueTicks[] = {
    37,   68,   100,  132,  167,  198,  230,  263,  295,  326,  357,  390,  422,  453,  485,  518,  551,  583,
    614,  638,  676,  710,  743,  776,  808,  841,  871,  902,  935,  966,  996,  1030, 1063, 1095, 1158, 1223,
    1276, 1284, 1350, 1404, 1412, 1478, 1524, 1606, 1672, 1765, 1787, 1796, 1895, 1916, 1925, 1957, 1988, 2020,
    2053, 2088, 2117, 2150, 2161, 2171, 2179, 2213, 2245, 2277, 2288, 2299, 2308, 2341, 2374, 2406, 2418, 2427,
    2437, 2469, 2502, 2532, 2546, 2556, 2568, 2597, 2638, 2662, 2693, 2726, 2759, 2791, 2821, 2854, 2886, 2917,
    2949, 2985, 3016, 3046, 3069, 3078, 3109, 3143, 3176, 3207, 3240, 3272, 3303, 3321};
static_assert(std::size(kCueTicks) == 104);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cues_gen <assets dir>\n");
    return 2;
  }
  tools::Bytes out;
  for (std::size_t i = 0; i < std::size(kCueTicks); ++i) {
    if (i > 0 && kCueTicks[i] <= kCueTicks[i - 1]) {
      std::fprintf(stderr, "cue ticks not strictly increasing at %zu\n", i);
      return 1;
    }
    tools::PutBE16(out, kCueTicks[i]);
  }
  tools::WriteFileOrDie(std::string(argv[1]) + "/cue_ticks.bin", out);
  return 0;
}
