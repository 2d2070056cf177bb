#!/usr/bin/env python3
"""Inputs for bench_clean_suite.

suite_inputs.py page SUITE_HTML OUT MB
    the office engine's export of a page with its body repeated to MB megabytes
suite_inputs.py hostile DIR KB
    one suite page per hostile shape, its piece repeated to KB kilobytes
"""
import os
import re
import sys

HEAD = ('<html><head><meta name="generator" content="LibreOffice"/>'
        '<style type="text/css">p { so-language: en-US }</style></head><body>')
# Tags that never end, quotes that hide ">", look-aheads that find nothing, deep nesting.
SHAPES = {
    'unclosed-p': '<p ', 'unclosed-a': '<a <a ', 'unclosed-quote': '<a x="',
    'quote-gt': '<a x=">" ', 'single-quote': "<a x='>' y=\"", 'eq-end': '<b x= ',
    'close-unclosed': '</span ', 'font-link-open': '<font color="#000080"><a href="x">',
    'u-link-open': '<u><a href="x">', 'link-u-open': '<a href="x"><u>',
    'u-a-nested': '<u><a href="x"><u>', 'font-col-link': '<font color="red"><u><a href="x"><font face="b">',
    'font-nest': '<font face="A">', 'font-close': '</font>', 'font-blank-nest': '<font face="A">  ',
    'blank-font-empty': '<font face="a">  <font face="z"></font>',
    'span-run': '<span style="color:red">x</span>', 'b-open': '<b>',
    'br-closes': '<p><br></span></font></b>', 'br-unclosed': '<p><br></x ',
    'comment-open': '<!-- <p>', 'tr-rows': '<tr>  <td height="5">', 'stray-lt': '< <',
    'class-dash': '<p class="a-b c">x</p>', 'styles': '<p style="so-a:1; orphans:2; x:y">t</p>',
    'pre-nest': '<pre> <p> ',
}


def page(source, out, mb):
    text = open(source, encoding='utf-8').read()
    start = re.search(r'<body[^>]*>', text, re.I).end()
    end = text.lower().rfind('</body')
    body = text[start:end]
    repeat = max(1, (int(mb * 1024 * 1024) - len(text)) // len(body.encode('utf-8')))
    open(out, 'w', encoding='utf-8').write(text[:start] + body * repeat + text[end:])


def hostile(folder, kb):
    os.makedirs(folder, exist_ok=True)
    size = kb * 1024
    for name, piece in SHAPES.items():
        open(os.path.join(folder, name + '.html'), 'w').write(HEAD + piece * (size // len(piece)))
    open(os.path.join(folder, 'b-then-i-close.html'), 'w').write(
        HEAD + '<b>' * (size // 7) + '</i>' * (size // 7))
    open(os.path.join(folder, 'head-so.html'), 'w').write(
        HEAD.replace('so-language: en-US', ' so-language: x;' * (size // 16)) + '<p>x</p>')
    open(os.path.join(folder, 'head-western.html'), 'w').write(
        HEAD.replace('p { so-language: en-US }', 'p.western, ' * (size // 12) + 'td { color: red }')
        + '<p>x</p>')


if __name__ == '__main__':
    if len(sys.argv) == 5 and sys.argv[1] == 'page':
        page(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    elif len(sys.argv) == 4 and sys.argv[1] == 'hostile':
        hostile(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
