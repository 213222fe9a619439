# Writes the service worker for the site in SITE: cmake -DTEMPLATE=... -DSITE=...
# -DPAGE_FILES=a;b -DON_DEMAND=c;d -DOUTPUT=... -P make_service_worker.cmake. Its
# build name is a hash of every one of those files, name and content, so that any
# change to any of them makes a new worker and a new cache.
set(summary "")
foreach(name IN LISTS PAGE_FILES ON_DEMAND)
  file(SHA256 ${SITE}/${name} hash)
  string(APPEND summary "${name} ${hash}\n")
endforeach()
string(SHA256 BUILD "${summary}")
string(SUBSTRING ${BUILD} 0 16 BUILD)
function(quoted variable names)
  set(text "")
  foreach(name IN LISTS names)
    if(text)
      string(APPEND text ", ")
    endif()
    string(APPEND text "'${name}'")
  endforeach()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
quoted(PAGE_FILES "${PAGE_FILES}")
quoted(ON_DEMAND "${ON_DEMAND}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
