# Builds the model catalog (download server and model digests) into
# stelvano_lib as the text that builtInModelCatalogText() returns.
set(STELVANO_MODEL_CATALOG "${CMAKE_SOURCE_DIR}/depth/model_catalog.txt" CACHE FILEPATH
    "Model catalog built into the program: download server and SHA-256 digests")

file(READ "${STELVANO_MODEL_CATALOG}" STELVANO_MODEL_CATALOG_TEXT)
string(FIND "${STELVANO_MODEL_CATALOG_TEXT}" ")stelvano_catalog\"" catalog_delimiter)
if(NOT catalog_delimiter EQUAL -1)
    message(FATAL_ERROR "${STELVANO_MODEL_CATALOG} must not contain the text )stelvano_catalog\"")
endif()
include("${CMAKE_SOURCE_DIR}/depth/model_catalog_check.cmake")
stelvano_check_model_catalog("${STELVANO_MODEL_CATALOG_TEXT}" catalog_error catalog_host)
if(catalog_error)
    message(FATAL_ERROR "${STELVANO_MODEL_CATALOG}: ${catalog_error}")
endif()
if(catalog_host MATCHES "(^|\\.)[Ii][Nn][Vv][Aa][Ll][Ii][Dd]\\.?(:|$)")
    message(STATUS "Model catalog: no download server (${catalog_host}); the program can install no depth models")
endif()
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${STELVANO_MODEL_CATALOG}")

set(catalog_source "${CMAKE_BINARY_DIR}/generated/model_catalog_text.cpp")
configure_file("${CMAKE_SOURCE_DIR}/depth/model_catalog_text.cpp.in" "${catalog_source}" @ONLY)
target_sources(stelvano_lib PRIVATE "${catalog_source}")
