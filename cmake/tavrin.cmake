# Shared build settings and the two helpers every library uses.

add_library(tavrin_settings INTERFACE)
target_compile_features(tavrin_settings INTERFACE cxx_std_20)
target_compile_options(tavrin_settings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${TAVRIN_WERROR}>:-Werror>)
target_compile_definitions(tavrin_settings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_USE_QSTRINGBUILDER
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)
# One include root: <build>/include/<library>/... points at <library>/src/...
set(TAVRIN_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${TAVRIN_INCLUDE_ROOT})
target_include_directories(tavrin_settings INTERFACE ${TAVRIN_INCLUDE_ROOT})

# tavrin_add_library(<name> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Builds every .cpp below <name>/src into a static library and exposes <name>/src as "<name>/...".
function(tavrin_add_library name)
    cmake_parse_arguments(ARG "" "INCLUDE_NAME" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT ARG_INCLUDE_NAME)
        set(ARG_INCLUDE_NAME ${name})
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC tavrin_settings ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/src ${TAVRIN_INCLUDE_ROOT}/${ARG_INCLUDE_NAME} SYMBOLIC)
endfunction()

# tavrin_add_tests(<library> [LABEL label] [DEPS ...])
# Every tests/tst_*.cpp becomes one QTest executable registered with CTest under the library's label.
function(tavrin_add_tests lib)
    cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL ${lib})
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
    foreach(src ${tests})
        get_filename_component(base ${src} NAME_WE)
        set(target ${lib}_${base})
        add_executable(${target} ${src})
        target_link_libraries(${target} PRIVATE ${lib} tavrin_test_support Qt6::Test ${ARG_DEPS})
        target_compile_definitions(${target} PRIVATE
            TAVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            TAVRIN_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES
            LABELS ${ARG_LABEL}
            TIMEOUT 600
            ENVIRONMENT "TZ=Asia/Shanghai;LANG=C.UTF-8;LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;HOME=${CMAKE_BINARY_DIR}/test-home;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data")
    endforeach()
endfunction()
