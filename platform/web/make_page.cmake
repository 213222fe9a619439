# Writes the page from its template: cmake -DTEMPLATE=... -DOUTPUT=... [-DSITE_URL=...]
# [-DSTYLE_SOURCE=... -DHEADERS_TEMPLATE=... -DHEADERS_OUT=...]
# [-DSCRIPT_SOURCE=... -DWASM_SOURCE=... -DPAGE_FILES_OUT=...] -P make_page.cmake.
# A link preview names its picture by an absolute address, so the og:image tags come only with SITE_URL, the address the site is published at;
# without it they are left out rather than guessed.
#
# The style sheet goes into the page's one <style> element, and the hash of
# that element into the Content-Security-Policy of the _headers file written
# from HEADERS_TEMPLATE. The linked script and its .wasm are copied beside the
# page under names that carry a hash of their content (the script's taken after
# it names the .wasm's), so that a host may cache them for ever and a page can
# only ever load the files of its own build; copies of earlier builds are
# removed. PAGE_FILES_OUT then lists the page and those names.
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

# The SHA-256 of `text` in base64, as a Content-Security-Policy names an inline
# element: 32 bytes, ten groups of three and two left over.
function(sha256_base64 variable text)
  set(digits "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(SHA256 hex "${text}")
  string(APPEND hex "00")
  set(encoded "")
  foreach(group RANGE 0 10)
    math(EXPR at "${group} * 6")
    string(SUBSTRING ${hex} ${at} 6 bits)
    math(EXPR bits "0x${bits}")
    foreach(shift 18 12 6 0)
      math(EXPR digit "(${bits} >> ${shift}) & 63")
      string(SUBSTRING ${digits} ${digit} 1 character)
      string(APPEND encoded ${character})
    endforeach()
  endforeach()
  # The last group had two bytes and a zero: its fourth digit is padding.
  string(SUBSTRING ${encoded} 0 43 encoded)
  set(${variable} "${encoded}=" PARENT_SCOPE)
endfunction()

set(SCRIPT kelpforge-tunnel.js)
set(WASM kelpforge-tunnel.wasm)
set(STYLE "")
if(STYLE_SOURCE)
  # The style sheet without its comments, which no browser needs.
  file(READ ${STYLE_SOURCE} STYLE)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" STYLE "${STYLE}")
  string(REGEX REPLACE "\n[\n]+" "\n" STYLE "${STYLE}")
  string(STRIP "${STYLE}" STYLE)
  set(STYLE "\n${STYLE}\n")
  sha256_base64(STYLE_HASH "${STYLE}")
  set(STYLE_HASH "sha256-${STYLE_HASH}")
  if(HEADERS_TEMPLATE)
    configure_file(${HEADERS_TEMPLATE} ${HEADERS_OUT} @ONLY)
  endif()
endif()
if(SCRIPT_SOURCE)
  get_filename_component(site ${OUTPUT} DIRECTORY)
  # NAME.HASH.EXT, the hash the first 16 hexadecimal digits of the content's SHA-256.
  file(SHA256 ${WASM_SOURCE} hash)
  string(SUBSTRING ${hash} 0 16 hash)
  set(WASM kelpforge-tunnel.${hash}.wasm)
  file(READ ${SCRIPT_SOURCE} script)
  string(REPLACE "kelpforge-tunnel.wasm" "${WASM}" script "${script}")
  string(SHA256 hash "${script}")
  string(SUBSTRING ${hash} 0 16 hash)
  set(SCRIPT kelpforge-tunnel.${hash}.js)
  # Copies of earlier builds, and those of unhashed names builds made before.
  file(GLOB stale ${site}/kelpforge-tunnel.*.js ${site}/kelpforge-tunnel.*.wasm ${site}/page.*.css
       ${site}/kelpforge-tunnel.js ${site}/kelpforge-tunnel.wasm ${site}/page.css)
  list(REMOVE_ITEM stale ${site}/${SCRIPT} ${site}/${WASM})
  if(stale)
    file(REMOVE ${stale})
  endif()
  file(WRITE ${site}/${SCRIPT} "${script}")
  file(COPY_FILE ${WASM_SOURCE} ${site}/${WASM} ONLY_IF_DIFFERENT)
  file(WRITE ${PAGE_FILES_OUT} "index.html;${SCRIPT};${WASM}")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
