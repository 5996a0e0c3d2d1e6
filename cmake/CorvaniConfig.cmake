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
# Regulatory information of the about page (model, production date and batch are the footer's).
set(CORVANI_REG_VALIDITY "5年" CACHE STRING "Period of validity on the about page")
set(CORVANI_REG_RELEASE_VERSION "V1" CACHE STRING "Release version on the about page")
set(CORVANI_REG_FULL_VERSION "V1.0.1" CACHE STRING "Full version number on the about page")
set(CORVANI_REG_RELEASE_DATE "2026年01月01日" CACHE STRING "Release date on the about page")
set(CORVANI_REG_REGISTRANT "Corvani 医疗科技有限公司" CACHE STRING "Registrant on the about page")
set(CORVANI_REG_REGISTRANT_ADDRESS "示例市高新区创新路1号" CACHE STRING "Registrant's address on the about page")
set(CORVANI_REG_MANUFACTURER "Corvani 医疗科技有限公司" CACHE STRING "Manufacturing company on the about page")
set(CORVANI_REG_MANUFACTURER_ADDRESS "示例市高新区创新路1号" CACHE STRING "Manufacturer's address on the about page")
set(CORVANI_REG_CONTACT "400-000-0000" CACHE STRING "Contact telephone number on the about page")
set(CORVANI_REG_PERMIT "" CACHE STRING "Production permit number on the about page (may be empty)")
set(CORVANI_REG_CERTIFICATE "" CACHE STRING "Medical-device registration certificate number on the about page (may be empty)")
set(CORVANI_REG_TECHNICAL_REQUIREMENT "" CACHE STRING "Product technical requirement number on the about page (may be empty)")
