// Small pages covering the parser's special cases; the seeds of the
// generated robustness corpus.
extern const char* const kHtmlFixtures[] = {
    "<html><head><title>T</title></head><body><table><tr><td><form id=f1 action=search.asp>"
    "<input name=q></form></td></tr></table></body></html>",
    "<table><form id=f><tr><td><input name=q><select name=s><option>1<option selected>2</select>",
    "<a href=1><b>x<a href=2>y</b>z</a>",
    "<p>a<table><tr><td>b</td></tr>c</table>",
    "<svg><foreignObject><p>x</p></foreignObject><circle r=1 /></svg><math><mi>x</mi></math>",
    "<dív id=u>x</dív><input name=\"\" id=i><textarea id=t name=n>v</textarea>",
    "<form><input name=action><input name=tagName><input name=getAttribute></form>",
    "<frameset><frame src=a.htm><frame src=b.htm><noframes><iframe src=c></iframe></noframes></frameset>",
    "<noscript><p>n</p></noscript><ul><li>1<li>2</ul><dl><dt>a<dd>b</dl>",
    "<select><optgroup label=g disabled><option>a</optgroup><option value=v>  b \n c </option></select>",
    "<pre>\nx</pre><listing>\n\ny</listing><textarea>\n\nz</textarea>",
    "<p>&amp;&nbsp;&lt;&copy;&#x41;&#65;&bogus;</p><a href='/R&amp;D/x.htm?a=1&amp;b=2'>l</a>",
    "<script>document.write('<p>')</script><style>p{}</style><xmp><b></xmp>",
    "<template><form><input></form></template><form id=g><input name=x></form>",
    "<div><span><p>unclosed<div>nested</span>tail",
    "<!-- comment --><![CDATA[x]]><?pi?><p>after</p>",
    "<h1><h2>x</h1></h2><b><i>bi</b>i</i>",
    "<table><caption>c</caption><colgroup><col></colgroup><thead><tr><th>h</th></tr></thead>"
    "<tbody><tr><td>d</td></tr></tbody></table>",
    "<body onload=x><p id=a class=\"b c\" data-x='1'>t</p></body><p>after body</p>",
};
// The count must be taken in this file, where the array's initializer fixes its size; an extern
// declaration without a bound has an incomplete type that sizeof rejects. Adjacent string literals
// join into one entry, so the 21 literals above make 19 pages, and a comma dropped between two
// pages would merge them and lower the count without a compile error. The extern is needed because
// a const at namespace scope otherwise has internal linkage and other files could not link to it.
extern const int kHtmlFixtureCount = int(sizeof(kHtmlFixtures) / sizeof(kHtmlFixtures[0]));
