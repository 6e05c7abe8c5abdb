# Builds the page as one self-contained file: the template with the
# program (WebAssembly, base64), the two workers (the archive's with the
# fflate library it uses, web/vendor) and the page script inlined, so that
# it works from any static server, from a folder on disk, and offline.
#
#   cmake -DWASM=sonvex.wasm -DSOURCE=web -DOUT=index.html -P web/assemble.cmake
execute_process(COMMAND base64 -w0 ${WASM} OUTPUT_VARIABLE wasm RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "base64 of ${WASM} failed")
endif()
file(READ ${SOURCE}/index.html page)
file(READ ${SOURCE}/worker.js worker)
file(READ ${SOURCE}/app.js app)
file(READ ${SOURCE}/vendor/fflate.js fflate)
file(READ ${SOURCE}/zip_worker.js zip_worker)
string(REPLACE "@SONVEX_WASM_BASE64@" "${wasm}" page "${page}")
string(REPLACE "@SONVEX_WORKER@" "${worker}" page "${page}")
string(REPLACE "@SONVEX_ZIP_WORKER@" "${fflate}\n${zip_worker}" page "${page}")
string(REPLACE "@SONVEX_APP@" "${app}" page "${page}")
file(WRITE ${OUT} "${page}")
