// Full-view quad; uvScale picks the top-left region of the grid texture that
// matches the view (the texture holds the image's top row at v = 1).
attribute float x;
attribute float y;

uniform vec2 uvScale;

varying vec2 uv;

void main()
{
    gl_Position = vec4 (x, -y, 0.0, 1.0);
    uv = vec2 (uvScale.x * 0.5 * (x + 1.0), 1.0 - uvScale.y * 0.5 * (y + 1.0));
}
