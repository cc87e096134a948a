# Fonts, shaping, wrapping and the caption band: to be filled in.
