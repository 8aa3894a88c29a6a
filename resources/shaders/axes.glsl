// Axes of the spectrum view in view coordinates (-1 .. +1), shared by the
// vertex stages. FrequencyToX: 10 Hz at the left edge, 20 kHz at the right.
// AmplitudeToY: +26 dB (amplitude 20) at -1, -54 dB (amplitude 0.002) at +1;
// callers negate it so that louder is higher on screen.
float FrequencyToX (float f)
{
    return 2.0 * sqrt ((sqrt (5000.0 * 5000.0 - 4.0 * 14990.0 * (10.0 - f)) - 5000.0) / (2.0 * 14990.0)) - 1.0;
}

float AmplitudeToY (float a)
{
    return 2.0 * log (a / 20.0) / log (0.0001) - 1.0;
}
