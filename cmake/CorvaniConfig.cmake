# Build configuration. Everything the programs need is compiled in; a release build sets these cache
# variables (see README). The defaults point both origins at the development service on loopback.

set(CORVANI_DEV_PORT "47300" CACHE STRING "Port of the development service on loopback")
set(CORVANI_SERVICE_ORIGIN "http://127.0.0.1:${CORVANI_DEV_PORT}" CACHE STRING
    "Origin of the central service (API, push channel and download bases)")
set(CORVANI_UPDATE_ORIGIN "http://127.0.0.1:${CORVANI_DEV_PORT}" CACHE STRING
    "Origin of the update server")
include(${CMAKE_CURRENT_LIST_DIR}/CorvaniOriginCheck.cmake)
corvani_check_origin(CORVANI_SERVICE_ORIGIN)
corvani_check_origin(CORVANI_UPDATE_ORIGIN)
set(CORVANI_APP_ID "org.corvani.console" CACHE STRING "Application identifier (reverse domain)")
set(CORVANI_UPDATER_PUBKEY_FILE "${CMAKE_SOURCE_DIR}/config/updater.pub" CACHE FILEPATH
    "minisign public key file (two lines) that update packages must be signed with")
set(CORVANI_DEMO_ACCOUNT "13800000000" CACHE STRING
    "Demonstration sign-in name filled in on the sign-in page (a mobile number: the sign-in form only takes one)")
# Build folders configured before the sign-in name became a mobile number still cache "admin",
# which the sign-in form cannot take: move them to the current default.
if(CORVANI_DEMO_ACCOUNT STREQUAL "admin")
  set_property(CACHE CORVANI_DEMO_ACCOUNT PROPERTY VALUE "13800000000")
endif()
set(CORVANI_DEMO_PASSWORD "Corvani@2026" CACHE STRING "Demonstration password filled in on the sign-in page")
set(CORVANI_FOOTER_COMPANY "Corvani 医疗科技有限公司" CACHE STRING "Company name in the sign-in footer")
set(CORVANI_FOOTER_RECORD "" CACHE STRING "Regulatory record number in the sign-in footer")
set(CORVANI_FOOTER_MODEL "CVN-C1" CACHE STRING "Model designation in the sign-in footer")
set(CORVANI_FOOTER_PRODUCTION_DATE "2026年01月01日" CACHE STRING "Production date in the sign-in footer")
set(CORVANI_FOOTER_BATCH "CVN20260101" CACHE STRING "Production batch number in the sign-in footer")
set(CORVANI_FOOTER_VERSION "1.0.1" CACHE STRING "Version shown in the sign-in footer")
