// One GLSL program of the spectrum display with everything it draws from:
// its sources, a client-side vertex array of float pairs, and the attributes,
// uniforms and textures the drawer fills by name.
//
// Lists are built up on the message thread before the first context exists;
// afterwards only uniform values, vertex values and texture images change.
// build, draw and release run on the OpenGL render thread with the context
// current. Uniform and vertex values are written without a lock (a value
// caught half-written shows for one frame only).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

class ShaderBundle
{
public:
    struct Vertex
    {
        float first, second; // the two attributes read offsets 0 and 4
    };

    ShaderBundle (juce::String name, juce::String vertexSource, juce::String fragmentSource);
    ~ShaderBundle();

    const juce::String& getName() const noexcept { return name; }

    // Construction (message thread).
    void addAttribute (const juce::String& attributeName, int byteOffset);
    void addUniform (const juce::String& uniformName, int componentCount,
                     float x = 0.0f, float y = 0.0f, float z = 0.0f, float w = 0.0f);
    void addTexture (const juce::String& samplerName, const juce::Image& image);

    // First uniform of that name takes the count and values; unknown names are ignored.
    void setUniform (const juce::String& uniformName, float x);
    void setUniform (const juce::String& uniformName, float x, float y);
    void setUniform (const juce::String& uniformName, float x, float y, float z);
    void setUniform (const juce::String& uniformName, float x, float y, float z, float w);
    // Uploads at once when the texture object exists (render thread then),
    // otherwise at the next build.
    void setTextureImage (const juce::String& samplerName, const juce::Image& image);
    // Render thread: overwrites the w x h texels from (x, y) (OpenGL's
    // bottom-up rows) of an existing texture with grey levels, bottom row
    // first, one byte per texel (a texture of a single-channel image takes
    // them as they are). False when the texture does not exist.
    bool updateTextureRegion (const juce::String& samplerName, int x, int y, int w, int h, const juce::uint8* grey);

    std::vector<Vertex> vertices;

    // Render thread. Compiles, links and looks up every location; any failure
    // keeps the previous program (none at first), so the bundle is not drawn.
    bool build (juce::OpenGLContext& context);
    // Render thread: deletes the textures and the program.
    void release();
    // Render thread: the whole vertex array as one triangle strip; nothing
    // without a program. GL errors raised here are read and dropped.
    void draw();

    bool isBuilt() const noexcept { return program != nullptr; }
    const juce::String& getLastError() const noexcept { return lastError; }

private:
    struct Attribute
    {
        juce::String name;
        int byteOffset;
        int location = -1;
    };

    struct Uniform
    {
        juce::String name;
        int componentCount;
        float values[4];
        int location = -1;
    };

    struct Texture
    {
        juce::String samplerName;
        juce::Image image;
        std::unique_ptr<juce::OpenGLTexture> texture;
        int location = -1;
    };

    void setUniformValues (const juce::String& uniformName, int count, const float* values);

    juce::String name, vertexSource, fragmentSource, lastError;
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    std::vector<Attribute> attributes;
    std::vector<Uniform> uniforms;
    std::vector<Texture> textures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaderBundle)
};
