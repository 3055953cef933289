#!/usr/bin/env python3
"""Writes the hand-made hostile regression inputs under regress/.

Each input is small on disk and asks a parser for far more work or memory
than its size suggests; the replays (ctest -L fuzz_regress) check that each
one is refused or handled within the replay's bounds. Run from this folder;
the outputs are committed, so this only needs re-running to change them.
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
WORKSHEET = REL_NS + '/worksheet'


def write(target, name, data):
    folder = os.path.join(HERE, 'regress', target)
    os.makedirs(folder, exist_ok=True)
    mode = 'wb' if isinstance(data, bytes) else 'w'
    with open(os.path.join(folder, name), mode) as f:
        f.write(data)


def add(z, name, data):
    # A fixed time stamp keeps the outputs the same from run to run.
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, data, compresslevel=9)


def workbook(path, sheet_count, sheet_xml, extra=()):
    """A workbook whose sheet_count sheet entries all name one sheet part."""
    sheets = ''.join('<sheet name="S%d" sheetId="%d" r:id="rId1"/>' % (i + 1, i + 1)
                     for i in range(sheet_count))
    full = os.path.join(HERE, 'regress', 'xlsx_reader', path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with zipfile.ZipFile(full, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        add(z, 'xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>'
                   % (NS, REL_NS, sheets))
        add(z, 'xl/_rels/workbook.xml.rels',
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s" Target="worksheets/sheet1.xml"/></Relationships>'
                   % WORKSHEET)
        add(z, 'xl/worksheets/sheet1.xml', sheet_xml)
        for name, data in extra:
            add(z, name, data)


def seed_workbook():
    """A small ordinary workbook: shared and inline strings, a date style, a boolean."""
    full = os.path.join(HERE, 'regress', 'xlsx_reader', 'seed-small-workbook.xlsx')
    with zipfile.ZipFile(full, 'w') as z:
        add(z, '_rels/.rels',
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % REL_NS)
        add(z, 'xl/workbook.xml',
            '<workbook xmlns="%s" xmlns:r="%s"><workbookPr date1904="0"/><sheets>'
            '<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" r:id="rId2"/>'
            '</sheets></workbook>' % (NS, REL_NS))
        add(z, 'xl/_rels/workbook.xml.rels',
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="%s" Target="/xl/worksheets/sheet2.xml"/>'
            '<Relationship Id="rId3" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
            '<Relationship Id="rId4" Type="%s/styles" Target="styles.xml"/></Relationships>'
            % (WORKSHEET, WORKSHEET, REL_NS, REL_NS))
        add(z, 'xl/sharedStrings.xml',
            '<sst xmlns="%s"><si><t>Name</t></si><si><r><t>rich </t></r><r><t>text</t></r>'
            '<rPh sb="0" eb="1"><t>P</t></rPh></si><si><t>esc_x0041_</t></si></sst>' % NS)
        add(z, 'xl/styles.xml',
            '<styleSheet xmlns="%s"><numFmts><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/></numFmts>'
            '<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/></cellXfs></styleSheet>' % NS)
        add(z, 'xl/worksheets/sheet1.xml',
            '<worksheet xmlns="%s"><sheetData>'
            '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="D1" t="s"><v>2</v></c></row>'
            '<row r="3"><c r="A3"><v>1.5</v></c><c r="B3" s="1"><v>44000.25</v></c><c r="C3" t="b"><v>1</v></c>'
            '<c t="inlineStr"><is><t>inline</t></is></c><c t="e"><v>#N/A</v></c>'
            '<c t="d"><v>2020-05-06T07:08:09</v></c><c t="str"><f>A1</f><v>x</v></c></row>'
            '</sheetData></worksheet>' % NS)
        add(z, 'xl/worksheets/sheet2.xml',
            '<worksheet xmlns="%s"><sheetData><row><c><v>42</v></c></row></sheetData></worksheet>' % NS)


def zip_archive_inputs():
    """Archives whose entries try to leave their folder or exhaust the disk."""
    folder = os.path.join(HERE, 'regress', 'zip_archive')
    os.makedirs(folder, exist_ok=True)

    def archive(name, entries):
        with zipfile.ZipFile(os.path.join(folder, name), 'w') as z:
            for info, data in entries:
                z.writestr(info, data)

    def entry(name, compress=zipfile.ZIP_DEFLATED, mode=None):
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = compress
        if mode is not None:
            info.external_attr = mode << 16
            info.create_system = 3
        return info

    archive('seed-datapage-archive.zip', [(entry('Orders.dtp.XLS'), b'PK workbook'), (entry('page.htm'), b'<html></html>')])
    archive('zip-slip-names.zip', [(entry('../evil.xls'), b'x'), (entry('/abs.xls'), b'x'),
                                   (entry('a/b.xls'), b'x'), (entry('a\\b.xls'), b'x'), (entry('..'), b'x')])
    archive('symlink-entry.zip', [(entry('link.htm', mode=0o120777), b'/etc/passwd')])
    # 64 MiB of zeros in one entry, and sixteen 1 MiB entries that pass one by one.
    archive('bomb.zip', [(entry('bomb.xls'), b'\0' * (64 << 20))])
    archive('many-small-entries.zip', [(entry('e%02d.xls' % i), b'\0' * ((1 << 20) - 1)) for i in range(16)])
    # A stored entry whose data no longer matches its CRC.
    path = os.path.join(folder, 'crc-error.zip')
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr(entry('a.xls', compress=zipfile.ZIP_STORED), b'A' * 64)
    with open(path, 'rb') as f:
        data = bytearray(f.read())
    at = data.index(b'A' * 64)
    data[at + 10] = ord('B')
    with open(path, 'wb') as f:
        f.write(bytes(data))


def seed_parts():
    """The parts format of the xlsx_reader target: workbook, its relationships
    (empty: the target's default), sheet 1, shared strings, styles, sheet 2,
    separated by NUL bytes."""
    parts = [
        '<workbook xmlns="%s" xmlns:r="%s"><workbookPr date1904="1"/><sheets>'
        '<sheet name="A" sheetId="1" r:id="rId1"/><sheet name="B" sheetId="2" r:id="rId2"/></sheets></workbook>'
        % (NS, REL_NS),
        '',
        '<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c>'
        '</row><row><c><v>1.5</v></c><c s="1"><v>0.5</v></c><c t="b"><v>0</v></c>'
        '<c t="inlineStr"><is><r><t>in</t></r><t>line</t></is></c></row></sheetData></worksheet>' % NS,
        '<sst xmlns="%s"><si><t>one_x0009_</t></si><si><r><t>two</t></r></si></sst>' % NS,
        '<styleSheet xmlns="%s"><numFmts><numFmt numFmtId="164" formatCode="[h]:mm &quot;x&quot;"/></numFmts>'
        '<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>' % NS,
        '<worksheet xmlns="%s"><sheetData><row r="3"><c r="XFD3" t="d"><v>2020-01-02T03:04:05</v></c></row>'
        '</sheetData></worksheet>' % NS,
    ]
    write('xlsx_reader', 'seed-parts', '\0'.join(parts))
    return parts


def stored_seed_parts(parts):
    """The seed parts as files may store them, for both workbook targets:
    after a byte-order mark and a declaration, declared in another encoding,
    and in UTF-16 (the targets store a part that starts with 0x01 as UTF-16
    little-endian, 0x02 big-endian); the texts hold characters of every
    width, and the second sheet holds formulas, as a sheet a write keeps."""
    parts = list(parts)
    parts[3] = parts[3].replace('two', 'tw\u00e9\u4e2d\U0001F600o')
    parts[5] = ('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="s"><v>1</v></c>'
                '<c r="B1"><f>A1&amp;"\u00e9\u20ac\U0001F600"</f><v>2</v></c>'
                '<c r="C1" t="str"><f>A!A1</f><v>x\u00e9</v></c></row></sheetData></worksheet>' % NS)
    bom = '\ufeff'
    forms = {
        'seed-parts-after-marks-and-declarations':
            {2: bom + "<?xml version='1.0' encoding='utf-8'?>", 3: bom,
             5: '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'},
        'seed-parts-declared-in-another-encoding': {2: '<?xml version="1.0" encoding="ISO-8859-1"?>',
                                                    3: '<?xml version="1.0" encoding="utf8"?>'},
        'seed-parts-in-utf16': {2: '\x01' + bom + '<?xml version="1.0" encoding="UTF-16"?>', 3: '\x01',
                                5: '\x02<?xml version="1.0" encoding="UTF-16"?>'},
    }
    for name, heads in forms.items():
        stored = [heads.get(i, '') + part for i, part in enumerate(parts)]
        for target in ('xlsx_reader', 'xlsx_rewrite'):
            write(target, name, '\0'.join(stored).encode('utf-8'))


def main():
    seed_workbook()
    zip_archive_inputs()
    stored_seed_parts(seed_parts())
    # One cell in the last row, its sheet part listed 120 times.
    workbook('sheets-share-one-part-with-last-row.xlsx', 120,
             '<worksheet xmlns="%s"><sheetData><row r="1048576"><c r="A1048576"><v>1</v></c></row>'
             '</sheetData></worksheet>' % NS)
    # A 32 MiB part without cells, listed 400 times.
    workbook('sheets-share-one-huge-part.xlsx', 400,
             '<worksheet xmlns="%s"><sheetData>' % NS + '<x/>' * (8 * 1024 * 1024)
             + '</sheetData></worksheet>')
    # An argument value of 20,000 opening brackets, and one nested deeper
    # than the indent cap.
    write('error_report', 'twenty-thousand-brackets', '<' * 20000)
    write('error_report', 'nested-past-the-indent-cap', '<a>' * 200 + 'x' + '</a>' * 200)
    # A form statement of 40,000 nested elements.
    write('form_statement', 'forty-thousand-nested-elements',
          "http://h/act<form_variables>" + '<a>' * 40000 + '</a>' * 40000 + "</form_variables>")
    # The same depth for the other readers of stored or received XML.
    nested = '<a>' * 40000 + '</a>' * 40000
    write('xml_dom', 'forty-thousand-nested-elements', nested)
    write('settings_serializer', 'forty-thousand-nested-elements',
          '<UriRuleset Object="True">' + nested + '</UriRuleset>')
    # Page texts: 20,000 nested blocks, and long runs of breaks, blanks and escapes.
    write('text_range', 'twenty-thousand-nested-blocks', '<div>' * 20000 + 'x' + '</div>' * 20000)
    write('text_range', 'breaks-blanks-escapes',
          '<p>' + '<br> &amp; \n\t' * 20000 + '</p><pre>' + ' \n' * 20000 + '</pre>')
    write('text_range', 'seed-page',
          '<html><head><title>T</title><script>var a = "<b>";</script></head><body>\n'
          '<p>Fish &amp; Chips   and\n <b>bold <i>nested</i></b> text</p><pre>\n two  spaces</pre>'
          '<table><tr><td> x </td><td>y</td></tr></table><p>Gr\u00fc\u00dfe \u4e2d\u6587</p>'
          '<!-- note --><div>end</div></body></html>')
    # A Thai letter and 4,200 marks: one cluster past a piece of the word
    # finder; Thai then a table of numbers; flags after a zero-width space;
    # a blank of line breaks, ending in a space, after a long comment.
    write('text_range', 'thai-letter-then-marks', '<p>\u0e01' + '&#x0E31;' * 4200)
    write('text_range', 'thai-then-numbers', '<p>\u0e44\u0e17\u0e22' + '12, ' * 8192)
    write('text_range', 'flags-after-a-zero-width-space', '<p>x\U0001F1E6\u200b' + '\U0001F1F9\U0001F1ED' * 3000)
    write('text_range', 'comment-then-breaks', '<p>a<!--' + 'x' * 16384 + '-->' + '\n' * 16383 + ' b c</p>')
    html_inputs()
    page_snapshot_inputs()
    gif_reader_inputs()
    mask_passwords_inputs()
    typed_address_inputs()


def typed_address_inputs():
    # Long addresses whose every part asks the reader to look again: user
    # information of many '@', an authority of many ':' and '[', a path of
    # dot segments, a host of escapes past ASCII; alone and against a base.
    write('typed_address', 'long-user-information', 'http://' + 'a:b@' * 50000 + 'site.test/')
    write('typed_address', 'long-brackets', 'http://' + '[:' * 50000 + '/p')
    write('typed_address', 'long-dot-segments', 'http://base.test/d/\n' + '../' * 60000 + 'x')
    write('typed_address', 'long-escaped-host', 'http://' + '%C3%BC' * 20000 + '.test/p')


def mask_passwords_inputs():
    """Texts that leave every form of the password masker open."""
    write('mask_passwords', 'seed-statement',
          "http://h/x<formvars><ctrl name='user' val='alice' /><ctrl name='pass' val='hunter2' />"
          "<ctrl name='remember' val='it's on' /></formvars>\r\nProvider=SQLOLEDB;Pwd={a;b}\r\n"
          '{"password": "x\\"y", "n": 1} <Password>p</Password> ftp://u:p@h/ login[password]=x')
    # A password control's value carried over 20,000 tags without a close.
    write('mask_passwords', 'open-value-over-many-tags', "<ctrl name='pass' val='a" + '<b' * 20000)
    # 20,000 names and values in one tag, and as many keys and escapes
    # that each stop short of a value.
    write('mask_passwords', 'attributes-in-one-tag', '<ctrl' + " name=pass val=" * 20000)
    write('mask_passwords', 'keys-without-values',
          ('password  %5D pass" : <Password  &lt;pwd&gt; ' * 5000) + '"password":"' + '\\' * 20000)
    # Stray quotes after a password control's value, escaped tags whose
    # value a tag cuts open, colon and header keys that stop short of a
    # value, and a stored cookie section that never closes.
    write('mask_passwords', 'stray-quotes-after-a-value', "<i name=pw value='x'" + " ' a" * 20000)
    write('mask_passwords', 'escaped-value-over-many-tags',
          '&lt;c name=&apos;pw&apos; val=&apos;' + '&lt;b' * 20000)
    write('mask_passwords', 'colon-keys-without-values', 'password:Cookie:x pw :' * 5000)
    write('mask_passwords', 'cookie-section-never-closed',
          '[!CKE!]' + 'a=b;c;' * 5000 + '[!CKP!]' + '\t' * 20000 + '\n' * 5000)
    # A command line of password options each taking the next, and a quote
    # that never closes.
    write('mask_passwords', 'command-line-options', '--password -pw PGPASSWORD=x ' * 5000 + '"\\' * 5000)


def gif_reader_inputs():
    """GIF pictures whose blocks would each become a record."""
    screen = b'GIF89a\x01\x00\x01\x00\x80\x00\x00' + b'\x00\x00\x00\xff\xff\xff'
    frame = b'\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00'
    # One empty comment more than a picture keeps (32,767): millions of them
    # once took gigabytes; the smallest count past the limit keeps the file small.
    write('gif_reader', 'hostile-comments-past-the-record-limit.gif',
          screen + b'\x21\xfe\x00' * 32768 + frame + b'\x3b')


def page_snapshot_inputs():
    """Snapshots whose markup is read as a page of its own."""
    # A form of 10,000 controls, each one level deeper than the last.
    markup = '<form action=a>' + '<div><input name=q>' * 10000
    write('page_snapshot', 'ten-thousand-ever-deeper-controls',
          '{"url":"http://h/p.htm","contentType":"text/html","html":"%s","forms":[],"frameSrcs":[],'
          '"anchors":[]}' % markup)
    # Anchors nested in svg, each holding all those after it (the facts of
    # such a page of 131 KB once took 2 GB); HTML anchors nested in table
    # cells, a line break in each href; image buttons in svg in a form.
    for name, markup in (
            ('svg-nested-anchors', '<a href=top>t</a>' + '<svg><a href=x>' * 9000),
            ('table-nested-anchors', "<a href='x&#10;y'><table><td>" * 5000),
            ('svg-image-buttons-in-a-form', '<form>' + '<svg><input type=image name=i>' * 4500)):
        write('page_snapshot', name,
              '{"url":"http://h/p.htm","contentType":"text/html","html":"%s","forms":[],"frameSrcs":[],'
              '"anchors":[{"outerHTML":"<a href=\\"x\\"><svg><a href=\\"y\\"></a></svg></a>","href":"x"}]}'
              % markup)


def html_inputs():
    """HTML pages; the first byte picks the Content-Type (0: none)."""
    write('html', 'seed-page', b'\x00<html><head><title>T</title></head><body><table><tr><td>'
          b'<form id=f action=a.asp><input name=q><select name=s><option>1<option selected>2</select>'
          b'</form></td></tr></table><a href="/R&amp;D/x.htm">x</a><frameset><frame src=a></frameset></body>')
    # Every parse error would keep a copy of the open-element stack, were
    # gumbo's error list on: far beyond the replay's memory cap.
    write('html', 'twenty-thousand-unclosed-divs', b'\x00' + b'<div>' * 20000)
    write('html', 'two-thousand-attributes',
          b'\x01<p' + b''.join(b' a%d=v' % i for i in range(2000)) + b'>x')
    # A meta whose attribute runs past byte 1,024 of the page does not count.
    write('html', 'meta-cut-at-byte-1024', b'\x00' + b' ' * 1015 + b'<meta charset=windows-1251><p>\xe9')
    write('html', 'invalid-utf8-mid-text-bom-and-nul',
          b'\x02<p>a\xc3\x28\xff\xed\xa0\x80</p>\xef\xbb\xbf<b>\x00x</b><select\x00><option>\x00')
    # Tree repairs that copy or rescan without end: each must stay within the
    # parse budget (refused as too complex, or parsed in time).
    attributes = b''.join(b' a%d=v%d' % (i, i) for i in range(200))
    write('html', 'formatting-element-with-200-attributes-reopened',
          b'\x00<p><b' + attributes + b'>x' + b'<p>y' * 50000)
    write('html', 'two-hundred-thousand-unclosed-divs', b'\x00' + b'<div>' * 200000)
    write('html', 'anchor-div-twenty-thousand', b'\x00' + b'<a><div>' * 20000)
    write('html', 'bold-table-cell-five-thousand', b'\x00' + b'<b><table><td>' * 5000)
    write('html', 'svg-with-fifty-thousand-groups', b'\x00<svg>' + b'<g>' * 50000)
    # Scans that allocate nothing: every character, or every end tag without
    # its element, looks through 20,000 open elements.
    write('html', 'text-under-twenty-thousand-divs', b'\x00' + b'<div>' * 20000 + b'<b>' + b'x' * 880000)
    write('html', 'unmatched-end-tags-under-twenty-thousand-divs', b'\x00' + b'<div>' * 20000 + b'</li>' * 170000)
    # Every <b> is compared with the open ones attribute by attribute, every
    # attribute with those of its tag, every <html> tag with html's.
    same = b''.join(b' a%d' % i for i in range(199))
    write('html', 'bolds-with-200-attributes-the-last-different',
          b'\x00' + b''.join(b'<b' + same + b' z=%d>' % i for i in range(700)))
    write('html', 'html-with-60000-attributes-repeated',
          b'\x00<html' + b''.join(b' a%d' % i for i in range(60000)) + b'>' + b'<html b>' * 60000)
    write('html', 'body-gaining-an-attribute-per-tag',
          b'\x00<p>' + b''.join(b'<body z%d>' % i for i in range(75000)))
    # One copy of a 10 KB attribute value per paragraph.
    write('html', 'formatting-element-with-10-kb-attribute-reopened',
          b'\x00<p><b a=' + b'v' * 10000 + b'>x' + b'<p>y' * 50000)
    # A 40 KB page whose copies fit in what gumbo may hold but would make
    # a document of 69 million characters.
    write('html', 'formatting-element-with-30-kb-attribute-reopened',
          b'\x00<p><b a=' + b'v' * 30000 + b'>x' + b'<p>x' * 2300)
    # Tags the tree builder ignores, each with an attribute of its own: ordinary.
    write('html', 'ignored-tags-with-an-attribute-each',
          b'\x00<form>' + b'<form id=f>' * 4000 + b'<select>' + b'<span class=x>y</span>' * 4000)
    # Tags that make gumbo walk the whole stack of open elements, past the
    # boundaries where a search for an element in scope stops: a template
    # looked for on every <html>, <body> or </form>, a table part in table
    # scope, under tens of thousands of boundaries.
    write('html', 'objects-then-html-tags', b'\x00' + b'<object>' * 50000 + b'<html>' * 100000)
    write('html', 'marquees-then-body-tags', b'\x00' + b'<marquee>' * 50000 + b'<body>' * 100000)
    write('html', 'table-cells-then-html-tags', b'\x00' + b'<table><td>' * 12500 + b'<html>' * 100000)
    write('html', 'objects-then-form-end-tags', b'\x00<form>' + b'<object>' * 50000 + b'</form>' * 200000)
    write('html', 'objects-in-a-cell-then-table-part-end-tags',
          b'\x00<table><td>' + b'<object>' * 50000 + b'</thead>' * 100000)
    # gumbo's own slow paths, which allocate nothing: every character of the
    # text looks for "encoding" among the attributes of an annotation-xml;
    # every repeat of an attribute is compared with all its tag has; every
    # end tag compares the long names of the foreign elements open. Each is
    # ended by the parse's processor time.
    write('html', 'annotation-xml-with-many-attributes-then-text',
          b'\x00<math><annotation-xml' + b''.join(b' a%d' % i for i in range(8000)) + b'>' + b'x' * 60000)
    write('html', 'one-tag-with-its-last-attribute-repeated',
          b'\x00<p' + b''.join(b' a%d' % i for i in range(10000)) + b' a9999' * 10000 + b'>x')
    write('html', 'long-svg-names-then-end-tags',
          b'\x00<svg>' + (b'<' + b'n' * 2000 + b'>') * 95 + b'</y>' * 40000)
    # Raw text full of end-tag candidates, read by gumbo in one pass.
    write('html', 'script-full-of-end-tag-candidates', b'\x00<script>' + b'</s' * 60000)
    write('html', 'textarea-full-of-end-tag-candidates', b'\x00<textarea>' + b'</t' * 60000)
    # Valid: layout tables nested 4,800 deep, each cell closed at the top of
    # the stack; a frameset after an implied body that gumbo then drops.
    write('html', 'layout-tables-nested-4800-deep',
          b'\x00<html><body>' + b'<table><tr><td>' * 4800 + b'cell' + b'</td></tr></table>' * 4800)
    write('html', 'frameset-after-an-implied-body', b'\x00<div></div><frameset><frame src=a></frameset>')

if __name__ == '__main__':
    main()
