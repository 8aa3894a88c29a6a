# Language level, warnings and sanitizers shared by every target of the project.
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(MBC_CCACHE ccache)
if(MBC_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${MBC_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${MBC_CCACHE}")
endif()

# Warnings for the project's own sources (JUCE's module sources are compiled
# into the plug-in target too, so these go on targets, not globally).
add_library(mbc_warnings INTERFACE)
set(MBC_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
target_compile_options(mbc_warnings INTERFACE ${MBC_WARNING_FLAGS})

if(MBC_SANITIZE)
    add_compile_options(-fsanitize=${MBC_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${MBC_SANITIZE})
    if(MBC_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
