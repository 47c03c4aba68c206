#!/usr/bin/python3
"""Writes a guide in Markdown as one HTML page beside it (Python-Markdown).

Usage: md2html.py GUIDE.md OUT.html TITLE

Headings get the anchors the guide's own links use (as GitHub makes them:
lower case, punctuation dropped, each space a hyphen, letters with accents
kept). The same input gives the same bytes.
"""
import re
import sys

import markdown
from markdown.extensions.toc import TocExtension


def slug(text, separator):
    text = re.sub(r"[^\w\s-]", "", text.strip().lower())
    return text.replace(" ", separator)


def main():
    source, target, title = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        body = markdown.markdown(
            f.read(),
            extensions=["tables", "fenced_code", TocExtension(slugify=slug)],
            output_format="html")
    page = ("<!DOCTYPE html>\n<html lang=\"pl\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{title}</title>\n"
            "<style>body{max-width:50em;margin:auto;padding:0 1em;font-family:sans-serif}"
            "table{border-collapse:collapse}td,th{border:1px solid #aaa;padding:.2em .4em}"
            "pre{background:#f4f4f4;padding:.5em;overflow:auto}img{max-width:100%}</style>\n"
            f"</head>\n<body>\n{body}\n</body>\n</html>\n")
    with open(target, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
