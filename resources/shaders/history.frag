// The folded spectrum history, grey: a per pixel. With fill.a = 0 the texel
// itself, for passes blended with (destination colour, one) that multiply
// what lies beneath by 1 + a (twice over: 1 + a can only double a channel in
// one pass). With fill.a = 1 the colour fill.rgb multiplied so in one opaque
// pass, for areas of that one colour.
uniform sampler2D spectrum_grid;
uniform vec4 fill;

varying vec2 uv;

void main()
{
    vec4 texel = texture2D (spectrum_grid, uv);
    float a = texel.r;
    gl_FragColor = mix (texel, vec4 (min (fill.rgb * (1.0 + a) * (1.0 + a), 1.0), 1.0), fill.a);
}
