// Element paths in the live page, the exact port of html::elementDescription
// and html::elementPath: "/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp/INPUT:q".
// Members are read through the prototypes only, because a form control named
// "getAttribute", "tagName", "id", "action" or "parentElement" shadows the
// member of that name on its form. Upper-casing is ASCII only, as in C++.
(function () {
  'use strict';
  var getAttribute = Element.prototype.getAttribute;
  var tagNameOf = Object.getOwnPropertyDescriptor(Element.prototype, 'tagName').get;
  var parentOf = Object.getOwnPropertyDescriptor(Node.prototype, 'parentElement').get;

  function upper(text) {
    return String(text).replace(/[a-z]/g, function (c) {
      return String.fromCharCode(c.charCodeAt(0) - 32);
    });
  }

  function attribute(element, name) {
    var value = getAttribute.call(element, name);
    return value === null ? '' : value;
  }

  function description(element) {
    var name = attribute(element, 'name');
    if (name === '') {
      name = attribute(element, 'id');
    }
    var tag = upper(tagNameOf.call(element));
    var result = '/' + tag;
    if (name !== '') {
      result += ':' + name;
    }
    if (tag === 'FORM') {
      result += ':' + attribute(element, 'action');
    }
    return result;
  }

  function path(element) {
    var result = description(element);
    var parent = parentOf.call(element);
    if (parent !== null && upper(tagNameOf.call(element)) !== 'HTML') {
      for (var a = parent; a !== null; a = parentOf.call(a)) {
        if (parentOf.call(a) === null || upper(tagNameOf.call(a)) === 'HTML') {
          break;
        }
        result = description(a) + result;
      }
    }
    return result;
  }

  function continues(element) {
    return parentOf.call(element) !== null && upper(tagNameOf.call(element)) !== 'HTML';
  }

  // The paths of many elements without a text per element: each element and
  // ancestor is one row (its description and the row before it on its path,
  // -1 for none), made once; node(element) gives the element's row. A row
  // only ever names an earlier row, so the table is read in one pass.
  function table() {
    var descriptions = [], next = [], rows = new Map();
    function node(element) {
      var chain = [], at = element;
      while (!rows.has(at)) {
        chain.push(at);
        var parent = parentOf.call(at);
        if (!continues(at) || !continues(parent)) {
          at = null;
          break;
        }
        at = parent;
      }
      var row = at === null ? -1 : rows.get(at);
      for (var i = chain.length - 1; i >= 0; i--) {
        descriptions.push(description(chain[i]));
        next.push(row);
        row = descriptions.length - 1;
        rows.set(chain[i], row);
      }
      return row;
    }
    return { node: node, descriptions: descriptions, next: next };
  }

  window.gmElementPath = Object.freeze({ description: description, path: path, table: table });
})();
