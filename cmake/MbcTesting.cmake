# mbc_add_test(<name> SOURCES <files...> [PLUGIN] [LINK <libs...>]
#              [SANITIZERS address thread] [LABELS <labels...>])
#
# One GoogleTest executable, registered case by case with ctest.
# PLUGIN links the plug-in's code and JUCE. In a sanitizer build (MBC_SANITIZE)
# only tests that list that sanitizer family are built and registered, so a
# sanitizer tree builds just what it checks.
function(mbc_add_test name)
    cmake_parse_arguments(T "PLUGIN" "" "SOURCES;LINK;SANITIZERS;LABELS" ${ARGN})
    if(MBC_SANITIZE)
        if(MBC_SANITIZE MATCHES "thread")
            set(family thread)
        else()
            set(family address)
        endif()
        if(NOT family IN_LIST T_SANITIZERS)
            return()
        endif()
    endif()
    add_executable(${name} ${T_SOURCES})
    if(T_PLUGIN)
        mbc_link_plugin_code(${name})
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${T_LINK} GTest::gtest GTest::gmock GTest::gtest_main mbc_warnings)
    # Tests labelled "gui" take the one display's keyboard focus, and those
    # labelled "gui" or "gl" render with the software GL driver, whose
    # context switches on JUCE's shared render thread can crash inside the
    # driver when other processes load the CPU: each runs alone.
    set(serial "")
    if("gui" IN_LIST T_LABELS OR "gl" IN_LIST T_LABELS)
        set(serial RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${T_LABELS}" ${serial})
endfunction()
