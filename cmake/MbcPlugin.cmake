# The plug-in's product code (processor, editor, spectrum display, about panel)
# is compiled into the plug-in's shared-code target, together with JUCE's
# module sources, exactly once. Tests and tools link that target the way
# JUCE's own format wrappers do, so JUCE is never compiled twice in a build.

set(MBC_PLUGIN_TARGET HalvorineMBC)

# Adds product sources to the plug-in; only these get the project's warnings.
function(mbc_plugin_sources)
    target_sources(${MBC_PLUGIN_TARGET} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${MBC_PLUGIN_TARGET}
        PROPERTIES COMPILE_OPTIONS "${MBC_WARNING_FLAGS}")
endfunction()

# Lets an executable use the plug-in's code and JUCE without recompiling them.
function(mbc_link_plugin_code target)
    target_link_libraries(${target} PRIVATE ${MBC_PLUGIN_TARGET} mbc_warnings)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:${MBC_PLUGIN_TARGET},INCLUDE_DIRECTORIES>
        ${JUCE_MODULES_DIR})
endfunction()
