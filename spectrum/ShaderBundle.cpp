// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/ShaderBundle.h"

#include <algorithm>

using namespace juce::gl;

namespace
{
    // Textures are drawn pixel for pixel (one texel per view pixel): nearest
    // sampling gives the same picture as JUCE's linear default, for less work.
    //
    // A single-channel image becomes a grey (luminance) texture: a quarter of
    // the bytes to upload, and no conversion on the way (the history is
    // uploaded anew with every spectrum).
    void loadTexture (juce::OpenGLTexture& texture, const juce::Image& image)
    {
        // Single-channel images get a hand-built grey upload; every other format goes through
        // JUCE's own loadImage.
        if (image.getFormat() == juce::Image::SingleChannel)
        {
            const int w = image.getWidth(), h = image.getHeight();
            // One byte per pixel with rows packed and no padding, so the buffer is exactly w * h
            // bytes.
            std::vector<juce::uint8> grey ((size_t) (w * h));
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
            // OpenGL reads texture rows from the bottom, but JUCE stores images top row first, so
            // buffer row y takes image row h - 1 - y: with h = 3, buffer row 0 is image row 2.
            // Copying line by line also drops any padding in the image's line stride.
            for (int y = 0; y < h; ++y) // bottom row first
                std::copy_n (data.getLinePointer (h - 1 - y), w, grey.begin() + (std::ptrdiff_t) y * w);
            texture.loadAlpha (grey.data(), w, h); // a texture object of that size, then its format
            texture.bind();
            // Rows of w single bytes are not four-byte aligned when w is not a multiple of four (w
            // = 5, say), so the unpack alignment must be 1 for them to be read correctly.
            glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, grey.data());
        }
        else
        {
            texture.loadImage (image);
        }
        // Both paths meet here, so every loaded texture gets nearest filtering.
        texture.bind();
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        texture.unbind();
    }
}

ShaderBundle::ShaderBundle (juce::String bundleName, juce::String vertex, juce::String fragment)
    : name (std::move (bundleName)), vertexSource (std::move (vertex)), fragmentSource (std::move (fragment))
{
}

// The owner releases on the render thread before its context goes away
// (context closing), so no GL object is left to delete here.
ShaderBundle::~ShaderBundle() = default;

void ShaderBundle::addAttribute (const juce::String& attributeName, int byteOffset)
{
    attributes.push_back ({ attributeName, byteOffset });
}

void ShaderBundle::addUniform (const juce::String& uniformName, int componentCount,
                               float x, float y, float z, float w)
{
    // The count is clamped to 1..4, so 0 becomes 1 and 7 becomes 4.
    uniforms.push_back ({ uniformName, juce::jlimit (1, 4, componentCount), { x, y, z, w } });
}

void ShaderBundle::addTexture (const juce::String& samplerName, const juce::Image& image)
{
    // The texture object is created by build; until then only the image is kept.
    textures.push_back ({ samplerName, image, nullptr });
}

void ShaderBundle::setUniformValues (const juce::String& uniformName, int count, const float* values)
{
    // A name that was never added is ignored without error; the setUniform overloads pass counts
    // of 1 to 4, which is what values holds.
    for (auto& u : uniforms)
    {
        if (u.name == uniformName)
        {
            u.componentCount = count;
            for (int i = 0; i < count; ++i)
                u.values[i] = values[i];
            return;
        }
    }
}

void ShaderBundle::setUniform (const juce::String& n, float x)
{
    setUniformValues (n, 1, &x);
}

void ShaderBundle::setUniform (const juce::String& n, float x, float y)
{
    const float v[] { x, y };
    setUniformValues (n, 2, v);
}

void ShaderBundle::setUniform (const juce::String& n, float x, float y, float z)
{
    const float v[] { x, y, z };
    setUniformValues (n, 3, v);
}

void ShaderBundle::setUniform (const juce::String& n, float x, float y, float z, float w)
{
    const float v[] { x, y, z, w };
    setUniformValues (n, 4, v);
}

void ShaderBundle::setTextureImage (const juce::String& samplerName, const juce::Image& image)
{
    for (auto& t : textures)
    {
        if (t.samplerName == samplerName)
        {
            // The image is kept so that a later build uploads it again; if a texture already
            // exists it is uploaded now, which needs the context current on this thread.
            t.image = image;
            if (t.texture != nullptr)
                loadTexture (*t.texture, image);
            return;
        }
    }
}

// Writes w x h grey bytes at x, y into a texture that is already loaded; returns false when the
// sampler is unknown or has no texture yet.
bool ShaderBundle::updateTextureRegion (const juce::String& samplerName, int x, int y, int w, int h, const juce::uint8* grey)
{
    for (auto& t : textures)
    {
        if (t.samplerName != samplerName)
            continue;
        if (t.texture == nullptr || t.texture->getTextureID() == 0)
            return false;

        // The current alignment is saved and restored so other uploads keep theirs; it is set to 1
        // because the grey rows are packed.
        GLint alignment = 4;
        glGetIntegerv (GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
        t.texture->bind();
        glTexSubImage2D (GL_TEXTURE_2D, 0, x, y, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, grey);
        t.texture->unbind();
        glPixelStorei (GL_UNPACK_ALIGNMENT, alignment);
        return true;
    }
    return false;
}

bool ShaderBundle::build (juce::OpenGLContext& context)
{
    // The new program is compiled on the side, so a failed build leaves the running program and
    // its textures untouched.
    auto candidate = std::make_unique<juce::OpenGLShaderProgram> (context);

    if (! candidate->addVertexShader (vertexSource)
        || ! candidate->addFragmentShader (fragmentSource)
        || ! candidate->link())
    {
        lastError = candidate->getLastError();
        return false;
    }

    const auto id = candidate->getProgramID();
    std::vector<GLint> attributeLocations, uniformLocations, samplerLocations;

    for (auto& a : attributes)
        attributeLocations.push_back (glGetAttribLocation (id, a.name.toRawUTF8()));
    for (auto& u : uniforms)
        uniformLocations.push_back (glGetUniformLocation (id, u.name.toRawUTF8()));
    for (auto& t : textures)
        samplerLocations.push_back (glGetUniformLocation (id, t.samplerName.toRawUTF8()));

    // A location of -1 means the program has no active variable of that name, for example one the
    // compiler dropped as unused; such a program is rejected rather than drawn with unset inputs.
    for (auto* list : { &attributeLocations, &uniformLocations, &samplerLocations })
    {
        for (auto location : *list)
        {
            if (location < 0)
            {
                lastError = "a name is not used by the program of " + name;
                return false;
            }
        }
    }

    // The old program and textures are released only once the new program is known to be good.
    release();
    program = std::move (candidate);
    lastError = {};

    for (size_t i = 0; i < attributes.size(); ++i)
        attributes[i].location = attributeLocations[i];
    for (size_t i = 0; i < uniforms.size(); ++i)
        uniforms[i].location = uniformLocations[i];
    for (size_t i = 0; i < textures.size(); ++i)
    {
        textures[i].location = samplerLocations[i];
        // Each build creates fresh texture objects and uploads into them any image set earlier.
        textures[i].texture = std::make_unique<juce::OpenGLTexture>();
        if (textures[i].image.isValid())
            loadTexture (*textures[i].texture, textures[i].image);
    }

    return true;
}

void ShaderBundle::release()
{
    for (auto& t : textures)
    {
        if (t.texture != nullptr)
            t.texture->release();
        t.texture.reset();
        t.location = -1;
    }

    program.reset();
}

void ShaderBundle::draw()
{
    // Nothing is drawn until a build has succeeded.
    if (program == nullptr)
        return;

    program->use();

    // Client-side arrays: no buffer may be bound to the array target.
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    // Vertex data stays in client memory: each attribute is one float read at its byte offset
    // within each Vertex, with a stride of one Vertex.
    const auto* base = reinterpret_cast<const char*> (vertices.data());

    for (auto& a : attributes)
    {
        glVertexAttribPointer ((GLuint) a.location, 1, GL_FLOAT, GL_FALSE, (GLsizei) sizeof (Vertex), base + a.byteOffset);
        glEnableVertexAttribArray ((GLuint) a.location);
    }

    for (auto& u : uniforms)
    {
        const auto* v = u.values;
        // addUniform clamps the count and the setUniform overloads pass 1 to 4, so default handles
        // 4.
        switch (u.componentCount)
        {
            case 1:  glUniform1f (u.location, v[0]); break;
            case 2:  glUniform2f (u.location, v[0], v[1]); break;
            case 3:  glUniform3f (u.location, v[0], v[1], v[2]); break;
            default: glUniform4f (u.location, v[0], v[1], v[2], v[3]); break;
        }
    }

    for (size_t i = 0; i < textures.size(); ++i)
    {
        // Texture i goes on unit i, and its sampler is told to read from unit i.
        glActiveTexture ((GLenum) (GL_TEXTURE0 + i));
        glBindTexture (GL_TEXTURE_2D, textures[i].texture->getTextureID());
        glUniform1i (textures[i].location, (GLint) i);
    }

    // A triangle strip, so four vertices make one quad.
    glDrawArrays (GL_TRIANGLE_STRIP, 0, (GLsizei) vertices.size());

    // Arrays, texture units and the program are unbound again, so any GL drawing that follows
    // starts from neutral state.
    for (auto& a : attributes)
        glDisableVertexAttribArray ((GLuint) a.location);

    for (size_t i = 0; i < textures.size(); ++i)
    {
        glActiveTexture ((GLenum) (GL_TEXTURE0 + i));
        glBindTexture (GL_TEXTURE_2D, 0);
    }

    glActiveTexture (GL_TEXTURE0);
    glUseProgram (0);

    // Pending error flags are cleared so a later glGetError does not report them, and the loop
    // stops after 64 in case errors keep coming.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {}
}
