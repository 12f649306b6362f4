// The Ogg Vorbis decoder's implementation, compiled once for the whole
// program: Debian ships stb_vorbis as one header that carries its source
// unless STB_VORBIS_HEADER_ONLY is defined.
#include <stb_vorbis.h>
