#!/usr/bin/env python3
# Converts Aileron from the npm package @fontsource/aileron (WOFF, latin
# subset) to the OpenType files in resources/fonts/, once, by hand:
#   cd /tmp && npm pack @fontsource/aileron && tar xzf fontsource-aileron-*.tgz
#   tools/convert-aileron.py /tmp/package/files
# The latin subset has no infinity sign, which the gain fields and the dB
# scale show for -100 dB; it is taken from Quicksand (same kind of outlines)
# and scaled to Aileron's units. Needs python3-fonttools.
import os
import sys
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fonts = os.path.join(root, "resources", "fonts")
source = sys.argv[1] if len(sys.argv) > 1 else "/tmp/package/files"
quicksand = TTFont(os.path.join(fonts, "Quicksand-Bold.ttf"))
INFINITY = 0x221E


def add_infinity(font):
    if INFINITY in font.getBestCmap():
        return
    qs_name = quicksand.getBestCmap()[INFINITY]
    scale = font["head"].unitsPerEm / quicksand["head"].unitsPerEm
    rec = RecordingPen()
    quicksand.getGlyphSet()[qs_name].draw(rec)
    pen = TTGlyphPen(None)
    rec.replay(TransformPen(pen, (scale, 0, 0, scale, 0, 0)))
    glyph = pen.glyph()
    name = "infinity"
    glyf = font["glyf"]
    order = font.getGlyphOrder() + [name]
    font.setGlyphOrder(order)
    glyf.glyphOrder = order
    glyf.glyphs[name] = glyph
    glyph.recalcBounds(glyf)
    advance, _ = quicksand["hmtx"][qs_name]
    font["hmtx"][name] = (round(advance * scale), getattr(glyph, "xMin", 0))
    font["maxp"].numGlyphs = len(order)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[INFINITY] = name
    if "post" in font and hasattr(font["post"], "extraNames"):
        font["post"].formatType = 2.0
        font["post"].extraNames = []
        font["post"].mapping = {}


for weight, style in [(400, "Regular"), (600, "SemiBold"), (700, "Bold"), (800, "Heavy")]:
    font = TTFont(os.path.join(source, f"aileron-latin-{weight}-normal.woff"))
    font.flavor = None
    add_infinity(font)
    font.save(os.path.join(fonts, f"Aileron-{style}.otf"))
