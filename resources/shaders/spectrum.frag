// Drawn with blending (destination colour, one): brightens what lies beneath
// by 1 + alpha, more near the top of the view, less with age.
varying float vAlpha;
varying float vHeight;

void main()
{
    float a = vAlpha * (vHeight + 0.1);
    gl_FragColor = vec4 (a, a, a, a);
}
