# Writes the page from its template: cmake -DTEMPLATE=... -DOUTPUT=... [-DSITE_URL=...]
# [-DSCRIPT_SOURCE=... -DWASM_SOURCE=... -DSTYLE_SOURCE=... -DPAGE_FILES_OUT=...]
# -P make_page.cmake. A link preview names its picture by an absolute address, so
# the og:image tags come only with SITE_URL, the address the site is published at;
# without it they are left out rather than guessed.
#
# Given the linked script, its .wasm and the style sheet, it copies them beside
# the page under names that carry a hash of their content (the script's taken
# after it names the .wasm's), so that a host may cache them for ever and a page
# can only ever load the files of its own build; copies of earlier builds are
# removed (and those of unhashed names builds made before). PAGE_FILES_OUT then lists the page and those names.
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

set(SCRIPT kelpforge-tunnel.js)
set(WASM kelpforge-tunnel.wasm)
set(STYLE page.css)
if(SCRIPT_SOURCE)
  get_filename_component(site ${OUTPUT} DIRECTORY)
  # NAME.HASH.EXT, the hash the first 16 hexadecimal digits of the content's SHA-256.
  function(hashed_name variable name text)
    string(SHA256 hash "${text}")
    string(SUBSTRING ${hash} 0 16 hash)
    string(REGEX REPLACE "^(.*)(\\.[a-z]+)$" "\\1.${hash}\\2" hashed ${name})
    set(${variable} ${hashed} PARENT_SCOPE)
  endfunction()
  file(SHA256 ${WASM_SOURCE} hash)
  string(SUBSTRING ${hash} 0 16 hash)
  set(WASM kelpforge-tunnel.${hash}.wasm)
  file(SHA256 ${STYLE_SOURCE} hash)
  string(SUBSTRING ${hash} 0 16 hash)
  set(STYLE page.${hash}.css)
  file(READ ${SCRIPT_SOURCE} script)
  string(REPLACE "kelpforge-tunnel.wasm" "${WASM}" script "${script}")
  hashed_name(SCRIPT kelpforge-tunnel.js "${script}")
  file(GLOB stale ${site}/kelpforge-tunnel.*.js ${site}/kelpforge-tunnel.*.wasm ${site}/page.*.css
       ${site}/kelpforge-tunnel.js ${site}/kelpforge-tunnel.wasm ${site}/page.css)
  list(REMOVE_ITEM stale ${site}/${SCRIPT} ${site}/${WASM} ${site}/${STYLE})
  if(stale)
    file(REMOVE ${stale})
  endif()
  file(WRITE ${site}/${SCRIPT} "${script}")
  file(COPY_FILE ${WASM_SOURCE} ${site}/${WASM} ONLY_IF_DIFFERENT)
  file(COPY_FILE ${STYLE_SOURCE} ${site}/${STYLE} ONLY_IF_DIFFERENT)
  file(WRITE ${PAGE_FILES_OUT} "index.html;${STYLE};${SCRIPT};${WASM}")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
