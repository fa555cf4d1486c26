# Writes the site's service worker: service-worker.js with the names of the
# site's files it keeps and a digest of their bytes, so that a site whose
# files change has a new worker.
#   cmake -D SOURCE=service-worker.js -D SITE=DIR -D FILES=index.html,page.js,...
#         -P service_worker.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(digests "")
foreach(file IN LISTS FILES)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
endforeach()
string(SHA256 digest "${digests}")
string(SUBSTRING ${digest} 0 16 digest)
list(JOIN FILES " " names)
file(READ ${SOURCE} text)
string(REPLACE "@SITE_FILES@" "${names}" text "${text}")
string(REPLACE "@SITE_DIGEST@" "${digest}" text "${text}")
file(WRITE ${SITE}/service-worker.js "${text}")
