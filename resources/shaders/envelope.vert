// Band response curve: a strip along the curve of |sum of gain_j * H_j(z)|,
// H_j the three-section response of band j (one band per vector lane).
attribute float frequency; // Hz
attribute float edgeSign;  // +1 lower edge of the strip, -1 upper edge

uniform vec4 bandGains;      // linear
uniform vec3 bandCrossovers; // Hz; 40000 for crossovers not in use
uniform float sampleRate;
uniform vec3 band0Color;
uniform vec3 band1Color;
uniform vec3 band2Color;
uniform vec3 band3Color;
uniform vec4 biquad0_b0;
uniform vec4 biquad0_b1;
uniform vec4 biquad0_b2;
uniform vec4 biquad0_a0;
uniform vec4 biquad0_a1;
uniform vec4 biquad0_a2;
uniform vec4 biquad1_b0;
uniform vec4 biquad1_b1;
uniform vec4 biquad1_b2;
uniform vec4 biquad1_a0;
uniform vec4 biquad1_a1;
uniform vec4 biquad1_a2;
uniform vec4 biquad2_b0;
uniform vec4 biquad2_b1;
uniform vec4 biquad2_b2;
uniform vec4 biquad2_a0;
uniform vec4 biquad2_a1;
uniform vec4 biquad2_a2;

varying float yOffset;
varying vec3 bandColor;

// (c2 z + c1) z + c0 for four lanes at once; z = (zr, zi), result (re, im).
void polynomial (vec4 c0, vec4 c1, vec4 c2, float zr, float zi, out vec4 re, out vec4 im)
{
    vec4 tr = c2 * zr + c1;
    vec4 ti = c2 * zi;
    re = tr * zr - ti * zi + c0;
    im = tr * zi + ti * zr;
}

void multiply (inout vec4 ar, inout vec4 ai, vec4 br, vec4 bi)
{
    vec4 r = ar * br - ai * bi;
    ai = ar * bi + ai * br;
    ar = r;
}

void main()
{
    // Polynomials in z rather than 1/z give the conjugate response, which
    // leaves the modulus of the weighted sum unchanged.
    float w = 2.0 * 3.1415926535 * frequency / sampleRate;
    float zr = cos (w);
    float zi = sin (w);

    vec4 nr, ni, dr, di, pr, pi;
    polynomial (biquad0_b0, biquad0_b1, biquad0_b2, zr, zi, nr, ni);
    polynomial (biquad0_a0, biquad0_a1, biquad0_a2, zr, zi, dr, di);
    polynomial (biquad1_b0, biquad1_b1, biquad1_b2, zr, zi, pr, pi);
    multiply (nr, ni, pr, pi);
    polynomial (biquad1_a0, biquad1_a1, biquad1_a2, zr, zi, pr, pi);
    multiply (dr, di, pr, pi);
    polynomial (biquad2_b0, biquad2_b1, biquad2_b2, zr, zi, pr, pi);
    multiply (nr, ni, pr, pi);
    polynomial (biquad2_a0, biquad2_a1, biquad2_a2, zr, zi, pr, pi);
    multiply (dr, di, pr, pi);

    vec4 magnitude = dr * dr + di * di;
    vec4 hr = (nr * dr + ni * di) / magnitude;
    vec4 hi = (ni * dr - nr * di) / magnitude;
    float gain = length (vec2 (dot (bandGains, hr), dot (bandGains, hi)));

    yOffset = edgeSign + 0.98;
    gl_Position = vec4 (FrequencyToX (frequency), -(AmplitudeToY (gain) + yOffset), 0.0, 1.0);

    bandColor = band0Color;
    if (frequency >= bandCrossovers.x) bandColor = band1Color;
    if (frequency >= bandCrossovers.y) bandColor = band2Color;
    if (frequency >= bandCrossovers.z) bandColor = band3Color;
}
