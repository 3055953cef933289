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

  window.gmElementPath = Object.freeze({ description: description, path: path });
})();
