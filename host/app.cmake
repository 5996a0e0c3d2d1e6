# The Qt application of the host, its embedded files and its build variants.

set(CORVANI_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(CORVANI_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist CACHE INTERNAL "Built web client")

# --- the web client, built with Vite; the settings it reads reach it as VITE_CORVANI_* ---
file(GLOB_RECURSE CORVANI_WEB_SOURCES CONFIGURE_DEPENDS
     ${CORVANI_WEB_DIR}/src/* ${CORVANI_WEB_DIR}/static/* ${CORVANI_WEB_DIR}/config/*
     ${CORVANI_WEB_DIR}/scripts/*)
set(CORVANI_WEB_ENV)
get_cmake_property(_cache_vars CACHE_VARIABLES)
foreach(_var ${_cache_vars})
  # Only what web/config/index.js reads: the client's configuration object carries every variable
  # it is given into the shipped bundle, so tool paths and the development service's own settings
  # (its seed password among them) stay out.
  if(_var MATCHES "^CORVANI_(SERVICE_ORIGIN|DEMO_ACCOUNT|DEMO_PASSWORD|FOOTER_.*|REG_.*)$")
    list(APPEND CORVANI_WEB_ENV "VITE_${_var}=${${_var}}")
  endif()
endforeach()
add_custom_command(
  OUTPUT ${CORVANI_WEB_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env ${CORVANI_WEB_ENV}
          npm run --silent build -- --outDir ${CORVANI_WEB_DIST} --emptyOutDir
  WORKING_DIRECTORY ${CORVANI_WEB_DIR}
  DEPENDS ${CORVANI_WEB_SOURCES} ${CORVANI_WEB_DIR}/index.html ${CORVANI_WEB_DIR}/package.json
          ${CORVANI_WEB_DIR}/vite.config.js
  COMMENT "Building the web client"
  VERBATIM)
add_custom_target(corvani_web DEPENDS ${CORVANI_WEB_DIST}/index.html)

# --- embedded files: Brotli blob + table with build-time script hashes ---
add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE Qt6::Core Qt6::WebChannel PkgConfig::BROTLI PkgConfig::SODIUM)

set(CORVANI_INJECTED_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/src/app/injected/bridge.js)
set(CORVANI_CHANNEL_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/src/app/injected/channel.js)
set(_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets_data.cpp)
set(_assets_blob ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.blob)
file(GLOB_RECURSE _dist_files CONFIGURE_DEPENDS ${CORVANI_WEB_DIR}/static/*)
add_custom_command(
  OUTPUT ${_assets_cpp} ${_assets_blob}
  COMMAND embed_assets ${_assets_cpp} ${_assets_blob} --dir ${CORVANI_WEB_DIST}
          --file /splash.html=${CORVANI_WEB_DIR}/splash.html --inject ${CORVANI_INJECTED_SCRIPT}
          --channel ${CORVANI_CHANNEL_SCRIPT}
  DEPENDS embed_assets ${CORVANI_WEB_DIST}/index.html ${CORVANI_WEB_DIR}/splash.html ${CORVANI_INJECTED_SCRIPT}
          ${CORVANI_CHANNEL_SCRIPT}
  COMMENT "Embedding the web client"
  VERBATIM)
add_library(corvani_assets STATIC ${_assets_cpp} src/app/embedded_assets.cpp)
set_source_files_properties(${_assets_cpp} PROPERTIES OBJECT_DEPENDS ${_assets_blob})
target_include_directories(corvani_assets PUBLIC src)
target_link_libraries(corvani_assets PUBLIC Qt6::Core PkgConfig::BROTLI)

# --- the application library shared by every variant ---
file(GLOB CORVANI_APP_SOURCES CONFIGURE_DEPENDS src/app/*.cpp)
list(REMOVE_ITEM CORVANI_APP_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/app/embedded_assets.cpp)
add_library(corvani_host_app STATIC ${CORVANI_APP_SOURCES})
target_link_libraries(corvani_host_app PUBLIC corvani_core corvani_updater corvani_assets Qt6::Widgets
                      Qt6::WebEngineCore Qt6::WebEngineWidgets Qt6::WebChannel Qt6::PrintSupport Qt6::Pdf)
# With the print system's client library, documents go to the print queues as PDF; without it (a
# platform that has none) the engine prints to the printer itself.
find_package(Cups)
if(Cups_FOUND)
  target_link_libraries(corvani_host_app PUBLIC Cups::Cups)
  target_compile_definitions(corvani_host_app PUBLIC CORVANI_HAVE_CUPS)
else()
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/app/cups_print_job.cpp PROPERTIES HEADER_FILE_ONLY ON)
endif()

# corvani_add_host(<target> VERSION <v> PUBKEY_FILE <file> [TEST_HOOKS])
# One executable with its own compiled-in configuration. Test variants take their loopback
# addresses and output files from the test that starts them.
function(corvani_add_host target)
  cmake_parse_arguments(ARG "TEST_HOOKS" "VERSION;PUBKEY_FILE" "" ${ARGN})
  execute_process(COMMAND base64 -w0 ${ARG_PUBKEY_FILE} OUTPUT_VARIABLE HOST_PUBKEY_BASE64
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Cannot read the updater public key ${ARG_PUBKEY_FILE}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PUBKEY_FILE})
  set(HOST_VERSION ${ARG_VERSION})
  set(HOST_APP_ID ${CORVANI_APP_ID})
  set(HOST_SERVICE_ORIGIN ${CORVANI_SERVICE_ORIGIN})
  set(HOST_UPDATE_ORIGIN ${CORVANI_UPDATE_ORIGIN})
  set(HOST_TEST_HOOKS 0)
  if(ARG_TEST_HOOKS)
    set(HOST_TEST_HOOKS 1)
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/app/build_config.cpp.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_config.cpp @ONLY)
  add_executable(${target} src/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_config.cpp)
  target_link_libraries(${target} PRIVATE corvani_host_app)
  corvani_version_note(${target} ${ARG_VERSION})
endfunction()

corvani_add_host(corvani VERSION ${PROJECT_VERSION} PUBKEY_FILE ${CORVANI_UPDATER_PUBKEY_FILE})
set(CORVANI_TEST_KEY_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/minisign)
corvani_add_host(corvani-test VERSION ${PROJECT_VERSION} PUBKEY_FILE ${CORVANI_TEST_KEY_DIR}/test.pub TEST_HOOKS)
# A newer build of the test variant: the package the end-to-end update test installs.
corvani_add_host(corvani-test-next VERSION 1.0.2 PUBKEY_FILE ${CORVANI_TEST_KEY_DIR}/test.pub TEST_HOOKS)
