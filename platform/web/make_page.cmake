# Writes the page with the icon inlined as a data: URL, so that the page, one
# script and one .wasm are the whole site. Run as cmake -DICON=... -DTEMPLATE=...
# -DOUTPUT=... -P make_page.cmake.
execute_process(COMMAND base64 -w 0 ${ICON} OUTPUT_VARIABLE KELPFORGE_ICON_BASE64
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
