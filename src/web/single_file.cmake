# Makes the single-file page: PAGE (the page with its module inlined) with
# the decoder's script DECODER put inside it, where the page makes its
# music's worker from it, and without what a page opened from disk cannot
# use (the manifest; the page registers no service worker there).
file(READ ${PAGE} page)
file(READ ${DECODER} decoder)
string(FIND "${decoder}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${DECODER} contains </script and cannot be carried in a page")
endif()
string(REPLACE "<link rel=\"manifest\" href=\"manifest.webmanifest\">\n" "" page "${page}")
string(REPLACE "<link rel=\"icon\" href=\"icon.svg\" type=\"image/svg+xml\">\n" "<link rel=\"icon\" href=\"data:,\">\n" page "${page}")
set(marker "<noscript>")
string(FIND "${page}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no ${marker} to put the decoder before")
endif()
string(REPLACE "${marker}" "<script type=\"text/plain\" id=\"orbit-decoder\">${decoder}</script>\n${marker}" page "${page}")
file(WRITE ${OUT} "${page}")
