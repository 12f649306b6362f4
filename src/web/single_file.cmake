# Makes the single-file page: PAGE (the page with its module inlined) with
# its start-up script LOADER inlined in place of the page's reference to it,
# and the decoder's script DECODER put inside it, where the page makes its
# music's worker from it, and without what a page opened from disk cannot
# use (the manifest; the page registers no service worker there).
file(READ ${PAGE} page)
file(READ ${DECODER} decoder)
file(READ ${LOADER} loader)
foreach(script DECODER LOADER)
  file(READ ${${script}} text)
  string(FIND "${text}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${${script}} contains </script and cannot be carried in a page")
  endif()
endforeach()
# Each replaced once, and only where the page has it.
function(replace_in_page from to)
  string(FIND "${page}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no ${from}")
  endif()
  string(REPLACE "${from}" "${to}" page "${page}")
  set(page "${page}" PARENT_SCOPE)
endfunction()
replace_in_page("<link rel=\"manifest\" href=\"manifest.webmanifest\">\n" "")
replace_in_page("<link rel=\"icon\" href=\"icon.svg\" type=\"image/svg+xml\">\n" "<link rel=\"icon\" href=\"data:,\">\n")
replace_in_page("<script src=\"loader.js\"></script>" "<script>\n${loader}</script>")
replace_in_page("<noscript>" "<script type=\"text/plain\" id=\"orbit-decoder\">${decoder}</script>\n<noscript>")
file(WRITE ${OUT} "${page}")
