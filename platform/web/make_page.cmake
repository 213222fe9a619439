# Writes the page from its template: cmake -DTEMPLATE=... -DOUTPUT=... [-DSITE_URL=...]
# -P make_page.cmake. A link preview names its picture by an absolute address, so
# the og:image tags come only with SITE_URL, the address the site is published at;
# without it they are left out rather than guessed.
set(DESCRIPTION "A flight down an endless tunnel of blue, swirling rock, drawn live in the browser by a 320 × 240 software renderer compiled to WebAssembly.")
set(PREVIEW_TAGS "")
if(SITE_URL)
  if(NOT SITE_URL MATCHES "^https?://[^/\"<>' ]+(/[^\"<>' ]*)?$")
    message(FATAL_ERROR "KELPFORGE_SITE_URL is \"${SITE_URL}\": it takes the site's absolute "
                        "address, as https://example.org/tunnel/")
  endif()
  if(NOT SITE_URL MATCHES "/$")
    string(APPEND SITE_URL "/")
  endif()
  string(CONCAT PREVIEW_TAGS
    "<meta property=\"og:url\" content=\"${SITE_URL}\">\n"
    "<meta property=\"og:image\" content=\"${SITE_URL}preview.png\">\n"
    "<meta property=\"og:image:type\" content=\"image/png\">\n"
    "<meta property=\"og:image:width\" content=\"1200\">\n"
    "<meta property=\"og:image:height\" content=\"630\">\n"
    "<meta property=\"og:image:alt\" content=\"A frame of the tunnel: blue rock swirling around a dark centre\">\n")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
