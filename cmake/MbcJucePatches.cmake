# Fixes to JUCE 7.0.5 that our binaries need, made at configure time: a
# module is compiled from a copy of its unity source that includes a patched
# copy of one of its files. A JUCE that no longer has the replaced text stops
# the configure: check the copy then (and drop it when JUCE has the fix).

# mbc_patch_juce_module(MODULE FILE OLD NEW WHY). Several fixes to one file
# are several calls, each patching what the ones before left; a module has one
# patched file.
function(mbc_patch_juce_module module file old new why)
    set(module_dir ${JUCE_MODULES_DIR}/${module})
    set(shadow ${CMAKE_BINARY_DIR}/juce-patched/${module})
    get_filename_component(name ${file} NAME)

    get_property(earlier GLOBAL PROPERTY mbc_juce_patched_${module} SET)
    if(earlier)
        get_property(text GLOBAL PROPERTY mbc_juce_patched_${module})
    else()
        file(READ ${module_dir}/${file} text)
    endif()
    string(REPLACE "${old}" "${new}" patched "${text}")
    if(patched STREQUAL text)
        message(FATAL_ERROR "${module}/${file} has changed (${why}): check the patched copy")
    endif()
    set_property(GLOBAL PROPERTY mbc_juce_patched_${module} "${patched}")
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

# Every repaint of a component asks the render thread for a frame, and a frame
# started between two repaints of one update is followed by a second one that
# finds nothing left to paint. It still copied the whole window to the screen
# and swapped: a third of the frames while audio plays, each costing as much as
# a painted one under a software renderer. A frame that paints nothing now
# stops there; the window already shows its picture (and nothing is drawn
# beneath the components either, see below).
# A frame asked for from outside the components (the window exposed again,
# OpenGLContext::triggerRepaint) still reaches the screen, and so does every
# frame for a second after the window's size changed: the first frame at the
# new size may be drawn before the window system has resized the window, and
# a later one has to show it.
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
    bool invalidateAll() override
    {
        validArea.clear();
        triggerRepaint();
        return false;
    }

    bool invalidate (const Rectangle<int>& area) override
    {
        validArea.subtract (area.toFloat().transformedBy (transform).getSmallestIntegerContainer());
        triggerRepaint();
        return false;
    }
]=]
[=[
    bool invalidateAll() override
    {
        validArea.clear();
        requestFrame();
        return false;
    }

    bool invalidate (const Rectangle<int>& area) override
    {
        validArea.subtract (area.toFloat().transformedBy (transform).getSmallestIntegerContainer());
        requestFrame();
        return false;
    }
]=]
    "a frame that paints nothing")
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
    void triggerRepaint()
    {
        state |= (StateFlags::pendingRender | StateFlags::paintComponents);
        renderThread->triggerRepaint();
    }
]=]
[=[
    // Shown even if no component needs painting.
    void triggerRepaint()
    {
        frameMustBeShown = true;
        requestFrame();
    }

    void requestFrame()
    {
        state |= (StateFlags::pendingRender | StateFlags::paintComponents);
        renderThread->triggerRepaint();
    }
]=]
    "a frame that paints nothing")
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
    RectangleList<int> validArea;
]=]
[=[
    RectangleList<int> validArea;
    std::atomic<bool> frameMustBeShown { false };
    Rectangle<int> lastFrameArea; // render thread
    std::chrono::steady_clock::time_point lastAreaChange;
]=]
    "a frame that paints nothing")
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
                if (isUpdating)
                {
                    paintComponent (currentAreaAndScale);
]=]
[=[
                auto painted = false;

                if (isUpdating)
                {
                    painted = paintComponent (currentAreaAndScale);
]=]
    "a frame that paints nothing")
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
                glViewport (0, 0, viewportArea.getWidth(), viewportArea.getHeight());
                drawComponentBuffer();
]=]
[=[
                const auto mustShow = frameMustBeShown.exchange (false);
                const auto now = std::chrono::steady_clock::now();

                if (viewportArea != lastFrameArea)
                {
                    lastFrameArea = viewportArea;
                    lastAreaChange = now;
                }

                const auto shown = ! (isUpdating && ! painted && ! mustShow && now - lastAreaChange > std::chrono::seconds (1)
                                      && noAutomaticRepaint);

                if (shown && context.renderer != nullptr && renderBeneathComponents != nullptr)
                {
                    glBindFramebuffer (GL_FRAMEBUFFER, context.getFrameBufferID());
                    glViewport (0, 0, viewportArea.getWidth(), viewportArea.getHeight());
                    renderBeneathComponents (*context.renderer);
                    clearGLError();
                    bindVertexArray();
                }

                if (isUpdating)
                {
                    scopedLock.reset();
                    lastMMLockReleaseTime = std::chrono::steady_clock::now();
                }

                if (! shown)
                    return RenderStatus::noWork;

                glViewport (0, 0, viewportArea.getWidth(), viewportArea.getHeight());
                drawComponentBuffer();
]=]
    "a frame that paints nothing")
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
    void paintComponent (const AreaAndScale& currentAreaAndScale)
    {
        JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

        // you mustn't set your own cached image object when attaching a GL context!
        jassert (get (component) == this);

        if (! ensureFrameBufferSize (currentAreaAndScale.area))
            return;
]=]
[=[
    bool paintComponent (const AreaAndScale& currentAreaAndScale)
    {
        JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

        // you mustn't set your own cached image object when attaching a GL context!
        jassert (get (component) == this);

        if (! ensureFrameBufferSize (currentAreaAndScale.area))
            return false;
]=]
    "a frame that paints nothing")
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
        JUCE_CHECK_OPENGL_ERROR
    }

    void drawComponentBuffer()
    {
]=]
[=[
        JUCE_CHECK_OPENGL_ERROR
        return ! invalid.isEmpty();
    }

    void drawComponentBuffer()
    {
]=]
    "a frame that paints nothing")

# The window's picture is copied to the screen texel for pixel, every frame:
# nearest sampling gives the same pixels as linear there, at a third less
# work under a software renderer.
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
        glBindTexture (GL_TEXTURE_2D, cachedImageFrameBuffer.getTextureID());
        bindVertexArray();
]=]
[=[
        glBindTexture (GL_TEXTURE_2D, cachedImageFrameBuffer.getTextureID());
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        bindVertexArray();
]=]
    "the window's picture copied to the screen")

# A renderer may draw into the window beneath its components, in frames that
# reach the screen only (the frame's end is patched above): the spectrum view
# goes straight into the window's back buffer after the components are
# painted (the message manager still locked when they were) and before their
# picture is drawn over it, instead of into a picture of its own copied in
# every frame, frames that end up not shown included. The hook is set once,
# before any context exists.
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
class OpenGLContext::CachedImage  : public CachedComponentImage
{]=]
[=[
void (*renderBeneathComponents) (OpenGLRenderer&) = nullptr;

class OpenGLContext::CachedImage  : public CachedComponentImage
{]=]
    "drawing beneath the components")
mbc_patch_juce_module(juce_opengl opengl/juce_OpenGLContext.cpp
[=[
                    if (! isFlagSet (state, StateFlags::initialised))
                        return RenderStatus::noWork;

                    scopedLock.reset();
                    lastMMLockReleaseTime = std::chrono::steady_clock::now();
                }
]=]
[=[
                    if (! isFlagSet (state, StateFlags::initialised))
                        return RenderStatus::noWork;
                }
]=]
    "drawing beneath the components")
