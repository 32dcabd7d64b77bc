(function () {
  "use strict";
  try {
    if (window.__qmkMenuInstalled) return;
    window.__qmkMenuInstalled = true;
  } catch (e) {
    return;
  }

  // The client's clipboard text passes through the functions below. A page may replace any
  // global or prototype member after this script has run (it runs before the page's own
  // scripts) to watch what those functions are handed, so each one they use is taken here,
  // once, and called through the captured Reflect.apply; no later change by the page reaches
  // the text.
  var apply = Reflect.apply;
  var describe = Object.getOwnPropertyDescriptor;
  var defineProperty = Object.defineProperty;
  var toText = String;
  var EventType = Event;
  var doc = document;
  var win = window;

  function member(proto, name) {
    var d = proto ? describe(proto, name) : undefined;
    return d ? d.value : undefined;
  }
  function getterOf(proto, name) {
    var d = proto ? describe(proto, name) : undefined;
    return d ? d.get : undefined;
  }
  function setterOf(proto, name) {
    var d = proto ? describe(proto, name) : undefined;
    return d ? d.set : undefined;
  }
  // Calls a captured function; one the engine lacks reads as undefined.
  function call(fn, self, args) {
    return typeof fn === "function" ? apply(fn, self, args || []) : undefined;
  }

  var sliceText = String.prototype.slice;
  var upperCase = String.prototype.toUpperCase;
  var lowerCase = String.prototype.toLowerCase;
  var indexOf = Array.prototype.indexOf;
  var activeElementOf = getterOf(Document.prototype, "activeElement");
  var querySelector = member(Document.prototype, "querySelector");
  var createTextNode = member(Document.prototype, "createTextNode");
  var queryCommandSupported = member(Document.prototype, "queryCommandSupported");
  var execCommand = member(Document.prototype, "execCommand");
  var getSelectionOf = win.getSelection;
  var tagNameOf = getterOf(Element.prototype, "tagName");
  var matches = member(Element.prototype, "matches");
  var contentEditableOf = getterOf(HTMLElement.prototype, "isContentEditable");
  var focus = member(HTMLElement.prototype, "focus");
  var textContentOf = getterOf(Node.prototype, "textContent");
  var setTextContent = setterOf(Node.prototype, "textContent");
  var dispatchEvent = member(EventTarget.prototype, "dispatchEvent");
  var rangeCountOf = getterOf(Selection.prototype, "rangeCount");
  var getRangeAt = member(Selection.prototype, "getRangeAt");
  var removeAllRanges = member(Selection.prototype, "removeAllRanges");
  var addRange = member(Selection.prototype, "addRange");
  var deleteContents = member(Range.prototype, "deleteContents");
  var insertNode = member(Range.prototype, "insertNode");
  var setStartAfter = member(Range.prototype, "setStartAfter");
  var collapse = member(Range.prototype, "collapse");

  // The members of the two kinds of text field, each from its own prototype.
  function fieldMembers(proto) {
    return {
      getValue: getterOf(proto, "value"),
      setValue: setterOf(proto, "value"),
      type: getterOf(proto, "type"),
      readOnly: getterOf(proto, "readOnly"),
      disabled: getterOf(proto, "disabled"),
      selectionStart: getterOf(proto, "selectionStart"),
      selectionEnd: getterOf(proto, "selectionEnd"),
      setSelectionRange: member(proto, "setSelectionRange")
    };
  }
  var FIELDS = {
    INPUT: fieldMembers(HTMLInputElement.prototype),
    TEXTAREA: fieldMembers(HTMLTextAreaElement.prototype)
  };

  function tagOf(el) {
    return call(upperCase, toText(call(tagNameOf, el) || ""));
  }
  function fieldOf(el) {
    var tag = tagOf(el);
    return tag === "INPUT" || tag === "TEXTAREA" ? FIELDS[tag] : null;
  }
  function fire(el, type) {
    call(dispatchEvent, el, [new EventType(type, { bubbles: true })]);
  }

  var FONT = '"Microsoft YaHei","PingFang SC",sans-serif';
  var EDITABLE_INPUT_TYPES = ["text", "search", "url", "tel", "email", "password", "number"];
  var menu = null;

  function hideMenu() {
    var m = menu;
    menu = null;
    try {
      if (m && m.parentNode) m.parentNode.removeChild(m);
    } catch (e) {}
  }

  // A field the page has made read-only or disabled (itself or through a disabled
  // fieldset) takes no paste, as with the browser's own menu.
  function isLockedField(el) {
    try {
      var field = fieldOf(el);
      if (field && (call(field.readOnly, el) === true || call(field.disabled, el) === true)) {
        return true;
      }
      return call(matches, el, [":disabled"]) === true;
    } catch (e) {
      return true;
    }
  }

  function isEditable(el) {
    try {
      if (!el) return false;
      if (call(contentEditableOf, el)) return true;
      var field = fieldOf(el);
      if (!field) return false;
      if (isLockedField(el)) return false;
      if (field === FIELDS.TEXTAREA) return true;
      // The type the browser applies: an unknown or empty type attribute reads as "text".
      var type = call(lowerCase, toText(call(field.type, el) || "text"));
      return call(indexOf, EDITABLE_INPUT_TYPES, [type]) >= 0;
    } catch (e) {
      return false;
    }
  }

  function sendPasteRequest() {
    try {
      window.ipc.postMessage(JSON.stringify({ action: "paste" }));
    } catch (e) {}
  }

  function insertIntoField(el, field, text) {
    // The client's reply lands at whatever has the focus by then, which may be a field
    // the page has locked since.
    if (isLockedField(el)) return;
    var current = call(field.getValue, el);
    var value = toText(current == null ? "" : current);
    var start = value.length;
    var end = value.length;
    try {
      // Types such as "number" and "email" have no selection interface and report null
      // (or throw); the text then goes at the end.
      var selStart = call(field.selectionStart, el);
      var selEnd = call(field.selectionEnd, el);
      if (typeof selStart === "number" && typeof selEnd === "number") {
        start = selStart;
        end = selEnd;
      }
    } catch (e) {}
    call(field.setValue, el, [call(sliceText, value, [0, start]) + text + call(sliceText, value, [end])]);
    try {
      var caret = start + text.length;
      call(field.setSelectionRange, el, [caret, caret]);
    } catch (e) {}
    fire(el, "input");
    fire(el, "change");
  }

  function insertIntoElement(el, text) {
    try {
      // The editing command keeps the page's undo history.
      if (call(queryCommandSupported, doc, ["insertText"])) {
        call(execCommand, doc, ["insertText", false, text]);
        return;
      }
    } catch (e) {}
    var sel = call(getSelectionOf, win);
    if (sel && call(rangeCountOf, sel) > 0) {
      var range = call(getRangeAt, sel, [0]);
      call(deleteContents, range);
      var node = call(createTextNode, doc, [text]);
      call(insertNode, range, [node]);
      call(setStartAfter, range, [node]);
      call(collapse, range, [true]);
      call(removeAllRanges, sel);
      call(addRange, sel, [range]);
    } else {
      call(setTextContent, el, [toText(call(textContentOf, el) || "") + text]);
    }
    fire(el, "input");
  }

  function insertText(el, text) {
    if (!el) return;
    try {
      call(focus, el);
    } catch (e) {}
    try {
      var field = fieldOf(el);
      if (field) {
        insertIntoField(el, field, text);
      } else {
        insertIntoElement(el, text);
      }
    } catch (e) {}
  }

  function copyFallback(text) {
    try {
      var area = document.createElement("textarea");
      area.value = text;
      area.setAttribute("readonly", "");
      area.style.position = "fixed";
      area.style.left = "-9999px";
      area.style.top = "0";
      area.style.opacity = "0";
      document.body.appendChild(area);
      try {
        area.select();
        document.execCommand("copy");
      } finally {
        if (area.parentNode) area.parentNode.removeChild(area);
      }
    } catch (e) {}
  }

  function copyText(text) {
    if (!text) return;
    try {
      var clip = navigator.clipboard;
      if (clip && typeof clip.writeText === "function") {
        clip.writeText(text).then(null, function () {
          copyFallback(text);
        });
        return;
      }
    } catch (e) {}
    copyFallback(text);
  }

  function pasteInto(target) {
    try {
      var clip = navigator.clipboard;
      if (clip && typeof clip.readText === "function") {
        clip.readText().then(
          function (text) {
            if (text) {
              insertText(target, toText(text));
            } else {
              sendPasteRequest();
            }
          },
          function () {
            sendPasteRequest();
          }
        );
        return;
      }
    } catch (e) {}
    sendPasteRequest();
  }

  function makeItem(label, enabled, action) {
    var item = document.createElement("div");
    item.textContent = label;
    item.setAttribute("data-qmk-item", "1");
    var s = item.style;
    s.padding = "7px 22px";
    s.fontSize = "13px";
    s.lineHeight = "20px";
    s.whiteSpace = "nowrap";
    s.fontFamily = FONT;
    s.color = enabled ? "#1f2937" : "#a8b0bd";
    s.cursor = enabled ? "pointer" : "default";
    if (!enabled) return item;
    item.addEventListener("mouseenter", function () {
      s.background = "#eef4ff";
      s.color = "#1d4f86";
    });
    item.addEventListener("mouseleave", function () {
      s.background = "transparent";
      s.color = "#1f2937";
    });
    item.addEventListener("click", function (ev) {
      try {
        ev.preventDefault();
        ev.stopPropagation();
      } catch (e) {}
      hideMenu();
      try {
        action();
      } catch (e) {}
    });
    return item;
  }

  function makeMenu(selected, target, editable) {
    var m = document.createElement("div");
    m.setAttribute("data-qmk-menu", "1");
    var s = m.style;
    s.position = "fixed";
    s.zIndex = "2147483647";
    s.minWidth = "132px";
    s.padding = "5px 0";
    s.background = "rgba(255,255,255,.98)";
    s.border = "1px solid #dfe5ee";
    s.borderRadius = "8px";
    s.boxShadow = "0 8px 26px rgba(15,37,68,.22)";
    s.userSelect = "none";
    // A press on the menu must not take the focus (or the selection) from the field that
    // was right-clicked: the client's paste reply goes to the focused element.
    m.addEventListener("mousedown", function (ev) {
      try {
        ev.preventDefault();
      } catch (e) {}
    });
    m.appendChild(
      makeItem("复制", selected !== "", function () {
        copyText(selected);
      })
    );
    m.appendChild(
      makeItem("粘贴", editable, function () {
        pasteInto(target);
      })
    );
    return m;
  }

  function place(m, clientX, clientY) {
    var w = m.offsetWidth;
    var h = m.offsetHeight;
    var vw = window.innerWidth;
    var vh = window.innerHeight;
    var x = clientX;
    var y = clientY;
    if (x + w > vw - 6) x = Math.max(6, vw - w - 6);
    if (y + h > vh - 6) y = Math.max(6, vh - h - 6);
    m.style.left = x + "px";
    m.style.top = y + "px";
  }

  function onContextMenu(ev) {
    try {
      ev.preventDefault();
      ev.stopPropagation();
      ev.stopImmediatePropagation();
    } catch (e) {}
    hideMenu();
    var selected = "";
    try {
      selected = String(window.getSelection() || "");
    } catch (e) {
      selected = "";
    }
    var target = ev.target && ev.target.nodeType === 1 ? ev.target : null;
    try {
      if (!target && ev.target) target = ev.target.parentElement || null;
    } catch (e) {}
    try {
      var m = makeMenu(selected, target, isEditable(target));
      document.body.appendChild(m);
      menu = m;
      place(m, ev.clientX, ev.clientY);
    } catch (e) {}
  }

  function onOutsideMouseDown(ev) {
    try {
      if (menu && !menu.contains(ev.target)) hideMenu();
    } catch (e) {}
  }

  function onKeyDown(ev) {
    try {
      if (ev.key === "Escape") hideMenu();
    } catch (e) {}
  }

  try {
    document.addEventListener("contextmenu", onContextMenu, true);
    document.addEventListener("mousedown", onOutsideMouseDown, true);
    document.addEventListener("click", hideMenu, true);
    document.addEventListener("scroll", hideMenu, true);
    document.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("blur", hideMenu);
    window.addEventListener("resize", hideMenu);
  } catch (e) {}

  function pasteIntoFocused(text, selectorToken) {
    try {
      if (!text) return;
      var target = call(activeElementOf, doc);
      if (selectorToken) {
        try {
          var found = call(querySelector, doc, [toText(selectorToken)]);
          if (found) target = found;
        } catch (e) {}
      }
      insertText(target, toText(text));
    } catch (e) {}
  }

  // The client sends clipboard text to this function: fixed like window.ipc, so a page
  // can neither replace it nor remove it to catch the text.
  try {
    defineProperty(win, "__qmkPasteInto", {
      value: pasteIntoFocused,
      writable: false,
      configurable: false,
      enumerable: false
    });
  } catch (e) {}
})();
