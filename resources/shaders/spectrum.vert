// One layer of the spectrum history: even vertices carry the layer's level,
// odd ones the level already covered by newer layers.
attribute float frequency; // Hz
attribute float amplitude; // linear

uniform float age; // seconds since the layer was written

varying float vAlpha;
varying float vHeight;

void main()
{
    float y = AmplitudeToY (abs (amplitude));
    gl_Position = vec4 (FrequencyToX (frequency), -y, 0.0, 1.0);
    vAlpha = 1.0 - pow (age / 2.0, 0.6);
    vHeight = 0.5 * (1.0 - y);
}
