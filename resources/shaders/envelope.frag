// Above the curve the strip fades out within 1.5 pixels, on the curve it is a
// light grey line, from 1.5 pixels below it the opaque band colour.
uniform float height; // image height in pixels: 3/height view units = 1.5 pixels

varying float yOffset;
varying vec3 bandColor;

void main()
{
    float alpha = smoothstep (-3.0 / height, 0.0, yOffset);
    vec4 line = vec4 (0.66, 0.68, 0.70, alpha);
    gl_FragColor = mix (line, vec4 (bandColor, 1.0), smoothstep (0.0, 3.0 / height, yOffset));
}
