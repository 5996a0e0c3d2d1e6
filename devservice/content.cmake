# Content generators and region data of the development service: PDF reports, EDF recordings, the
# about page's DOCX documents, scale-result records and China's administrative divisions.
# Included by devservice/CMakeLists.txt; defines corvani_devservice_content and its tests.

pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(HARFBUZZ_SUBSET REQUIRED IMPORTED_TARGET harfbuzz-subset)
find_program(CORVANI_NODE_EXECUTABLE node REQUIRED)

# Which provinces keep their village committees (fifth level) in the region file: "all", "none" or
# two-digit province codes separated by commas.
set(CORVANI_REGION_VILLAGES "all" CACHE STRING
    "Provinces whose village committees go into the development service's region data")

set(_corvani_region_dir "${CMAKE_CURRENT_LIST_DIR}/data")
set(CORVANI_REGION_DATA_FILE "${CMAKE_CURRENT_BINARY_DIR}/regions.tsv")
add_custom_command(
    OUTPUT "${CORVANI_REGION_DATA_FILE}"
    COMMAND "${CORVANI_NODE_EXECUTABLE}" "${_corvani_region_dir}/make-regions.mjs"
            "${CORVANI_REGION_DATA_FILE}" --villages "${CORVANI_REGION_VILLAGES}"
    DEPENDS "${_corvani_region_dir}/make-regions.mjs" "${_corvani_region_dir}/package-lock.json"
    COMMENT "Converting administrative divisions into regions.tsv"
    VERBATIM)
add_custom_target(corvani_region_data DEPENDS "${CORVANI_REGION_DATA_FILE}")

add_library(corvani_devservice_content STATIC
    ${CMAKE_CURRENT_LIST_DIR}/src/content/report_pdf.h
    ${CMAKE_CURRENT_LIST_DIR}/src/content/report_pdf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/content/report_font.h
    ${CMAKE_CURRENT_LIST_DIR}/src/content/report_font.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/content/edf_writer.h
    ${CMAKE_CURRENT_LIST_DIR}/src/content/edf_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/content/manual_docx.h
    ${CMAKE_CURRENT_LIST_DIR}/src/content/manual_docx.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/content/scale_results.h
    ${CMAKE_CURRENT_LIST_DIR}/src/content/scale_results.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/content/regions.h
    ${CMAKE_CURRENT_LIST_DIR}/src/content/regions.cpp)
add_dependencies(corvani_devservice_content corvani_region_data)
target_include_directories(corvani_devservice_content PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(corvani_devservice_content PUBLIC Qt6::Core Qt6::Gui Qt6::Sql PRIVATE PkgConfig::LIBZIP PkgConfig::SQLITE3
    PkgConfig::HARFBUZZ_SUBSET)
target_compile_definitions(corvani_devservice_content PUBLIC
    CORVANI_REGION_DATA_FILE="${CORVANI_REGION_DATA_FILE}")

add_executable(devservice_content_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/content/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/content/report_pdf_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/content/edf_writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/content/manual_docx_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/content/scale_results_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/content/regions_test.cpp)
target_link_libraries(devservice_content_tests PRIVATE corvani_devservice_content PkgConfig::LIBZIP GTest::gtest)
include(GoogleTest)
gtest_discover_tests(devservice_content_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Benchmark (prints figures, never fails on a time): devservice_content_bench [REGION_FILE]
add_executable(devservice_content_bench ${CMAKE_CURRENT_LIST_DIR}/tests/content/region_import_bench.cpp)
target_link_libraries(devservice_content_bench PRIVATE corvani_devservice_content)

# Benchmark of the reports' CJK font and of writing one report: devservice_report_bench
add_executable(devservice_report_bench ${CMAKE_CURRENT_LIST_DIR}/tests/content/report_bench.cpp)
target_link_libraries(devservice_report_bench PRIVATE corvani_devservice_content)
