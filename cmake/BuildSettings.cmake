# Build settings compiled into one generated header (build_settings.h).
# A local sandbox build points them at loopback, e.g.
#   -DKIV_API_HOST=http://127.0.0.1:8080 -DKIV_LEGACY_API_HOST=http://127.0.0.1:8080
set(KIV_API_HOST "https://api.lumeno.app" CACHE STRING "Backend API host (scheme and host, no trailing slash)")
set(KIV_LEGACY_API_HOST "https://www.lumeno.app" CACHE STRING "Older backend API host (profile and page detail)")
set(KIV_DEFAULT_WEBDAV_ENDPOINT "http://drive.lumeno.app/" CACHE STRING "Default WebDAV endpoint named by the connect tab and the agent prompt")
set(KIV_FREE_DOMAIN_SUFFIXES "lumeno.app;lumeno.site;lumeno.store;lumeno.page;lumeno.shop" CACHE STRING
    "The five free sub-domain suffixes: plain domain names (no leading dot), separated by ;")
# Cloud project options. This edition never initialises the cloud project, so the API key stays empty.
set(KIV_CLOUD_API_KEY "" CACHE STRING "Cloud project API key (not used by this edition)")
set(KIV_CLOUD_APP_ID "" CACHE STRING "Cloud project application id")
set(KIV_CLOUD_MESSAGING_SENDER_ID "" CACHE STRING "Cloud project messaging sender number")
set(KIV_CLOUD_PROJECT_ID "lumeno-app" CACHE STRING "Cloud project id")
set(KIV_CLOUD_AUTH_DOMAIN "" CACHE STRING "Cloud project authentication domain")
set(KIV_CLOUD_DATABASE_URL "" CACHE STRING "Cloud project database URL")
set(KIV_CLOUD_STORAGE_BUCKET "" CACHE STRING "Cloud project storage bucket")
set(KIV_CLOUD_MEASUREMENT_ID "" CACHE STRING "Cloud project measurement id")
set(KIV_CLOUD_BUNDLE_ID "app.lumeno.kiv" CACHE STRING "Bundle identifier")

list(LENGTH KIV_FREE_DOMAIN_SUFFIXES _kiv_suffix_count)
if(NOT _kiv_suffix_count EQUAL 5)
  message(FATAL_ERROR "KIV_FREE_DOMAIN_SUFFIXES must hold five suffixes")
endif()
set(KIV_FREE_DOMAIN_SUFFIXES_CXX "")
foreach(_suffix IN LISTS KIV_FREE_DOMAIN_SUFFIXES)
  # A suffix is a domain name: a site lives on it when its address ends with "." and the suffix,
  # and the backend takes it as "domain_ext". Builds configured with the older dotted form keep
  # that value in their cache, so a leading dot is dropped here rather than compiled in.
  if(_suffix MATCHES "^\\.")
    string(REGEX REPLACE "^\\.+" "" _suffix "${_suffix}")
    message(STATUS "KIV_FREE_DOMAIN_SUFFIXES: dropped the leading dot of ${_suffix}")
  endif()
  string(APPEND KIV_FREE_DOMAIN_SUFFIXES_CXX "QStringLiteral(\"${_suffix}\"), ")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
