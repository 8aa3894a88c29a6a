# Fixes to JUCE 7.0.5 that our binaries need, made at configure time: a
# module is compiled from a copy of its unity source that includes a patched
# copy of one of its files. A JUCE that no longer has the replaced text stops
# the configure: check the copy then (and drop it when JUCE has the fix).

# mbc_patch_juce_module(MODULE FILE OLD NEW WHY), once per module.
function(mbc_patch_juce_module module file old new why)
    set(module_dir ${JUCE_MODULES_DIR}/${module})
    set(shadow ${CMAKE_BINARY_DIR}/juce-patched/${module})
    get_filename_component(name ${file} NAME)

    file(READ ${module_dir}/${file} text)
    string(REPLACE "${old}" "${new}" patched "${text}")
    if(patched STREQUAL text)
        message(FATAL_ERROR "${module}/${file} has changed (${why}): check the patched copy")
    endif()
    file(WRITE ${shadow}/${name}.new "${patched}")
    configure_file(${shadow}/${name}.new ${shadow}/${name} COPYONLY)

    # The unity source, its includes pointing back at the module but one.
    file(READ ${module_dir}/${module}.cpp unity)
    string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${module_dir}/\\1\"" unity "${unity}")
    string(REPLACE "#include \"${module_dir}/${file}\"" "#include \"${shadow}/${name}\"" unity_patched "${unity}")
    if(unity_patched STREQUAL unity)
        message(FATAL_ERROR "${module}.cpp no longer includes ${file}: check the patched copy")
    endif()
    file(WRITE ${shadow}/${module}.cpp.new "${unity_patched}")
    configure_file(${shadow}/${module}.cpp.new ${shadow}/${module}.cpp COPYONLY)

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module_dir}/${file} ${module_dir}/${module}.cpp)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${module_dir}/${module}.cpp$" "${shadow}/${module}.cpp")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# The OpenGL render thread initialises a new window's context and leaves it
# current on that thread; when nothing needs drawing yet it returns with the
# context still current. Closing that window then destroyed a context the
# render thread still held, and Mesa's software renderer crashed at the
# thread's next glXMakeCurrent (several editors of one binary; the host with
# them). The context is released right after it is initialised.
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
            switch (initialiseOnThread())
            {]=]
[=[
            const auto initialised = initialiseOnThread();
            // Not left current: the returns below must not keep it on this thread.
            OpenGLContext::deactivateCurrentContext();

            switch (initialised)
            {]=]
    "a new context left current on the render thread")

# XEmbedComponent (JUCE's LV2 hosting embeds a plug-in's window with it, in
# our soak host) answers a resize of the embedded window with an asynchronous
# call on itself, which could arrive after the component was deleted.
mbc_patch_juce_module(juce_gui_extra native/juce_linux_XEmbedComponent.cpp
    "MessageManager::callAsync ([this] {componentMovedOrResized (owner, true, true);});"
    "MessageManager::callAsync ([this, alive = Component::SafePointer<Component> (&owner)] { if (alive != nullptr) componentMovedOrResized (owner, true, true); });"
    "an asynchronous call on a deleted component")
