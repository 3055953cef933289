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


def main():
    seed_workbook()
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

if __name__ == '__main__':
    main()
