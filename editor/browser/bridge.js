// The editor's side of the page: runs in the application's isolated world of
// the top frame (page scripts can neither see nor change it). It reports the
// user's selection and the element under the mouse to the editor, applies
// selections the editor makes, and nothing else. qwebchannel.js and the
// element-path function (gmElementPath) are loaded before this text.
(function () {
  'use strict';
  if (window.__gmBridgeStarted) return;
  window.__gmBridgeStarted = true;

  var token = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var bridge = null;
  var hoverOn = false;
  var lastHover = null;
  var lastHoverAt = 0;
  var pendingSeq = 0;     // the editor's seq the next report echoes
  // True while the left button is held in the page: a drag's selection is
  // reported once, when the button is let go. No timers here: a page shown
  // without page scripts runs no timer callbacks, in any world.
  var buttonDown = false;

  // Child indices from documentElement over element and text children.
  function pathOf(node) {
    var path = [];
    var root = document.documentElement;
    while (node && node !== root) {
      var parent = node.parentNode;
      if (!parent) return null;
      var index = 0;
      for (var c = parent.firstChild; c && c !== node; c = c.nextSibling) {
        if (c.nodeType === 1 || c.nodeType === 3) index++;
      }
      path.unshift(index);
      node = parent;
    }
    return node === root ? path : null;
  }

  function nodeAt(path) {
    var node = document.documentElement;
    for (var i = 0; node && i < path.length; i++) {
      var index = -1, c;
      for (c = node.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 1 || c.nodeType === 3) {
          index++;
          if (index === path[i]) break;
        }
      }
      node = c;
    }
    return node || null;
  }

  function point(node, offset) {
    var isText = node.nodeType === 3;
    return {
      path: pathOf(node),
      offset: offset,
      name: isText ? '#text' : node.nodeName,
      length: isText ? node.data.length : node.childNodes.length
    };
  }

  // The points of the last report: a selection change that leaves them
  // as they were (the echo of a selection the editor applied) is not sent.
  var lastPoints = null;

  function currentPoints() {
    var sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return '';
    var range = sel.getRangeAt(0);
    return JSON.stringify([pathOf(range.startContainer), range.startOffset, pathOf(range.endContainer), range.endOffset]);
  }

  function report(seq) {
    if (!bridge) return;
    lastPoints = currentPoints();
    var sel = window.getSelection();
    var msg = { token: token, seq: seq, text: '', fragment: '', anchor: null, focus: null };
    if (sel && sel.rangeCount > 0) {
      var range = sel.getRangeAt(0);
      msg.anchor = point(range.startContainer, range.startOffset);
      msg.focus = point(range.endContainer, range.endOffset);
      msg.text = range.toString();
      var holder = document.createElement('div');
      holder.appendChild(range.cloneContents());
      msg.fragment = holder.innerHTML;
    }
    bridge.selection(JSON.stringify(msg));
  }

  function reportAtOnce() {
    var s = pendingSeq; pendingSeq = 0;
    report(s);
  }

  function onHover(e) {
    if (buttonDown && !(e.buttons & 1)) buttonDown = false;  // let go outside the page
    if (!hoverOn || !bridge) return;
    var now = Date.now();
    if (now - lastHoverAt < 30) return;
    lastHoverAt = now;
    var el = e.target;
    if (!el || el.nodeType !== 1) return;
    var path = (typeof gmElementPath === 'object' && gmElementPath.path) ? gmElementPath.path(el) : JSON.stringify(pathOf(el));
    if (path === lastHover) return;
    lastHover = path;
    bridge.hover(token, path);
  }

  function applySelection(pointsJson, seq) {
    var p = JSON.parse(pointsJson);
    var start = nodeAt(p.anchor.path), end = nodeAt(p.focus.path);
    if (!start || !end) { report(seq); return; }
    var range = document.createRange();
    range.setStart(start, Math.min(p.anchor.offset, start.nodeType === 3 ? start.data.length : start.childNodes.length));
    range.setEnd(end, Math.min(p.focus.offset, end.nodeType === 3 ? end.data.length : end.childNodes.length));
    var sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    var el = start.nodeType === 1 ? start : start.parentNode;
    if (el && el.scrollIntoView) el.scrollIntoView({ block: 'nearest' });
    pendingSeq = seq;
    reportAtOnce();
  }

  // Selects the n-th occurrence (0-based) of text in the page's text nodes.
  function selectText(text, occurrence) {
    if (!text) return false;
    var walker = document.createTreeWalker(document.body || document.documentElement, NodeFilter.SHOW_TEXT);
    var nodes = [], all = '', starts = [];
    for (var n = walker.nextNode(); n; n = walker.nextNode()) { starts.push(all.length); nodes.push(n); all += n.data; }
    var at = -1;
    for (var i = 0; i <= occurrence; i++) { at = all.indexOf(text, at + 1); if (at < 0) return false; }
    function locate(pos) {
      for (var k = nodes.length - 1; k >= 0; k--) if (starts[k] <= pos) return { node: nodes[k], offset: pos - starts[k] };
      return null;
    }
    var a = locate(at), b = locate(at + text.length);
    if (!a || !b) return false;
    var range = document.createRange();
    range.setStart(a.node, a.offset);
    range.setEnd(b.node, Math.min(b.offset, b.node.data.length));
    var sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    var el = a.node.parentNode;
    if (el && el.scrollIntoView) el.scrollIntoView({ block: 'nearest' });
    return true;
  }

  // Test hook: selects by CSS selector (mode "contents" selects the
  // element's contents, "node" the element itself, "text" its first text).
  window.__gmTestSelect = function (selector, index, mode) {
    var el = document.querySelectorAll(selector)[index || 0];
    if (!el) return false;
    var range = document.createRange();
    if (mode === 'node') range.selectNode(el);
    else if (mode === 'text' && el.firstChild && el.firstChild.nodeType === 3) range.selectNodeContents(el.firstChild);
    else range.selectNodeContents(el);
    var sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    reportAtOnce();
    return true;
  };

  function start() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.gmBridge;
      bridge.setSelection.connect(applySelection);
      bridge.setSelectionText.connect(function (text, occurrence, seq) {
        selectText(text, occurrence);
        pendingSeq = seq;
        reportAtOnce();
      });
      bridge.setHoverReporting.connect(function (on) { hoverOn = !!on; lastHover = null; });
      bridge.reportNow.connect(function (id) { pendingSeq = 0; reportAtOnce(); bridge.flushed(token, id); });
      bridge.hello(token, location.href);
    });
    document.addEventListener('selectionchange', function () { if (!buttonDown && currentPoints() !== lastPoints) reportAtOnce(); }, true);
    document.addEventListener('mousedown', function (e) {
      if (e.button !== 0) return;
      buttonDown = true;
      // A press on selected text would start dragging that text out of
      // the page: the old selection goes first, so the press starts a new
      // one. Shift extends and a double click selects a word, as ever.
      if (!e.shiftKey && e.detail <= 1) {
        var sel = window.getSelection();
        if (sel && sel.rangeCount > 0 && !sel.isCollapsed) sel.removeAllRanges();
      }
    }, true);
    // Nothing of the page is dragged out of it (links, pictures, text): a
    // drag in the page selects.
    document.addEventListener('dragstart', function (e) { e.preventDefault(); }, true);
    // Only the elements the engine drags by default (links, pictures) and
    // those a page marks draggable get the rule: a rule on every element
    // gives each its own style, and on a page of some hundred thousand
    // elements the renderer then runs out of memory and ends.
    try {
      var noDrag = new CSSStyleSheet();
      noDrag.replaceSync('a, img, [draggable] { -webkit-user-drag: none !important; }');
      document.adoptedStyleSheets = document.adoptedStyleSheets.concat([noDrag]);
    } catch (err) { /* an engine without constructed sheets: the dragstart guard stays */ }
    document.addEventListener('mouseup', function (e) { if (e.button === 0) { buttonDown = false; reportAtOnce(); } }, true);
    document.addEventListener('keyup', reportAtOnce, true);
    document.addEventListener('mousemove', onHover, true);
  }

  if (typeof qt !== 'undefined' && qt.webChannelTransport) start();
  else document.addEventListener('DOMContentLoaded', start);
})();
