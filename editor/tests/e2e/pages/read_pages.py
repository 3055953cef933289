#!/usr/bin/env python3
"""Reads the documentation pages beside this script as a person sees
them, independently of the editor: one line per item, the heading's visible
text and the paragraph's text separated by a tab, white space collapsed to
single blanks. Run once; its output is kept beside the pages:

    python3 read_pages.py

writes python-policy-programs.tsv, libffi-primitive-types.tsv and
nettle-blowfish-cast128.tsv.
Standard library only (html.parser)."""
from html.parser import HTMLParser
import os

HERE = os.path.dirname(os.path.abspath(__file__))
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Items(HTMLParser):
    """Collects (heading, paragraph) pairs: the text of each element named
    `heading` and of the first <p> after it, leaving out elements whose
    class is in `hidden` (section numbers, permalink marks)."""

    def __init__(self, heading, hidden):
        super().__init__(convert_charrefs=True)
        self.heading, self.hidden = heading, hidden
        self.items = []
        self.stack = []          # open element names
        self.skip_depth = None   # depth of a hidden element being skipped
        self.target = None       # "heading" or "paragraph" while collecting
        self.target_depth = None
        self.buffer = []
        self.want_paragraph = False

    def handle_starttag(self, tag, attrs):
        if tag in VOID:
            return
        self.stack.append(tag)
        classes = (dict(attrs).get("class") or "").split()
        if self.skip_depth is None and self.hidden & set(classes):
            self.skip_depth = len(self.stack)
        if self.target is None and tag == self.heading:
            self.target, self.target_depth, self.buffer = "heading", len(self.stack), []
        elif self.target is None and tag == "p" and self.want_paragraph:
            self.target, self.target_depth, self.buffer = "paragraph", len(self.stack), []

    def handle_endtag(self, tag):
        if tag in VOID or tag not in self.stack:
            return
        while self.stack:
            depth = len(self.stack)
            closed = self.stack.pop()
            if self.skip_depth == depth:
                self.skip_depth = None
            if self.target_depth == depth:
                text = " ".join("".join(self.buffer).split())
                if self.target == "heading":
                    self.items.append([text, None])
                    self.want_paragraph = True
                else:
                    self.items[-1][1] = text
                    self.want_paragraph = False
                self.target = self.target_depth = None
            if closed == tag:
                break

    def handle_data(self, data):
        if self.target is not None and self.skip_depth is None:
            self.buffer.append(data)


def read(name, heading, hidden):
    parser = Items(heading, hidden)
    with open(os.path.join(HERE, name + ".html"), encoding="utf-8") as f:
        parser.feed(f.read())
    parser.close()
    with open(os.path.join(HERE, name + ".tsv"), "w", encoding="utf-8") as out:
        for title, paragraph in parser.items:
            out.write(title + "\t" + paragraph + "\n")


read("python-policy-programs", "h3", {"section-number", "headerlink"})
read("libffi-primitive-types", "dt", {"copiable-anchor"})
read("nettle-blowfish-cast128", "strong", set())
