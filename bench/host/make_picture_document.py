#!/usr/bin/env python3
"""Writes a Word document (.docx) with COUNT small pictures, each a PNG of its own:

    python3 bench/host/make_picture_document.py OUT.docx [COUNT]    (default 10000)

The parts are written as the format describes them, not by the office, so that a document
of 10,000 pictures takes a second to make. Twenty pictures to a paragraph, each paragraph
after a line of text; every picture differs, so the office stores and exports each one.
"""
import struct
import sys
import zipfile
import zlib

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture"
PICTURES_PER_PARAGRAPH = 20
SIDE = 8  # pixels
EXTENT = 190500  # EMU: 0.2 inch


def png(index):
    """An 8 x 8 RGB picture whose colours and pattern come from its index."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    r, g, b = index & 0xFF, (index >> 8) & 0xFF, (index * 37) & 0xFF
    rows = b"".join(
        b"\0" + b"".join(bytes((r, g, b)) if (x + y + index) % 3 else bytes((b, r, g)) for x in range(SIDE))
        for y in range(SIDE))
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def drawing(n):
    return (f'<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">'
            f'<wp:extent cx="{EXTENT}" cy="{EXTENT}"/><wp:docPr id="{n}" name="Picture {n}"/>'
            f'<a:graphic><a:graphicData uri="{PIC}"><pic:pic><pic:nvPicPr>'
            f'<pic:cNvPr id="{n}" name="picture{n}.png"/><pic:cNvPicPr/></pic:nvPicPr>'
            f'<pic:blipFill><a:blip r:embed="rId{n}"/><a:stretch><a:fillRect/></a:stretch>'
            f'</pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/>'
            f'<a:ext cx="{EXTENT}" cy="{EXTENT}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
            f'</a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>'
            f'</w:drawing></w:r>')


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 10000
    body = []
    for first in range(1, count + 1, PICTURES_PER_PARAGRAPH):
        last = min(first + PICTURES_PER_PARAGRAPH - 1, count)
        body.append(f"<w:p><w:r><w:t>Pictures {first} to {last}.</w:t></w:r></w:p><w:p>")
        body.extend(drawing(n) for n in range(first, last + 1))
        body.append("</w:p>")
    document = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                f'<w:document xmlns:w="{W}" xmlns:r="{R}" xmlns:wp="{WP}" xmlns:a="{A}" '
                f'xmlns:pic="{PIC}"><w:body>{"".join(body)}</w:body></w:document>')
    relationships = "".join(
        f'<Relationship Id="rId{n}" Type="{R}/image" Target="media/picture{n}.png"/>'
        for n in range(1, count + 1))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/content-types"><Default Extension="rels" ContentType="application/'
                   'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
                   'ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/'
                   'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/relationships"><Relationship Id="rId0" '
                   f'Type="{R}/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/_rels/document.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
                   f'openxmlformats.org/package/2006/relationships">{relationships}</Relationships>')
        z.writestr("word/document.xml", document)
        for n in range(1, count + 1):
            z.writestr(f"word/media/picture{n}.png", png(n))


if __name__ == "__main__":
    main()
