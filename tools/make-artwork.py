#!/usr/bin/env python3
# Draws the wordmark and the two band buttons into resources/images/.
# Run once by hand (needs python3-pil); the build uses the committed PNGs.
import os
from PIL import Image, ImageDraw, ImageFont

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fonts = os.path.join(root, "resources", "fonts")
images = os.path.join(root, "resources", "images")
light = (238, 239, 243, 255)
accent = (66, 139, 244, 255)
dark = (29, 52, 102, 255)


def wordmark():
    # 1352 x 128, shown at a quarter size in the 338 x 32 box of the white logo strip.
    img = Image.new("RGBA", (1352, 128), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    heavy = ImageFont.truetype(os.path.join(fonts, "Aileron-Heavy.otf"), 104)
    semi = ImageFont.truetype(os.path.join(fonts, "Aileron-SemiBold.otf"), 104)
    name, product = "Halvorine", " MBC"
    baseline = 104
    x = 4
    d.text((x, baseline), name, font=heavy, fill=dark, anchor="ls")
    x += d.textlength(name, font=heavy)
    d.text((x, baseline), product, font=semi, fill=accent, anchor="ls")
    img.save(os.path.join(images, "wordmark.png"), optimize=True)


def button(path, glyph):
    img = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((1, 1, 30, 30), radius=5, fill=dark, outline=light, width=2)
    if glyph == "plus":
        d.rectangle((9, 15, 22, 16), fill=light)
        d.rectangle((15, 9, 16, 22), fill=light)
    else:
        d.line((10, 10, 21, 21), fill=light, width=3)
        d.line((10, 21, 21, 10), fill=light, width=3)
    img.save(os.path.join(images, path), optimize=True)


wordmark()
button("add_band.png", "plus")
button("remove_band.png", "cross")
